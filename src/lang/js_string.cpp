// String objects: the UTF-16 view, the index hook, the String constructor, fromCharCode and
// the String.prototype members that take no pattern.
#include "lang/js_string.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lang/js_array.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_regexp.h"
#include "platform/memory.h"
#include "platform/utf8.h"
#include "value/error.h"
#include "value/object.h"
#include "value/script_ref.h"

namespace {

const char* const kTag = "Files/Code/JS_String";
constexpr int32_t kUTF8BytesPerUnit = 6;  // the output buffer's allowance per unit
constexpr uint32_t kFlagsEnumerable = 1;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
// The property in which a String object keeps its primitive text; toString and valueOf read it.
constexpr const char* kPrimitive = "[[PrimitiveValue]]";

#include "lang/js_unicode_case.inc"

const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The index a property name names: its canonical decimal text (no sign, no leading zero).
bool IndexOf(const char* name, int32_t* index) {
  // "0" is an index, "07" is not. The ten-character limit matches the digits of INT32_MAX and
  // keeps strtoll far from overflow; ten-digit numbers above INT32_MAX are refused below.
  if (!JS_IsIndexName(name) || (name[0] == '0' && name[1]) || strlen(name) > 10) return false;
  long long n = strtoll(name, nullptr, 10);
  if (n > INT32_MAX) return false;
  *index = (int32_t)n;
  return true;
}

void SetResultNumber(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// ToInteger taken as a signed 32-bit value: NaN is 0, a finite value loses its fraction, and
// anything outside the 32-bit range (infinities too) becomes INT32_MIN. False when an
// exception is pending.
bool IntegerArg(const RValue* arg, int32_t* out) {
  double d;
  int status = JS_ToReal(arg, &d);
  if (status == JS_EXCEPTION) return false;
  // A value that does not convert counts as 0, like NaN; only a pending exception stops the
  // caller.
  if (status != JS_OK || std::isnan(d)) d = 0;
  d = std::trunc(d);
  *out = d >= (double)INT32_MIN && d <= (double)INT32_MAX ? (int32_t)d : INT32_MIN;
  return true;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The one-unit string of a unit, "" for the unit 0.
void SetUnitText(RValue& result, uint16_t unit) {
  std::string text;
  UTF16_AppendUTF8(&text, &unit, 1);
  JS_SetResultText(result, text.data(), text.size());
}

// The text is built in a local value first. The old result is then released and ownership of the
// new text passes to it by plain assignment, so out must not be released here.
void SetUnits(RValue& result, const C_UTF16String& view, int32_t first, int32_t count) {
  RValue out;
  RValue_SetUnset(&out);
  view.ToUTF8(&out, first, count);
  RValue_Release(&result);
  result = out;
}

// Two-stage look-up: the high bits pick a block and the low byte an entry in it, so U+0451 reads
// entry 0x51 of the block that stage 1 names at 4. The range check keeps the stage 1 index within
// Unicode; anything above gets record 0.
int32_t CaseRecord(uint32_t cp) {
  if (cp > kLastCodePoint) return 0;
  return kCaseBlocks[kCaseStage1[cp >> 8]][cp & 0xFF];
}

// --- constructor and statics ---------------------------------------------------------------

void StringCall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A call without arguments gives "", whereas an explicit undefined goes through the conversion
  // and gives "undefined".
  if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNSET) return JS_SetResultText(result, "", 0);
  CHeldValue text;
  if (!JS_TextOf(&args[0], &text.v, "NoMessage")) return;
  RValue_Release(&result);
  result = text.v;
  // The text now belongs to result, so the local must let go of it or it would be released twice.
  RValue_SetUnset(&text.v);
}

void StringConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  JS_NewStringObject(result, argc, args);
}

// --- String.prototype ----------------------------------------------------------------------

// toString and valueOf: this must be a String object.
void PrimitiveText(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* object = (KXObjectBase*)self;
  // The class name is checked because the routine can be called on any object; a plain object or a
  // missing this raises the TypeError.
  if (!object || !object->m_className || strcmp(object->m_className, "String") != 0) return JS_ThrowTypeError("NoMessage");
  RValue* primitive = KXObjectBase_FindProperty(object, kPrimitive);
  const char* text = primitive ? JS_TextBytes(primitive) : "";
  JS_SetResultText(result, text, strlen(text));
}

// The unit at the position argument of S, 0 outside; false when the routine ends.
bool UnitAtArg(CInstance* self, int32_t argc, RValue* args, uint16_t* unit) {
  CHeldValue s;
  // This is converted before the position, so when both conversions would throw, the exception of
  // this is the one raised.
  if (!JS_ThisText(self, &s.v)) return false;
  int32_t pos;
  if (!IntegerArg(JS_ArgOrUndefined(argc, args, 0), &pos)) return false;
  *unit = UTF16_UnitAt(s.Text(), pos);
  return true;
}

void CharAt(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  uint16_t unit;
  if (UnitAtArg(self, argc, args, &unit)) SetUnitText(result, unit);
}

void CharCodeAt(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  uint16_t unit;
  if (UnitAtArg(self, argc, args, &unit)) SetResultNumber(result, unit);
}

void Concat(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return;
  // The text is copied because it grows with each argument. The result is written only at the end,
  // so an argument that fails leaves it as it was.
  std::string text = s.Text();
  for (int32_t i = 0; i < argc && text.size() <= VM_MAX_SIZE_BYTES; ++i) {  // past the limit: refused below
    CHeldValue part;
    if (!JS_TextOf(&args[i], &part.v, "NoMessage")) return;
    text += part.Text();
  }
  JS_SetResultText(result, text.data(), text.size());
}

// S and the search text of indexOf and lastIndexOf as views; false when the routine ends.
bool SearchViews(CInstance* self, int32_t argc, RValue* args, std::unique_ptr<C_UTF16String>* s,
                 std::unique_ptr<C_UTF16String>* search) {
  CHeldValue text, needle;
  if (!JS_ThisText(self, &text.v) || !JS_TextOf(JS_ArgOrUndefined(argc, args, 0), &needle.v, "NoMessage")) return false;
  // Each view decodes into a buffer of its own, so it stays valid after the two held texts go out
  // of scope.
  s->reset(new C_UTF16String(text.Text()));
  search->reset(new C_UTF16String(needle.Text()));
  return true;
}

// The caller must ensure that k plus the search length stays within s, as memcmp does no bounds
// check. An empty search text matches at any position.
bool UnitsAt(const C_UTF16String& s, int32_t k, const C_UTF16String& search) {
  return search.Length() == 0 || memcmp(s.Units() + k, search.Units(), sizeof(uint16_t) * (size_t)search.Length()) == 0;
}

void IndexOfMember(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::unique_ptr<C_UTF16String> s, search;
  int32_t start = 0;
  if (!SearchViews(self, argc, args, &s, &search) || (argc >= 2 && !IntegerArg(&args[1], &start))) return;
  start = std::max(start, 0);
  int32_t len = s->Length(), n = search->Length(), found = -1;
  // An empty search text is found at the start position, but no later than the end:
  // "abc".indexOf("", 9) is 3.
  if (n == 0) found = std::min(start, len);
  // k <= len - n keeps the comparison inside S, and a search text longer than S makes the bound
  // negative, so the loop does not run. In "abcabc" the text "ca" is tried at 0 to 4 at most and
  // found at 2.
  for (int32_t k = start; n != 0 && k < len && k <= len - n; ++k)
    if (UnitsAt(*s, k, *search)) {
      found = k;
      break;
    }
  SetResultNumber(result, found);
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::unique_ptr<C_UTF16String> s, search;
  if (!SearchViews(self, argc, args, &s, &search)) return;
  // Without a second argument the search starts from the end of S.
  int32_t pos = s->Length();
  if (argc >= 2 && !IntegerArg(&args[1], &pos)) return;
  int32_t found = -1;
  // The start is the last place where the search text still fits, or pos if that is earlier. For
  // "abc" in "abcabc" it is 3, which matches at once; with pos 2 the search runs 2, 1, 0 and finds
  // 0. A search text longer than S starts below zero and gives -1.
  for (int64_t k = std::min<int64_t>((int64_t)s->Length() - search->Length(), pos); k >= 0; --k)
    if (UnitsAt(*s, (int32_t)k, *search)) {
      found = (int32_t)k;
      break;
    }
  SetResultNumber(result, found);
}

void LocaleCompare(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s, that;
  if (!JS_ThisText(self, &s.v) || !JS_TextOf(JS_ArgOrUndefined(argc, args, 0), &that.v, "NoMessage")) return;
  // This is plain byte order, which for UTF-8 equals code point order; no locale rules apply. Only
  // the sign of the number is meaningful, since C does not fix the size of a strcmp result.
  SetResultNumber(result, strcmp(s.Text(), that.Text()));
}

// The second argument of slice and substring: len when it is missing or undefined.
bool EndArg(int32_t argc, RValue* args, int32_t len, int32_t* end) {
  const RValue* arg = JS_ArgOrUndefined(argc, args, 1);
  if (RValue_Kind(arg) == VALUE_UNDEFINED) {
    *end = len;
    return true;
  }
  return IntegerArg(arg, end);
}

// S as a view and the two positions of slice and substring; false when the routine ends.
bool RangeArgs(CInstance* self, int32_t argc, RValue* args, std::unique_ptr<C_UTF16String>* view, int32_t* from,
               int32_t* to) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return false;
  // The view must exist before the second argument is read, because its length is the default end.
  // Both positions are returned as given; slice and substring each fit them into range in their
  // own way.
  view->reset(new C_UTF16String(s.Text()));
  return IntegerArg(JS_ArgOrUndefined(argc, args, 0), from) && EndArg(argc, args, (*view)->Length(), to);
}

void Slice(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::unique_ptr<C_UTF16String> view;
  int32_t from, to;
  if (!RangeArgs(self, argc, args, &view, &from, &to)) return;
  int32_t len = view->Length();
  // A negative position counts from the end and stops at 0. "hello".slice(-3, -1) gives from 2 and
  // to 4, so "ll".
  auto place = [len](int32_t v) { return v < 0 ? (int32_t)std::max<int64_t>((int64_t)len + v, 0) : std::min(v, len); };
  from = place(from);
  to = place(to);
  // An end at or before the start gives the empty string; unlike substring, slice does not swap
  // them.
  SetUnits(result, *view, from, to > from ? to - from : 0);
}

void Substring(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::unique_ptr<C_UTF16String> view;
  int32_t from, to;
  if (!RangeArgs(self, argc, args, &view, &from, &to)) return;
  // Negative positions become 0, and reversed ones are swapped below: "hello".substring(4, 1)
  // takes 3 units from 1, "ell".
  from = Clamp(from, 0, view->Length());
  to = Clamp(to, 0, view->Length());
  SetUnits(result, *view, std::min(from, to), std::abs(to - from));
}

// Maps each code point to a single code point without regard to its neighbours. The text is
// rebuilt rather than changed in place because the mapped form can take a different number of
// bytes.
void MapCase(RValue& result, CInstance* self, bool upper) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return;
  std::string text;
  for (const char* p = s.Text(); *p;) {
    uint32_t cp = UTF8_DecodeNext(&p);
    if (cp == 0) break;
    UTF8_Append(&text, upper ? Unicode_ToUpper(cp) : Unicode_ToLower(cp));
  }
  JS_SetResultText(result, text.data(), text.size());
}

void ToLowerCase(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { MapCase(result, self, false); }
void ToUpperCase(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { MapCase(result, self, true); }

bool IsTrimSpace(uint32_t cp) {
  return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
}

// Works in one pass. Leading white space is skipped while nothing has been kept; later white space
// is appended, since it may turn out to be inside the text, and keptEnd cuts off whatever trails.
// "  a b  " builds "a b  " with keptEnd 3, giving "a b". If all is white space, keptEnd stays 0.
void Trim(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return;
  std::string text;
  size_t keptEnd = 0;  // text's length after the last code point that is not white space
  for (const char* p = s.Text(); *p;) {
    uint32_t cp = UTF8_DecodeNext(&p);
    if (cp == 0) break;
    if (text.empty() && IsTrimSpace(cp)) continue;
    UTF8_Append(&text, cp);
    if (!IsTrimSpace(cp)) keptEnd = text.size();
  }
  JS_SetResultText(result, text.data(), keptEnd);
}

// Takes a byte range rather than a terminated string, so split can pass pieces straight from the
// middle of the subject.
void AppendPiece(KXObjectBase* array, uint32_t index, const char* bytes, size_t n) {
  RValue piece;
  RValue_SetUnset(&piece);
  RValue_SetStringBytes(&piece, bytes, n);
  ArrayStore_Set(JS_ArrayStoreOf(array), index, &piece);
  RValue_Release(&piece);
}

void Split(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CHeldValue s;
  if (!JS_ThisText(self, &s.v)) return;
  // -1 stands for no limit, as the piece count below is compared as a 64-bit number and cannot
  // equal it.
  int32_t limit = -1;
  const RValue* limitArg = JS_ArgOrUndefined(argc, args, 1);
  if (RValue_Kind(limitArg) != VALUE_UNDEFINED) {
    CHeldValue bits;
    int status = JS_ToUint32(&bits.v, limitArg);
    if (status == JS_EXCEPTION) return;
    // The cast keeps the bits, so a limit of 4294967295 becomes -1 and is unlimited too. A limit
    // that does not convert counts as 0.
    limit = status == JS_OK ? (int32_t)(uint32_t)JS_NumberValue(&bits.v) : 0;
  }
  RValue out;
  RValue_SetUnset(&out);
  KXObjectBase* array = JS_NewArrayObject(&out, 0);
  RValue_Release(&result);
  // The array is handed over before the separator is looked at, so the returns below leave an
  // array in result, filled or empty. The subject stays valid through its own holder s.
  result = out;
  const RValue* separator = JS_ArgOrUndefined(argc, args, 0);
  const char* text = s.Text();
  size_t length = strlen(text);
  // Without a separator the whole subject becomes the only element.
  if (RValue_Kind(separator) == VALUE_UNDEFINED) return AppendPiece(array, 0, text, length);
  if (JS_IsRegExpObject(separator)) {
    if (limit != 0) RegExp_Split(array, separator->obj, text, limit, length);
    return;
  }
  CHeldValue r;
  // The limit is tested after the conversion, so the separator's "toString" runs even when no
  // piece is wanted.
  if (!JS_TextOf(separator, &r.v, "NoMessage") || limit == 0) return;
  const char* sep = r.Text();
  size_t sepLength = strlen(sep);
  // The scan below would add one empty piece for an empty subject. That is right for a separator
  // with text, but splitting "" by "" must give an empty array.
  if (length == 0) {
    if (sepLength != 0) AppendPiece(array, 0, text, 0);
    return;
  }
  uint32_t count = 0;
  // p is the start of the current piece and q the scanning position. "a,,b" by "," cuts at 1 and
  // 2, giving "a" and "", and the tail "b" is added after the loop.
  size_t p = 0, q = 0;
  while (q < length) {
    // The last test matters for an empty separator, which matches everywhere: a match that ends at
    // p would cut an empty piece and not advance. With "abc", q first moves to 1, then "a" is cut.
    // The length test comes first to keep memcmp within the subject.
    if (q + sepLength <= length && memcmp(text + q, sep, sepLength) == 0 && q + sepLength != p) {
      AppendPiece(array, count++, text + p, q - p);
      // Once the limit is reached the rest is dropped, not joined to the last piece: "a,b,c" with
      // limit 2 gives "a" and "b".
      if ((int64_t)count == limit) return;
      p = q = q + sepLength;
    } else {
      ++q;
    }
  }
  // The tail is added even when empty, so "a," gives "a" and "".
  AppendPiece(array, count, text + p, length - p);
}

}  // namespace

// --- shared helpers ------------------------------------------------------------------------

const RValue* JS_ArgOrUndefined(int32_t argc, RValue* args, int32_t i) { return i < argc ? &args[i] : &kUndefined; }

// Gives the primitive text of this. out is unset first, so it can be released on every path. A
// missing this or a failed conversion raises a TypeError, but an exception already pending is left
// in place rather than replaced.
bool JS_ThisText(CInstance* self, RValue* out) {
  RValue_SetUnset(out);
  if (KXObjectBase* object = (KXObjectBase*)self) {
    RValue value = JS_ObjectValue(object);
    int status = JS_ToString(out, &value);
    if (status == JS_OK) return true;
    if (status == JS_EXCEPTION) return false;
  }
  JS_ThrowTypeError("NoMessage");
  return false;
}

// The counterpart of JS_ThisText for arguments: on false an error has been raised or is pending,
// and the caller should just return.
bool JS_TextOf(const RValue* value, RValue* out, const char* failure) {
  RValue_SetUnset(out);
  int status = JS_ToString(out, value);
  if (status == JS_OK) return true;
  if (status != JS_EXCEPTION) JS_ThrowTypeError(failure);
  return false;
}

void JS_SetResultText(RValue& result, const char* bytes, size_t n) {
  // A text over the size limit leaves result unchanged; reporting it is up to VM_SizeAllowed.
  if (VM_SizeAllowed("", "text", n)) RValue_SetStringBytes(&result, bytes, n);
}

// --- the UTF-16 view -----------------------------------------------------------------------

C_UTF16String::C_UTF16String(const char* utf8) {
  int32_t units = 0;
  // The first pass only counts, so that the buffer can be allocated once. Its rule of two units
  // above U+FFFF must match the filling loop below, or that loop would write past the end.
  for (const char* p = utf8; *p;) units += UTF8_DecodeNext(&p) > 0xFFFF ? 2 : 1;
  m_data = (uint16_t*)MemoryManager::Alloc(sizeof(uint16_t) * (uint64_t)units, kTag, __LINE__, false);
  for (const char* p = utf8; *p;) {
    uint32_t cp = UTF8_DecodeNext(&p);
    if (cp == 0) break;
    if (cp > 0xFFFF) {
      // Splits the code point into a surrogate pair. For U+1F600, 0xF600 >> 10 is 0x3D, giving
      // 0xD83D, and the low ten bits 0x200 give 0xDE00. The low half needs no subtraction, as
      // 0x10000 has none of those bits.
      m_data[m_length++] = (uint16_t)(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
      m_data[m_length++] = (uint16_t)(0xDC00 | (cp & 0x3FF));
    } else {
      m_data[m_length++] = (uint16_t)cp;
    }
  }
}

C_UTF16String::~C_UTF16String() { MemoryManager::Free(m_data); }

void C_UTF16String::ToUTF8(RValue* out, int32_t first, int32_t count) const {
  if (first < 0) first = 0;
  if (count < 0 || first > m_length) count = 0;
  if (count > m_length - first) count = m_length - first;
  std::string text;
  text.reserve((size_t)count * kUTF8BytesPerUnit);
  UTF16_AppendUTF8(&text, m_data + first, count);
  // out is treated as fresh and is not released first. Passing the text as a C string loses
  // nothing, because UTF16_AppendUTF8 stops before a zero unit.
  RValue_InitString(out, text.c_str());
}

void UTF16_AppendUTF8(std::string* out, const uint16_t* units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint16_t u = units[i];
    uint32_t cp = u;
    // A high half at the very end of the range has no partner and is encoded as it stands, which
    // happens when charAt takes one unit of a pair.
    if (IsHigh(u) && i + 1 < count) {
      if (!IsLow(units[i + 1])) continue;
      // Joins the pair and steps over its low half: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
      cp = 0x10000 + ((uint32_t)(u - 0xD800) << 10) + (uint32_t)(units[++i] - 0xDC00);
    }
    if (cp == 0) break;
    UTF8_Append(out, cp);
  }
}

// Decodes from the start at each call and builds no view, so the cost grows with the index; a loop
// over many units is better served by C_UTF16String. For U+1F600 followed by "a", index 0 is the
// high half, 1 the low half and 2 the "a".
uint16_t UTF16_UnitAt(const char* utf8, int32_t index) {
  if (index < 0) return 0;
  int32_t at = 0;
  for (const char* p = utf8; *p;) {
    uint32_t cp = UTF8_DecodeNext(&p);
    if (cp == 0) return 0;
    if (cp > 0xFFFF) {
      if (at == index) return (uint16_t)(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
      if (at + 1 == index) return (uint16_t)(0xDC00 | (cp & 0x3FF));
      at += 2;
    } else {
      if (at == index) return (uint16_t)cp;
      at += 1;
    }
  }
  return 0;
}

uint32_t Unicode_ToUpper(uint32_t cp) {
  // Column 0 of a record holds the upper-case mapping and column 1 the lower-case one; a negative
  // entry means the code point maps to itself.
  int32_t mapped = kCaseRecords[CaseRecord(cp)][0];
  return mapped < 0 ? cp : (uint32_t)mapped;
}

uint32_t Unicode_ToLower(uint32_t cp) {
  int32_t mapped = kCaseRecords[CaseRecord(cp)][1];
  return mapped < 0 ? cp : (uint32_t)mapped;
}

// Index properties are created on demand: the first read of an index adds the one-unit string as a
// real property, and later reads find it by the default look-up. The answer is in out; the return
// value is 0 on every path.
int JS_StringGetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  JS_DefaultGetOwnProperty(object, out, name);
  uint32_t kind = RValue_Kind(out);
  if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED) return 0;
  int32_t index;
  if (!IndexOf(name, &index)) {
    RValue_SetUnset(out);
    return 0;
  }
  // The view is held as a raw pointer in a hidden property. Without it, or with an index past its
  // end, the answer is undefined.
  RValue* view = KXObjectBase_FindProperty(object, "[[PrimitiveValue_UTF16]]");
  const C_UTF16String* units = view && RValue_Kind(view) == VALUE_PTR ? (const C_UTF16String*)view->ptr : nullptr;
  if (!units || index >= units->Length()) {
    RValue_SetUndefined(out);
    return 0;
  }
  RValue unit;
  units->ToUTF8(&unit, index, 1);
  KXObjectBase_AddRValue(object, name, &unit, kFlagsEnumerable);
  RValue_Release(&unit);
  // Reading the new property back lets the default look-up fill out in its usual form.
  JS_DefaultGetOwnProperty(object, out, name);
  return 0;
}

void String_FromCharCodes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::vector<uint16_t> units;
  units.reserve((size_t)std::max(argc, 0));
  for (int32_t i = 0; i < argc; ++i) {
    double d;
    if (JS_ToReal(&args[i], &d) == JS_EXCEPTION) return;
    // Each number is taken modulo 2^16, so 65601 gives 65, "A". The step through int64 is needed
    // for negatives, as casting a negative double straight to an unsigned type is undefined: -1
    // becomes 65535.
    units.push_back(std::isfinite(d) ? (uint16_t)(uint32_t)(int64_t)std::fmod(std::trunc(d), 65536.0) : 0);
  }
  std::string text;
  // The units are converted together so that two arguments forming a surrogate pair become one
  // code point. A zero unit ends the text.
  UTF16_AppendUTF8(&text, units.data(), (int32_t)units.size());
  JS_SetResultText(result, text.data(), text.size());
}

// JS_StringPrototype must exist before this runs, as the methods are added to it and the
// constructor is tied to it.
void JS_InitStringObject(KXObjectBase* global) {
  static const struct {
    const char* name;
    BuiltinRoutine routine;
    int32_t length;
  } kMembers[] = {
      {"toString", PrimitiveText, 0},          {"valueOf", PrimitiveText, 0},
      {"toLowerCase", ToLowerCase, 0},         {"toLocaleLowerCase", JS_Unimplemented, 0},
      {"toUpperCase", ToUpperCase, 0},         {"toLocaleUpperCase", JS_Unimplemented, 0},
      {"trim", Trim, 0},                       {"charAt", CharAt, 1},
      {"charCodeAt", CharCodeAt, 1},           {"concat", Concat, 1},
      {"indexOf", IndexOfMember, 1},           {"lastIndexOf", LastIndexOf, 1},
      {"localeCompare", LocaleCompare, 1},     {"match", JS_StringMatch, 1},
      {"search", JS_StringSearch, 1},          {"replace", JS_StringReplace, 2},
      {"split", Split, 2},                     {"slice", Slice, 2},
      {"substring", Substring, 2},
  };
  for (const auto& m : kMembers) JS_AddMethod(JS_StringPrototype, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);
  // Two routines are given because String(x) yields a primitive text, while new String(x) creates
  // an object.
  KXObjectBase* constructor = JS_AddConstructor(global, "String", JS_StringPrototype, StringCall, StringConstruct);
  KXObjectBase_AddReal(constructor, "length", 1, 0);
  JS_AddMethod(constructor, "fromCharCode", String_FromCharCodes, 1, 0);
  JS_SetPrototypeCell(constructor, JS_StringPrototype, 0);
}
