// The operator conventions shared by the arithmetic, bitwise and conversion instructions:
// an operand reduced to its effective type, the result shapes, the script-standard
// operand read and the consumption of operands.
#pragma once

#include <cstdint>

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
