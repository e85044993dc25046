// The arithmetic instructions: add, sub, mul, div, rem, mod and neg, each with its typed
// path over the effective operand types and its script-standard path (mode 1; add and
// neg also a numeric mode 2).
//
// Integer results wrap; the quotient and remainder of the most negative integer by -1 give
// the most negative integer and 0. A string repetition or concatenation larger than 1 GiB is
// refused before it is made.
#include <cmath>
#include <cstring>

#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/parse.h"
#include "vm/arithmetic.h"
#include "vm/error.h"
#include "vm/operators.h"

// Runs the arithmetic instructions on operands that lie on a byte stack. The handlers at the end
// choose a path from the instruction word, and each path leaves one result and answers the new
// stack pointer. The typed path reads both operands in Typed and hands them to an op such as
// AddTyped, whose false answer becomes the no-case error. The standard path converts the operands
// to primitives or numbers first and leaves undefined when that fails. String sizes are counted in
// 64 bits and checked before a join or repetition, because the strings themselves are made with
// int32 lengths.
uint64_t VM_ConcatBytes(const RefCountedString* a, const RefCountedString* b) {
  return (uint64_t)(a && a->text ? a->length : 0) + (uint64_t)(b && b->text ? b->length : 0);
}

// The lengths are added as int32, so the caller must have checked VM_ConcatBytes against the limit
// first. A null string, or one with null text, counts as empty. The form test may read a->form and
// b->form because it gets that far only when both lengths are non-zero, and so both pointers are
// non-null.
RefCountedString* VM_ConcatStrings(RefCountedString* a, RefCountedString* b) {
  int32_t la = a && a->text ? a->length : 0, lb = b && b->text ? b->length : 0;
  RefCountedString* s = VM_NewString(nullptr, la + lb);
  if (la) memcpy(s->text, a->text, (size_t)la);
  if (lb) memcpy(s->text + la, b->text, (size_t)lb);
  // two texts of unknown form teach the join nothing: spared the call
  if (!la || !lb || a->form != UTF8_FORM_UNKNOWN || b->form != UTF8_FORM_UNKNOWN) RefCountedString_SetJoinedForm(s, a, b);
  return s;
}

namespace {

// Two rows, one per operand number in the text, each in the order array, pointer, undefined,
// malformed. The parameter op must be a string literal, since the texts are made by joining
// adjacent literals.
#define KIND_TEXTS(op)                                                                                   \
  {                                                                                                      \
    {op " :1: illegal array use", op " :1: illegal pointer use", op " :1: undefined value",             \
     op " :1: Malformed variable"},                                                                      \
    {                                                                                                    \
      op " :2: illegal array use", op " :2: illegal pointer use", op " :2: undefined value",             \
          op " :2: Malformed variable"                                                                   \
    }                                                                                                    \
  }

// The string text is null here and in kMul because DoAdd and DoMul ask for strings to be kept and
// let their op deal with them.
const VMOperatorTexts kAdd = {"DoAdd :: Execution Error", nullptr, nullptr, KIND_TEXTS("DoAdd")};
const VMOperatorTexts kSub = {"DoSub:: Execution Error", "DoSub :: Execution Engine - Cannot operate on string type",
                              nullptr, KIND_TEXTS("DoSub")};
const VMOperatorTexts kMul = {"DoMul :: Execution Error",
                              nullptr,
                              nullptr,
                              {{"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
                               {"Variable is malformed", "illegal pointer use", "undefined value", "Variable is malformed"}}};
const VMOperatorTexts kDiv = {"DoDiv :: Execution Error", "DoDiv :: Execution Engine - Cannot operate on string type",
                              "DoDiv :1: Execution Engine - Cannot operate on string type", KIND_TEXTS("DoDiv")};
const VMOperatorTexts kRem = {"DoRem :: Execution Error", "DoRem :: Execution Engine - Cannot operate on string type",
                              "DoRem :1: Execution Engine - Cannot operate on string type", KIND_TEXTS("DoRem")};
const VMOperatorTexts kMod = {"DoMod :: Execution Error", "DoMod :: Execution Engine - Cannot operate on string type",
                              nullptr, KIND_TEXTS("DoMod")};

VMResult Real(double d) { return {RES_REAL, d, 0, nullptr}; }
// Keeps the low 32 bits and sign-extends them into the 64-bit field: 2147483647 + 1 arrives as
// 2147483648 and is stored as -2147483648.
VMResult I32(int64_t v) { return {RES_I32, 0, (int64_t)(int32_t)(uint32_t)v, nullptr}; }
VMResult I64(int64_t v) { return {RES_I64, 0, v, nullptr}; }

bool IsNumeric(uint32_t e) { return VM_IsNumberEffective(e); }
// Every effective type other than EFF_D is read from the integer field l, so callers must have
// ruled out strings.
double AsReal(const VMOperand& o) { return o.eff == EFF_D ? o.d : (double)o.l; }

int64_t Wrap64(uint64_t v) { return (int64_t)v; }

bool ConcatAllowed(VMExec* exec, const RefCountedString* a, const RefCountedString* b) {
  return VM_SizeAllowed(exec, "DoAdd", "string concatenation", VM_ConcatBytes(a, b));
}

// After the error of a join past the limit (in quiet mode) the result is the empty string.
VMResult Concat(VMExec* exec, RefCountedString* a, RefCountedString* b) {
  return {RES_STRING, 0, 0, ConcatAllowed(exec, a, b) ? VM_ConcatStrings(a, b) : VM_NewString(nullptr, 0)};
}

// A count of zero or less gives the empty string. The total is computed in 64 bits so that the
// check sees the true size: 50000 copies of 50000 bytes make 2500000000, which is refused instead
// of wrapping in an int32. On refusal r is left untouched and the caller must supply a result.
bool Repeat(VMExec* exec, RefCountedString* text, double count, VMResult* r) {
  int32_t n = VM_RealToI32(count);
  int64_t length = text && text->text ? text->length : 0;
  uint64_t total = n > 0 ? (uint64_t)length * (uint64_t)n : 0;
  if (total > VM_MAX_SIZE_BYTES) {
    VM_RepeatTooLong(exec, total);
    return false;
  }
  char* buffer = (char*)MemoryManager::Alloc(total + 1, "Files/Code/VM_Exec", 3789, false);
  // Testing length as well keeps a null text from being read and spares a large count of empty
  // copies from looping.
  for (int32_t i = 0; i < n && length; ++i) memcpy(buffer + (uint64_t)length * (uint64_t)i, text->text, (size_t)length);
  buffer[total] = 0;
  *r = {RES_STRING, 0, 0, VM_NewString(buffer, (int32_t)total)};
  MemoryManager::Free(buffer);
  return true;
}

}  // namespace

void VM_RepeatTooLong(VMExec* exec, uint64_t bytes) { VM_SizeAllowed(exec, "DoMul", "string repetition", bytes); }

// The error may return to this code in quiet mode, so a false answer obliges the caller to produce
// a substitute result of its own.
bool VM_SizeAllowed(VMExec* exec, const char* builtin, const char* what, uint64_t bytes) {
  if (bytes <= VM_MAX_SIZE_BYTES) return true;
  char text[256];
  VM_SizeErrorText(text, sizeof text, builtin, what, bytes);
  // The finished text goes through "%s" so that a percent sign in it is not taken for a format.
  VM_ErrorWithState(exec, "%s", text);
  return false;
}

namespace {

using TypedOp = bool (*)(VMOperand a, VMOperand b, VMResult* r, VMExec* exec);

// Once the numeric rule has declined, only a string on the right has a case, and the left operand
// decides what happens: a number parses the string and keeps its own type, a string is joined with
// it. A string on the left with a number on the right answers false, which Typed turns into the
// no-case error.
bool AddTyped(VMOperand a, VMOperand b, VMResult* r, VMExec* exec) {
  if (VM_NumericRule<VMAddRule>(a, b, r)) return true;
  if (b.eff != EFF_S) return false;
  const char* text = VM_StringText(b.s);
  bool failed;
  switch (a.eff) {
    // The parsed number becomes an int32 before the real addition: 0.5 + "2" gives 2.5.
    case EFF_D: *r = Real(a.d + (double)VM_RealToI32(StringToReal(text, true, &failed))); return true;
    case EFF_I: *r = I32(a.l + StringToInt64(text, true, &failed)); return true;
    // The sum is made in uint64_t, where overflow is defined to wrap: the largest int64 plus "1"
    // becomes the smallest.
    case EFF_L: *r = I64(Wrap64((uint64_t)a.l + (uint64_t)StringToInt64(text, true, &failed))); return true;
    case EFF_S: *r = Concat(exec, a.s, b.s); return true;
    default: return false;
  }
}

bool SubTyped(VMOperand a, VMOperand b, VMResult* r, VMExec*) {
  return VM_NumericRule<VMSubRule>(a, b, r);
}

// Repetition needs the count on the left and the string on the right: 3 * "ab" gives "ababab",
// while "ab" * 3 is declined. An int64 count on the left is declined too; a real or an int32 is
// accepted.
bool MulTyped(VMOperand a, VMOperand b, VMResult* r, VMExec* exec) {
  if (VM_NumericRule<VMMulRule>(a, b, r)) return true;
  if (b.eff == EFF_S && (a.eff == EFF_D || a.eff == EFF_I)) {
    // A refused repetition has set no result, so the empty string stands in when the error
    // returns.
    if (!Repeat(exec, b.s, AsReal(a), r)) *r = {RES_STRING, 0, 0, VM_NewString(nullptr, 0)};
    return true;
  }
  return false;
}

bool DivTyped(VMOperand a, VMOperand b, VMResult* r, VMExec* exec) {
  if (!IsNumeric(a.eff) || !IsNumeric(b.eff)) return false;
  // The substitute result, an int32 0 for two int32s and an int64 0 otherwise, is in place before
  // the error is raised. Answering true afterwards keeps Typed from reporting a no-case error on
  // top.
  if (VM_DivByZero(a, b)) {
    *r = a.eff == EFF_I && b.eff == EFF_I ? I32(0) : I64(0);
    VM_ErrorWithState(exec, "DoDiv :: Divide by zero");
    return true;
  }
  return VM_DivRule(a, b, r);
}

bool RemTyped(VMOperand a, VMOperand b, VMResult* r, VMExec* exec) {
  if (!IsNumeric(a.eff) || !IsNumeric(b.eff)) return false;
  // Here the substitute is a real 0 whatever the operand types, unlike the integer zeros of
  // DivTyped; ModTyped does the same.
  if (VM_RemByZero(b)) {
    VM_ErrorWithState(exec, "DoRem :: Divide by zero");
    *r = Real(0);
    return true;
  }
  return VM_RemRule(a, b, r);
}

bool ModTyped(VMOperand a, VMOperand b, VMResult* r, VMExec* exec) {
  if (!IsNumeric(a.eff) || !IsNumeric(b.eff)) return false;
  if (VM_ModByZero(b)) {
    VM_ErrorWithState(exec, "DoMod :: Divide by zero");
    *r = Real(0);
    return true;
  }
  return VM_ModRule(a, b, r);
}

// The top entry is the right operand b, and the left operand a lies beneath it, past b's own size:
// with an int32 on top, a is read at sp + 4. The op receives them in source order, which matters
// for subtraction, division and repetition.
uint8_t* Typed(uint32_t word, uint8_t* sp, VMExec* exec, const VMOperatorTexts& texts, bool keepStrings, TypedOp op) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  VMOperand b = VM_ReadOperand(t1, sp, keepStrings, 0, texts, exec);
  VMOperand a = VM_ReadOperand(t2, sp + VM_EntryBytes(t1), keepStrings, 1, texts, exec);
  VMResult r = Real(0);
  if (!op(a, b, &r, exec)) {
    VM_ErrorWithState(exec, "%s", texts.noCase);
    r = Real(0);
  }
  return VM_FinishBinary(word, sp, r);
}

// --- the script-standard path ----------------------------------------------------------------

uint8_t* StandardResult(uint32_t word, uint8_t* sp, double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return VM_FinishBinaryValue(word, sp, &v);
}

// A failed operation still finishes the way a successful one does, so the instruction leaves a
// value for the code after it.
uint8_t* StandardUndefined(uint32_t word, uint8_t* sp) {
  RValue v;
  RValue_SetUndefined(&v);
  return VM_FinishBinaryValue(word, sp, &v);
}

// The conversions run only when both operands could be read, and f is called only with two
// converted numbers. Either failure leaves undefined as the result.
template <typename F>
uint8_t* StandardNumeric(uint32_t word, uint8_t* sp, const VMStandardTexts& t, F f) {
  RValue left, right;
  double a, b;
  if (!VM_ReadStandardOperands(word, sp, &left, &right, t.leftMissing, t.rightMissing) ||
      !VM_StandardNumbers(&left, &right, &a, &b, t.leftFailed, t.rightFailed))
    return StandardUndefined(word, sp);
  return StandardResult(word, sp, f(a, b));
}

// Converts the left operand to a primitive before the right, and skips the right when the left
// fails. If either primitive is a string, both are turned into strings and joined, so 1 + "2"
// gives "12"; otherwise both become numbers and are added. result stays null until a path
// succeeds, and the last line turns a null into undefined.
uint8_t* StandardAdd(uint32_t word, uint8_t* sp, VMExec* exec) {
  RValue left, right;
  if (!VM_ReadStandardOperands(word, sp, &left, &right, "could not find variable before '+' operator",
                               "could not find variable after '+' operator"))
    return StandardUndefined(word, sp);
  RValue pl, pr;
  // Both start unset because the releases at the end run even when a conversion failed or was
  // never tried.
  RValue_SetUnset(&pl);
  RValue_SetUnset(&pr);
  uint8_t* result = nullptr;
  uint64_t refused = 0;  // the bytes of a join past the limit, raised once the operands are released
  bool primitives =
      VM_Converted(F_JS_ToPrimitive(&pl, &left, 0), "Could not convert left-hand-side of add operator to a primitive") &&
      VM_Converted(F_JS_ToPrimitive(&pr, &right, 0), "Could not convert right-hand-side of add operator to a primitive");
  if (!primitives) {
    // the conversion's error is on its way; the operands go unused
  } else if (RValue_Kind(&pl) == VALUE_STRING || RValue_Kind(&pr) == VALUE_STRING) {
    RValue sl, sr;
    RValue_SetUnset(&sl);
    RValue_SetUnset(&sr);
    // The right side is converted only if the left succeeded; sl and sr were set to unset first,
    // so both can be released whichever step failed.
    if (JS_ToString(&sl, &pl) == JS_OK && JS_ToString(&sr, &pr) == JS_OK) {
      if (VM_ConcatBytes(sl.str, sr.str) > VM_MAX_SIZE_BYTES) {
        refused = VM_ConcatBytes(sl.str, sr.str);
      } else {
        RValue v;
        v.str = VM_ConcatStrings(sl.str, sr.str), v.flags = 0, v.kind = VALUE_STRING;
        result = VM_FinishBinaryValue(word, sp, &v);
      }
    }
    RValue_Release(&sl);
    RValue_Release(&sr);
  } else {
    double a, b;
    if (VM_StandardNumbers(&pl, &pr, &a, &b, "Could not convert left-hand-side of add operator to a number",
                           "Could not convert right-hand-side of add operator to a number"))
      result = StandardResult(word, sp, a + b);
  }
  RValue_Release(&pl);
  RValue_Release(&pr);
  // Raising this inside the join would let a thrown error skip the releases of sl, sr, pl and pr.
  if (refused) VM_SizeAllowed(exec, "DoAdd", "string concatenation", refused);
  return result ? result : StandardUndefined(word, sp);
}

// The order of the tests decides the special cases. The zero divisor comes before the zero
// dividend, so 0 % 0 is NaN; b != b holds only for NaN. An infinite divisor gives back the
// dividend, 5 for 5 % infinity, and a zero dividend is returned as it stands, so -0 keeps its
// sign.
double StandardMod(double a, double b) {
  if (JS_IsNonFinite(a) || b != b || b == 0.0) return VM_StandardNaN();
  if (std::isinf(b) || a == 0.0) return a;
  return VM_RealRemainder(a, b);
}

}  // namespace

// Two int32s or two reals in the typed mode: the common case, without the operand reader.
#define VM_FAST_BINARY(op)                                                                         \
  switch (word & 0x00FF0F00u) {                                                                   \
    case 0x00220000u:                                                                             \
      VM_Put(sp + 4, (int32_t)((uint32_t)VM_Get<int32_t>(sp + 4) op (uint32_t)VM_Get<int32_t>(sp))); \
      return sp + 4;                                                                              \
    case 0x00000000u:                                                                             \
      VM_Put(sp + 8, VM_Get<double>(sp + 8) op VM_Get<double>(sp));                              \
      return sp + 8;                                                                              \
  }

// The fast path returns from the lambda itself for two int32s or two reals, provided bits 8 to 11
// of the word are clear; anything else falls through to the mode tests.
VM_HANDLER(DoAdd) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    VM_FAST_BINARY(+)
    uint32_t mode = VM_Mode(word);
    if (mode == 1) return StandardAdd(word, sp, exec);
    // Mode 2 never joins: both operands are converted to numbers, even when one is a string.
    if (mode == 2)
      return StandardNumeric(word, sp,
                             {"could not find variable before '+'", "could not find variable after '+'",
                              "Could not convert left-hand-side of add operator to a number # 2",
                              "Could not convert right-hand-side of add operator to a number # 2"},
                             [](double a, double b) { return a + b; });
    return Typed(word, sp, exec, kAdd, true, AddTyped);
  });
  (void)operand;
}

// The fast path writes over the left operand and drops the right: for 7 - 5, sp holds 5 and sp + 4
// holds 7, so 2 is put at sp + 4, which becomes the new top. The int32 form computes in uint32_t
// so that overflow wraps.
VM_HANDLER(DoSub) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    VM_FAST_BINARY(-)
    if (VM_Mode(word) == 1)
      return StandardNumeric(word, sp,
                             {"could not find variable before '-'", "could not find variable after '-'",
                              "Could not convert left-hand-side of subtraction operator to a number",
                              "Could not convert right-hand-side of subtraction operator to a number"},
                             [](double a, double b) { return a - b; });
    return Typed(word, sp, exec, kSub, false, SubTyped);
  });
  (void)operand;
}

// Strings are kept for the typed path, since MulTyped needs a string on the right for its
// repetition.
VM_HANDLER(DoMul) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word) == 1)
      return StandardNumeric(word, sp,
                             {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                              "Could not convert left-hand-side of '*' operator to a number",
                              "Could not convert right-hand-side of '*' operator to a number"},
                             [](double a, double b) { return a * b; });
    return Typed(word, sp, exec, kMul, true, MulTyped);
  });
  (void)operand;
}

VM_HANDLER(DoDiv) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    // In mode 1 a zero divisor is no error: the division of doubles gives an infinity, or NaN for
    // 0 / 0. The typed path reports it instead.
    if (VM_Mode(word) == 1)
      return StandardNumeric(word, sp,
                             {"could not find lhs variable on div", "could not find lhs variable on div",
                              "Could not convert left-hand-side of '/' operator to a number",
                              "Could not convert right-hand-side of '/' operator to a number"},
                             [](double a, double b) { return a / b; });
    return Typed(word, sp, exec, kDiv, false, DivTyped);
  });
  (void)operand;
}

// Unlike the other handlers here, this one does not look at the mode: every word takes the typed
// path.
VM_HANDLER(DoRem) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    return Typed(word, sp, exec, kRem, false, RemTyped);
  });
  (void)operand;
}

VM_HANDLER(DoMod) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    // Mode 1 answers NaN for a zero divisor through StandardMod, where ModTyped raises an error.
    if (VM_Mode(word) == 1)
      return StandardNumeric(word, sp,
                             {"could not find lhs variable on mod", "could not find lhs variable on mod",
                              "Could not convert left-hand-side of '%' operator to a number",
                              "Could not convert right-hand-side of '%' operator to a number"},
                             StandardMod);
    return Typed(word, sp, exec, kMod, false, ModTyped);
  });
  (void)operand;
}

namespace {

// With negate false, as mode 2 calls it, the operand is converted to a number and its sign is
// kept. A missing or unset operand raises a reference error, and the result is then undefined, as
// it is after a failed conversion.
uint8_t* StandardNeg(uint32_t word, uint8_t* sp, bool negate) {
  uint32_t t = VM_Type1(word);
  RValue v;
  bool found = VM_EntryToValue(t, sp, &v);
  uint8_t* end = sp + VM_EntryBytes(t);
  RValue result;
  RValue_SetUndefined(&result);
  if (!found || RValue_Kind(&v) == VALUE_UNSET) {
    JS_ThrowReferenceError(negate ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
  } else {
    RValue n;
    RValue_SetReal(&n, VM_StandardNaN());
    if (VM_Converted(JS_ToNumber(&n, &v, false), "Unary - could not convert expr to a number")) {
      // An int64 is widened to a double here, so beyond 2^53 its lowest bits can be lost.
      double d = RValue_Kind(&n) == VALUE_INT64 ? (double)n.v64 : n.real;
      // Negating a NaN could change its sign bit, so the standard NaN is stored in its place.
      RValue_SetReal(&result, !negate ? d : d != d ? VM_StandardNaN() : -d);
    }
  }
  // The operand is released before the result is copied in, since the 16 result bytes overlap it.
  // They end where the operand ended: an int32 at offset 100 ends at 104, so the result occupies
  // 88 to 103 and 88 is the new top.
  VM_ReleaseEntry(t, sp);
  memcpy(end - 16, (void*)&result, sizeof(RValue));
  return end - 16;
}

// Parses a string operand of neg/not into a real; reports with the handler's own text.
double ParseForUnary(VMExec* exec, const char* text, const char* stringType) {
  bool failed;
  double d = StringToReal(text, true, &failed);
  // If the error returns, the caller goes on with whatever number the parse gave.
  if (failed) VM_ErrorWithState(exec, "%s", stringType);
  return d;
}

}  // namespace

// Typed numbers are negated in place and keep their entry size, so sp does not move; a string
// entry is replaced by a whole value.
VM_HANDLER(DoNeg) {
  return VM_Guarded(word, sp, true, [&]() -> uint8_t* {
    uint32_t mode = VM_Mode(word);
    if (mode == 1 || mode == 2) return StandardNeg(word, sp, mode == 1);
    static const char kString[] = "DoNeg :: Execution Engine - Cannot operate on string type";
    switch (VM_Type1(word)) {
      // Flipping the sign bit handles zero as well: 0.0 becomes -0.0, which 0 - x would not give.
      case VMT_REAL: VM_Put(sp, VM_Get<uint64_t>(sp) ^ 0x8000000000000000ull); return sp;
      case VMT_FLOAT: VM_Put(sp, VM_Get<uint32_t>(sp) ^ 0x80000000u); return sp;
      case VMT_INT:
      // Subtracting as unsigned keeps the most negative int32 defined: 0 - 0x80000000 is
      // 0x80000000 again, so -2147483648 stays as it is.
      case VMT_BOOL: VM_Put(sp, (int32_t)(0u - VM_Get<uint32_t>(sp))); return sp;
      case VMT_LONG: VM_Put(sp, (int64_t)(0ull - VM_Get<uint64_t>(sp))); return sp;
      case VMT_STRING: {
        RefCountedString* s = VM_Get<RefCountedString*>(sp);
        double d = ParseForUnary(exec, VM_StringText(s), kString);
        // The text belongs to s, so the string is released only after parsing.
        VM_ReleaseString(s);
        // The string entry is an 8-byte pointer and the result a 16-byte value, so the top moves
        // down by 8 to make room.
        sp -= 8;
        RValue r;
        RValue_SetReal(&r, -d);
        VM_StoreValue(sp, r);
        return sp;
      }
      case VMT_VAR: {
        RValue item = VM_LoadValue(sp);
        RValue* v = &item;
        // The switch below changes the local copy and never writes the stack itself; this object's
        // end of scope puts the copy back at sp on each way out.
        VMStoreOnExit store{sp, v};
        if (VM_NegNumberValue(v)) return sp;
        switch (RValue_Kind(v)) {
          case VALUE_STRING: {
            double d = ParseForUnary(exec, VM_StringText(v->str), kString);
            // The release must fall between parsing the text and SetReal, which overwrites the
            // string pointer.
            RValue_Release(v);
            RValue_SetReal(v, -d);
            break;
          }
          // When one of these errors returns, the value goes back to the stack unchanged.
          case VALUE_ARRAY: VM_ErrorWithState(exec, "DoNeg :1: illegal array use"); break;
          case VALUE_PTR: VM_ErrorWithState(exec, "DoNeg :1: illegal pointer use"); break;
          case VALUE_UNDEFINED: VM_ErrorWithState(exec, "DoNeg :1: undefined value"); break;
          default: VM_ErrorWithState(exec, "DoNeg :1: Malformed variable"); break;
        }
        return sp;
      }
      // An operand of any other type is left as it is, without an error.
      default: return sp;
    }
  });
  (void)operand;
}
