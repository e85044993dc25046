// The comparison instruction: typed comparisons with the epsilon and string parsing of
// mixed operands (kinds 1-6), the script-standard relational and equality comparisons
// (7-10, 12-15) and the `in` operator (11). Pushes a 32-bit 0 or 1.
#include <cmath>
#include <cstring>

#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "value/object.h"
#include "value/parse.h"
#include "vm/compare.h"
#include "vm/error.h"
#include "vm/operators.h"

// DoSet replaces the two top stack entries, the right operand on top, with one int32 answer. For
// kinds 1 to 6 each entry becomes a Side, a string facing a number is parsed to suit that number's
// class, and the answer comes from a sign or a difference. Kinds from 7 up turn both entries into
// RValues and leave the rules to the JS_ functions. The helpers leave the operands on the stack
// and DoSet releases them once the answer is known, so a helper may return early at any step;
// where an error call returns, the helper answers 0.
double MathEpsilon = 0.00001;

namespace {

using Class = VMCompareClass;
using Side = VMCompareSide;

// The Side borrows a string's characters from the stack entry, so it must not be used after that
// entry is released.
Side Classify(uint32_t type, const uint8_t* p) {
  Side number;
  if (VM_CompareNumber(type, p, &number)) return number;
  switch (type) {
    case VMT_REAL: return {C_REAL, VM_Get<double>(p), 0, nullptr};
    case VMT_FLOAT: return {C_FLOAT, VM_Get<float>(p), 0, nullptr};
    case VMT_INT: return {C_INT, 0, VM_Get<int32_t>(p), nullptr};
    case VMT_LONG: return {C_LONG, 0, VM_Get<int64_t>(p), nullptr};
    case VMT_BOOL: return {C_BOOLENTRY, 0, VM_Get<int32_t>(p), nullptr};
    case VMT_STRING: {
      RefCountedString* s = VM_Get<RefCountedString*>(p);
      return {C_STRING, 0, 0, s ? s->text : nullptr};
    }
    case VMT_VAR: {
      RValue item = VM_LoadValue(p);
      const RValue* v = &item;
      switch (RValue_Kind(v)) {
        case VALUE_REAL:
        // In this switch a bool held in a value becomes C_REAL while a VMT_BOOL entry becomes
        // C_BOOLENTRY, so ParseAs would read a string against the first as a real and against the
        // second as a bool.
        case VALUE_BOOL: return {C_REAL, v->real, 0, nullptr};
        case VALUE_INT32: return {C_INT, 0, v->v32, nullptr};
        case VALUE_STRING: return {C_STRING, 0, 0, v->str ? v->str->text : nullptr};
        case VALUE_INT64:
        case VALUE_PTR:
        // These are represented by their 64-bit payload; nothing behind a pointer is read.
        case VALUE_OBJECT: return {C_LONG, 0, v->v64, nullptr};
        case VALUE_ARRAY: return {C_ARRAY, 0, v->v64, nullptr};
        case VALUE_UNDEFINED: return {C_UNDEFINED, 0, 0, nullptr};
        default: return {C_BAD, 0, 0, nullptr};
      }
    }
    default: return {C_BAD, 0, 0, nullptr};
  }
}

bool IsRelational(int kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

// The parsed string stands in for the string; false when it did not parse.
bool ParseAs(Class numberClass, Side* s, int kind) {
  const char* text = s->text ? s->text : "";
  bool failed;
  // An ordering has no answer for text that is not a number, so the parser is asked to report it;
  // for == and != a failed parse simply means "not equal".
  bool report = IsRelational(kind);
  switch (numberClass) {
    case C_REAL:
    case C_FLOAT:
      s->d = StringToReal(text, report, &failed);
      s->c = C_REAL;
      break;
    case C_INT:
    case C_LONG:
      s->l = StringToInt64(text, report, &failed);
      s->c = C_LONG;
      break;
    default:
      s->l = StringToBool(text, report, &failed);
      s->c = C_BOOLENTRY;
      break;
  }
  return !failed;
}

// The sign is that of left minus right: 3 against 5 gives -1, which is true for kinds 1, 2 and 4.
bool CompareSign(int sign, int kind) {
  switch (kind) {
    case 1: return sign < 0;
    case 2: return sign <= 0;
    case 3: return sign == 0;
    case 4: return sign != 0;
    case 5: return sign >= 0;
    case 6: return sign > 0;
    default: return false;
  }
}

bool IsNumberClass(Class c) { return c == C_REAL || c == C_INT || c == C_LONG || c == C_BOOLENTRY || c == C_FLOAT; }

int TypedCompare(uint32_t word, uint8_t* sp, VMExec* exec, int kind) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  Side b = Classify(t1, sp);
  // The left operand lies deeper, so its address depends on the size of the right one.
  Side a = Classify(t2, sp + VM_EntryBytes(t1));
  if (b.c == C_BAD && t1 == VMT_VAR) return VM_ErrorWithState(exec, "DoSet :1: Malformed variable"), 0;
  if (a.c == C_BAD && t2 == VMT_VAR) return VM_ErrorWithState(exec, "DoSet :2: Malformed variable"), 0;
  bool equality = kind == 3 || kind == 4;
  // Arrays may be tested for equality with anything, but the only ordering let through is an array
  // on the left with undefined on the right.
  if ((a.c == C_ARRAY && !equality && b.c != C_ARRAY && b.c != C_UNDEFINED) || (b.c == C_ARRAY && !equality))
    return VM_ErrorWithState(exec, "illegal array use"), 0;
  // From here on an array is its 64-bit payload, so equality does not look at the elements.
  if (a.c == C_ARRAY) a.c = C_LONG;
  if (b.c == C_ARRAY) b.c = C_LONG;
  if (a.c == C_STRING && b.c == C_STRING) {
    const char* x = a.text ? a.text : "";
    const char* y = b.text ? b.text : "";
    int sign = strcmp(x, y);
    return CompareSign(sign < 0 ? -1 : sign > 0 ? 1 : 0, kind);
  }
  // Two undefined operands count as equal, which makes kinds 2, 3 and 5 true.
  if (a.c == C_UNDEFINED && b.c == C_UNDEFINED) return CompareSign(0, kind);
  if (a.c == C_STRING && IsNumberClass(b.c) && b.c != C_FLOAT) {
    // Text that does not parse differs from every number: "abc" against 5 answers 0 for kind 3 and
    // 1 for kind 4. An ordering goes on with the value the parser returned.
    if (!ParseAs(b.c, &a, kind) && !IsRelational(kind)) return kind == 4;
  } else if (b.c == C_STRING && IsNumberClass(a.c) && a.c != C_FLOAT) {
    if (!ParseAs(a.c, &b, kind) && !IsRelational(kind)) return kind == 4;
  } else if (a.c == C_FLOAT && b.c == C_STRING) {
    if (!ParseAs(C_REAL, &b, kind) && !IsRelational(kind)) return kind == 4;
    // The parsed string is now a C_REAL, so the float takes the same class; its d already holds
    // the value as a double.
    a.c = C_REAL;
  } else if (b.c == C_FLOAT && a.c == C_STRING) {
    if (!ParseAs(C_REAL, &a, kind) && !IsRelational(kind)) return kind == 4;
    b.c = C_REAL;
  }
  double d;
  // Operands that have no numeric difference are unequal, so only kind 4 is true for them.
  if (!VM_CompareNumbers(a, b, &d)) return kind == 4;
  return VM_CompareDifference(d, kind);
}

// --- the script-standard comparisons ---------------------------------------------------------

bool StandardRelational(const RValue* a, const RValue* b, int kind, bool* failed) {
  if (RValue_Kind(a) == VALUE_UNSET || RValue_Kind(b) == VALUE_UNSET) {
    JS_ThrowReferenceError("could not find lhs variable on assignment");
    *failed = true;
    return false;
  }
  RValue out;
  RValue_SetUndefined(&out);
  // The one "less than" primitive serves four operators: kind 7 is a < b, kind 8 is b < a (a > b),
  // kind 9 is not b < a (a <= b) and kind 10 is not a < b (a >= b).
  bool leftFirst = kind == 7 || kind == 10;
  if ((leftFirst ? JS_Compare(&out, a, b, true) : JS_Compare(&out, b, a, false)) != JS_OK) {
    *failed = true;
    return false;
  }
  // An undefined outcome means a NaN took part. It must be caught before the negation below, or
  // NaN >= 1 would come out true.
  if (RValue_Kind(&out) == VALUE_UNDEFINED) return false;
  bool less = out.real != 0.0;
  return kind == 7 || kind == 8 ? less : !less;
}

bool StandardIn(const RValue* a, const RValue* b, bool* failed) {
  *failed = true;
  if (RValue_Kind(a) == VALUE_UNSET) return JS_ThrowReferenceError("could not find variable before 'in'"), false;
  if (RValue_Kind(b) == VALUE_UNSET) return JS_ThrowReferenceError("could not find variable after 'in'"), false;
  if (RValue_Kind(b) != VALUE_OBJECT || !b->obj)
    return JS_ThrowTypeError("right-hand side of in operator must be an object"), false;
  RValue name;
  RValue_SetUnset(&name);
  int status = JS_ToString(&name, a);
  if (status != JS_OK) {
    // Only JS_FAILED gets a TypeError here; any other status that is not JS_OK just ends the test
    // as failed.
    if (status == JS_FAILED) JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
    return false;
  }
  RValue found;
  JS_LookupProperty(b->obj, &found, RValue_Text(&name) ? RValue_Text(&name) : "");
  RValue_Release(&name);
  // A property that exists but holds undefined has another kind than VALUE_UNSET, so it counts as
  // present.
  bool present = RValue_Kind(&found) != VALUE_UNSET;
  RValue_Release(&found);
  *failed = false;
  return present;
}

int StandardCompare(uint32_t word, uint8_t* sp, int kind, bool* failed) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  RValue a, b;
  VM_EntryToValue(t1, sp, &b);
  VM_EntryToValue(t2, sp + VM_EntryBytes(t1), &a);
  *failed = false;
  if (kind >= 7 && kind <= 10) return StandardRelational(&a, &b, kind, failed);
  if (kind == 11) return StandardIn(&a, &b, failed);
  bool loose = kind == 12 || kind == 13;
  const char* before = loose ? "could not find variable before comparison" : "could not find variable before '==='/'!=='";
  const char* after = loose ? "could not find variable after comparison" : "could not find variable after '==='/'!=='";
  if (RValue_Kind(&a) == VALUE_UNSET) return JS_ThrowReferenceError(before), *failed = true, 0;
  if (RValue_Kind(&b) == VALUE_UNSET) return JS_ThrowReferenceError(after), *failed = true, 0;
  bool equal;
  if (loose) {
    RValue out;
    if (JS_LooseEquals(&out, &a, &b) != JS_OK) return *failed = true, 0;
    equal = out.real != 0.0;
  } else {
    equal = JS_StrictEquals(&a, &b);
  }
  // Kinds 12 and 14 ask for equality, 13 and 15 for its opposite.
  return (kind == 12 || kind == 14) ? equal : !equal;
}

}  // namespace

VM_HANDLER(DoSet) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    int kind = (int)VM_Mode(word);
    if ((word & 0x00FF0000u) == 0x00220000u && kind >= 1 && kind <= 6) {  // two int32s: exact
      // The subtraction is done in 64 bits because it can overflow 32: -2147483648 minus 1 is
      // -2147483649. Neither entry holds a reference, so nothing is released on this path.
      int64_t d = (int64_t)VM_Get<int32_t>(sp + 4) - VM_Get<int32_t>(sp);
      VM_Put<int32_t>(sp + 4, CompareSign(d < 0 ? -1 : d > 0 ? 1 : 0, kind));
      return sp + 4;
    }
    uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    // The answer takes the last four bytes of the space both entries used. An int32 over a real
    // spans 4 + 8 bytes, so end is sp + 12 and the new top is sp + 8.
    uint8_t* end = sp + VM_EntryBytes(t1) + VM_EntryBytes(t2);
    int result;
    if (kind >= 7) {
      bool failed;
      result = StandardCompare(word, sp, kind, &failed);
    } else if (kind == 0) {
      // Kind 0 compares nothing: it tests the last four bytes of the deeper entry for nonzero.
      result = VM_Get<int32_t>(end - 4) != 0;
    } else {
      result = TypedCompare(word, sp, exec, kind);
    }
    // The comparison may read strings owned by the entries, so they are released after it, and
    // before the answer overwrites part of the deeper one.
    VM_ReleaseEntry(t1, sp);
    VM_ReleaseEntry(t2, sp + VM_EntryBytes(t1));
    VM_Put<int32_t>(end - 4, result ? 1 : 0);
    return end - 4;
  });
  (void)operand;
}
