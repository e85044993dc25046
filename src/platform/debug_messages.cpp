/*
 * Formats messages into a bounded queue and hands the whole queue over on request. Once full, it
 * keeps the oldest messages.
 */
#include "platform/debug_messages.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

struct MessageQueue {
  std::vector<DebugMessage> messages;
  bool overflowed = false;
};

MessageQueue s_Queue;

}  // namespace

void Debug_AddMessage(int type, const char* format, ...) {
  if ((int)s_Queue.messages.size() >= kDebugMessageLimit) {
    s_Queue.overflowed = true;
    return;
  }
  char text[kDebugMessageTextSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s_Queue.messages.push_back({type, text});
}

std::vector<DebugMessage> Debug_TakeMessages(bool* overflowed) {
  MessageQueue taken;
  // Swapping with a fresh queue empties the messages and clears the overflow mark in one step.
  std::swap(taken, s_Queue);
  if (overflowed) *overflowed = taken.overflowed;
  return std::move(taken.messages);
}
