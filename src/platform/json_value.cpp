// JSON values, their array list and print buffer, and the writer.
#include "platform/json_value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/support.h"

namespace {

// Builds reference-counted JSON values and turns them into text. NewValue makes each record with
// one reference; JsonValue_Release drops one and, at zero, Destroy frees the payload, which
// releases the members of an object or array in turn. JsonValue_ToText runs WriteValue recursively
// over a tree, and every piece goes through JsonPrintBuf_Append into the one buffer kept by the
// value it was called on. A negative append result travels back up and ends the writing.
// Allocations go unchecked because the memory manager ends the process when it runs out.
const char* const kTag = "Files/Function/Function_JSON";
constexpr int32_t kPrintfLocal = 128;  // JsonPrintBuf_Printf formats here first
constexpr int32_t kAppendSlack = 8;    // a grown buffer has room for this much more
// Whole doubles below 2^63 in size are written through the integer formatter (much faster
// than 32 digits of a double's, and the same text).
constexpr double kWholeBound = 9223372036854775808.0;

// The block comes back cleared, so printed starts as null and the payload union as zero. The one
// reference belongs to the caller.
JsonValue* NewValue(JsonType type) {
  JsonValue* v = (JsonValue*)MemoryManager::Alloc(sizeof(JsonValue), kTag, __LINE__, true);
  v->type = type;
  v->refCount = 1;
  return v;
}

// The key is the copy made by JsonValue_ObjectAdd; the value may be null, which JsonValue_Release
// ignores. The entry itself lies in the table's bucket array and must not be freed here.
void FreeObjectEntry(LinkHashEntry* e) {
  MemoryManager::Free((void*)e->key);
  JsonValue_Release((JsonValue*)e->value);
}

void FreeArrayItem(void* item) { JsonValue_Release((JsonValue*)item); }

// The type picks the live union member, so it must not change after creation. Null, boolean and
// number records own no payload, but any value may own a print buffer.
void Destroy(JsonValue* v) {
  switch (v->type) {
    case JSON_TYPE_OBJECT: LinkHash_Free(v->object); break;
    case JSON_TYPE_ARRAY: JsonArrayList_Free(v->array); break;
    case JSON_TYPE_STRING: MemoryManager::Free(v->string); break;
    default: break;
  }
  JsonPrintBuf_Free(v->printed);
  MemoryManager::Free(v);
}

// --- the writer ------------------------------------------------------------------------------

int32_t Put(JsonPrintBuf* buf, const char* text, int32_t n) { return JsonPrintBuf_Append(buf, text, n); }
// Takes the length from the array type, less the terminator: "null" is a char[5] and appends 4
// bytes. A partly filled array needs the form with an explicit count.
template <size_t N>
int32_t Put(JsonPrintBuf* buf, const char (&text)[N]) {
  return JsonPrintBuf_Append(buf, text, (int32_t)(N - 1));
}

// What a byte below 0x20 or one of " \ / becomes; 0 for bytes copied as they are.
struct EscapeTable {
  char letter[256] = {};  // the letter after the backslash, 'u' for \u00xx
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) letter[c] = 'u';
    letter['\b'] = 'b';
    letter['\t'] = 't';
    letter['\n'] = 'n';
    letter['\r'] = 'r';
    letter['"'] = '"';
    letter['\\'] = '\\';
    letter['/'] = '/';
  }
};
constexpr EscapeTable kEscapes;

// Copies stretches of plain bytes in one append each, where run marks the first byte not yet
// written. For a"b it appends a, then the escape \", then b when it meets the terminator.
int32_t WriteEscaped(JsonPrintBuf* buf, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  const char* run = text;
  for (const char* p = text;; ++p) {
    uint8_t c = (uint8_t)*p;
    char letter = kEscapes.letter[c];
    // The terminator must fall through even though it needs no escape, since the last run is
    // flushed below.
    if (!letter && c) continue;
    if (p > run && Put(buf, run, (int32_t)(p - run)) < 0) return -1;
    if (!c) return 0;
    run = p + 1;
    char escape[6] = {'\\', letter, '0', '0', kHex[c >> 4], kHex[c & 15]};
    if (Put(buf, escape, letter == 'u' ? 6 : 2) < 0) return -1;
  }
}

// Writes members in insertion order and recurses once per nesting level. An object holding a = 1
// and b = [ 2 ] becomes { "a": 1, "b": [ 2 ] }: the opening brace has no space of its own, as the
// first member brings it, and an empty object gets its single space from the closing piece.
int32_t WriteValue(const JsonValue* v, JsonPrintBuf* buf) {
  if (!v) return Put(buf, "null");
  switch (v->type) {
    case JSON_TYPE_NULL: return Put(buf, "null");
    case JSON_TYPE_BOOLEAN: return v->boolean ? Put(buf, "true") : Put(buf, "false");
    case JSON_TYPE_DOUBLE: return JsonPrintBuf_PutDouble(buf, v->real);
    case JSON_TYPE_INT: return JsonPrintBuf_PutInt(buf, v->integer);
    case JSON_TYPE_STRING: return JsonPrintBuf_PutString(buf, v->string);
    case JSON_TYPE_OBJECT: {
      if (Put(buf, "{") < 0) return -1;
      for (LinkHashEntry* e = v->object->head; e; e = e->next) {
        bool first = e == v->object->head;
        if (Put(buf, first ? " \"" : ", \"", first ? 2 : 3) < 0 || WriteEscaped(buf, (const char*)e->key) < 0 ||
            Put(buf, "\": ") < 0 || WriteValue((const JsonValue*)e->value, buf) < 0)
          return -1;
      }
      return Put(buf, " }");
    }
    case JSON_TYPE_ARRAY: {
      if (Put(buf, "[") < 0) return -1;
      for (int32_t i = 0; i < v->array->length; ++i) {
        if (Put(buf, i == 0 ? " " : ", ", i == 0 ? 1 : 2) < 0 || WriteValue((const JsonValue*)v->array->items[i], buf) < 0) return -1;
      }
      return Put(buf, " ]");
    }
  }
  // Reached only with a type outside the enum, which counts as a failed write.
  return -1;
}

}  // namespace

// --- the writer's leaves ---------------------------------------------------------------------

int32_t JsonPrintBuf_PutString(JsonPrintBuf* buf, const char* text) {
  if (Put(buf, "\"") < 0 || WriteEscaped(buf, text ? text : "") < 0) return -1;
  return Put(buf, "\"");
}

int32_t JsonPrintBuf_PutDouble(JsonPrintBuf* buf, double d) {
  if (std::isnan(d)) return Put(buf, "\"nan\"");
  if (std::isinf(d)) return d > 0 ? Put(buf, "\"infinity\"") : Put(buf, "\"-infinity\"");
  // 32 significant digits, as printf's %.32g gives them, without the locale
  char text[64];
  std::to_chars_result r;
  // The range test comes before the cast because converting a double outside int64_t is undefined.
  // Negative zero is kept out, since as an integer it would lose its sign.
  if (d > -kWholeBound && d < kWholeBound && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
    r = std::to_chars(text, text + sizeof text, (int64_t)d);  // its at most 19 digits, exactly
  else
    r = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 32);
  int32_t n = (int32_t)(r.ptr - text);
  // Whole numbers come out without a point, so 100 becomes 100.0 and -0 becomes -0.0. The text has
  // no terminator yet, hence the search by length.
  if (!memchr(text, '.', (size_t)n)) {
    text[n++] = '.';
    text[n++] = '0';
  }
  return Put(buf, text, n);
}

int32_t JsonPrintBuf_PutInt(JsonPrintBuf* buf, int32_t i) {
  // The longest int, -2147483648, takes 11 characters.
  char text[16];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, i);
  return Put(buf, text, (int32_t)(r.ptr - text));
}

// --- values ----------------------------------------------------------------------------------

JsonValue* JsonValue_NewNull() { return NewValue(JSON_TYPE_NULL); }

JsonValue* JsonValue_NewBoolean(int32_t b) {
  JsonValue* v = NewValue(JSON_TYPE_BOOLEAN);
  // Stored as exactly 0 or 1, because the int and double getters hand this field out unchanged.
  v->boolean = b != 0;
  return v;
}

JsonValue* JsonValue_NewDouble(double d) {
  JsonValue* v = NewValue(JSON_TYPE_DOUBLE);
  v->real = d;
  return v;
}

JsonValue* JsonValue_NewInt(int32_t i) {
  JsonValue* v = NewValue(JSON_TYPE_INT);
  v->integer = i;
  return v;
}

JsonValue* JsonValue_NewString(const char* text) {
  JsonValue* v = NewValue(JSON_TYPE_STRING);
  // A null text becomes an empty string, so the string field can be read without a null check.
  v->string = String_Duplicate(text ? text : "");
  return v;
}

JsonValue* JsonValue_NewObject() {
  JsonValue* v = NewValue(JSON_TYPE_OBJECT);
  v->object = lh_table_new(JSON_OBJECT_BUCKETS, "JsonValue", FreeObjectEntry, LinkHash_StringHash,
                           LinkHash_StringEqual);
  return v;
}

JsonValue* JsonValue_NewArray() {
  JsonValue* v = NewValue(JSON_TYPE_ARRAY);
  v->array = JsonArrayList_New(FreeArrayItem);
  return v;
}

JsonValue* JsonValue_Retain(JsonValue* value) {
  if (value) ++value->refCount;
  return value;
}

void JsonValue_Release(JsonValue* value) {
  if (value && --value->refCount == 0) Destroy(value);
}

JsonType JsonValue_GetType(const JsonValue* value) { return value ? value->type : JSON_TYPE_NULL; }

// A string is true when it is not empty, so "false" and "0" both read as true. NaN is true as
// well, since it differs from 0.0.
bool JsonValue_GetBoolean(const JsonValue* value) {
  if (!value) return false;
  switch (value->type) {
    case JSON_TYPE_BOOLEAN: return value->boolean != 0;
    case JSON_TYPE_DOUBLE: return value->real != 0.0;
    case JSON_TYPE_INT: return value->integer != 0;
    case JSON_TYPE_STRING: return value->string[0] != 0;
    default: return false;
  }
}

int32_t JsonValue_GetInt(const JsonValue* value) {
  if (!value) return 0;
  switch (value->type) {
    case JSON_TYPE_BOOLEAN: return value->boolean;
    case JSON_TYPE_INT: return value->integer;
    case JSON_TYPE_DOUBLE: {
      // truncated to 32 bits; a double beyond them wraps as its 64-bit integer would
      double d = std::trunc(value->real);
      // Both bounds are 2^63 as doubles. NaN fails either comparison, so the test is written
      // negated to catch it here, before the cast.
      if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return INT32_MIN;
      // Keeps the low 32 bits: 4294967301.0, which is 2^32 + 5, gives 5, and 3000000000.0 gives
      // -1294967296.
      return (int32_t)(uint32_t)(uint64_t)(int64_t)d;
    }
    case JSON_TYPE_STRING: {
      int32_t i = 0;
      // Leading digits are enough: "12abc" gives 12, while "abc" gives 0.
      return sscanf(value->string, "%d", &i) == 1 ? i : 0;
    }
    default: return 0;
  }
}

double JsonValue_GetDouble(const JsonValue* value) {
  if (!value) return 0.0;
  switch (value->type) {
    case JSON_TYPE_BOOLEAN: return value->boolean;
    case JSON_TYPE_INT: return value->integer;
    case JSON_TYPE_DOUBLE: return value->real;
    case JSON_TYPE_STRING: {
      const char* p = value->string;
      while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;  // as %lg skips white space
      char* end = nullptr;
      double d = Support_StrToD(p, &end);
      // An end still at the start means that no number was read.
      return end == p ? 0.0 : d;
    }
    default: return 0.0;
  }
}

// A string comes back raw, without quotes or escapes. An explicit null record gives the text
// "null", unlike a missing value.
const char* JsonValue_GetString(JsonValue* value) {
  if (!value) return nullptr;
  if (value->type == JSON_TYPE_STRING) return value->string;
  return JsonValue_ToText(value);
}

LinkHashTable* JsonValue_GetObject(const JsonValue* value) {
  return value && value->type == JSON_TYPE_OBJECT ? value->object : nullptr;
}

void JsonValue_ObjectAdd(JsonValue* object, const char* key, JsonValue* value) {
  // The delete must come first because LinkHash_Insert does not look for an equal key. The key is
  // copied since the table stores only the pointer and FreeObjectEntry later frees it.
  LinkHash_Delete(object->object, key);
  LinkHash_Insert(object->object, String_Duplicate(key), value);
}

// Null means either an absent key or a member stored as a null pointer; LinkHash_LookupEntry tells
// the two apart.
JsonValue* JsonValue_ObjectGet(JsonValue* object, const char* key) {
  return (JsonValue*)LinkHash_Lookup(object->object, key);
}

int32_t JsonValue_ArrayLength(const JsonValue* array) { return array->array->length; }

void JsonValue_ArrayAdd(JsonValue* array, JsonValue* value) { JsonArrayList_Add(array->array, value); }

JsonValue* JsonValue_ArrayGet(const JsonValue* array, int32_t index) {
  return (JsonValue*)JsonArrayList_Get(array->array, index);
}

// Members are written into this value's buffer, and their own printed texts stay as they were. The
// buffer is reused, so an earlier result for the same value must not be kept across a call.
const char* JsonValue_ToText(JsonValue* value) {
  if (!value) return "null";
  if (value->printed)
    JsonPrintBuf_Reset(value->printed);
  else
    value->printed = JsonPrintBuf_New();
  if (WriteValue(value, value->printed) < 0) return nullptr;
  return value->printed->text;
}

// --- the array list --------------------------------------------------------------------------

JsonArrayList* JsonArrayList_New(JsonArrayFreeItem freeItem) {
  JsonArrayList* list = (JsonArrayList*)MemoryManager::Alloc(sizeof(JsonArrayList), kTag, __LINE__, true);
  list->capacity = JSON_ARRAY_CAPACITY;
  list->items = (void**)MemoryManager::Alloc(sizeof(void*) * JSON_ARRAY_CAPACITY, kTag, __LINE__, true);
  list->freeItem = freeItem;
  return list;
}

int32_t JsonArrayList_Add(JsonArrayList* list, void* item) {
  if (list->length == list->capacity) {
    // Capacities double from 32, so growth is refused at 1073741824 slots, where doubling would
    // overflow int32_t. The list is then unchanged and the item not stored.
    if (list->capacity > INT32_MAX / 2) return -1;
    int32_t capacity = list->capacity * 2;
    list->items = (void**)MemoryManager::Realloc(list->items, sizeof(void*) * (uint64_t)capacity, kTag, __LINE__);
    // Realloc hands back a block that is already large enough untouched, so the new slots are
    // cleared here to keep the zero-slot rule. The 33rd item clears slots 32 to 63.
    memset(list->items + list->capacity, 0, sizeof(void*) * (size_t)(capacity - list->capacity));
    list->capacity = capacity;
  }
  list->items[list->length++] = item;
  return 0;
}

void* JsonArrayList_Get(const JsonArrayList* list, int32_t index) {
  return index >= 0 && index < list->length ? list->items[index] : nullptr;
}

void JsonArrayList_Free(JsonArrayList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->length; ++i)
    if (list->items[i] && list->freeItem) list->freeItem(list->items[i]);
  MemoryManager::Free(list->items);
  MemoryManager::Free(list);
}

// --- the print buffer ------------------------------------------------------------------------

JsonPrintBuf* JsonPrintBuf_New() {
  JsonPrintBuf* buf = (JsonPrintBuf*)MemoryManager::Alloc(sizeof(JsonPrintBuf), kTag, __LINE__, true);
  buf->capacity = JSON_PRINTBUF_CAPACITY;
  buf->text = (char*)MemoryManager::Alloc(JSON_PRINTBUF_CAPACITY, kTag, __LINE__, true);
  return buf;
}

// The slow path of JsonPrintBuf_Append, which also turns away negative counts. The bytes must not
// lie in the buffer's own text, as growing may free that block before they are copied.
int32_t JsonPrintBuf_Grow(JsonPrintBuf* buf, const char* bytes, int32_t n) {
  if (n < 0) return -1;
  // Equality counts as full because the terminator needs a byte too.
  if (n >= buf->capacity - buf->used) {
    int64_t needed = (int64_t)buf->used + n + kAppendSlack;
    if (needed > INT32_MAX) return -1;
    // Doubling keeps repeated small appends cheap, and a large one gets what it needs: from
    // capacity 32 with 30 used, 5 more bytes give 64, while 100 more give 138.
    int64_t capacity = std::max<int64_t>(2 * (int64_t)buf->capacity, needed);
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    buf->text = (char*)MemoryManager::Realloc(buf->text, (uint64_t)capacity, kTag, __LINE__);
    buf->capacity = (int32_t)capacity;
  }
  memcpy(buf->text + buf->used, bytes, (size_t)n);
  buf->used += n;
  buf->text[buf->used] = 0;
  return n;
}

int32_t JsonPrintBuf_Printf(JsonPrintBuf* buf, const char* format, ...) {
  char local[kPrintfLocal];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n < 0) return -1;
  // A result of 127 still fits with its terminator; from 128 on the local text is cut short and
  // must be formatted again.
  if (n < kPrintfLocal) return JsonPrintBuf_Append(buf, local, n);
  char* text = (char*)MemoryManager::Alloc((uint64_t)n + 1, kTag, __LINE__, false);
  // The first pass used up the argument list, so it has to be started afresh.
  va_start(args, format);
  vsnprintf(text, (size_t)n + 1, format, args);
  va_end(args);
  int32_t appended = JsonPrintBuf_Append(buf, text, n);
  MemoryManager::Free(text);
  return appended < 0 ? -1 : n;
}

// Keeps the block and its capacity for the next text.
void JsonPrintBuf_Reset(JsonPrintBuf* buf) {
  buf->used = 0;
  buf->text[0] = 0;
}

void JsonPrintBuf_Free(JsonPrintBuf* buf) {
  if (!buf) return;
  MemoryManager::Free(buf->text);
  MemoryManager::Free(buf);
}

// Ends the life of buf, so this must not be used on a value's printed buffer, which Destroy frees.
// The returned text is released with MemoryManager::Free.
char* JsonPrintBuf_Take(JsonPrintBuf* buf) {
  char* text = (char*)MemoryManager::Realloc(buf->text, (uint64_t)buf->used + 1, kTag, __LINE__);
  MemoryManager::Free(buf);
  return text;
}
