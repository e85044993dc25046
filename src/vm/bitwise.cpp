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

enum BitOp { BIT_AND, BIT_OR, BIT_XOR, BIT_SHL, BIT_SHR };

int64_t View64(const VMOperand& o) { return o.eff == EFF_D ? VM_RealToI64(o.d) : o.l; }
VMResult Real(int64_t v) { return {RES_REAL, (double)v, 0, nullptr}; }

int64_t Apply(BitOp op, int64_t a, int64_t b) {
  switch (op) {
    case BIT_AND: return a & b;
    case BIT_OR: return a | b;
    default: return a ^ b;
  }
}

bool Logical(BitOp op, const VMOperand& a, const VMOperand& b, VMResult* r) {
  bool x = a.l != 0, y = b.l != 0;
  bool v = op == BIT_AND ? (x && y) : op == BIT_OR ? (x || y) : (x != y);
  *r = {RES_BOOL, 0, v ? 1 : 0, nullptr};
  return true;
}

bool AndOrXor(BitOp op, const VMOperand& a, const VMOperand& b, VMResult* r) {
  uint32_t x = a.eff, y = b.eff;
  if (x == EFF_B && y == EFF_B) return Logical(op, a, b, r);
  if (x == EFF_D) {
    if (y == EFF_B && op == BIT_XOR) return false;
    if (y != EFF_D && y != EFF_I && y != EFF_L && y != EFF_B) return false;
    *r = Real(Apply(op, View64(a), View64(b)));
    return true;
  }
  if (x == EFF_B) {
    if (y != EFF_D || op == BIT_XOR) return false;
    *r = Real(Apply(op, View64(a), View64(b)));
    return true;
  }
  if ((x != EFF_I && x != EFF_L) || (y != EFF_D && y != EFF_I && y != EFF_L)) return false;
  if (y == EFF_D) *r = Real(Apply(op, View64(a), View64(b)));
  else if (x == EFF_I && y == EFF_I) *r = {RES_I32, 0, (int32_t)Apply(op, a.l, b.l), nullptr};
  else *r = {RES_I64, 0, Apply(op, a.l, b.l), nullptr};
  return true;
}

int64_t Shift64(bool left, bool clearTop, int64_t v, int64_t count) {
  uint32_t n = (uint32_t)count & 63;
  uint64_t s = left ? (uint64_t)v << n : (uint64_t)(v >> n);
  if (clearTop) s &= 0x7FFFFFFFFFFFFFFFull;
  return (int64_t)s;
}

int32_t Shift32(bool left, bool clearTop, int32_t v, int64_t count) {
  uint32_t n = (uint32_t)count & 31;
  uint32_t s = left ? (uint32_t)v << n : (uint32_t)(v >> n);
  if (clearTop) s &= 0x7FFFFFFFu;
  return (int32_t)s;
}

bool Shift(bool left, bool clearTop, const VMOperand& a, const VMOperand& b, VMResult* r) {
  uint32_t x = a.eff, y = b.eff;
  bool numX = x == EFF_D || x == EFF_I || x == EFF_L, numY = y == EFF_D || y == EFF_I || y == EFF_L;
  if (!numX || !numY) return false;
  int64_t count = View64(b);
  if (x == EFF_I && y != EFF_L) {
    int32_t v = Shift32(left, clearTop, (int32_t)a.l, count);
    *r = y == EFF_I ? VMResult{RES_I32, 0, v, nullptr} : Real(v);
    return true;
  }
  int64_t v = Shift64(left, clearTop, View64(a), count);
  bool real = x == EFF_D || y == EFF_D;
  *r = real ? Real(v) : VMResult{RES_I64, 0, v, nullptr};
  return true;
}

uint8_t* Typed(uint32_t word, uint8_t* sp, VMExec* exec, BitOp op, const VMOperatorTexts& texts) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  VMOperand b = VM_ReadOperand(t1, sp, false, 0, texts, exec);
  VMOperand a = VM_ReadOperand(t2, sp + VM_EntryBytes(t1), false, 1, texts, exec);
  VMResult r = Real(0);
  bool ok = op == BIT_SHL || op == BIT_SHR ? Shift(op == BIT_SHL, op == BIT_SHR && (word & 0x8000), a, b, &r)
                                           : AndOrXor(op, a, b, &r);
  if (!ok) {
    VM_ErrorWithState(exec, "%s", texts.noCase);
    r = Real(0);
  }
  return VM_FinishBinary(word, sp, r);
}

uint8_t* Standard(uint32_t word, uint8_t* sp, BitOp op, const VMStandardTexts& t) {
  RValue left, right, x, y;
  RValue result;
  RValue_SetUndefined(&result);
  bool unsignedShift = op == BIT_SHR && (word & 0x8000);
  if (VM_ReadStandardOperands(word, sp, &left, &right, t.leftMissing, t.rightMissing)) {
    bool leftOk = (unsignedShift ? JS_ToUint32(&x, &left) : JS_ToInt32(&x, &left)) == JS_OK;
    if (!leftOk) {
      JS_ThrowTypeError(t.leftFailed);
    } else if ((op >= BIT_SHL ? JS_ToUint32(&y, &right) : JS_ToInt32(&y, &right)) != JS_OK) {
      JS_ThrowTypeError(t.rightFailed);
    } else {
      uint32_t n = (uint32_t)(int64_t)y.real & 31;
      int32_t a = (int32_t)(int64_t)x.real, b = (int32_t)(int64_t)y.real;
      double v;
      switch (op) {
        case BIT_AND: v = a & b; break;
        case BIT_OR: v = a | b; break;
        case BIT_XOR: v = a ^ b; break;
        case BIT_SHL: v = (int32_t)((uint32_t)a << n); break;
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
    if (VM_Mode(word))
      return Standard(word, sp, BIT_AND,
                      {"could not find variable before '&'", "could not find variable after '&'",
                       "DoAnd - could not convert lhs expr to a number", "DoAnd - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, BIT_AND, kAnd);
  });
  (void)operand;
}

VM_HANDLER(DoOr) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, BIT_OR,
                      {"could not find variable before '|'", "could not find variable after '|'",
                       "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, BIT_OR, kOr);
  });
  (void)operand;
}

VM_HANDLER(DoXor) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, BIT_XOR,
                      {"could not find variable before '^'", "could not find variable after '^'",
                       "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, BIT_XOR, kXor);
  });
  (void)operand;
}

VM_HANDLER(DoShl) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, BIT_SHL,
                      {"could not find variable before '<<'", "could not find variable after '<<'",
                       "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, BIT_SHL, kShl);
  });
  (void)operand;
}

VM_HANDLER(DoShr) {
  return VM_Guarded(word, sp, false, [&]() -> uint8_t* {
    if (VM_Mode(word))
      return Standard(word, sp, BIT_SHR,
                      {"could not find variable before '>>'", "could not find variable after '>>'",
                       "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"});
    return Typed(word, sp, exec, BIT_SHR, kShr);
  });
  (void)operand;
}

namespace {

int64_t Complement(double d) { return ~VM_RealToI64(d); }

uint8_t* StandardNot(uint32_t word, uint8_t* sp, bool logical) {
  uint32_t t = VM_Type1(word);
  RValue v;
  bool found = VM_EntryToValue(t, sp, &v);
  uint8_t* end = sp + VM_EntryBytes(t);
  bool missing = !found || RValue_Kind(&v) == VALUE_UNSET;
  if (missing) JS_ThrowReferenceError(logical ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
  if (logical) {
    bool b = !missing && JS_ToBoolean(&v);
    VM_ReleaseEntry(t, sp);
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
  VM_ReleaseEntry(t, sp);
  memcpy(end - 16, (void*)&result, sizeof(RValue));
  return end - 16;
}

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
    if (mode == 1 || mode == 2) return StandardNot(word, sp, mode == 1);
    switch (VM_Type1(word)) {
      case VMT_REAL: VM_Put(sp, (double)Complement(VM_Get<double>(sp))); return sp;
      case VMT_FLOAT: VM_Put(sp, (float)~VM_RealToI32(VM_Get<float>(sp))); return sp;
      case VMT_INT: VM_Put(sp, ~VM_Get<int32_t>(sp)); return sp;
      case VMT_LONG: VM_Put(sp, ~VM_Get<int64_t>(sp)); return sp;
      case VMT_BOOL: VM_Put<int32_t>(sp, VM_Get<int32_t>(sp) == 0); return sp;
      case VMT_STRING: {
        RefCountedString* s = VM_Get<RefCountedString*>(sp);
        double d = ParseNot(exec, VM_StringText(s));
        VM_ReleaseString(s);
        sp -= 8;
        RValue r;
        RValue_SetReal(&r, (double)Complement(d));
        VM_StoreValue(sp, r);
        return sp;
      }
      case VMT_VAR: {
        RValue item = VM_LoadValue(sp);
        RValue* v = &item;
        VMStoreOnExit store{sp, v};
        switch (RValue_Kind(v)) {
          case VALUE_REAL:
          case VALUE_BOOL: v->real = (double)Complement(v->real); break;
          case VALUE_INT32: v->v32 = ~v->v32; break;
          case VALUE_INT64: v->v64 = ~v->v64; break;
          case VALUE_STRING: {
            double d = ParseNot(exec, VM_StringText(v->str));
            RValue_Release(v);
            RValue_SetReal(v, (double)Complement(d));
            break;
          }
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
