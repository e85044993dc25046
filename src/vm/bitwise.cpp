// The bitwise, logical and shift instructions: and, or, xor, not, shl, shr. The typed path
// works on 64-bit (or 32-bit) integer views of the operands; the script-standard path on
// ToInt32/ToUint32 of them.
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "value/parse.h"
#include "vm/error.h"
#include "vm/operators.h"

namespace {

// Runs the two-operand instructions along one of two paths picked by the word's mode, and the
// one-operand not through code of its own. Each binary handler only names the operation and its
// error texts: Typed then reads both entries and applies VM_BitRule, while Standard converts both
// operands and computes here, keeping an undefined result when an operand is missing or will not
// convert. The right operand is the top entry at sp and the left one lies at the higher address
// behind it. Handlers return the new stack top, which moves when the result's size differs from
// what it replaces.
#define BIT_TEXTS(op, right)                                                                         \
  {op " :: Execution Error", op " :: Execution Engine - Cannot operate on string type", nullptr,   \
   {{op right "illegal array use", op right "illegal pointer use", op right "undefined value",      \
     op right "Malformed variable"},                                                                \
    {op " :2: illegal array use", op " :2: illegal pointer use", op " :2: undefined value", op " :2: Malformed variable"}}}

const VMOperatorTexts kAnd = BIT_TEXTS("DoAnd", " :1: ");
const VMOperatorTexts kOr = BIT_TEXTS("DoOr", " :1: ");
const VMOperatorTexts kXor = BIT_TEXTS("DoXor", " :1: ");
const VMOperatorTexts kShl = BIT_TEXTS("DoShl", " :: ");
const VMOperatorTexts kShr = BIT_TEXTS("DoShr", " :1: ");

VMResult Real(int64_t v) { return {RES_REAL, (double)v, 0, nullptr}; }

uint8_t* Typed(uint32_t word, uint8_t* sp, VMExec* exec, uint32_t op, const VMOperatorTexts& texts) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  VMOperand b = VM_ReadOperand(t1, sp, false, 0, texts, exec);
  // The left operand starts where the right one ends, so its address depends on the size of the
  // right one's type.
  VMOperand a = VM_ReadOperand(t2, sp + VM_EntryBytes(t1), false, 1, texts, exec);
  VMResult r = Real(0);
  // Signed and unsigned right shift share one instruction; the flag in the word tells them apart,
  // and VM_BitRule sees them as two operations.
  if (op == VM_BIT_SHR && (word & VM_WORD_UNSIGNED_SHIFT)) op = VM_BIT_SHR_UNSIGNED;
  if (!VM_BitRule(op, a, b, &r)) {
    // When the error call returns instead of ending the run, the instruction still has to leave a
    // result, and that is 0.
    VM_ErrorWithState(exec, "%s", texts.noCase);
    r = Real(0);
  }
  return VM_FinishBinary(word, sp, r);
}

uint8_t* Standard(uint32_t word, uint8_t* sp, uint32_t op, const VMStandardTexts& t) {
  RValue left, right, x, y;
  RValue result;
  RValue_SetUndefined(&result);
  bool unsignedShift = op == VM_BIT_SHR && (word & VM_WORD_UNSIGNED_SHIFT);
  if (VM_ReadStandardOperands(word, sp, &left, &right, t.leftMissing, t.rightMissing)) {
    // The left operand is converted first, and the right one is not converted at all when that
    // fails, so a script sees at most one of the two errors.
    bool leftOk = (unsignedShift ? JS_ToUint32(&x, &left) : JS_ToInt32(&x, &left)) == JS_OK;
    if (!leftOk) {
      JS_ThrowTypeError(t.leftFailed);
    } else if ((op >= VM_BIT_SHL ? JS_ToUint32(&y, &right) : JS_ToInt32(&y, &right)) != JS_OK) {
      JS_ThrowTypeError(t.rightFailed);
    } else {
      // Only the low five bits of the count matter: 33 shifts by 1, and -1, which ToUint32 makes
      // 4294967295, shifts by 31. The step through int64_t is needed because such a value does not
      // fit the int32_t range.
      uint32_t n = (uint32_t)(int64_t)y.real & 31;
      int32_t a = (int32_t)(int64_t)x.real, b = (int32_t)(int64_t)y.real;
      double v;
      switch (op) {
        case VM_BIT_AND: v = a & b; break;
        case VM_BIT_OR: v = a | b; break;
        case VM_BIT_XOR: v = a ^ b; break;
        // Shifted as unsigned so that bits may move into the sign; 1 << 31 then reads back as
        // -2147483648.
        case VM_BIT_SHL: v = (int32_t)((uint32_t)a << n); break;
        // For a left operand of -1 and a count of 28 the unsigned form gives 15, as it shifts
        // 4294967295, and the signed form gives -1.
        default: v = unsignedShift ? (double)((uint32_t)(int64_t)x.real >> n) : (double)(a >> n); break;
      }
      RValue_SetReal(&result, v);
    }
  }
  return VM_FinishBinaryValue(word, sp, &result);
}

}  // namespace

VM_HANDLER(DoAnd) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    // Any nonzero mode takes the standard path here, unlike DoNot, which tests for modes 1 and 2.
    if (VM_Mode(word))
      return Standard(word, sp, VM_BIT_AND,
                      {"could not find variable before '&'", "could not find variable after '&'",
                       "DoAnd - could not convert lhs expr to a number", "DoAnd - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, VM_BIT_AND, kAnd);
  });
  (void)operand;
}

VM_HANDLER(DoOr) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, VM_BIT_OR,
                      {"could not find variable before '|'", "could not find variable after '|'",
                       "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, VM_BIT_OR, kOr);
  });
  (void)operand;
}

VM_HANDLER(DoXor) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, VM_BIT_XOR,
                      {"could not find variable before '^'", "could not find variable after '^'",
                       "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, VM_BIT_XOR, kXor);
  });
  (void)operand;
}

VM_HANDLER(DoShl) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, VM_BIT_SHL,
                      {"could not find variable before '<<'", "could not find variable after '<<'",
                       "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, VM_BIT_SHL, kShl);
  });
  (void)operand;
}

VM_HANDLER(DoShr) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, VM_BIT_SHR,
                      {"could not find variable before '>>'", "could not find variable after '>>'",
                       "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, VM_BIT_SHR, kShr);
  });
  (void)operand;
}

namespace {

int64_t Complement(double d) { return ~VM_RealToI64(d); }

// Replaces the top entry by a result that ends at the same upper address, whatever the entry's
// size was. Logical not leaves a 4-byte 0 or 1, binary not a 16-byte value.
uint8_t* StandardNot(uint32_t word, uint8_t* sp, bool logical) {
  uint32_t t = VM_Type1(word);
  RValue v;
  bool found = VM_EntryToValue(t, sp, &v);
  uint8_t* end = sp + VM_EntryBytes(t);
  bool missing = !found || RValue_Kind(&v) == VALUE_UNSET;
  if (missing) JS_ThrowReferenceError(logical ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
  if (logical) {
    // A missing variable counts as false once its error is thrown, so the result written is 1.
    bool b = !missing && JS_ToBoolean(&v);
    VM_ReleaseEntry(t, sp);
    // For a 16-byte entry the result lands at sp + 12, so the stack top rises by 12 bytes.
    VM_Put<int32_t>(end - 4, b ? 0 : 1);
    return end - 4;
  }
  RValue result, n;
  RValue_SetUndefined(&result);
  if (!missing) {
    if (JS_ToInt32(&n, &v) != JS_OK)
      JS_ThrowTypeError("Unary ~ could not convert expr to a number");
    else
      RValue_SetReal(&result, (double)~(int32_t)(int64_t)n.real);
  }
  // Released only after the conversion has read v, and before the result is written, since the 16
  // bytes below end can cover the entry.
  VM_ReleaseEntry(t, sp);
  memcpy(end - 16, (void*)&result, sizeof(RValue));
  return end - 16;
}

// After a failed parse whose error call returns, the caller goes on with whatever number
// StringToReal gave.
double ParseNot(VMExec* exec, const char* text) {
  bool failed;
  double d = StringToReal(text, true, &failed);
  if (failed) VM_ErrorWithState(exec, "DoNot :: Execution Engine - Cannot operate on string type");
  return d;
}

}  // namespace

VM_HANDLER(DoNot) {
  return VM_Guarded(word, sp, true, [&]() -> uint8_t* {
    uint32_t mode = VM_Mode(word);
    // Mode 1 is the logical not and mode 2 the binary one; every other mode goes by the entry's
    // type below.
    if (mode == 1 || mode == 2) return StandardNot(word, sp, mode == 1);
    switch (VM_Type1(word)) {
      case VMT_REAL: VM_Put(sp, (double)Complement(VM_Get<double>(sp))); return sp;
      // The complement is taken on 32 bits and stored back as a float, so large results are
      // rounded to what a float can hold.
      case VMT_FLOAT: VM_Put(sp, (float)~VM_RealToI32(VM_Get<float>(sp))); return sp;
      case VMT_INT: VM_Put(sp, ~VM_Get<int32_t>(sp)); return sp;
      case VMT_LONG: VM_Put(sp, ~VM_Get<int64_t>(sp)); return sp;
      // A bool is negated logically, not bit by bit: 0 becomes 1 and any other number becomes 0.
      case VMT_BOOL: VM_Put<int32_t>(sp, VM_Get<int32_t>(sp) == 0); return sp;
      case VMT_STRING: {
        RefCountedString* s = VM_Get<RefCountedString*>(sp);
        // The text belongs to s, so it is parsed before the reference is dropped.
        double d = ParseNot(exec, VM_StringText(s));
        VM_ReleaseString(s);
        // The 8-byte string entry becomes a 16-byte value, so the stack top moves down by 8 to
        // keep the entries behind it in place.
        sp -= 8;
        RValue r;
        RValue_SetReal(&r, (double)Complement(d));
        VM_StoreValue(sp, r);
        return sp;
      }
      case VMT_VAR: {
        RValue item = VM_LoadValue(sp);
        RValue* v = &item;
        // The switch works on the local copy; store puts it back into the entry on each way out, a
        // raised error included.
        VMStoreOnExit store{sp, v};
        if (VM_NotNumberValue(v)) return sp;
        switch (RValue_Kind(v)) {
          case VALUE_STRING: {
            double d = ParseNot(exec, VM_StringText(v->str));
            // The string goes only after parsing: if ParseNot throws, the item still owns it.
            RValue_Release(v);
            RValue_SetReal(v, (double)Complement(d));
            break;
          }
          // If the error call returns, the array stays in the entry unchanged.
          case VALUE_ARRAY: VM_ErrorWithState(exec, "DoNot :: illegal array use"); break;
          default: VM_ErrorWithState(exec, "DoNot :: Malformed variable"); break;
        }
        return sp;
      }
      default: return sp;
    }
  });
  (void)operand;
}
