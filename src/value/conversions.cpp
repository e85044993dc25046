// Conversions, text form and stored form of one value.
#include "value/conversions.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/checksum.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/code.h"
#include "value/error.h"
#include "value/language_link.h"
#include "value/object.h"
#include "value/parse.h"

namespace {

// Messages of one conversion, by kind.
struct ConversionTexts {
  const char* array;
  // Null makes WrongKind stay silent for this kind. kBool leaves it null because RValue_AsBool
  // answers undefined with false by itself.
  const char* undefined;
  const char* unset;
  const char* other;  // "%d": the kind number
};

const ConversionTexts kReal = {"REAL argument is array", "REAL argument is undefined", "REAL argument is unset",
                               "REAL argument incorrect type %d"};
const ConversionTexts kI32 = {"I32 argument is array", "I32 argument is undefined", "I32 argument is unset",
                              "I32 argument incorrect type %d"};
const ConversionTexts kI64 = {"INT64 argument is array", "I64 argument is undefined", "I64 argument is unset",
                              "I64 argument incorrect type %d"};
const ConversionTexts kPtr = {"PTR argument is array", "PTR argument is undefined", "PTR argument is unset",
                              "PTR argument incorrect type %d"};
const ConversionTexts kBool = {"bool argument is array", nullptr, "bool argument is unset", "bool argument incorrect type %d"};

// Raises the message that fits the kind of v. Each conversion still returns its own zero value
// after this call, so a result exists when the error call comes back.
void WrongKind(const ConversionTexts& texts, const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_ARRAY:
      return VM_ErrorText(texts.array);
    case VALUE_UNDEFINED:
      if (texts.undefined) VM_ErrorText(texts.undefined);
      return;
    case VALUE_UNSET:
      return VM_ErrorText(texts.unset);
    default:
      VM_Error(texts.other, (int)RValue_Kind(v));
  }
}

int32_t RealToI32(double d) {
  // The test is negated so that NaN, which fails both comparisons, also lands on INT32_MIN. The
  // bounds allow for truncation toward zero: 2147483647.9 still gives 2147483647 and -2147483648.5
  // gives -2147483648. Casting anything outside them would be undefined.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return (int32_t)d;
}

int64_t RealToI64(double d) {
  // Unlike the 32-bit test, the lower bound is inclusive: doubles of this size are over a thousand
  // apart, so no fraction just below -2^63 exists to be truncated into range. The upper bound is
  // 2^63 itself, since INT64_MAX has no exact double.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return (int64_t)d;
}

// ToNumber (double mode) of a struct, as a fresh real value.
RValue StructToNumber(const RValue* v) {
  RValue n;
  // Preset, so that a struct converts to 0 when no toNumber hook is linked.
  RValue_SetReal(&n, 0.0);
  if (auto toNumber = Value_LanguageLink().toNumber)
    if (toNumber(&n, v, false) == VALUE_LINK_THREW) Value_ThrowPending();
  return n;
}

const char* TextOf(const RValue* v) { return RValue_Text(v); }

}  // namespace

// Turns an exception pending on the language side into a C++ throw. With nothing pending it does
// nothing. In quiet mode it only sets g_VMErrorSeen and returns, so callers must be able to carry
// on after it.
void Value_ThrowPending() {
  auto pendingThrow = Value_LanguageLink().pendingThrow;
  const RValue* thrown = pendingThrow ? pendingThrow() : nullptr;
  if (!thrown) return;
  if (g_VMErrorQuiet) {
    g_VMErrorSeen = true;
    return;
  }
  throw KXVLLException(*thrown);
}

double JS_GlobalNaN() {
  double d;
  uint64_t bits = JS_NAN_BITS;
  // Copying the bytes keeps this exact NaN bit pattern, which JS_IsGlobalNaN later compares for.
  memcpy(&d, &bits, sizeof d);
  return d;
}

// Compares bits, because NaN never equals itself as a double. A NaN with other payload bits does
// not match.
bool JS_IsGlobalNaN(const RValue* v) { return RValue_Kind(v) == VALUE_REAL && (uint64_t)v->v64 == JS_NAN_BITS; }

double RValue_AsReal(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->real;
    case VALUE_INT32:
      return (double)v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
      return (double)v->v64;
    case VALUE_STRING: {
      const char* text = TextOf(v);
      double d = 0.0;
      // Missing or empty text counts as zero without an error; only text that is present but fails
      // to parse raises one. The integer and bool conversions follow the same rule.
      if (!text || !*text) return 0.0;
      if (!ParseReal(text, &d)) {
        VM_Error("unable to convert string \"%s\" to number", text);
        return 0.0;
      }
      return d;
    }
    case VALUE_OBJECT: {
      // The struct is first reduced by its toNumber, then the result goes through this same
      // switch, so whatever kind comes back gets the usual rules.
      RValue n = StructToNumber(v);
      return RValue_AsReal(&n);
    }
    default:
      WrongKind(kReal, v);
      return 0.0;
  }
}

int32_t RValue_AsI32(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return RealToI32(v->real);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      // Keeps the low 32 bits, where a real would go to INT32_MIN when out of range: the int64
      // 4294967297 gives 1, the real 4294967297.0 gives INT32_MIN.
      return (int32_t)(uint32_t)(uint64_t)v->v64;
    case VALUE_STRING: {
      const char* text = TextOf(v);
      int32_t i = 0;
      if (!text || !*text) return 0;
      if (!ParseInt32(text, &i)) {
        VM_Error("unable to convert string \"%s\" to integer", text);
        return 0;
      }
      return i;
    }
    case VALUE_OBJECT: {
      RValue n = StructToNumber(v);
      return RValue_AsI32(&n);
    }
    default:
      WrongKind(kI32, v);
      return 0;
  }
}

int64_t RValue_AsI64(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return RealToI64(v->real);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      return v->v64;
    case VALUE_STRING: {
      const char* text = TextOf(v);
      int64_t i = 0;
      if (!text || !*text) return 0;
      if (!ParseInt64(text, &i)) {
        VM_Error("unable to convert string \"%s\" to int64", text);
        return 0;
      }
      return i;
    }
    case VALUE_OBJECT: {
      RValue n = StructToNumber(v);
      return RValue_AsI64(&n);
    }
    default:
      WrongKind(kI64, v);
      return 0;
  }
}

int64_t RValue_AsPtr(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return RealToI64(v->real);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
    case VALUE_OBJECT:
      // A struct yields its stored pointer bits here; toNumber is not called.
      return v->v64;
    case VALUE_STRING: {
      const char* text = TextOf(v);
      // Text is read as hexadecimal, with or without 0x: "ff" gives 255. strtoll stops at the
      // first character that does not fit and gives 0 when there are no digits, so malformed text
      // raises no error here.
      return text ? (int64_t)strtoll(text, nullptr, 16) : 0;
    }
    default:
      WrongKind(kPtr, v);
      return 0;
  }
}

bool RValue_AsBool(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // The threshold is one half, not zero: 0.5 and -1 are false, 0.51 is true. NaN is false too.
      return v->real > 0.5;
    case VALUE_INT32:
      return v->v32 > 0;
    case VALUE_INT64:
      return v->v64 > 0;
    case VALUE_OBJECT:
      // A struct is true by merely existing; its toNumber is not consulted.
      return v->obj != nullptr;
    case VALUE_UNDEFINED:
      return false;
    case VALUE_PTR:
      VM_ErrorText("bool argument is ptr");
      return false;
    case VALUE_STRING: {
      const char* text = TextOf(v);
      bool b = false;
      if (!text || !*text) return false;
      if (!ParseBool(text, &b)) {
        VM_Error("unable to convert string \"%s\" to bool", text);
        return false;
      }
      return b;
    }
    default:
      WrongKind(kBool, v);
      return false;
  }
}

uint32_t RValue_Hash(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      // The fraction is dropped, so 2.25 and 2.75 share the hash 2. Equal hashes therefore do not
      // mean equal values.
      return (uint32_t)RealToI32(v->real);
    case VALUE_STRING: {
      return v->str ? Crc32_String(TextOf(v)) : 0;
    }
    case VALUE_ARRAY:
      // Hashes the address of the item storage, not the contents: two arrays with equal items but
      // separate storage can hash differently.
      return v->arr ? (uint32_t)(uintptr_t)v->arr->m_items : 0;
    case VALUE_UNDEFINED:
      return 1;
    case VALUE_UNSET:
      VM_ErrorText("HASH argument is unset");
      return (uint32_t)v->v64;
    default:
      return (uint32_t)v->v64;
  }
}

// ---- Text form ---------------------------------------------------------------------------

namespace {

// The arrays and structs being written, innermost first; each entry lives on the C stack
// and leaves the chain and the depth as it found them on every way out, errors included.
struct TextNesting;
TextNesting* s_TextNesting = nullptr;
int32_t s_TextDepth = 0;
constexpr int32_t kMaxTextDepth = 1024;

struct TextNesting {
  const void* what;
  TextNesting* outer;

  // Links itself in front of the chain. Entries must be destroyed in reverse order of creation,
  // which scoped locals guarantee.
  explicit TextNesting(const void* entered) : what(entered), outer(s_TextNesting) {
    s_TextNesting = this;
    ++s_TextDepth;
  }
  ~TextNesting() {
    --s_TextDepth;
    s_TextNesting = outer;
  }
  TextNesting(const TextNesting&) = delete;
  TextNesting& operator=(const TextNesting&) = delete;
};

// Looks only at the containers still open around the current value. An array that appears twice
// side by side is written in full both times; only one that contains itself is reported.
bool BeingWritten(const void* what) {
  for (TextNesting* n = s_TextNesting; n; n = n->outer)
    if (n->what == what) return true;
  return false;
}

// A view over the caller's three variables: growing the buffer updates them directly. The cursor
// stands at the end of the text, and the capacity counts the terminating zero.
struct TextBuffer {
  char** cursor;
  char** base;
  int32_t* capacity;

  // Makes room for extra characters plus the terminator, growing to at least double. With 10 used
  // of 16 and 20 more wanted, 31 are needed and 32 allocated. False means the size was refused and
  // nothing changed.
  bool Reserve(size_t extra) {
    size_t used = *base ? (size_t)(*cursor - *base) : 0;
    size_t needed = used + extra + 1;
    if (*base && needed <= (size_t)*capacity) return true;
    if (!VM_SizeAllowed("", "text", needed - 1)) return false;
    size_t grown = (size_t)*capacity * 2;
    size_t size = grown > needed ? grown : needed;
    // Doubling may overshoot the limit even when the needed size does not, so it is clipped to the
    // limit plus the terminator.
    if (size > VM_MAX_SIZE_BYTES + 1) size = VM_MAX_SIZE_BYTES + 1;
    char* block = (char*)CodeMain_Alloc(size);
    if (*base) memcpy(block, *base, used);
    block[used] = 0;
    MemoryManager::Free(*base);
    *base = block;
    *cursor = block + used;
    *capacity = (int32_t)size;
    return true;
  }
  // The text must not point into this buffer, since Reserve may free the old block before the
  // copy. When Reserve refuses, the text is dropped whole, not cut.
  void Append(const char* text, size_t length) {
    if (!Reserve(length)) return;
    memcpy(*cursor, text, length);
    *cursor += length;
    **cursor = 0;
  }
  void Append(const char* text) { Append(text, strlen(text)); }
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char small[64];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // A length equal to the array size already means truncation, because the terminator needs a
    // place as well.
    if ((size_t)n < sizeof small) return Append(small, (size_t)n);
    if (!Reserve((size_t)n)) return;
    // The first pass used up the argument list, so it is started again for the write straight into
    // the buffer.
    va_start(args, format);
    vsnprintf(*cursor, (size_t)n + 1, format, args);
    va_end(args);
    *cursor += n;
  }
};

// Decimal digits as "%lld" writes them; whole numbers are the common case of string(), and
// this is a fraction of the formatter's cost.
void AppendInteger(TextBuffer& out, int64_t n) {
  char text[20];  // INT64_MIN: a sign and 19 digits
  char* at = text + sizeof text;
  // Negated as unsigned, because -INT64_MIN does not fit in int64_t.
  uint64_t magnitude = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
  // Digits are filled in from the right, and the body runs at least once so that 0 gives "0".
  do {
    *--at = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (n < 0) *--at = '-';
  out.Append(at, (size_t)(text + sizeof text - at));
}

void AppendNumber(TextBuffer& out, double d) {
  if (std::isnan(d)) return out.Append("NaN");
  // The range is tested before the cast, which would be undefined outside it. 3.0 is written "3"
  // and 2.5 "2.50"; a whole number too large for int64, such as 1e19, falls through and also gets
  // two decimals.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (double)(int64_t)d == d)
    return AppendInteger(out, (int64_t)d);
  out.Format("%.2f", d);
}

void AppendValue(TextBuffer& out, const RValue* v);

void AppendArray(TextBuffer& out, RefDynamicArrayOfRValue* array) {
  if (!array || BeingWritten(array)) return out.Append("\"Warning: recursive array found\"");
  // Each level costs native stack: a chain nested deeper than any sensible value is cut here.
  if (s_TextDepth >= kMaxTextDepth) return out.Append("\"Warning: array nested too deep\"");
  // Entered before the first item, so that items see a depth above zero and strings among them are
  // quoted: an array of 1 and a is written [ 1,"a" ].
  TextNesting nesting(array);
  out.Append("[ ");
  // The length is read anew on each pass, since writing an item can run a struct's toString.
  for (int32_t i = 0; i < array->m_length; ++i) {
    if (i > 0) out.Append(",");
    struct Item {  // released on every way out
      RValue v;
      // Gives the destructor a valid value to release even if reading the element throws.
      Item() { RValue_SetUnset(&v); }
      ~Item() { RValue_Release(&v); }
    } item;
    RValue element;
    RValue_SetArray(&element, array);
    RValue_ReadElement(&item.v, &element, nullptr, i, false, false);
    AppendValue(out, &item.v);
  }
  out.Append(" ]");
}

void AppendStruct(TextBuffer& out, KXObjectBase* object) {
  if (!object) return out.Append("null");
  if (BeingWritten(object)) return out.Append("\"Warning: recursive struct found\"");
  // A struct's text passes through its toString, several native frames a level.
  if (s_TextDepth >= kMaxTextDepth) return out.Append("\"Warning: struct nested too deep\"");
  TextNesting nesting(object);
  RValue result;
  RValue_SetUnset(&result);
  // A result that is not a string adds nothing. The text goes in without quotes, even inside an
  // array.
  if (KXObjectBase_CallToString(object, &result) && result.kind == VALUE_STRING && RValue_Text(&result))
    out.Append(RValue_Text(&result));
  // Must come before Value_ThrowPending, which may leave by exception and would skip the release.
  RValue_Release(&result);
  Value_ThrowPending();  // a toString that threw gave no text of the value
}

void AppendValue(TextBuffer& out, const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return AppendNumber(out, v->real);
    case VALUE_BOOL:
      return out.Append(v->real != 0.0 ? "1" : "0");
    case VALUE_INT32:
      return AppendInteger(out, v->v32);
    case VALUE_INT64:
      return AppendInteger(out, v->v64);
    case VALUE_STRING: {
      const char* text = RValue_Text(v);
      if (!text) return;
      // Quotes appear only inside an array or struct; a string on its own is written bare. Quotes
      // within the text are not escaped.
      if (s_TextDepth > 0) out.Append("\"");
      out.Append(text);
      if (s_TextDepth > 0) out.Append("\"");
      return;
    }
    case VALUE_PTR:
      if (!v->ptr) return out.Append("null");
      return out.Format("%p", v->ptr);
    case VALUE_UNDEFINED:
      return out.Append("undefined");
    case VALUE_OBJECT:
      return AppendStruct(out, v->obj);
    case VALUE_ARRAY:
      return AppendArray(out, v->arr);
    case VALUE_UNSET:
      return VM_ErrorText("STRING argument is unset");
    default:
      return;
  }
}

}  // namespace

// Appends the text of v at the cursor, growing or creating the buffer as needed. If an exception
// passes through, the buffer is freed and all three variables cleared, including a buffer the
// caller brought in.
void RValueToString(char** cursor, char** base, int32_t* capacity, const RValue* v) {
  TextBuffer out{cursor, base, capacity};
  // An error on the way (a struct's toString, an unset item) leaves the caller no buffer.
  struct FreeUnlessDone {
    TextBuffer& out;
    bool done = false;
    ~FreeUnlessDone() {
      if (done) return;
      MemoryManager::Free(*out.base);
      *out.base = *out.cursor = nullptr;
      *out.capacity = 0;
    }
  } guard{out};
  // Gives a null base a block holding just the terminator, so a value that writes nothing still
  // yields an empty string.
  out.Reserve(0);
  AppendValue(out, v);
  // Reached only when AppendValue returns normally; an exception skips it and leaves the guard to
  // free the buffer.
  guard.done = true;
}
