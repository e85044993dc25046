#include "value/game_header.h"

#include <cstring>

#include "platform/utf8.h"

int ConvertHashNewlines(char* text) {
  if (!text) return 0;
  if (g_GameHeader.newFormat) return UTF8_Length(text);
  // Characters are moved as their own bytes, never re-encoded, so the text cannot grow.
  const char* in = text;
  char* out = text;
  char* lastOut = nullptr;  // start of the last character written
  int count = 0;
  while (*in) {
    const char* start = in;
    UTF8_DecodeNext(&in);
    size_t length = (size_t)(in - start);
    if (length == 1 && *start == '#') {
      if (lastOut && out - lastOut == 1 && *lastOut == '\\') {
        *lastOut = '#';
        continue;
      }
      lastOut = out;
      *out++ = '\n';
    } else {
      lastOut = out;
      memmove(out, start, length);
      out += length;
    }
    ++count;
  }
  *out = 0;
  return count;
}
