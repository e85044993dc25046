// JSON values: reference-counted records of seven types, their containers, and the writer that
// turns a value into text with one fixed layout. Nothing here knows about script values.
//
// Ownership: a value is made with one reference; a container holds one reference per member
// and takes over the caller's reference when a member is added. A missing value (null
// pointer) also stands for JSON null; containers may hold it. The null record (type 0) exists
// for callers that want an explicit value; both are written as null.
//
// Layout of the writer: { "a": 1, "b": [ 2 ] }, { } and [ ]; ints with %d; doubles with 32
// significant digits and always a decimal point (100.0, -0.0); infinities and NaN as the
// strings "infinity", "-infinity" and "nan"; strings and keys escape ", \ and /, write
// backspace, tab, line feed and carriage return as \b \t \n \r and other bytes below 0x20 as
// \u00xx, and copy every other byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/link_hash.h"

enum JsonType : int32_t {
  JSON_TYPE_NULL = 0,
  JSON_TYPE_BOOLEAN = 1,
  JSON_TYPE_DOUBLE = 2,
  JSON_TYPE_INT = 3,
  JSON_TYPE_OBJECT = 4,
  JSON_TYPE_ARRAY = 5,
  JSON_TYPE_STRING = 6,
};

// A growable text: always terminated; used < capacity.
struct JsonPrintBuf {
  char* text;
  int32_t used;
  int32_t capacity;
};

using JsonArrayFreeItem = void (*)(void* item);

// Item slots from length to capacity are zero.
struct JsonArrayList {
  void** items;
  int32_t length;
  int32_t capacity;
  JsonArrayFreeItem freeItem;
};

struct JsonValue {
  JsonType type;
  int32_t refCount;
  JsonPrintBuf* printed;  // the text of the last JsonValue_ToText; null until then
  union {
    int32_t boolean;
    double real;
    int32_t integer;
    LinkHashTable* object;
    JsonArrayList* array;
    char* string;
  };
};

constexpr int32_t JSON_OBJECT_BUCKETS = 16;
constexpr int32_t JSON_ARRAY_CAPACITY = 32;
constexpr int32_t JSON_PRINTBUF_CAPACITY = 32;

JsonValue* JsonValue_NewNull();
JsonValue* JsonValue_NewBoolean(int32_t b);  // nonzero is true
JsonValue* JsonValue_NewDouble(double d);
JsonValue* JsonValue_NewInt(int32_t i);
JsonValue* JsonValue_NewString(const char* text);  // a copy
JsonValue* JsonValue_NewObject();
JsonValue* JsonValue_NewArray();

JsonValue* JsonValue_Retain(JsonValue* value);  // returns value; nothing for a missing one
void JsonValue_Release(JsonValue* value);       // frees at the last reference

JsonType JsonValue_GetType(const JsonValue* value);  // a missing value is JSON_TYPE_NULL
// Conversions: boolean, double and int convert among themselves, strings are scanned (%d,
// %lg), anything else reads as false or 0.
bool JsonValue_GetBoolean(const JsonValue* value);
int32_t JsonValue_GetInt(const JsonValue* value);
double JsonValue_GetDouble(const JsonValue* value);
// A string's text; null for a missing value; the JSON text of any other value.
const char* JsonValue_GetString(JsonValue* value);
LinkHashTable* JsonValue_GetObject(const JsonValue* value);  // null unless an object

// Replaces any member of the same key, which thus moves to the end; takes over the reference.
void JsonValue_ObjectAdd(JsonValue* object, const char* key, JsonValue* value);
JsonValue* JsonValue_ObjectGet(JsonValue* object, const char* key);  // no reference added
int32_t JsonValue_ArrayLength(const JsonValue* array);
void JsonValue_ArrayAdd(JsonValue* array, JsonValue* value);  // takes over the reference
JsonValue* JsonValue_ArrayGet(const JsonValue* array, int32_t index);  // missing outside

// The value's JSON text ("null" for a missing value), kept in the value until it is written
// again or freed; null when the text would not fit a buffer.
const char* JsonValue_ToText(JsonValue* value);

JsonArrayList* JsonArrayList_New(JsonArrayFreeItem freeItem);
int32_t JsonArrayList_Add(JsonArrayList* list, void* item);  // 0
void* JsonArrayList_Get(const JsonArrayList* list, int32_t index);  // null outside
void JsonArrayList_Free(JsonArrayList* list);  // frees every non-null item, then the list

JsonPrintBuf* JsonPrintBuf_New();
// Appends n bytes and a terminator; n, or -1 when the text would pass 2 GiB.
int32_t JsonPrintBuf_Grow(JsonPrintBuf* buf, const char* bytes, int32_t n);
inline int32_t JsonPrintBuf_Append(JsonPrintBuf* buf, const char* bytes, int32_t n) {
  if (n < 0 || n >= buf->capacity - buf->used) return JsonPrintBuf_Grow(buf, bytes, n);
  memcpy(buf->text + buf->used, bytes, (size_t)n);
  buf->used += n;
  buf->text[buf->used] = 0;
  return n;
}
int32_t JsonPrintBuf_Printf(JsonPrintBuf* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
void JsonPrintBuf_Reset(JsonPrintBuf* buf);
void JsonPrintBuf_Free(JsonPrintBuf* buf);
// Frees the buffer but for its text, a memory manager block fitted to it, which the caller owns.
char* JsonPrintBuf_Take(JsonPrintBuf* buf);
// The leaves of the writer's layout, for every writer of JSON text: a string quoted and
// escaped, a double, an int. Each answers a negative number when the text would pass 2 GiB.
int32_t JsonPrintBuf_PutString(JsonPrintBuf* buf, const char* text);
int32_t JsonPrintBuf_PutDouble(JsonPrintBuf* buf, double d);
int32_t JsonPrintBuf_PutInt(JsonPrintBuf* buf, int32_t i);

// A JSON value released on every way out unless taken.
class JsonHold {
 public:
  explicit JsonHold(JsonValue* value) : m_value(value) {}
  ~JsonHold() { JsonValue_Release(m_value); }
  JsonHold(const JsonHold&) = delete;
  JsonHold& operator=(const JsonHold&) = delete;
  JsonValue* Get() const { return m_value; }
  JsonValue* Take() {
    JsonValue* v = m_value;
    m_value = nullptr;
    return v;
  }

 private:
  JsonValue* m_value;
};
