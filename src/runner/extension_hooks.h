// What the runner asks of the extension packages, which sit above it: binding them before the
// rest of the game is prepared, and their init and final functions when the game starts and
// ends. The extension module installs the hooks at start-up; a hook not installed succeeds
// without doing anything.
#pragma once

struct RunnerExtensionHooks {
  bool (*prepare)() = nullptr;
  bool (*gameStart)() = nullptr;
  bool (*gameEnd)() = nullptr;
};
void Runner_SetExtensionHooks(const RunnerExtensionHooks& hooks);
const RunnerExtensionHooks& Runner_ExtensionHooks();
