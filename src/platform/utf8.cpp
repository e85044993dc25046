// UTF-8 decoding, encoding, counting and comparing. See utf8.h for the lead-byte rule;
// every walk here stops at the terminator even inside a truncated sequence.
#include "platform/utf8.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/memory.h"

namespace {

int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xF8) == 0xF0) return 4;
  if (lead & 0x20) return 3;
  return 2;
}

uint32_t AsciiLower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

constexpr const char* kTag = "Files/Function/Function_Math";
constexpr uint64_t kHighBits = 0x8080808080808080ull;  // the top bit of each of eight bytes

// The ASCII bytes that open the eight at p, up to the first byte that is not; 0 when fewer
// than eight are left before end.
int AsciiInWord(const char* p, const char* end) {
  if (end - p < 8) return 0;
  uint64_t word;
  memcpy(&word, p, 8);
  return (word & kHighBits) ? __builtin_ctzll(word & kHighBits) / 8 : 8;
}

// The first place in [p, end) holding the needle's n bytes (n > 0), or null. Its first byte is
// looked for with memchr, which is fastest on text; like the code-point walk, a text built to
// match almost everywhere costs the length of the needle at each place.
const char* SearchBytes(const char* p, const char* end, const char* needle, size_t n) {
  while ((size_t)(end - p) >= n) {
    p = (const char*)memchr(p, needle[0], (size_t)(end - p) - n + 1);
    if (!p) return nullptr;
    if (memcmp(p + 1, needle + 1, n - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

// Needle and haystack both well-formed: the byte search decides. Sets *found (null for none)
// and *before; false when the haystack up to a match or its end is not well-formed.
bool FindBytes(const char* haystack, size_t haystackBytes, const char* needle, size_t needleBytes, const char** found,
               int* before) {
  const char* at = SearchBytes(haystack, haystack + haystackBytes, needle, needleBytes);
  int64_t count = UTF8_WellFormedCount(haystack, at ? (size_t)(at - haystack) : haystackBytes);
  if (count < 0) return false;
  *found = at;
  *before = (int)count;
  return true;
}

// The code points of n bytes of well-formed text: its bytes but the continuation bytes
// (0x80-0xBF, below -64 as signed bytes). Sixteen at a time, each lane of a vector counting
// down by one per continuation byte, summed before a lane could overflow.
int64_t WellFormedCodePoints(const char* p, size_t n) {
  typedef int8_t Bytes16 __attribute__((vector_size(16)));
  constexpr int kRounds = 127;  // a lane's count stays above -128
  const Bytes16 kBelow = {-64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64};
  int64_t continuations = 0;
  size_t k = 0;
  while (k + 16 <= n) {
    Bytes16 lanes = {};
    for (int round = 0; round < kRounds && k + 16 <= n; ++round, k += 16) {
      Bytes16 bytes;
      memcpy(&bytes, p + k, 16);
      lanes += (Bytes16)(bytes < kBelow);  // -1 in each lane that holds one
    }
    int8_t counts[16];
    memcpy(counts, &lanes, 16);
    for (int8_t c : counts) continuations -= c;
  }
  for (; k < n; ++k) continuations += ((uint8_t)p[k] & 0xC0) == 0x80;
  return (int64_t)n - continuations;
}

// The walk of the definition: n code points compared at each position, up to a match.
const char* FindByCodePoints(const char* haystack, const char* needle, int* before) {
  int needleLength = UTF8_Length(needle);
  for (int i = 0; *haystack; ++i) {
    if (UTF8_CompareN(haystack, needle, needleLength) == 0) {
      *before = i;
      return haystack;
    }
    UTF8_DecodeNext(&haystack);
  }
  return nullptr;
}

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
  const char* end = text + strlen(text);
  int count = 0;
  while (text < end) {
    if (int ascii = AsciiInWord(text, end)) {
      text += ascii;
      count += ascii;
      continue;
    }
    if ((uint8_t)*text < 0x80)
      ++text;
    else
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

const char* UTF8_FindSubstring(const char* haystack, const char* needle, int* before) {
  return UTF8_FindSubstringIn(haystack, strlen(haystack), UTF8_FORM_UNKNOWN, needle, before);
}

UTF8Form UTF8_FormOf(const char* text, size_t bytes, int64_t* codePoints) {
  size_t ascii = 0;
  for (uint64_t word; ascii + 8 <= bytes; ascii += 8) {
    memcpy(&word, text + ascii, 8);
    if (word & kHighBits) break;
  }
  while (ascii < bytes && (uint8_t)text[ascii] < 0x80) ++ascii;
  int64_t rest = ascii == bytes ? 0 : UTF8_WellFormedCount(text + ascii, bytes - ascii);
  if (codePoints) *codePoints = rest >= 0 ? (int64_t)ascii + rest : -1;
  if (ascii == bytes) return UTF8_FORM_ASCII;
  return rest >= 0 ? UTF8_FORM_WELL_FORMED : UTF8_FORM_OTHER;
}

const char* UTF8_FindSubstringIn(const char* haystack, size_t bytes, UTF8Form form, const char* needle, int* before) {
  int ignored;
  if (!before) before = &ignored;
  *before = 0;
  size_t needleBytes = strlen(needle);
  if (needleBytes == 0) return *haystack ? haystack : nullptr;
  if (UTF8_WellFormedCount(needle, needleBytes) >= 0) {
    if (form == UTF8_FORM_ASCII || form == UTF8_FORM_WELL_FORMED) {
      // a well-formed needle starts on a sequence's first byte, as every match then does
      const char* at = SearchBytes(haystack, haystack + bytes, needle, needleBytes);
      size_t ahead = at ? (size_t)(at - haystack) : 0;
      *before = (int)(form == UTF8_FORM_ASCII ? (int64_t)ahead : WellFormedCodePoints(haystack, ahead));
      return at;
    }
    const char* found;
    if (FindBytes(haystack, bytes, needle, needleBytes, &found, before)) return found;
  }
  return FindByCodePoints(haystack, needle, before);
}

int UTF8_CountSubstring(const char* haystack, const char* needle) {
  if (!*needle) return UTF8_Length(haystack);
  size_t haystackBytes = strlen(haystack), needleBytes = strlen(needle);
  int count = 0;
  if (UTF8_WellFormedCount(needle, needleBytes) >= 0 && UTF8_WellFormedCount(haystack, haystackBytes) >= 0) {
    const char* end = haystack + haystackBytes;
    for (const char* p = haystack; p < end; ++count) {
      p = SearchBytes(p, end, needle, needleBytes);
      if (!p) break;
      p += SequenceLength((uint8_t)*p);
    }
    return count;
  }
  int needleLength = UTF8_Length(needle);
  while (*haystack) {
    if (UTF8_CompareN(haystack, needle, needleLength) == 0) ++count;
    UTF8_DecodeNext(&haystack);
  }
  return count;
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

int64_t UTF8_WellFormedCount(const char* text, size_t bytes) {
  const char* p = text;
  const char* end = text + bytes;
  int64_t count = 0;
  while (p < end) {
    if (int ascii = AsciiInWord(p, end)) {
      p += ascii;
      count += ascii;
      continue;
    }
    uint8_t lead = (uint8_t)p[0];
    // The two-byte form inline, the commonest in Latin text; the others through the full check.
    int length = lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && IsContinuation((uint8_t)p[1])
                     ? 2
                     : UTF8_WellFormedLength(p);
    if (length == 0 || length > end - p) return -1;
    p += length;
    ++count;
  }
  return count;
}

void UTF8_DeleteChars(char* text, int index, int count) {
  if (count < 1 || !text || index < 1) return;
  int length = UTF8_Length(text);
  if (index > length) return;
  int deleted = count < length - index + 1 ? count : length - index + 1;
  char* write = text;
  for (int i = 1; i < index; ++i) UTF8_DecodeNext(&write);
  const char* read = write;
  for (int i = 0; i < deleted; ++i) UTF8_DecodeNext(&read);
  while (*read) {
    const char* next = read;
    uint32_t c = UTF8_DecodeNext(&next);
    size_t taken = (size_t)(next - read);
    // Only a cut sequence grows when re-encoded; it is the last, and the write may not pass its end.
    if ((size_t)UTF8_EncodedLength(c) > taken) {
      memmove(write, read, taken);
      write += taken;
    } else {
      UTF8_EncodeNext(&write, c);
    }
    read = next;
  }
  *write = 0;
}

void UTF8_Append(std::string* out, uint32_t c) {
  char bytes[4];
  char* end = bytes;
  UTF8_EncodeNext(&end, c);
  out->append(bytes, (size_t)(end - bytes));
}

size_t UTF8_Replace(char** out, const char* text, const char* find, const char* replacement, bool all, size_t limit) {
  if (!text) return 0;
  size_t textBytes = strlen(text), findBytes = strlen(find), replacementBytes = strlen(replacement);
  const char* end = text + textBytes;
  if (findBytes && UTF8_WellFormedCount(find, findBytes) >= 0 && UTF8_WellFormedCount(text, textBytes) >= 0) {
    // Re-encoding well-formed text gives its bytes back: one block of the result's size.
    size_t matches = 0;
    for (const char* p = text; (p = SearchBytes(p, end, find, findBytes)) && (all || matches == 0); p += findBytes)
      ++matches;
    size_t size = textBytes - matches * findBytes + matches * replacementBytes;
    if (size > limit) return size;
    char* w = *out = (char*)MemoryManager::Alloc(size + 1, kTag, __LINE__, false);
    const char* p = text;
    for (size_t i = 0; i < matches; ++i) {
      const char* at = SearchBytes(p, end, find, findBytes);
      memcpy(w, p, (size_t)(at - p));
      w += at - p;
      memcpy(w, replacement, replacementBytes);
      w += replacementBytes;
      p = at + findBytes;
    }
    memcpy(w, p, (size_t)(end - p) + 1);
    return size;
  }
  // The walk gives its pieces to put: once to measure them, once to keep them.
  auto walk = [&](auto&& put) {
    for (const char* p = text; *p;) {
      if (findBytes == 0) return put(p, strlen(p));
      if (strncmp(p, find, findBytes) == 0) {
        put(replacement, replacementBytes);
        p += findBytes;
        if (!all) return put(p, strlen(p));
        continue;
      }
      char bytes[4];
      char* encoded = bytes;
      UTF8_EncodeNext(&encoded, UTF8_DecodeNext(&p));
      put(bytes, (size_t)(encoded - bytes));
    }
  };
  size_t size = 0;
  walk([&](const char*, size_t n) { size += n; });
  if (size > limit) return size;
  char* w = *out = (char*)MemoryManager::Alloc(size + 1, kTag, __LINE__, false);
  walk([&](const char* piece, size_t n) {
    memcpy(w, piece, n);
    w += n;
  });
  *w = 0;
  return size;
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
