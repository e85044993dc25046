// UTF-8 decoding, encoding, counting and comparing. See utf8.h for the lead-byte rule;
// every walk here stops at the terminator even inside a truncated sequence.
#include "platform/utf8.h"

#include <cstdio>
#include <cstring>

namespace {

int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xF8) == 0xF0) return 4;
  if (lead & 0x20) return 3;
  return 2;
}

uint32_t AsciiLower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

uint32_t UTF8_DecodeNext(const char** cursor) {
  const uint8_t* p = (const uint8_t*)*cursor;
  if (*p == 0) return 0;
  int length = SequenceLength(p[0]);
  uint8_t b[4] = {p[0], 0, 0, 0};
  int taken = 1;
  while (taken < length && p[taken] != 0) {
    b[taken] = p[taken];
    ++taken;
  }
  *cursor += taken;
  switch (length) {
    case 1: return b[0];
    case 2: return (uint32_t)(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
    case 3: return (uint32_t)(b[0] & 0x0F) << 12 | (uint32_t)(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    default:
      return (uint32_t)(b[0] & 0x07) << 18 | (uint32_t)(b[1] & 0x3F) << 12 | (uint32_t)(b[2] & 0x3F) << 6 |
             (b[3] & 0x3F);
  }
}

uint32_t UTF8_DecodeNext(char** cursor) { return UTF8_DecodeNext((const char**)cursor); }

uint32_t UTF8_DecodeAt(const char* text) { return UTF8_DecodeNext(&text); }

int UTF8_EncodedLength(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

void UTF8_EncodeNext(char** out, uint32_t c) {
  uint8_t* p = (uint8_t*)*out;
  switch (UTF8_EncodedLength(c)) {
    case 1: p[0] = (uint8_t)c; break;
    case 2:
      p[0] = (uint8_t)(0xC0 | ((c >> 6) & 0x1F));
      p[1] = (uint8_t)(0x80 | (c & 0x3F));
      break;
    case 3:
      p[0] = (uint8_t)(0xE0 | ((c >> 12) & 0x0F));
      p[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
      p[2] = (uint8_t)(0x80 | (c & 0x3F));
      break;
    default:
      p[0] = (uint8_t)(0xF0 | ((c >> 18) & 0x07));
      p[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
      p[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
      p[3] = (uint8_t)(0x80 | (c & 0x3F));
      break;
  }
  *out += UTF8_EncodedLength(c);
}

int UTF8_Length(const char* text) {
  int count = 0;
  while (*text) {
    UTF8_DecodeNext(&text);
    ++count;
  }
  return count;
}

int UTF8_Compare(const char* a, const char* b) {
  for (;;) {
    if (!*a || !*b) return (int)UTF8_DecodeAt(a) - (int)UTF8_DecodeAt(b);
    uint32_t ca = UTF8_DecodeNext(&a), cb = UTF8_DecodeNext(&b);
    if (ca != cb) return (int)ca - (int)cb;
  }
}

int UTF8_CompareNoCase(const char* a, const char* b) {
  for (;;) {
    if (!*a || !*b) return (int)AsciiLower(UTF8_DecodeAt(a)) - (int)AsciiLower(UTF8_DecodeAt(b));
    uint32_t ca = AsciiLower(UTF8_DecodeNext(&a)), cb = AsciiLower(UTF8_DecodeNext(&b));
    if (ca != cb) return (int)ca - (int)cb;
  }
}

int UTF8_CompareN(const char* a, const char* b, int n) {
  while (n > 0 && *a && *b) {
    uint32_t ca = UTF8_DecodeNext(&a), cb = UTF8_DecodeNext(&b);
    if (ca != cb) return (int)ca - (int)cb;
    --n;
  }
  if (n <= 0) return 0;
  return (int)UTF8_DecodeAt(a) - (int)UTF8_DecodeAt(b);
}

const char* UTF8_FindSubstring(const char* haystack, const char* needle) {
  int positions = UTF8_Length(haystack);
  int needleLength = UTF8_Length(needle);
  for (int i = 0; i < positions; ++i) {
    if (UTF8_CompareN(haystack, needle, needleLength) == 0) return haystack;
    UTF8_DecodeNext(&haystack);
  }
  return nullptr;
}

const char* UTF8_FindLastOfEither(const char* text, char c1, char c2) {
  size_t length = strlen(text);
  if (length > 0x7FFFFFFF) return nullptr;
  const char* p = text + length;  // the terminator is examined first
  for (;;) {
    uint32_t c = UTF8_DecodeAt(p);
    if (c == (uint32_t)(uint8_t)c1 || c == (uint32_t)(uint8_t)c2) return p;
    if (p == text) return nullptr;
    --p;
    while (p > text && IsContinuation((uint8_t)*p)) --p;
  }
}

int UTF8_WellFormedLength(const char* text) {
  const uint8_t* p = (const uint8_t*)text;
  uint8_t lead = p[0];
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  int length;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < length; ++i)
    if (!IsContinuation(p[i])) return 0;
  return length;
}

bool UTF8_IsWellFormed(const char* text) {
  for (int length; *text; text += length)
    if ((length = UTF8_WellFormedLength(text)) == 0) return false;
  return true;
}

void UTF8_EscapeForDisplay(const char* text, char* out, size_t size) {
  constexpr size_t kEscapeLength = 4;  // "\xNN"
  size_t used = 0;
  out[0] = 0;
  if (!text) return;
  while (*text) {
    uint8_t byte = (uint8_t)*text;
    int length = UTF8_WellFormedLength(text);
    bool escape = length == 0 || byte < 0x20 || byte == 0x7F;
    size_t need = escape ? kEscapeLength : (size_t)length;
    if (used + need + 1 > size) break;
    if (escape) {
      snprintf(out + used, size - used, "\\x%02x", byte);
      length = 1;
    } else {
      memcpy(out + used, text, (size_t)length);
    }
    used += need;
    text += length;
  }
  out[used] = 0;
}
