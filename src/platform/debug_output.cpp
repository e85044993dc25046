/*
 * Collects text in a fixed buffer until it is taken as one string.
 */
#include "platform/debug_output.h"

#include <cstring>

namespace {
constexpr size_t kOutputCapacity = 32 * 1024;
constexpr size_t kOutputTextLimit = kOutputCapacity - 2;  // the text stays under 32767 characters, its NUL kept
char s_Output[kOutputCapacity];
size_t s_OutputUsed = 0;
}  // namespace

void Debug_AppendOutput(const char* text) {
  size_t length = strlen(text);
  // s_OutputUsed never exceeds the limit, so this unsigned subtraction can't wrap; comparing a sum
  // could.
  if (length > kOutputTextLimit - s_OutputUsed) return;
  memcpy(s_Output + s_OutputUsed, text, length);
  s_OutputUsed += length;
  s_Output[s_OutputUsed] = 0;
}

std::string Debug_TakeOutput() {
  std::string text(s_Output, s_OutputUsed);
  s_OutputUsed = 0;
  return text;
}

size_t Debug_OutputCapacity() { return kOutputCapacity; }
