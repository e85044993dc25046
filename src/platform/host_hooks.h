// What the foundation and the interpreter ask of the program around them: message boxes and
// the runtime error form. The window module installs its dialogs here at start-up; until
// then (tests, a program without a window) a box is logged to the release console and the
// error form answers as if its first button (Abort) had been chosen.
#pragma once

struct HostHooks {
  void (*showMessage)(const char* text) = nullptr;
  bool (*showErrorForm)(const char* text, bool allowIgnore) = nullptr;  // true: the game must abort
  void (*afterAbort)() = nullptr;  // the platform's word once an error has ended the game
};

// Replaces the table; a null entry falls back to logging.
void Host_InstallHooks(const HostHooks& hooks);
const HostHooks& Host_Hooks();

void ShowMessage(const char* text);
// The runtime error box; true when the game must abort.
bool ShowErrorForm(const char* text, bool allowIgnore);
void Host_AfterAbort();

// The machine identifier (a new String_Duplicate text) comes from the platform module,
// which installs its reader at start-up; "" until then.
using DeviceIdSource = void (*)(char** text);
void Host_SetDeviceIdSource(DeviceIdSource source);
DeviceIdSource Host_DeviceIdSource();
char* Host_DeviceId();
