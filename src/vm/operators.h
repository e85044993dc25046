// The operator conventions shared by the arithmetic, bitwise and conversion instructions:
// an operand reduced to its effective type, the result shapes, the script-standard
// operand read and the consumption of operands.
#pragma once

#include <cstdint>

#include "vm/compare.h"
#include "vm/vm_internal.h"

enum VMEffective : uint32_t { EFF_D = 0, EFF_F = 1, EFF_I = 2, EFF_L = 3, EFF_B = 4, EFF_V = 5, EFF_S = 6, EFF_NONE = 15 };

struct VMOperand {
  uint32_t eff;  // effective type; the declared one after an error
  double d;
  int64_t l;  // .i values sign-extended, .b 0 or 1
  RefCountedString* s;
};

// The texts an operator reports, right-hand operand first in each pair.
struct VMOperatorTexts {
  const char* noCase;
  const char* stringType;       // a string that did not parse
  const char* stringTypeRight;  // the same for a string value as right operand
  const char* kinds[2][4];      // [right, left][array, pointer, undefined, malformed]
};

// Reads the entry of declared type at p. keepStrings: strings stay strings (add, mul);
// otherwise they are parsed as reals. side 0 is the right-hand operand, 1 the left.
VMOperand VM_ReadOperand(uint32_t type, const uint8_t* p, bool keepStrings, int side, const VMOperatorTexts& texts,
                         VMExec* exec);

enum VMResultKind : uint32_t { RES_REAL, RES_I32, RES_I64, RES_BOOL, RES_STRING };
struct VMResult {
  VMResultKind kind;
  double d;
  int64_t l;
  RefCountedString* s;
};

// --- numbers: the rules both the handlers and the run loop's inline records use -------------
// Always inlined: the run loop is one large function, where the compiler would otherwise
// call them out of line.

// An entry that holds a number owning nothing (.d, .i and .l entries; real, bool, int32 and
// int64 values) as VM_ReadOperand reads it; false for every other entry.
[[gnu::always_inline]] inline bool VM_NumberOperand(uint32_t type, const uint8_t* p, VMOperand* o) {
  if (type == VMT_REAL) return *o = {EFF_D, VM_Get<double>(p), 0, nullptr}, true;
  if (type == VMT_INT) return *o = {EFF_I, 0.0, VM_Get<int32_t>(p), nullptr}, true;
  if (type != VMT_VAR) return type == VMT_LONG ? (*o = {EFF_L, 0.0, VM_Get<int64_t>(p), nullptr}, true) : false;
  RValue v = VM_LoadValue(p);
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL: *o = {EFF_D, v.real, 0, nullptr}; return true;
    case VALUE_INT32: *o = {EFF_I, 0.0, v.v32, nullptr}; return true;
    case VALUE_INT64: *o = {EFF_L, 0.0, v.v64, nullptr}; return true;
    default: return false;
  }
}

inline bool VM_IsNumberEffective(uint32_t e) { return e == EFF_D || e == EFF_I || e == EFF_L; }

// The numeric rule of add, sub and mul: real when either is real, int32 (wrapped) for two
// int32s, int64 (wrapped) otherwise. False when an operand is not a number.
template <typename RealOp, typename IntOp>
[[gnu::always_inline]] inline bool VM_NumericResult(const VMOperand& a, const VMOperand& b, VMResult* r, RealOp realOp, IntOp intOp) {
  if (!VM_IsNumberEffective(a.eff) || !VM_IsNumberEffective(b.eff)) return false;
  if (a.eff == EFF_D || b.eff == EFF_D) {
    double x = a.eff == EFF_D ? a.d : (double)a.l, y = b.eff == EFF_D ? b.d : (double)b.l;
    *r = {RES_REAL, realOp(x, y), 0, nullptr};
  } else if (a.eff == EFF_I && b.eff == EFF_I) {
    *r = {RES_I32, 0.0, (int64_t)(int32_t)(uint32_t)intOp(a.l, b.l), nullptr};
  } else {
    *r = {RES_I64, 0.0, intOp(a.l, b.l), nullptr};
  }
  return true;
}

struct VMAddRule {
  static double Real(double x, double y) { return x + y; }
  static int64_t Int(int64_t x, int64_t y) { return (int64_t)((uint64_t)x + (uint64_t)y); }
};
struct VMSubRule {
  static double Real(double x, double y) { return x - y; }
  static int64_t Int(int64_t x, int64_t y) { return (int64_t)((uint64_t)x - (uint64_t)y); }
};
struct VMMulRule {
  static double Real(double x, double y) { return x * y; }
  static int64_t Int(int64_t x, int64_t y) { return (int64_t)((uint64_t)x * (uint64_t)y); }
};
template <typename Rule>
[[gnu::always_inline]] inline bool VM_NumericRule(const VMOperand& a, const VMOperand& b, VMResult* r) {
  return VM_NumericResult(a, b, r, [](double x, double y) { return Rule::Real(x, y); },
                          [](int64_t x, int64_t y) { return Rule::Int(x, y); });
}

// The remainder of two reals with the sign of the dividend, as fmod gives it; computed on
// integers when both are whole numbers that a real holds exactly, where fmod is slow.
[[gnu::always_inline]] inline double VM_RealRemainder(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (__builtin_fabs(a) < kExact && __builtin_fabs(b) < kExact) {
    int64_t x = (int64_t)a, y = (int64_t)b;
    if ((double)x == a && (double)y == b && y != 0) {
      int64_t r = x % y;
      return r != 0 ? (double)r : __builtin_copysign(0.0, a);
    }
  }
  return __builtin_fmod(a, b);
}

// Whether the divisor of a mod is zero (the instruction raises then).
[[gnu::always_inline]] inline bool VM_ModByZero(const VMOperand& b) {
  return b.eff == EFF_D ? __builtin_fabs(b.d) < 1e-10 : b.l == 0;
}

// The typed mod of two number operands whose divisor is not zero: real when either is real,
// int32 for two int32s, int64 otherwise; the most negative integer mod -1 is 0. False when an
// operand is not a number.
[[gnu::always_inline]] inline bool VM_ModRule(const VMOperand& a, const VMOperand& b, VMResult* r) {
  if (!VM_IsNumberEffective(a.eff) || !VM_IsNumberEffective(b.eff)) return false;
  if (a.eff == EFF_D || b.eff == EFF_D) {
    *r = {RES_REAL, VM_RealRemainder(a.eff == EFF_D ? a.d : (double)a.l, b.eff == EFF_D ? b.d : (double)b.l), 0, nullptr};
  } else if (a.eff == EFF_I && b.eff == EFF_I) {
    int32_t x = (int32_t)a.l, y = (int32_t)b.l;
    *r = {RES_I32, 0.0, y == -1 ? 0 : (int64_t)(x % y), nullptr};
  } else {
    *r = {RES_I64, 0.0, b.l == -1 ? 0 : a.l % b.l, nullptr};
  }
  return true;
}

// The quotient of two integers, truncated; the most negative integer by -1 wraps to itself.
[[gnu::always_inline]] inline int64_t VM_Quotient64(int64_t a, int64_t b) {
  return b == -1 ? (int64_t)(0 - (uint64_t)a) : a / b;
}

// Whether a div divides an integer by zero (the instruction raises then): a real on either
// side gives a real quotient.
[[gnu::always_inline]] inline bool VM_DivByZero(const VMOperand& a, const VMOperand& b) {
  return a.eff != EFF_D && b.eff != EFF_D && b.l == 0;
}

// The typed div of two number operands that is no integer division by zero: real when either
// is real, int32 for two int32s, int64 otherwise. False when an operand is not a number.
[[gnu::always_inline]] inline bool VM_DivRule(const VMOperand& a, const VMOperand& b, VMResult* r) {
  if (!VM_IsNumberEffective(a.eff) || !VM_IsNumberEffective(b.eff)) return false;
  if (a.eff == EFF_D || b.eff == EFF_D) {
    *r = {RES_REAL, (a.eff == EFF_D ? a.d : (double)a.l) / (b.eff == EFF_D ? b.d : (double)b.l), 0, nullptr};
  } else if (a.eff == EFF_I && b.eff == EFF_I) {
    *r = {RES_I32, 0.0, (int64_t)(int32_t)(uint32_t)VM_Quotient64(a.l, b.l), nullptr};
  } else {
    *r = {RES_I64, 0.0, VM_Quotient64(a.l, b.l), nullptr};
  }
  return true;
}

// Whether the divisor of a rem is zero (the instruction raises then): a real one is taken as
// the int32 it truncates to.
[[gnu::always_inline]] inline bool VM_RemByZero(const VMOperand& b) {
  return b.eff == EFF_D ? VM_RealToI32(__builtin_fabs(b.d)) == 0 : b.l == 0;
}

// The typed rem (the integer quotient) of two number operands whose divisor is not zero: both
// truncated to integers (an int32 dividend takes an int32 divisor); int32 for an int32 by an
// int32, real for an int32 by a real, else real when the dividend is real (unless the divisor
// is int64) or an int64 dividend meets a real, int64 otherwise. False when an operand is not a
// number.
[[gnu::always_inline]] inline bool VM_RemRule(const VMOperand& a, const VMOperand& b, VMResult* r) {
  if (!VM_IsNumberEffective(a.eff) || !VM_IsNumberEffective(b.eff)) return false;
  int64_t x = a.eff == EFF_D ? VM_RealToI64(a.d) : a.l;
  int64_t y = b.eff == EFF_D ? (a.eff == EFF_I ? VM_RealToI32(b.d) : VM_RealToI64(b.d)) : b.l;
  if (a.eff == EFF_I && b.eff != EFF_L) {
    int64_t q = (int64_t)(int32_t)(uint32_t)VM_Quotient64((int32_t)x, (int32_t)y);
    *r = b.eff == EFF_D ? VMResult{RES_REAL, (double)q, 0, nullptr} : VMResult{RES_I32, 0.0, q, nullptr};
    return true;
  }
  int64_t q = VM_Quotient64(x, y);
  bool real = (a.eff == EFF_D && b.eff != EFF_L) || (a.eff == EFF_L && b.eff == EFF_D);
  *r = real ? VMResult{RES_REAL, (double)q, 0, nullptr} : VMResult{RES_I64, 0.0, q, nullptr};
  return true;
}

// --- bits: the typed and, or, xor and shifts of number operands -----------------------------

enum VMBitOp : uint32_t { VM_BIT_AND, VM_BIT_OR, VM_BIT_XOR, VM_BIT_SHL, VM_BIT_SHR, VM_BIT_SHR_UNSIGNED };

// An operand as the bit rules' 64-bit integer: a real truncated, an integer or a .b as it is.
[[gnu::always_inline]] inline int64_t VM_BitView(const VMOperand& o) { return o.eff == EFF_D ? VM_RealToI64(o.d) : o.l; }

// and, or or xor (op) of two 64-bit integers.
[[gnu::always_inline]] inline int64_t VM_BitApply(uint32_t op, int64_t a, int64_t b) {
  return op == VM_BIT_AND ? a & b : op == VM_BIT_OR ? a | b : a ^ b;
}

// The bit rule of two integer operands, an int32's value sign-extended (narrow: both are int32s):
// and, or and xor of the 64-bit values; a shift by the count's low 5 bits in 32 bits for two
// int32s, else by its low 6 in 64 bits, the unsigned shr clearing the top bit of the shifted
// value. Two int32s give the int32 the low 32 bits hold, other pairs an int64.
[[gnu::always_inline]] inline int64_t VM_IntegerBits(uint32_t op, int64_t a, int64_t b, bool narrow) {
  if (op < VM_BIT_SHL) return VM_BitApply(op, a, b);
  bool left = op == VM_BIT_SHL;
  if (narrow) {
    uint32_t n = (uint32_t)b & 31, v = (uint32_t)(int32_t)a;
    uint32_t s = left ? v << n : (uint32_t)((int32_t)v >> n);
    return (int32_t)(op == VM_BIT_SHR_UNSIGNED ? s & 0x7FFFFFFFu : s);
  }
  uint32_t n = (uint32_t)b & 63;
  uint64_t s = left ? (uint64_t)a << n : (uint64_t)(a >> n);
  return (int64_t)(op == VM_BIT_SHR_UNSIGNED ? s & 0x7FFFFFFFFFFFFFFFull : s);
}

// The typed and, or and xor of two operands (.d, .i, .l and .b): two .b are logical and give
// a bool; a real on either side gives a real of the 64-bit result; two int32s an int32, other
// integers an int64. False for a pair without a case (xor of a real and a .b, a .b with an
// integer, any other type).
[[gnu::always_inline]] inline bool VM_AndOrXorRule(uint32_t op, const VMOperand& a, const VMOperand& b, VMResult* r) {
  uint32_t x = a.eff, y = b.eff;
  if (x == EFF_B && y == EFF_B) {
    bool p = a.l != 0, q = b.l != 0;
    bool v = op == VM_BIT_AND ? (p && q) : op == VM_BIT_OR ? (p || q) : (p != q);
    *r = {RES_BOOL, 0, v ? 1 : 0, nullptr};
    return true;
  }
  if (x == EFF_D) {
    if (y == EFF_B && op == VM_BIT_XOR) return false;
    if (y != EFF_D && y != EFF_I && y != EFF_L && y != EFF_B) return false;
    *r = {RES_REAL, (double)VM_BitApply(op, VM_BitView(a), VM_BitView(b)), 0, nullptr};
    return true;
  }
  if (x == EFF_B) {
    if (y != EFF_D || op == VM_BIT_XOR) return false;
    *r = {RES_REAL, (double)VM_BitApply(op, VM_BitView(a), VM_BitView(b)), 0, nullptr};
    return true;
  }
  if ((x != EFF_I && x != EFF_L) || (y != EFF_D && y != EFF_I && y != EFF_L)) return false;
  if (y == EFF_D) *r = {RES_REAL, (double)VM_BitApply(op, VM_BitView(a), VM_BitView(b)), 0, nullptr};
  else if (x == EFF_I && y == EFF_I) *r = {RES_I32, 0, VM_IntegerBits(op, a.l, b.l, true), nullptr};
  else *r = {RES_I64, 0, VM_IntegerBits(op, a.l, b.l, false), nullptr};
  return true;
}

// The typed shl, shr and unsigned shr (op) of a by the count b (.d, .i and .l): an int32 left
// shifts in 32 bits unless the count is an int64, anything else in 64 bits; the count's low 5
// or 6 bits count. The unsigned shr clears the top bit of the shifted value. An int32 by an
// int32 gives an int32, a real on either side a real, other pairs an int64. False for any
// other type.
[[gnu::always_inline]] inline bool VM_ShiftRule(uint32_t op, const VMOperand& a, const VMOperand& b, VMResult* r) {
  if (!VM_IsNumberEffective(a.eff) || !VM_IsNumberEffective(b.eff)) return false;
  int64_t count = VM_BitView(b);
  if (a.eff == EFF_I && b.eff != EFF_L) {
    int64_t s = VM_IntegerBits(op, a.l, count, true);
    *r = b.eff == EFF_I ? VMResult{RES_I32, 0, s, nullptr} : VMResult{RES_REAL, (double)s, 0, nullptr};
    return true;
  }
  int64_t s = VM_IntegerBits(op, VM_BitView(a), count, false);
  bool real = a.eff == EFF_D || b.eff == EFF_D;
  *r = real ? VMResult{RES_REAL, (double)s, 0, nullptr} : VMResult{RES_I64, 0, s, nullptr};
  return true;
}

// The typed rule of a binary bit instruction (op).
[[gnu::always_inline]] inline bool VM_BitRule(uint32_t op, const VMOperand& a, const VMOperand& b, VMResult* r) {
  return op >= VM_BIT_SHL ? VM_ShiftRule(op, a, b, r) : VM_AndOrXorRule(op, a, b, r);
}

// The typed not of a value holding a number, in place (its kind and flags stay): a real or a
// bool truncated to 64 bits, complemented and made a real again, an int32 or int64
// complemented. False, changing nothing, for any other kind.
[[gnu::always_inline]] inline bool VM_NotNumberValue(RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: v->real = (double)~VM_RealToI64(v->real); return true;
    case VALUE_INT32: v->v32 = ~v->v32; return true;
    case VALUE_INT64: v->v64 = ~v->v64; return true;
    default: return false;
  }
}

// The typed neg of a value holding a number, in place (its kind and flags stay): a real's or a
// bool's sign bit turned, an int32 or int64 negated with wrapping. False, changing nothing,
// for any other kind.
[[gnu::always_inline]] inline bool VM_NegNumberValue(RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: v->v64 ^= (int64_t)0x8000000000000000ull; return true;
    case VALUE_INT32: v->v32 = (int32_t)(0u - (uint32_t)v->v32); return true;
    case VALUE_INT64: v->v64 = (int64_t)(0ull - (uint64_t)v->v64); return true;
    default: return false;
  }
}

// A result as a value item.
[[gnu::always_inline]] inline void VM_ResultToValue(const VMResult& r, RValue* v) {
  switch (r.kind) {
    case RES_REAL: RValue_SetReal(v, r.d); break;
    case RES_I32: RValue_SetInt32(v, (int32_t)r.l); break;
    case RES_I64: RValue_SetInt64(v, r.l); break;
    case RES_BOOL: RValue_SetBool(v, r.l != 0); break;
    case RES_STRING: v->str = r.s, v->flags = 0, v->kind = VALUE_STRING; break;
  }
}

// The typed comparison's view of an operand.
enum VMCompareClass : uint32_t { C_REAL, C_INT, C_LONG, C_BOOLENTRY, C_STRING, C_UNDEFINED, C_FLOAT, C_ARRAY, C_BAD };
struct VMCompareSide {
  VMCompareClass c;
  double d;
  int64_t l;
  const char* text;  // null for a missing text
};

// A .d or .i entry, or a real, bool, int32 or int64 value, as the comparison classes it.
[[gnu::always_inline]] inline bool VM_CompareNumber(uint32_t type, const uint8_t* p, VMCompareSide* s) {
  VMOperand o;
  if (!VM_NumberOperand(type, p, &o)) return false;
  *s = {o.eff == EFF_D ? C_REAL : o.eff == EFF_I ? C_INT : C_LONG, o.d, o.l, nullptr};
  return true;
}


// Kinds 1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 > of a difference, with the tolerance.
[[gnu::always_inline]] inline bool VM_CompareDifference(double d, int kind) {
  double e = MathEpsilon;
  switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return -e <= d && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
  }
}

// The difference a - b of two reals as the comparison takes it: equal infinities are equal.
[[gnu::always_inline]] inline double VM_RealDifference(double a, double b) {
  double d = a - b;
  return d != d && __builtin_isinf(a) && __builtin_isinf(b) ? 0 : d;
}

// The difference a - b of two integers one of which is an int64, as the comparison takes it: the
// 64-bit difference can pass the range (-2^63 - 1) and wrap to the other sign; a nonzero one is
// at least 1, past any epsilon, so its sign is all the tolerance sees.
[[gnu::always_inline]] inline double VM_LongDifference(int64_t a, int64_t b) { return a < b ? -1.0 : a > b ? 1.0 : 0.0; }

// The difference a - b of two numeric sides; false for pairs without a case.
[[gnu::always_inline]] inline bool VM_CompareNumbers(const VMCompareSide& a, const VMCompareSide& b, double* d) {
  bool aReal = a.c == C_REAL, bReal = b.c == C_REAL;
  bool aInt = a.c == C_INT || a.c == C_LONG, bInt = b.c == C_INT || b.c == C_LONG;
  if (aReal && bReal) {
    *d = VM_RealDifference(a.d, b.d);
    return true;
  }
  if ((aReal && bInt) || (aInt && bReal)) {
    *d = (aReal ? a.d : (double)a.l) - (bReal ? b.d : (double)b.l);
    return true;
  }
  if ((aReal && b.c == C_BOOLENTRY) || (a.c == C_BOOLENTRY && bReal)) {
    double x = (aReal ? a.d : (double)a.l) - (bReal ? b.d : (double)b.l);
    *d = x != x ? x : (double)VM_RealToI32(x);
    return true;
  }
  bool a32 = a.c == C_INT || a.c == C_BOOLENTRY, b32 = b.c == C_INT || b.c == C_BOOLENTRY;
  if (a32 && b32) {
    *d = (double)(a.l - b.l);
    return true;
  }
  if ((a.c == C_INT || a.c == C_LONG) && (b.c == C_INT || b.c == C_LONG)) {
    *d = VM_LongDifference(a.l, b.l);
    return true;
  }
  return false;
}

// Releases both operand entries and writes the result in their place; answers the new sp.
uint8_t* VM_FinishBinary(uint32_t word, uint8_t* sp, const VMResult& r);
// The same for a script-standard result value (always a 16-byte value item).
uint8_t* VM_FinishBinaryValue(uint32_t word, uint8_t* sp, RValue* value);

// The texts a script-standard operator reports: an operand not found, an operand that did
// not convert.
struct VMStandardTexts {
  const char* leftMissing;
  const char* rightMissing;
  const char* leftFailed;
  const char* rightFailed;
};

// The two operands of a script-standard operator as values (right read first); reports
// the not-found texts. False when one was missing (after the report).
bool VM_ReadStandardOperands(uint32_t word, uint8_t* sp, RValue* left, RValue* right, const char* leftMissing,
                             const char* rightMissing);
// Whether a conversion succeeded; a failure (status 1) raises the type error with the text,
// any other status (an exception already on its way) ends the instruction without it.
bool VM_Converted(int status, const char* failedText);
// Both operands converted with JS_ToNumber, left first; reports the failure texts.
bool VM_StandardNumbers(const RValue* left, const RValue* right, double* a, double* b, const char* leftFailed,
                        const char* rightFailed);

// The positive NaN with every fraction bit set, which the standard operators give.
double VM_StandardNaN();

inline uint32_t VM_EntryBytes(uint32_t type) { return kVMStackBytes[type & 15]; }

// Runs an operator's body; when it raises, the operand entries (which the stack cannot
// release later, its entries carrying no types) are released before the error goes on.
template <typename F>
inline uint8_t* VM_Guarded(uint32_t word, uint8_t* sp, bool unary, F&& body) {
  try {
    return body();
  } catch (...) {
    uint32_t t1 = VM_Type1(word);
    VM_ReleaseEntry(t1, sp);
    if (!unary) VM_ReleaseEntry(VM_Type2(word), sp + VM_EntryBytes(t1));
    throw;
  }
}
