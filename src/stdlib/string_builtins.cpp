// The string built-ins. Positions and counts are code points from 1 (bytes for the byte
// built-ins), found by the lead-byte rule of platform/utf8.h; no walk passes a terminator.
// Every result is a new string or a real, and no argument changes. Out-of-range positions are
// clamped or give a neutral result; only string_set_byte_at raises errors, and the built-ins
// that would make a text past the 1 GiB limit (string_repeat, string_format, string_replace,
// string_replace_all, string_insert, string_upper, string_lower and string_hash_to_newline),
// before making it.
#include "stdlib/string_builtins.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/utf8.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "vm/arithmetic.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Case mapping follows the user's environment through this one locale object; the process's
// own locale never changes, so number printing and parsing stay as they are.
locale_t s_CaseLocale = (locale_t)0;

// ---- What is known of the last long texts -----------------------------------------------
// A script that walks a long text by position would walk it from the start for every
// character. An ASCII text needs no walk (its string knows its form); the last few other long
// texts the built-ins read (a script may walk two or three side by side) keep their byte
// length, the byte offset of every kIndexStride-th code point as far as a walk has gone, and
// the last place a walk reached, since scripts mostly read on from there. Walks step by the
// same rule as from the start, so the results are the same. A record holds a reference on its
// string: texts never change, and a held string cannot be freed and come back as another one
// at the same address.

constexpr int32_t kIndexStride = 32;   // code points between two kept offsets
constexpr size_t kIndexMinBytes = 256;  // shorter texts are walked
constexpr int32_t kKnownTexts = 4;      // records; the one used longest ago makes room

struct CharIndex {
  RValue held = {{0}, 0, VALUE_UNDEFINED};
  int32_t bytes = 0;             // before the first 0 byte
  std::vector<int32_t> offsets;  // offsets[i]: the first byte of code point i * kIndexStride
  int32_t count = -1;            // code points, once a walk has met the end
  int32_t lastPoint = 0;         // the last place reached: the code points before it
  int32_t lastByte = 0;          // and its first byte
  uint64_t lastUse = 0;
};

CharIndex s_Index[kKnownTexts];
uint64_t s_IndexUses = 0;

// Argument k's string when text is its text (not another kind's conversion); else null.
RefCountedString* TextString(int32_t argc, Args args, int32_t k, const char* text) {
  return argc > k && text && RValue_Text(&args[k]) == text ? args[k].str : nullptr;
}

// The bytes of argument k's text when each is a code point of its own (an ASCII string);
// else -1.
int64_t AsciiBytes(int32_t argc, Args args, int32_t k, const char* text) {
  RefCountedString* s = TextString(argc, args, k, text);
  return s && RefCountedString_Form(s) == UTF8_FORM_ASCII ? s->length : -1;
}

// The record of argument k's text when it is a long string (kept from now on); else null.
CharIndex* KnownText(int32_t argc, Args args, int32_t k, const char* text) {
  if (!TextString(argc, args, k, text)) return nullptr;
  // the stored length counts bytes after an embedded 0 too, so it is never below the text's
  if ((size_t)args[k].str->length < kIndexMinBytes) return nullptr;
  CharIndex* oldest = &s_Index[0];
  for (CharIndex& known : s_Index) {
    if (RValue_Kind(&known.held) == VALUE_STRING && known.held.str == args[k].str) {
      known.lastUse = ++s_IndexUses;
      return &known;
    }
    if (known.lastUse < oldest->lastUse) oldest = &known;
  }
  size_t bytes = strlen(text);
  if (bytes < kIndexMinBytes || bytes > INT32_MAX) return nullptr;
  CharIndex& index = *oldest;
  RValue_Release(&index.held);
  RValue_CopyShared(&index.held, &args[k]);
  index.bytes = (int32_t)bytes;
  index.offsets.assign(1, 0);
  index.count = -1;
  index.lastPoint = index.lastByte = 0;
  index.lastUse = ++s_IndexUses;
  return &index;
}

// The bytes of argument k's text before its first 0 byte.
size_t TextBytes(int32_t argc, Args args, int32_t k, const char* text) {
  RefCountedString* s = TextString(argc, args, k, text);
  if (s && RefCountedString_Form(s) != UTF8_FORM_OTHER) return (size_t)s->length;  // no 0 byte inside
  const CharIndex* known = KnownText(argc, args, k, text);
  return known ? (size_t)known->bytes : strlen(text);
}

// Moves p past the code point there (not the terminator).
inline void StepPoint(const char** p) {
  if ((uint8_t)**p < 0x80)
    ++*p;
  else
    UTF8_DecodeNext(p);
}

// The text after its first n code points (its terminator when it has no more). With a record
// the walk starts at the nearest known place at or before n, and extends the record.
const char* Skip(CharIndex* index, const char* text, int64_t n) {
  const char* p = text;
  if (n <= 0) return p;
  if (!index) {
    for (; n > 0 && *p; --n) StepPoint(&p);
    return p;
  }
  if (index->count >= 0 && n >= index->count) return text + index->bytes;
  int64_t kept = std::min<int64_t>(n / kIndexStride, (int64_t)index->offsets.size() - 1);
  int64_t point = kept * kIndexStride;
  p = text + index->offsets[(size_t)kept];
  if (index->lastPoint > point && index->lastPoint <= n) {
    point = index->lastPoint;
    p = text + index->lastByte;
  }
  for (; point < n && *p; ++point) {
    StepPoint(&p);
    // a walk starts at or before the farthest place reached, so new offsets come in turn
    if ((point + 1) % kIndexStride == 0 && (size_t)((point + 1) / kIndexStride) == index->offsets.size())
      index->offsets.push_back((int32_t)(p - text));
  }
  if (!*p) index->count = (int32_t)point;
  index->lastPoint = (int32_t)point;
  index->lastByte = (int32_t)(p - text);
  return p;
}

// Argument k's text after its first n code points, as Skip: at once in an ASCII text.
const char* TextAfter(int32_t argc, Args args, int32_t k, const char* text, int64_t n) {
  if (n <= 0) return text;
  int64_t ascii = AsciiBytes(argc, args, k, text);
  return ascii >= 0 ? text + std::min(n, ascii) : Skip(KnownText(argc, args, k, text), text, n);
}

int32_t CodePoints(CharIndex* index, const char* text) {
  if (!index) return UTF8_Length(text);
  if (index->count < 0) Skip(index, text, INT64_MAX);
  return index->count;
}

void AppendReencoded(std::string* out, const char* from, int64_t codePoints) {
  for (; codePoints > 0 && *from; --codePoints) UTF8_Append(out, UTF8_DecodeNext(&from));
}

void ReturnString(RValue& result, const std::string& text) { RValue_SetStringBytes(&result, text.data(), text.size()); }

// Returns the text whose code points walk(put) hands to put, one by one, from a source of
// sourceBytes. Each source byte gives at most 4 bytes, so a source past a quarter of the
// limit is measured by a first walk, and a text past the limit refused before it is made.
template <typename Walk>
void ReturnWalked(RValue& result, const char* builtin, size_t sourceBytes, Walk walk) {
  if (sourceBytes > VM_MAX_SIZE_BYTES / 4) {
    uint64_t bytes = 0;
    walk([&](uint32_t c) { bytes += (uint64_t)UTF8_EncodedLength(c); });
    if (!VM_SizeAllowed(builtin, "text", bytes)) return;
  }
  std::string out;
  out.reserve(sourceBytes);
  walk([&](uint32_t c) { UTF8_Append(&out, c); });
  ReturnString(result, out);
}

// The texts of one ASCII byte (and the empty text at 0), which reads by position answer most,
// each made on first need and shared from then on: a text never changes.
RValue s_OneByte[0x80];

// The n bytes at from as a string (up to a 0 among them).
void ReturnBytes(RValue& result, const char* from, size_t n) {
  uint8_t first = n ? (uint8_t)*from : 0;
  if (n > 1 || first >= 0x80) {
    RValue_SetStringBytes(&result, from, n);
    return;
  }
  RValue& shared = s_OneByte[first];
  if (RValue_Kind(&shared) != VALUE_STRING) RValue_SetStringBytes(&shared, from, n);
  RValue_Assign(&result, &shared);
}

bool IsLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// The code points of text that keep says to keep.
void Filter(RValue& result, const char* text, bool (*keep)(uint32_t)) {
  std::string out;
  while (*text) {
    uint32_t c = UTF8_DecodeNext(&text);
    if (keep(c)) UTF8_Append(&out, c);
  }
  ReturnString(result, out);
}

// ---- Built-ins ---------------------------------------------------------------------------

void F_StringFormat(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING) {
    RValue_Assign(&result, &args[0]);
    return;
  }
  double value = KXGR(args, 0);
  uint64_t total = (uint64_t)std::max<int64_t>(KXGSize(args, 1), 0);
  uint64_t decimals = (uint64_t)std::max<int64_t>(KXGSize(args, 2), 0);
  // A double's decimals end before this; the zeros after it are added rather than printed, so
  // that the length is known before anything is made (the padding likewise).
  constexpr uint64_t kLastDecimal = 1100;
  char number[kLastDecimal + 400];
  uint64_t precision = std::min(decimals, kLastDecimal);
  int printed = snprintf(number, sizeof number, "%.*f", (int)precision, value);
  if (printed < 0) {
    Return_Text(result, "");
    return;
  }
  uint64_t zeros = std::isfinite(value) ? decimals - precision : 0;
  uint64_t width = decimals > 0 ? total + decimals + 1 : total;
  uint64_t length = std::max(width, (uint64_t)printed + zeros);
  if (!VM_SizeAllowed(nullptr, "string_format", "text", length)) return;
  std::string out(length - (uint64_t)printed - zeros, ' ');
  out.append(number, (size_t)printed).append(zeros, '0');
  RValue_SetStringBytes(&result, out.data(), out.size());
}

void F_Chr(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int32_t value = KXGI32(args, 0);
  uint32_t c = value <= 127 ? (uint32_t)value & 0x7F : (uint32_t)value;
  std::string out;
  if (c) UTF8_Append(&out, c);
  ReturnString(result, out);
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  char text[2] = {(char)(KXGI32(args, 0) & 0xFF), 0};
  Return_Text(result, text);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, UTF8_DecodeAt(KXGS(args, 0)));
}

// An ASCII or a well-formed string knows its code points (a join gives them its result); another
// text is walked.
void F_StringLength(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  RefCountedString* s = TextString(argc, args, 0, text);
  int32_t points = s ? RefCountedString_Points(s) : -1;
  Return_Real(result, points >= 0 ? points : CodePoints(KnownText(argc, args, 0, text), text));
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  Return_Real(result, (double)TextBytes(argc, args, 0, text));
}

// The position of sub's first occurrence after the first start code points of text, which
// is argument 1; 0 for none. The rest of a text of one form after whole code points is of
// that form too.
double PositionAfter(int32_t argc, Args args, const char* sub, const char* text, int64_t start) {
  if (start < 0) return 0;
  CharIndex* known = KnownText(argc, args, 1, text);
  const char* rest = Skip(known, text, start);
  UTF8Form form = known ? RefCountedString_Form(known->held.str) : UTF8_FORM_UNKNOWN;
  size_t bytes = known ? (size_t)known->bytes - (size_t)(rest - text) : strlen(rest);
  int before;
  return UTF8_FindSubstringIn(rest, bytes, form, sub, &before) ? (double)start + before + 1 : 0;
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  Return_Real(result, *sub && *text ? PositionAfter(argc, args, sub, text, 0) : 0);
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  Return_Real(result, PositionAfter(argc, args, sub, text, KXGIndex(args, 2)));
}

// Steps back one character at a time from p, at position, to position 1 or the text's start,
// comparing n code points of sub at each; the first match's position, or 0.
double LastMatch(const char* text, const char* p, int32_t position, const char* sub, int32_t n) {
  for (;;) {
    if (UTF8_CompareN(p, sub, n) == 0) return position;
    if (position <= 1 || p == text) return 0;
    --p;
    while (p > text && ((uint8_t)*p & 0xC0) == 0x80) --p;
    --position;
  }
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  CharIndex* known = KnownText(argc, args, 1, text);
  int32_t m = CodePoints(known, text);
  Return_Real(result, m ? LastMatch(text, Skip(known, text, m - 1), m, sub, UTF8_Length(sub)) : 0);
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  int64_t start = KXGIndex(args, 2);
  CharIndex* known = KnownText(argc, args, 1, text);
  int32_t m = CodePoints(known, text), n = UTF8_Length(sub);
  if (start < 1 || n > m) {
    Return_Real(result, 0);
    return;
  }
  int32_t first = start < m - n + 1 ? (int32_t)start : m - n + 1;
  Return_Real(result, LastMatch(text, Skip(known, text, first - 1), first, sub, n));
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  int64_t index = KXGIndex(args, 1), count = KXGIndex(args, 2);
  const char* from = TextAfter(argc, args, 0, text, index < 1 ? 0 : index - 1);
  const char* to = from;
  if (int64_t ascii = AsciiBytes(argc, args, 0, text); ascii >= 0) {
    ReturnBytes(result, from, (size_t)std::clamp<int64_t>(count, 0, text + ascii - from));
    return;
  }
  for (int64_t i = 0; i < count && *to; ++i) {
    if ((uint8_t)*to < 0x80) {  // an ASCII byte is its own code point
      ++to;
      continue;
    }
    const char* next = to;
    if (UTF8_DecodeNext(&next) == 0) break;
    to = next;
  }
  ReturnBytes(result, from, (size_t)(to - from));
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  int64_t index = KXGIndex(args, 1);
  const char* at = TextAfter(argc, args, 0, text, index < 1 ? 0 : index - 1);
  if ((uint8_t)*at < 0x80) {  // an ASCII byte is its own code point; nothing past the end
    ReturnBytes(result, at, *at ? 1 : 0);
    return;
  }
  std::string out;
  AppendReencoded(&out, at, 1);
  ReturnString(result, out);
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  int64_t index = KXGIndex(args, 1);
  const char* at = TextAfter(argc, args, 0, text, index < 1 ? 0 : index - 1);
  uint8_t first = (uint8_t)*at;
  Return_Real(result, first == 0 ? -1.0 : first < 0x80 ? (double)first : (double)UTF8_DecodeAt(at));
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* text = KXGS(args, 0);
  int64_t index = KXGIndex(args, 1);
  int64_t length = (int64_t)TextBytes(argc, args, 0, text);
  if (length == 0) {
    Return_Real(result, 0);
    return;
  }
  int64_t at = index < 1 ? 0 : index > length ? length - 1 : index - 1;
  Return_Real(result, (uint8_t)text[at]);
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* text = KXGS(args, 0);
  int64_t index = KXGIndex(args, 1);
  int32_t value = KXGI32(args, 2);
  size_t length = strlen(text);
  if (index < 1 || (uint64_t)index > length) {
    VM_Error("string_set_byte_at : index beyond end of string");
    return;
  }
  std::string out(text, length);
  out[(size_t)index - 1] = (char)(value & 0xFF);
  ReturnString(result, out);
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* text = KXGS(args, 0);
  int32_t index = KXGIndex32(args, 1), count = KXGIndex32(args, 2);
  char* copy = String_Duplicate(text);
  UTF8_DeleteChars(copy, index, count);
  Return_Text(result, copy);
  MemoryManager::Free(copy);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  int64_t index = KXGIndex(args, 2);
  if (!VM_SizeAllowed("string_insert", "text", (uint64_t)strlen(sub) + strlen(text))) return;
  int32_t m = UTF8_Length(text);
  int32_t k = index < 1 ? 0 : index - 1 < m ? (int32_t)(index - 1) : m;
  std::string out;
  out.reserve(strlen(sub) + strlen(text));
  AppendReencoded(&out, text, k);
  out += sub;
  AppendReencoded(&out, Skip(nullptr, text, k), m - k);
  ReturnString(result, out);
}

// A mapped code point may take more bytes than its own (U+0250 takes 2, its capital 3).
void MapCase(RValue& result, const char* text, bool upper) {
  locale_t locale = String_Locale();
  ReturnWalked(result, upper ? "string_upper" : "string_lower", strlen(text), [&](auto put) {
    for (const char* p = text; *p;) {
      wint_t c = UTF8_DecodeNext(&p);
      if (upper && iswlower_l(c, locale))
        c = towupper_l(c, locale);
      else if (!upper && iswupper_l(c, locale))
        c = towlower_l(c, locale);
      put(c);
    }
  });
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int32_t, Args args) { MapCase(result, KXGS(args, 0), false); }
void F_StringUpper(RValue& result, CInstance*, CInstance*, int32_t, Args args) { MapCase(result, KXGS(args, 0), true); }

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* text = KXGS(args, 0);
  int64_t count = KXGSize(args, 1);
  size_t length = strlen(text);
  uint64_t total = VM_BytesOf(count, length);
  if (total > VM_MAX_SIZE_BYTES) {
    VM_RepeatTooLong(nullptr, total);
    return;
  }
  // Made in its one block, the copies doubling: no second copy of a long text is held.
  char* out = (char*)MemoryManager::Alloc(total + 1, "Files/Code/VM_Exec", __LINE__, false);
  if (total) memcpy(out, text, length);
  for (uint64_t done = length; done < total; done *= 2) memcpy(out + done, out, (size_t)std::min(done, total - done));
  out[total] = 0;
  RValue_SetStringTaking(&result, out, (int32_t)total);
}

void F_StringLetters(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Filter(result, KXGS(args, 0), IsLetter);
}
void F_StringDigits(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Filter(result, KXGS(args, 0), IsDigit);
}
void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Filter(result, KXGS(args, 0), [](uint32_t c) { return IsLetter(c) || IsDigit(c); });
}

void Replace(RValue& result, Args args, bool all) {
  const char* text = KXGS(args, 0);
  const char* find = KXGS(args, 1);
  const char* replacement = KXGS(args, 2);
  char* out = nullptr;
  size_t length = UTF8_Replace(&out, text, find, replacement, all, VM_MAX_SIZE_BYTES);
  if (VM_SizeAllowed(nullptr, all ? "string_replace_all" : "string_replace", "text", length))
    RValue_SetStringTaking(&result, out);
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int32_t, Args args) { Replace(result, args, false); }
void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int32_t, Args args) { Replace(result, args, true); }

void F_StringCount(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const char* sub = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  Return_Real(result, *text ? UTF8_CountSubstring(text, sub) : 0);
}

void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  constexpr int32_t kDrawTextStart = 1024;  // the text drawing's first buffer
  char* converted = nullptr;
  const char* text = "";
  if (argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING) {
    text = RValue_Text(&args[0]) ? RValue_Text(&args[0]) : "";
  } else if (argc > 0) {
    char* cursor = nullptr;
    int32_t capacity = kDrawTextStart;
    RValueToString(&cursor, &converted, &capacity, &args[0]);
    text = converted ? converted : "";
  }
  std::unique_ptr<char, void (*)(void*)> owned(converted, MemoryManager::Free);  // freed if the size is refused
  ReturnWalked(result, "string_hash_to_newline", strlen(text), [&](auto put) {
    bool escaped = false;  // a backslash came last, or an escaped "#" after one
    for (const char* p = text; *p;) {
      uint32_t c = UTF8_DecodeNext(&p);
      if (c == '\\') {
        put('\\');
        escaped = true;
      } else if (c == '#' && escaped) {
        put('#');
      } else if (c == '#') {
        put('\r');
        put('\n');
      } else {
        put(c);
        escaped = false;
      }
    }
  });
}

const BuiltinRow kStringRows[] = {
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
};

}  // namespace

void String_InitLocale() {
  if (s_CaseLocale) freelocale(s_CaseLocale);
  s_CaseLocale = newlocale(LC_ALL_MASK, "", (locale_t)0);
  if (!s_CaseLocale) s_CaseLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

locale_t String_Locale() {
  if (!s_CaseLocale) String_InitLocale();
  return s_CaseLocale;
}

void String_RegisterBuiltins() {
  String_InitLocale();
  BuiltinTable_AddRows(kStringRows);
}
