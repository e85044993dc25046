// The debug message queue: short texts, each with its kind, kept for the remote debugger
// until its link takes them. At most kDebugMessageLimit are held; later ones are dropped and
// the overflow noted until the next take. Main thread only.
#pragma once

#include <string>
#include <vector>

enum DebugMessageType : int {
  DEBUG_MESSAGE_OUTPUT = 1,    // script output and dialogs
  DEBUG_MESSAGE_GAME = 2,      // restart, save, load, room change
  DEBUG_MESSAGE_GRAPHICS = 4,  // surfaces, textures
};

constexpr int kDebugMessageLimit = 4096;
constexpr int kDebugMessageTextSize = 512;  // a longer text is cut to one less

struct DebugMessage {
  int type;
  std::string text;
};

void Debug_AddMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Empties the queue into the caller's hands; *overflowed tells whether messages were dropped.
std::vector<DebugMessage> Debug_TakeMessages(bool* overflowed);
