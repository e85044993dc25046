// The resumable JSON parser: a character-driven state machine over a stack of levels, fed
// text in one piece (up to its terminating 0, which is itself fed as the last character) or
// in pieces of explicit length (error JSON_CONTINUE asks for more).
//
// What it accepts beyond JSON, on purpose: strings and keys between single quotes, /* */ and
// // comments wherever white space may stand, a comma before a closing bracket or brace,
// literals in any case (NuLL, TRUE), numbers in the loose form the C scanners read (leading
// zeros, 1., -.5, 0.3e+), raw control characters inside strings, and any text after the
// top-level value. \u0000 ends the text of its string. The deepest nesting is
// JSON_TOKENER_MAX_DEPTH levels (the top value is level 0); a container at the last level can
// only be empty. The levels are a stack of records, not the C stack.
//
// The input is read one character at a time by the lead-byte rule of platform/utf8.h: a lead
// byte takes its continuation bytes with it unchecked (a sequence cut by the terminating 0
// stops there, one cut by the end of a piece is completed from the next piece), and a
// multi-byte sequence is never read as the ASCII character an overlong form may encode.
#pragma once

#include <cstdint>

#include "platform/json_value.h"

enum JsonTokenerState : int32_t {
  JSON_STATE_EAT_WHITESPACE,
  JSON_STATE_START,
  JSON_STATE_FINISH,
  JSON_STATE_NULL,
  JSON_STATE_COMMENT_START,
  JSON_STATE_COMMENT,
  JSON_STATE_COMMENT_EOL,
  JSON_STATE_COMMENT_END,
  JSON_STATE_STRING,
  JSON_STATE_STRING_ESCAPE,
  JSON_STATE_ESCAPE_UNICODE,
  JSON_STATE_BOOLEAN,
  JSON_STATE_NUMBER,
  JSON_STATE_ARRAY,
  JSON_STATE_ARRAY_ADD,
  JSON_STATE_ARRAY_SEP,
  JSON_STATE_OBJECT_FIELD_START,
  JSON_STATE_OBJECT_FIELD,
  JSON_STATE_OBJECT_FIELD_END,
  JSON_STATE_OBJECT_VALUE,
  JSON_STATE_OBJECT_VALUE_ADD,
  JSON_STATE_OBJECT_SEP,
};

enum JsonError : int32_t {
  JSON_SUCCESS = 0,
  JSON_CONTINUE = 1,  // the input ended inside a value; more may follow
  JSON_ERROR_DEPTH = 2,
  JSON_ERROR_EOF = 3,
  JSON_ERROR_UNEXPECTED = 4,
  JSON_ERROR_NULL = 5,
  JSON_ERROR_BOOLEAN = 6,
  JSON_ERROR_NUMBER = 7,
  JSON_ERROR_ARRAY = 8,
  JSON_ERROR_OBJECT_KEY_NAME = 9,
  JSON_ERROR_OBJECT_KEY_SEP = 10,
  JSON_ERROR_OBJECT_VALUE_SEP = 11,
  JSON_ERROR_STRING = 12,  // a bad escape
  JSON_ERROR_COMMENT = 13,
};

// The containers a JSON text may nest, each holding anything: what the writers of this runner
// write at the most, and what the parser reads back.
constexpr int32_t JSON_MAX_NESTING = 256;
constexpr int32_t JSON_TOKENER_MAX_DEPTH = JSON_MAX_NESTING + 1;

// What the tokener makes of what it reads. It keeps the builder's handles of the values and
// keys being read, hands each finished value to its container with Add, and releases what it
// still holds when it is reset or freed. The default builder makes JSON values, each handle a
// JsonValue* (the literal null a missing one) and each key a copy of its text.
class JsonBuilder {
 public:
  virtual void* Null() = 0;
  virtual void* Boolean(bool b) = 0;
  virtual void* Int(int32_t i) = 0;
  virtual void* Double(double d) = 0;
  virtual void* String(const char* text) = 0;  // text ends at its first 0
  virtual void* Object() = 0;
  virtual void* Array() = 0;
  virtual void* Key(const char* text) = 0;  // an object member's key; its value follows
  // The finished item goes into the container (key: null in an array; it stays the tokener's).
  virtual void Add(void* container, void* key, void* item) = 0;
  virtual void Release(void* value) = 0;
  virtual void ReleaseKey(void* key) = 0;

 protected:
  ~JsonBuilder() = default;
};

struct JsonTokenerLevel {
  JsonTokenerState state;
  JsonTokenerState savedState;
  void* current;    // the builder's handle of the value being built
  void* fieldName;  // the builder's handle of the key of the object member being read
};

struct JsonTokener {
  JsonBuilder* builder;
  JsonPrintBuf* pb;  // the token being read
  int32_t depth;
  bool isDouble;
  const char* literal;  // "null", "true" or "false" while one is read
  int32_t stPos;        // position inside a literal or a \u escape
  int32_t charOffset;  // bytes read by the last JsonTokener_Parse
  JsonError err;
  uint32_t ucsChar;  // the \u accumulator
  int32_t quoteChar;
  JsonTokenerLevel stack[JSON_TOKENER_MAX_DEPTH];
  // An escaped high surrogate written last into pb, which a low one may join.
  uint32_t highSurrogate;
  int32_t highSurrogateEnd;  // pb's length just after it; -1 when none
  // A multi-byte sequence cut by the end of a piece, completed from the next.
  char pending[4];
  int32_t pendingCount;
  int32_t pendingLength;
};

JsonTokener* JsonTokener_New();  // builds JSON values
JsonTokener* JsonTokener_NewWith(JsonBuilder* builder);
// Feeds length bytes of text (-1: up to its terminating 0, which is fed too) to a tokener
// that builds JSON values. Returns the parsed value (one reference for the caller) once a
// whole value was read, else null with err set; a null return with JSON_SUCCESS is the
// literal null.
JsonValue* JsonTokener_Parse(JsonTokener* tok, const char* text, int32_t length);
void JsonTokener_Reset(JsonTokener* tok);
void JsonTokener_Free(JsonTokener* tok);

struct JsonParsed {
  JsonValue* value;  // one reference for the caller; null for the literal null and on failure
  JsonError error;
  bool Failed() const { return error != JSON_SUCCESS; }
};
// A whole text, up to its terminating 0.
JsonParsed Json_Parse(const char* text);
// A whole text into the builder, which keeps what it built; the parse's error.
JsonError Json_ParseInto(const char* text, JsonBuilder* builder);
