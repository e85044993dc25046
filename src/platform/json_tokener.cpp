// The JSON parser's state machine. One character is run through the states of the current
// level until one consumes it; states that hand over without consuming run it again. The
// main loop reads characters and takes in bulk what the states would take one by one to the
// same effect: runs of plain string bytes and escapes, white space, number characters and the
// letters of literals, the quotes around strings and keys, the colon after a key, brackets
// and separators. A string, number or literal item that ends inside the piece being read goes
// into its container at once, without the level the states would open and close for it.
#include "platform/json_tokener.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/assert.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/support.h"

namespace {

const char* const kTag = "Files/Function/Function_JSON";
constexpr int32_t kWide = 256;  // the character code of any multi-byte sequence
constexpr int32_t kSurrogateBytes = 3;  // an escaped surrogate alone is written in three bytes

int SequenceLength(uint8_t lead) {  // the lead-byte rule
  if (lead < 0x80) return 1;
  if ((lead & 0xF8) == 0xF0) return 4;
  if (lead & 0x20) return 3;
  return 2;
}

// The classes of a byte the bulk reads ask for, one table look-up each.
enum : uint8_t {
  kSpace = 1,
  kNumberChar = 2,
  kDoubleMark = 4,  // a number character that makes the number a double
  kStringStop = 8,  // what ends a run of plain string bytes: 0, backslash, quotes, lead bytes
};
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] = kSpace;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kNumberChar;
  for (int c : {'+', '-'}) classes[c] = kNumberChar;
  for (int c : {'.', 'e', 'E'}) classes[c] = kNumberChar | kDoubleMark;
  for (char c : {'\0', '\\', '"', '\''}) classes[(uint8_t)c] = kStringStop;
  for (int c = 0x80; c < 256; ++c) classes[c] = kStringStop;
  return classes;
}();

bool HasClass(int32_t c, uint8_t mask) { return c >= 0 && c < 256 && (kClasses[c] & mask); }
bool IsSpace(int32_t c) { return HasClass(c, kSpace); }
bool IsNumberChar(int32_t c) { return HasClass(c, kNumberChar); }
int32_t LowerAscii(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The default builder: JSON values.
class TreeBuilder final : public JsonBuilder {
 public:
  void* Null() override { return nullptr; }
  void* Boolean(bool b) override { return JsonValue_NewBoolean(b); }
  void* Int(int32_t i) override { return JsonValue_NewInt(i); }
  void* Double(double d) override { return JsonValue_NewDouble(d); }
  void* String(const char* text) override { return JsonValue_NewString(text); }
  void* Object() override { return JsonValue_NewObject(); }
  void* Array() override { return JsonValue_NewArray(); }
  void* Key(const char* text) override { return String_Duplicate(text); }
  void Add(void* container, void* key, void* item) override {
    if (key)
      JsonValue_ObjectAdd((JsonValue*)container, (const char*)key, (JsonValue*)item);
    else
      JsonValue_ArrayAdd((JsonValue*)container, (JsonValue*)item);
  }
  void Release(void* value) override { JsonValue_Release((JsonValue*)value); }
  void ReleaseKey(void* key) override { MemoryManager::Free(key); }
};
TreeBuilder s_TreeBuilder;

void ResetLevel(JsonTokener* tok, int32_t depth) {
  JsonTokenerLevel& level = tok->stack[depth];
  level.state = JSON_STATE_EAT_WHITESPACE;
  level.savedState = JSON_STATE_START;
  if (level.current) tok->builder->Release(level.current);
  level.current = nullptr;
  if (level.fieldName) tok->builder->ReleaseKey(level.fieldName);
  level.fieldName = nullptr;
}

void ResetToken(JsonTokener* tok) {
  JsonPrintBuf_Reset(tok->pb);
  tok->highSurrogateEnd = -1;
}

void Append(JsonTokener* tok, const char* bytes, int32_t n) { JsonPrintBuf_Append(tok->pb, bytes, n); }

// A \u escape's code in UTF-8: a low surrogate right after an escaped high one joins it into
// one four-byte sequence; any other code takes one to three bytes.
void AppendEscapedCode(JsonTokener* tok, uint32_t code) {
  JsonPrintBuf* pb = tok->pb;
  if (code >= 0xDC00 && code <= 0xDFFF && tok->highSurrogateEnd == pb->used) {
    uint32_t joined = 0x10000 + ((tok->highSurrogate - 0xD800) << 10) + (code - 0xDC00);
    pb->used -= kSurrogateBytes;
    char out[4] = {(char)(0xF0 | (joined >> 18)), (char)(0x80 | ((joined >> 12) & 0x3F)),
                   (char)(0x80 | ((joined >> 6) & 0x3F)), (char)(0x80 | (joined & 0x3F))};
    Append(tok, out, 4);
    tok->highSurrogateEnd = -1;
    return;
  }
  char out[3];
  int32_t n;
  if (code < 0x80) {
    out[0] = (char)code;
    n = 1;
  } else if (code < 0x800) {
    out[0] = (char)(0xC0 | (code >> 6));
    out[1] = (char)(0x80 | (code & 0x3F));
    n = 2;
  } else {
    out[0] = (char)(0xE0 | (code >> 12));
    out[1] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[2] = (char)(0x80 | (code & 0x3F));
    n = 3;
  }
  Append(tok, out, n);
  bool high = code >= 0xD800 && code <= 0xDBFF;
  tok->highSurrogate = code;
  tok->highSurrogateEnd = high ? pb->used : -1;
}

// The character a one-letter escape stands for; 0 for any other letter, 'u' included.
char EscapedChar(int32_t c) {
  switch (c) {
    case '"':
    case '\\':
    case '/': return (char)c;
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

bool Fail(JsonTokener* tok, JsonError error) {
  tok->err = error;
  return true;
}

// The literal being read has matched stPos characters: c must be the next one in any case. At
// the literal's end the value is done and c is handled anew.
enum class Literal { kMore, kDone, kMismatch };
Literal MatchLiteral(JsonTokener* tok, int32_t c) {
  if (!tok->literal[tok->stPos]) return Literal::kDone;
  if (LowerAscii(c) != tok->literal[tok->stPos]) return Literal::kMismatch;
  ++tok->stPos;
  return Literal::kMore;
}

void Finished(JsonTokenerLevel* level, void* value) {
  level->current = value;
  level->savedState = JSON_STATE_FINISH;
  level->state = JSON_STATE_EAT_WHITESPACE;
}

// A container's next item is read a level down, the container waiting for it in that state.
void OpenItem(JsonTokener* tok, JsonTokenerLevel* container, JsonTokenerState waiting) {
  container->state = waiting;
  ResetLevel(tok, ++tok->depth);
}

bool StartsStringOrNumber(int32_t c) { return c == '"' || c == '\'' || c == '-' || (c >= '0' && c <= '9'); }

// A value that c starts (as StartsStringOrNumber) at a level in the start state: a string
// after its quote, or a number with c its first character.
void StartStringOrNumber(JsonTokener* tok, JsonTokenerLevel* level, int32_t c) {
  ResetToken(tok);
  if (c == '"' || c == '\'') {
    level->state = JSON_STATE_STRING;
    tok->quoteChar = c;
    return;
  }
  level->state = JSON_STATE_NUMBER;
  tok->isDouble = false;
  char first = (char)c;  // as the number state would take it
  Append(tok, &first, 1);
}

// The item goes into the container at level, which then waits for a separator.
void AddToContainer(JsonTokener* tok, JsonTokenerLevel* container, bool inArray, void* item) {
  if (inArray) {
    tok->builder->Add(container->current, nullptr, item);
    container->savedState = JSON_STATE_ARRAY_SEP;
  } else {
    tok->builder->Add(container->current, container->fieldName, item);
    tok->builder->ReleaseKey(container->fieldName);
    container->fieldName = nullptr;
    container->savedState = JSON_STATE_OBJECT_SEP;
  }
  container->state = JSON_STATE_EAT_WHITESPACE;
}

// The finished item at level (not the top) goes into the container waiting for it; the
// container's level.
JsonTokenerLevel* AddFinishedItem(JsonTokener* tok, JsonTokenerLevel* level) {
  void* item = level->current;
  level->current = nullptr;
  ResetLevel(tok, tok->depth);
  JsonTokenerLevel* parent = &tok->stack[--tok->depth];
  AddToContainer(tok, parent, parent->state == JSON_STATE_ARRAY_ADD, item);
  return parent;
}

// The closing quote of the string or key being read.
void EndQuoted(JsonTokener* tok, JsonTokenerLevel* level) {
  if (level->state == JSON_STATE_STRING) {
    Finished(level, tok->builder->String(tok->pb->text));
    return;
  }
  level->fieldName = tok->builder->Key(tok->pb->text);
  level->savedState = JSON_STATE_OBJECT_FIELD_END;
  level->state = JSON_STATE_EAT_WHITESPACE;
}

// A whole number of at most nine digits, which needs no scan; false for any other text.
bool ReadShortWhole(const char* text, int32_t length, int32_t* out) {
  constexpr int32_t kMaxDigits = 9;  // below 2^31 whatever the digits
  const bool negative = length > 0 && text[0] == '-';
  const int32_t digits = length - negative;
  if (digits < 1 || digits > kMaxDigits) return false;
  int32_t n = 0;
  for (int32_t i = negative; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  *out = negative ? -n : n;
  return true;
}

// The builder's value of the number characters text[0, length) (a double when isDouble): a
// whole number is an int when it fits 32 bits, else a double; the scans stop at the first
// character they cannot use. False when they find no number.
bool MakeNumber(JsonTokener* tok, const char* text, int32_t length, bool isDouble, void** value) {
  JsonBuilder* b = tok->builder;
  int32_t small;
  double d;
  if (!isDouble && ReadShortWhole(text, length, &small)) {
    *value = b->Int(small);
    return true;
  }
  // The exact reading of the C scanner, faster.
  if (isDouble && std::from_chars(text, text + length, d).ec == std::errc()) {
    *value = b->Double(d);
    return true;
  }
  // The C scanners read up to a 0: the text copied into the token unless it is there.
  if (text != tok->pb->text) {
    ResetToken(tok);
    Append(tok, text, length);
    text = tok->pb->text;
  }
  char* end = nullptr;
  if (!isDouble) {
    long long n = strtoll(text, &end, 10);  // saturates beyond 64 bits, as the %lld scan
    if (end == text) return false;
    *value = n == (int32_t)n ? b->Int((int32_t)n) : b->Double((double)n);
    return true;
  }
  // What from_chars refuses or finds out of range.
  d = Support_StrToD(text, &end);
  if (end == text) return false;
  *value = b->Double(d);
  return true;
}

// The number collected in the token.
bool FinishNumber(JsonTokener* tok, JsonTokenerLevel* level) {
  void* value;
  if (!MakeNumber(tok, tok->pb->text, tok->pb->used, tok->isDouble, &value)) return false;
  Finished(level, value);
  return true;
}

// Runs one character (c: its ASCII code or kWide; bytes: its n bytes); true when parsing
// stops at it, with tok->err saying how.
bool RunChar(JsonTokener* tok, int32_t c, const char* bytes, int32_t n) {
  for (;;) {
    JsonTokenerLevel* level = &tok->stack[tok->depth];
    // Nearly every token passes through here: taken before the switch, whose jumps from state
    // to state are what a parse mostly waits for.
    if (level->state == JSON_STATE_EAT_WHITESPACE) {
      if (IsSpace(c)) return false;
      if (c == '/') {
        level->state = JSON_STATE_COMMENT_START;
        return false;
      }
      level->state = level->savedState;  // never white space again
    }
    switch (level->state) {
      case JSON_STATE_EAT_WHITESPACE: break;

      case JSON_STATE_START:
        if (StartsStringOrNumber(c)) {
          StartStringOrNumber(tok, level, c);
          return false;
        }
        switch (c) {
          case '{':
            level->state = JSON_STATE_EAT_WHITESPACE;
            level->savedState = JSON_STATE_OBJECT_FIELD_START;
            level->current = tok->builder->Object();
            return false;
          case '[':
            level->state = JSON_STATE_EAT_WHITESPACE;
            level->savedState = JSON_STATE_ARRAY;
            level->current = tok->builder->Array();
            return false;
          case 'n':
          case 'N':
            level->state = JSON_STATE_NULL;
            tok->literal = "null";
            tok->stPos = 0;
            continue;
          case 't':
          case 'T':
          case 'f':
          case 'F':
            level->state = JSON_STATE_BOOLEAN;
            tok->literal = LowerAscii(c) == 't' ? "true" : "false";
            tok->stPos = 0;
            continue;
          default:
            return Fail(tok, JSON_ERROR_UNEXPECTED);
        }

      case JSON_STATE_FINISH:
        if (tok->depth == 0) return true;
        AddFinishedItem(tok, level);
        continue;

      case JSON_STATE_NULL:
        switch (MatchLiteral(tok, c)) {
          case Literal::kMore: return false;
          case Literal::kMismatch: return Fail(tok, JSON_ERROR_NULL);
          case Literal::kDone: Finished(level, tok->builder->Null()); continue;
        }
        break;

      case JSON_STATE_BOOLEAN:
        switch (MatchLiteral(tok, c)) {
          case Literal::kMore: return false;
          case Literal::kMismatch: return Fail(tok, JSON_ERROR_BOOLEAN);
          case Literal::kDone: Finished(level, tok->builder->Boolean(tok->literal[0] == 't')); continue;
        }
        break;

      case JSON_STATE_COMMENT_START:
        if (c == '*')
          level->state = JSON_STATE_COMMENT;
        else if (c == '/')
          level->state = JSON_STATE_COMMENT_EOL;
        else
          return Fail(tok, JSON_ERROR_COMMENT);
        return false;

      case JSON_STATE_COMMENT:
        if (c == '*') level->state = JSON_STATE_COMMENT_END;
        return false;

      case JSON_STATE_COMMENT_EOL:
        if (c == '\n') level->state = JSON_STATE_EAT_WHITESPACE;
        return false;

      case JSON_STATE_COMMENT_END:
        if (c == '/')
          level->state = JSON_STATE_EAT_WHITESPACE;
        else if (c != '*')  // "**/" ends a comment too
          level->state = JSON_STATE_COMMENT;
        return false;

      case JSON_STATE_STRING:
        if (c == tok->quoteChar) {
          EndQuoted(tok, level);
        } else if (c == '\\') {
          level->savedState = JSON_STATE_STRING;
          level->state = JSON_STATE_STRING_ESCAPE;
        } else {
          Append(tok, bytes, n);
        }
        return false;

      case JSON_STATE_STRING_ESCAPE: {
        if (c == 'u') {
          tok->ucsChar = 0;
          tok->stPos = 0;
          level->state = JSON_STATE_ESCAPE_UNICODE;
          return false;
        }
        char out = EscapedChar(c);
        if (!out) return Fail(tok, JSON_ERROR_STRING);
        Append(tok, &out, 1);
        level->state = level->savedState;
        return false;
      }

      case JSON_STATE_ESCAPE_UNICODE: {
        int32_t digit = HexValue(c);
        if (digit < 0) return Fail(tok, JSON_ERROR_STRING);
        tok->ucsChar = (tok->ucsChar << 4) | (uint32_t)digit;
        if (++tok->stPos == 4) {
          AppendEscapedCode(tok, tok->ucsChar);
          level->state = level->savedState;
        }
        return false;
      }

      case JSON_STATE_NUMBER:
        if (IsNumberChar(c)) {
          char digit = (char)c;
          Append(tok, &digit, 1);
          if (c == '.' || c == 'e' || c == 'E') tok->isDouble = true;
          return false;
        }
        if (!FinishNumber(tok, level)) return Fail(tok, JSON_ERROR_NUMBER);
        continue;

      case JSON_STATE_ARRAY:
        if (c == ']') {
          level->savedState = JSON_STATE_FINISH;
          level->state = JSON_STATE_EAT_WHITESPACE;
          return false;
        }
        if (tok->depth >= JSON_TOKENER_MAX_DEPTH - 1) return Fail(tok, JSON_ERROR_DEPTH);
        OpenItem(tok, level, JSON_STATE_ARRAY_ADD);
        continue;

      case JSON_STATE_ARRAY_SEP:
        if (c == ']')
          level->savedState = JSON_STATE_FINISH;
        else if (c == ',')
          level->savedState = JSON_STATE_ARRAY;
        else
          return Fail(tok, JSON_ERROR_ARRAY);
        level->state = JSON_STATE_EAT_WHITESPACE;
        return false;

      case JSON_STATE_OBJECT_FIELD_START:
        if (c == '}') {
          level->savedState = JSON_STATE_FINISH;
          level->state = JSON_STATE_EAT_WHITESPACE;
        } else if (c == '"' || c == '\'') {
          tok->quoteChar = c;
          ResetToken(tok);
          level->state = JSON_STATE_OBJECT_FIELD;
        } else {
          return Fail(tok, JSON_ERROR_OBJECT_KEY_NAME);
        }
        return false;

      case JSON_STATE_OBJECT_FIELD:
        if (c == tok->quoteChar) {
          EndQuoted(tok, level);
        } else if (c == '\\') {
          level->savedState = JSON_STATE_OBJECT_FIELD;
          level->state = JSON_STATE_STRING_ESCAPE;
        } else {
          Append(tok, bytes, n);
        }
        return false;

      case JSON_STATE_OBJECT_FIELD_END:
        if (c != ':') return Fail(tok, JSON_ERROR_OBJECT_KEY_SEP);
        level->savedState = JSON_STATE_OBJECT_VALUE;
        level->state = JSON_STATE_EAT_WHITESPACE;
        return false;

      case JSON_STATE_OBJECT_VALUE:
        if (tok->depth >= JSON_TOKENER_MAX_DEPTH - 1) return Fail(tok, JSON_ERROR_DEPTH);
        OpenItem(tok, level, JSON_STATE_OBJECT_VALUE_ADD);
        continue;

      case JSON_STATE_ARRAY_ADD:
      case JSON_STATE_OBJECT_VALUE_ADD: break;  // waiting for an item, which adds itself when done

      case JSON_STATE_OBJECT_SEP:
        if (c == '}')
          level->savedState = JSON_STATE_FINISH;
        else if (c == ',')
          level->savedState = JSON_STATE_OBJECT_FIELD_START;
        else
          return Fail(tok, JSON_ERROR_OBJECT_VALUE_SEP);
        level->state = JSON_STATE_EAT_WHITESPACE;
        return false;
    }
    RUNNER_ASSERT(!"unknown tokener state");
    return Fail(tok, JSON_ERROR_UNEXPECTED);
  }
}

// The end of a run of string bytes from p that the string states would append one character
// at a time: no quote, backslash or 0, and no sequence cut short before end or a 0.
const char* SpanStringBytes(const char* p, const char* end, int32_t quote) {
  while (p < end) {
    uint8_t b = (uint8_t)*p;
    if (!(kClasses[b] & kStringStop)) {
      ++p;
      continue;
    }
    if (b < 0x80) {
      if (b != '"' && b != '\'') return p;  // 0 or backslash
      if (b == (uint32_t)quote) return p;
      ++p;  // the other quote
      continue;
    }
    int32_t length = SequenceLength(b);
    if (end - p < length) return p;
    for (int32_t k = 1; k < length; ++k)
      if (!p[k]) return p;
    p += length;
  }
  return p;
}

// An escape at p wholly before end that the escape states would take without failing, put
// into the token as they would; the end of it, or p when there is none.
const char* TakeEscape(JsonTokener* tok, const char* p, const char* end) {
  if (end - p < 2 || p[0] != '\\') return p;
  if (p[1] != 'u') {
    char out = EscapedChar((uint8_t)p[1]);
    if (!out) return p;
    Append(tok, &out, 1);
    return p + 2;
  }
  constexpr int32_t kUnicodeEscape = 6;  // \uXXXX
  if (end - p < kUnicodeEscape) return p;
  uint32_t code = 0;
  for (int32_t i = 2; i < kUnicodeEscape; ++i) {
    int32_t digit = HexValue((uint8_t)p[i]);
    if (digit < 0) return p;
    code = (code << 4) | (uint32_t)digit;
  }
  AppendEscapedCode(tok, code);
  return p + kUnicodeEscape;
}

// What the string states would take of a quoted text in bulk, put into the token: runs of
// plain bytes and whole escapes, up to what they must see one character at a time (the
// closing quote among it).
const char* ReadQuotedRun(JsonTokener* tok, const char* p, const char* end) {
  for (;;) {
    const char* run = SpanStringBytes(p, end, tok->quoteChar);
    if (run > p) {
      Append(tok, p, (int32_t)(run - p));
      tok->highSurrogateEnd = -1;
      p = run;
    }
    const char* escaped = TakeEscape(tok, p, end);
    if (escaped == p) return p;
    p = escaped;
  }
}

bool AtQuote(JsonTokener* tok, const char* p, const char* end) { return p < end && (uint8_t)*p == tok->quoteChar; }

// The end of the run of number characters from p; isDouble set when one of them makes the
// number a double.
const char* SpanNumber(const char* p, const char* end, bool* isDouble) {
  uint8_t seen = 0;
  for (; p < end && (kClasses[(uint8_t)*p] & kNumberChar); ++p) seen |= kClasses[(uint8_t)*p];
  if (seen & kDoubleMark) *isDouble = true;
  return p;
}

// A comma or the closing bracket after an item of the container at level, as its separator
// state takes them; p for anything else, which that state reports.
const char* TakeSeparator(JsonTokenerLevel* level, const char* p) {
  const bool inArray = level->savedState == JSON_STATE_ARRAY_SEP;
  if (*p == ',')
    level->savedState = inArray ? JSON_STATE_ARRAY : JSON_STATE_OBJECT_FIELD_START;
  else if (*p == (inArray ? ']' : '}'))
    level->savedState = JSON_STATE_FINISH;
  else
    return p;
  return p + 1;
}

// An item starting at p for the container at level, waiting for one: a string, number or
// literal ending before end is made and added at once; else the item's level is opened, in
// the state that reads on. p when the states are to read it (and report what fails).
const char* TakeItem(JsonTokener* tok, JsonTokenerLevel* level, const char* p, const char* end) {
  if (tok->depth >= JSON_TOKENER_MAX_DEPTH - 1) return p;
  const bool inArray = level->savedState == JSON_STATE_ARRAY;
  const JsonTokenerState waiting = inArray ? JSON_STATE_ARRAY_ADD : JSON_STATE_OBJECT_VALUE_ADD;
  JsonBuilder* b = tok->builder;
  const uint8_t c = (uint8_t)*p;
  void* item;
  switch (c) {
    case '"':
    case '\'': {
      tok->quoteChar = c;
      ResetToken(tok);
      const char* stop = ReadQuotedRun(tok, p + 1, end);
      if (AtQuote(tok, stop, end)) {
        AddToContainer(tok, level, inArray, b->String(tok->pb->text));
        return stop + 1;
      }
      OpenItem(tok, level, waiting);
      tok->stack[tok->depth].state = JSON_STATE_STRING;
      return stop;
    }
    case '{':
    case '[': {
      OpenItem(tok, level, waiting);
      JsonTokenerLevel* opened = &tok->stack[tok->depth];
      opened->savedState = c == '{' ? JSON_STATE_OBJECT_FIELD_START : JSON_STATE_ARRAY;
      opened->current = c == '{' ? b->Object() : b->Array();
      return p + 1;
    }
    case 'n':
    case 'N':
    case 't':
    case 'T':
    case 'f':
    case 'F': {
      const char* literal = LowerAscii(c) == 'n' ? "null" : LowerAscii(c) == 't' ? "true" : "false";
      const int32_t n = (int32_t)strlen(literal);
      if (end - p < n) return p;
      for (int32_t i = 1; i < n; ++i)
        if (LowerAscii((uint8_t)p[i]) != literal[i]) return p;
      AddToContainer(tok, level, inArray, literal[0] == 'n' ? b->Null() : b->Boolean(literal[0] == 't'));
      return p + n;
    }
    default: {
      if (!StartsStringOrNumber(c)) return p;
      bool isDouble = false;
      const char* run = SpanNumber(p, end, &isDouble);
      // Ended inside the piece and read: else the number state reads it from the start.
      if (run < end && MakeNumber(tok, p, (int32_t)(run - p), isDouble, &item)) {
        AddToContainer(tok, level, inArray, item);
        return run;
      }
      OpenItem(tok, level, waiting);
      StartStringOrNumber(tok, &tok->stack[tok->depth], c);
      return p + 1;
    }
  }
}

// The token at p (no white space) read in bulk at a level eating white space, as the state it
// waits for would read it and those it hands over to; p when that state is to read it.
const char* TakeToken(JsonTokener* tok, JsonTokenerLevel* level, const char* p, const char* end) {
  const uint8_t c = (uint8_t)*p;
  switch (level->savedState) {
    case JSON_STATE_OBJECT_FIELD_START: {
      if (c != '"' && c != '\'') return p;
      tok->quoteChar = c;
      ResetToken(tok);
      level->state = JSON_STATE_OBJECT_FIELD;
      const char* stop = ReadQuotedRun(tok, p + 1, end);
      if (!AtQuote(tok, stop, end)) return stop;
      EndQuoted(tok, level);
      return stop + 1;
    }
    case JSON_STATE_OBJECT_FIELD_END:
      if (c != ':') return p;
      level->savedState = JSON_STATE_OBJECT_VALUE;
      return p + 1;
    case JSON_STATE_OBJECT_VALUE:
    case JSON_STATE_ARRAY: return TakeItem(tok, level, p, end);
    case JSON_STATE_ARRAY_SEP:
    case JSON_STATE_OBJECT_SEP: return TakeSeparator(level, p);
    case JSON_STATE_FINISH:
      if (tok->depth == 0 || (c != ',' && c != ']' && c != '}')) return p;
      // The separator of the container the item goes into (p again when it is the wrong one,
      // which the container's state reports).
      return TakeSeparator(AddFinishedItem(tok, level), p);
    default: return p;
  }
}

// Tokens read in bulk from p while the current level eats white space; where they stop.
const char* TakeTokens(JsonTokener* tok, const char* p, const char* end) {
  for (;;) {
    JsonTokenerLevel* level = &tok->stack[tok->depth];
    if (level->state != JSON_STATE_EAT_WHITESPACE) return p;
    while (p < end && IsSpace((uint8_t)*p)) ++p;
    if (p == end) return p;
    const char* taken = TakeToken(tok, level, p, end);
    if (taken == p) return p;
    p = taken;
  }
}

}  // namespace

JsonTokener* JsonTokener_New() { return JsonTokener_NewWith(&s_TreeBuilder); }

JsonTokener* JsonTokener_NewWith(JsonBuilder* builder) {
  JsonTokener* tok = (JsonTokener*)MemoryManager::Alloc(sizeof(JsonTokener), kTag, __LINE__, true);
  tok->builder = builder;
  tok->pb = JsonPrintBuf_New();
  tok->highSurrogateEnd = -1;
  JsonTokener_Reset(tok);
  return tok;
}

void JsonTokener_Reset(JsonTokener* tok) {
  for (int32_t i = tok->depth; i >= 0; --i) ResetLevel(tok, i);
  tok->depth = 0;
  tok->err = JSON_SUCCESS;
  tok->pendingCount = 0;
  ResetToken(tok);
}

void JsonTokener_Free(JsonTokener* tok) {
  if (!tok) return;
  JsonTokener_Reset(tok);
  JsonPrintBuf_Free(tok->pb);
  MemoryManager::Free(tok);
}

namespace {

// Feeds a piece of text (see JsonTokener_Parse); true when a whole value was read.
bool Feed(JsonTokener* tok, const char* text, int32_t length) {
  tok->charOffset = 0;
  tok->err = JSON_SUCCESS;
  bool wholeText = length < 0;
  // In a whole text the terminating 0 is the last character read.
  const char* end = wholeText ? text + strlen(text) + 1 : text + length;
  const char* p = text;
  bool stopped = false;
  int32_t c = -1;  // the last character run

  if (tok->pendingCount > 0) {  // a sequence cut by the end of the last piece
    int32_t length = std::min(tok->pendingLength, (int32_t)sizeof tok->pending);
    while (tok->pendingCount < length && p < end && *p) tok->pending[tok->pendingCount++] = *p++;
    if (tok->pendingCount < tok->pendingLength && p == end) {
      tok->err = JSON_CONTINUE;
      tok->charOffset = (int32_t)(p - text);
      return false;
    }
    c = kWide;
    int32_t n = tok->pendingCount;
    tok->pendingCount = 0;
    stopped = RunChar(tok, c, tok->pending, n);
  }

  while (!stopped && p < end) {
    JsonTokenerLevel* level = &tok->stack[tok->depth];
    switch (level->state) {
      case JSON_STATE_EAT_WHITESPACE:
        p = TakeTokens(tok, p, end);
        if (p < end && tok->stack[tok->depth].state == JSON_STATE_EAT_WHITESPACE) break;
        continue;
      case JSON_STATE_STRING:
      case JSON_STATE_OBJECT_FIELD:
        p = ReadQuotedRun(tok, p, end);
        if (AtQuote(tok, p, end)) {
          EndQuoted(tok, level);
          ++p;
          continue;
        }
        break;
      case JSON_STATE_NULL:
      case JSON_STATE_BOOLEAN:
        while (p < end && tok->literal[tok->stPos] && LowerAscii((uint8_t)*p) == tok->literal[tok->stPos]) {
          ++tok->stPos;
          ++p;
        }
        break;
      case JSON_STATE_NUMBER: {
        const char* run = SpanNumber(p, end, &tok->isDouble);
        if (run > p) {
          Append(tok, p, (int32_t)(run - p));
          p = run;
        }
        // Ended before the end of the piece: read as the number state reads it at the next
        // character (which fails there the same way when it cannot).
        if (p < end && FinishNumber(tok, level)) continue;
        break;
      }
      default: break;
    }
    if (p == end) break;

    uint8_t lead = (uint8_t)*p;
    int32_t n = 1;
    c = lead;
    if (lead >= 0x80) {
      c = kWide;
      int32_t length = SequenceLength(lead);
      while (n < length && p + n < end && p[n]) ++n;
      if (n < length && p + n == end && !wholeText) {  // cut by the end of this piece
        memcpy(tok->pending, p, (size_t)n);
        tok->pendingCount = n;
        tok->pendingLength = length;
        p = end;
        break;
      }
    }
    stopped = RunChar(tok, c, p, n);
    p += n;
    if (c == 0) break;
  }
  tok->charOffset = (int32_t)(p - text);

  JsonTokenerLevel* level = &tok->stack[tok->depth];
  if (c == 0) {
    // The terminating 0 ends the input: done exactly when the top value is finished, whatever
    // the 0 met after it.
    bool done = tok->depth == 0 && (level->state == JSON_STATE_FINISH || level->savedState == JSON_STATE_FINISH);
    tok->err = done ? JSON_SUCCESS : JSON_ERROR_EOF;
  } else if (!stopped) {  // the piece ran out
    bool done = tok->depth == 0 && level->state == JSON_STATE_EAT_WHITESPACE && level->savedState == JSON_STATE_FINISH;
    tok->err = done ? JSON_SUCCESS : JSON_CONTINUE;
  }
  return tok->err == JSON_SUCCESS;
}

}  // namespace

JsonValue* JsonTokener_Parse(JsonTokener* tok, const char* text, int32_t length) {
  if (!Feed(tok, text, length)) return nullptr;
  RUNNER_ASSERT(tok->builder == &s_TreeBuilder);
  return JsonValue_Retain((JsonValue*)tok->stack[0].current);
}

JsonError Json_ParseInto(const char* text, JsonBuilder* builder) {
  JsonTokener* tok = JsonTokener_NewWith(builder);
  Feed(tok, text, -1);
  JsonError error = tok->err;
  JsonTokener_Free(tok);
  return error;
}

JsonParsed Json_Parse(const char* text) {
  JsonTokener* tok = JsonTokener_New();
  JsonParsed parsed;
  parsed.value = JsonTokener_Parse(tok, text, -1);
  parsed.error = tok->err;
  JsonTokener_Free(tok);
  return parsed;
}
