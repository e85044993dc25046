// The instruction encoding: word fields, value types, opcodes and instruction lengths.
// One table of operand sizes serves the run loops, the pre-decoder and the loader's walk.
//
// A word is little-endian: opcode in bits 24-31 (bit 30 = an operand follows), type2 in
// bits 20-23, type1 in 16-19, a 16-bit immediate in 0-15. Branches use bits 0-22 as one
// signed count of words.
#pragma once

#include <cstdint>
#include <cstring>

enum VMType : uint32_t {
  VMT_REAL = 0,    // .d
  VMT_FLOAT = 1,   // .f
  VMT_INT = 2,     // .i
  VMT_LONG = 3,    // .l
  VMT_BOOL = 4,    // .b
  VMT_VAR = 5,     // .v
  VMT_STRING = 6,  // .s
  VMT_DSTRING = 7, // .ds
  VMT_DELETE = 8,  // .~
  VMT_UNDEF = 9,   // .u
  VMT_ERROR = 15,  // .e
};

enum VMOpcode : uint32_t {
  OP_PUSH = 0xC0,
  OP_PUSHV = 0x80,
  OP_PUSHLOC = 0xC1,
  OP_PUSHGLB = 0xC2,
  OP_PUSHBLTN = 0xC3,
  OP_PUSHI = 0x84,
  OP_POP = 0x45,
  OP_POPV = 0x05,
  OP_DUP = 0x86,
  OP_CONV = 0x07,
  OP_MUL = 0x08,
  OP_DIV = 0x09,
  OP_REM = 0x0A,
  OP_MOD = 0x0B,
  OP_ADD = 0x0C,
  OP_SUB = 0x0D,
  OP_AND = 0x0E,
  OP_OR = 0x0F,
  OP_XOR = 0x10,
  OP_NEG = 0x11,
  OP_NOT = 0x12,
  OP_SHL = 0x13,
  OP_SHR = 0x14,
  OP_SET = 0x15,
  OP_B = 0xB6,
  OP_BT = 0xB7,
  OP_BF = 0xB8,
  OP_CALL = 0xD9,
  OP_CALLV = 0x99,
  OP_PUSHENV = 0xBA,
  OP_POPENV = 0xBB,
  OP_RET = 0x9C,
  OP_EXIT = 0x9D,
  OP_POPZ = 0x9E,
  OP_BREAK = 0xFF,
};

// The run loops dispatch on the low five bits alone: any opcode byte but these runs as
// another instruction, unchecked, so the loader refuses it.
inline bool VM_IsInstruction(uint32_t opcode) {
  switch (opcode) {
    case OP_PUSH: case OP_PUSHV: case OP_PUSHLOC: case OP_PUSHGLB: case OP_PUSHBLTN: case OP_PUSHI: case OP_POP:
    case OP_POPV: case OP_DUP: case OP_B: case OP_BT: case OP_BF: case OP_CALL: case OP_CALLV: case OP_PUSHENV:
    case OP_POPENV: case OP_RET: case OP_EXIT: case OP_POPZ: case OP_BREAK:
      return true;
    default:
      return opcode >= OP_CONV && opcode <= OP_SET;  // conversion, arithmetic, comparison
  }
}

constexpr uint32_t VM_WORD_HAS_OPERAND = 0x40000000u;
constexpr uint32_t VM_WORD_UNSIGNED_SHIFT = 0x8000u;  // shr: the top bit of the shifted value cleared

inline uint32_t VM_Opcode(uint32_t word) { return word >> 24; }
inline uint32_t VM_Slot(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 0xF; }
inline uint32_t VM_Mode(uint32_t word) { return (word >> 8) & 0xF; }
inline int32_t VM_Immediate(uint32_t word) { return (int16_t)(word & 0xFFFF); }
inline int32_t VM_BranchWords(uint32_t word) { return (int32_t)(word << 9) >> 9; }

// Operand bytes the run loops step over, by type1: 8 4 4 8 4 4 4 4, none above 7.
inline constexpr uint8_t kVMOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes a typed entry occupies on the value stack: .d .l .s 8, .f .i .b 4, .v 16, others 0.
inline constexpr uint8_t kVMStackBytes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The loader's operand sizes: 8, 4, 4, 8, 4, 4, 4 for types 0 to 6, 0 above.
int VM_OperandSize(int type);

// An instruction's length in words: the word and the operand kVMOperandBytes names. Decided
// by branches rather than a look-up, so that a walk from one instruction to the next goes on,
// on the processor's guess, while the word is still on its way.
constexpr uint32_t VM_InstructionWords(uint32_t word) {
  if (!(word & VM_WORD_HAS_OPERAND)) return 1;
  uint32_t type1 = (word >> 16) & 0xF;
  return type1 == VMT_REAL || type1 == VMT_LONG ? 3 : type1 < 8 ? 2 : 1;
}
static_assert([] {
  for (uint32_t t = 0; t < 16; ++t)
    if (VM_InstructionWords(t << 16) != 1 || 4 * VM_InstructionWords(VM_WORD_HAS_OPERAND | t << 16) != 4u + kVMOperandBytes[t])
      return false;
  return true;
}());
inline uint32_t VM_InstructionLength(uint32_t word) { return 4 * VM_InstructionWords(word); }

inline uint32_t VM_ReadWord(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

// The with target -9 names a struct value beneath it only when the instruction before the
// pushenv pushed it as a constant (pushi, push.e or push.i): the form the loader checks.
constexpr int32_t VM_WITH_STRUCT_TARGET = -9;
inline bool VM_PushesStructTarget(const uint8_t* instruction) {
  uint32_t word = VM_ReadWord(instruction);
  if (VM_Opcode(word) == OP_PUSHI) return VM_Immediate(word) == VM_WITH_STRUCT_TARGET;
  if (VM_Opcode(word) != OP_PUSH) return false;
  if (VM_Type1(word) == VMT_ERROR) return VM_Immediate(word) == VM_WITH_STRUCT_TARGET;
  return VM_Type1(word) == VMT_INT && (int32_t)VM_ReadWord(instruction + 4) == VM_WITH_STRUCT_TARGET;
}
