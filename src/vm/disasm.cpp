// The disassembler. A listing line: "[address] offset : " then the instruction's bytes in
// hex padded to 25 characters, the mnemonic with its type suffixes padded to 10, and the
// operand in the form its type gives.
#include "vm/disasm.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/console.h"
#include "value/builtin_table.h"
#include "value/variables.h"
#include "vm/error.h"
#include "vm/opcodes.h"
#include "vm/vm_buffer.h"

// Turns bytecode into listing text, one line per instruction. VM_ListCode walks a buffer by
// feeding the offset that VM_PrintInstruction returns back into it, so that return value must
// always move forward. VM_PrintInstruction decodes the instruction word, prints its bytes and
// takes the name, suffixes and operand from the helpers. Only the operand text reaches outside the
// code, to the builtin table, the variable names and the runner's string table.
bool g_VMListCode = false;

namespace {

const char* const kSubCodes[9] = {"restorearef", "savearef", "setstatic", "isstaticok", "setowner",
                                  "pushac",      "popaf",    "pushaf",    "chkindex"};


std::string OperandText(uint32_t word, const uint8_t* operand) {
  char text[256];
  // The word holds the opcode in its top byte, two type nibbles in bits 20-23 and 16-19, and a
  // 16-bit immediate at the bottom. Bit 30 says that an operand follows.
  uint32_t opcode = word >> 24, t1 = (word >> 16) & 15;
  // This opcode has bit 30 clear and keeps its value in the low half, so it must be handled before
  // the operand test below.
  if (opcode == 0x84) {
    snprintf(text, sizeof text, "%d", (int)(int16_t)(word & 0xFFFF));
    return text;
  }
  if (!(word & 0x40000000u)) return "";
  switch (t1) {
    case 0: {
      double d;
      // The operand follows a 4-byte word and may not be aligned for a double, hence the copy
      // instead of a cast.
      memcpy(&d, operand, 8);
      snprintf(text, sizeof text, "%f", d);
      return text;
    }
    case 1: {
      float f;
      memcpy(&f, operand, 4);
      snprintf(text, sizeof text, "%f", f);
      return text;
    }
    case 2: {
      int32_t v = (int32_t)Bytes_U32(operand);
      BuiltinRecord* record = nullptr;
      // Only a call's operand below 100000 is looked up as a builtin; when the lookup leaves
      // record null, the plain number is listed.
      if (opcode == 0xD9 && v < 100000) BuiltinTable_Get(v, &record, nullptr, nullptr);
      if (record) return record->name;
      snprintf(text, sizeof text, "%d", v);
      return text;
    }
    case 3: {
      int64_t v;
      memcpy(&v, operand, 8);
      snprintf(text, sizeof text, "%lld", (long long)v);
      return text;
    }
    case 4: return Bytes_U32(operand) == 1 ? "true" : "false";
    case 5: {
      uint32_t op = Bytes_U32(operand);
      if (!(op & 0x20000000u)) return "$unknown$";
      // The low 28 bits are the index, and bit 30 moves it up by 100000: 0x20000005 gives id 5,
      // 0x60000005 gives id 100005.
      int32_t id = (int32_t)(op & 0x0FFFFFFF) + ((op & 0x40000000u) ? 100000 : 0);
      const char* name = VariableId_GetName(nullptr, id);
      std::string marked = "$";
      marked += name ? name : "";
      return marked += '$';
    }
    case 6: {
      std::string quoted = "\"";  // appended, not concatenated: GCC 12 misreads the temporary
      quoted += VM_GetRunnerLink().gameText ? VM_GetRunnerLink().gameText(Bytes_U32(operand)) : "";
      return quoted += '"';
    }
    case 7: return "\"\"";  // debugger strings exist only while the debugger evaluates
    case 15:
      snprintf(text, sizeof text, "%d", (int)(int16_t)(word & 0xFFFF));
      return text;
    default: return "";
  }
}

}  // namespace

const char* VM_MnemonicOf(uint32_t opcode, uint32_t low16) {
  switch (opcode) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    // The low half selects the sub-operation: 0xFFF7 is entry 0, "restorearef", and 0xFFFF is
    // entry 8, "chkindex". The caller must pass no more than 16 bits, or the index leaves the
    // table.
    case 0xFF: return low16 >= 0xFFF7 ? kSubCodes[low16 - 0xFFF7] : "break";
    default: return "unknown";
  }
}

const char* VM_TypeSuffix(uint32_t type) {
  static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
  return kSuffixes[type & 15];
}

int32_t VM_PrintInstruction(const char* codeName, const uint8_t* code, int32_t length, int32_t offset, tagIConsole* console) {
  (void)codeName;
  // Answering length when no whole word is left ends the loop in VM_ListCode.
  if (offset < 0 || offset + 4 > length) return length;
  uint32_t word = Bytes_U32(code + offset);
  uint32_t opcode = word >> 24, t1 = (word >> 16) & 15, t2 = (word >> 20) & 15;
  int32_t full = 0;
  // Doubles and 64-bit integers take 8 operand bytes, types 1, 2 and 4 to 7 take 4, and the rest
  // none, type 15 having its value in the word itself.
  if (word & 0x40000000u) full = (t1 == 0 || t1 == 3) ? 8 : (t1 >= 1 && t1 <= 7) ? 4 : 0;
  int32_t operandBytes = full;
  if (offset + 4 + operandBytes > length) operandBytes = length - offset - 4;  // cut, never read past the code
  char head[64];
  snprintf(head, sizeof head, "[%08x] %08x : ", (uint32_t)(uintptr_t)(code + offset), (uint32_t)offset);
  std::string line = head;
  std::string hex;
  for (int32_t i = 0; i < 4 + operandBytes; ++i) {
    char b[4];
    snprintf(b, sizeof b, "%02x", code[offset + i]);
    hex += b;
  }
  // The longest instruction, 4 + 8 bytes, gives 24 hex characters, so at least one blank always
  // follows.
  if (hex.size() < 25) hex.append(25 - hex.size(), ' ');
  line += hex;
  std::string mnemonic = VM_MnemonicOf(opcode, word & 0xFFFF);
  int width = (int)mnemonic.size();
  int suffixes = 0;
  // Opcodes with bits 0x80 and 0x20 both clear show two types, as in "mul.v.v"; those with 0x80
  // but not 0x20 show one. Branches and 0xFF have both bits set and show none.
  if ((opcode & 0xA0) == 0) {
    mnemonic += VM_TypeSuffix(t1);
    mnemonic += VM_TypeSuffix(t2);
    suffixes = 2;
  } else if ((opcode & 0x80) && !(opcode & 0x20)) {
    mnemonic += VM_TypeSuffix(t1);
    suffixes = 1;
  }
  // Each suffix counts as two characters whatever its real length: "mul.v.v" has width 3 + 4 = 7
  // and gets 3 blanks.
  width += 2 * suffixes;
  line += mnemonic;
  if (width < 10) line.append((size_t)(10 - width), ' ');
  if (opcode != 0x84 && !(word & 0x40000000u) && (word & 0x20000000u)) {
    char target[16];
    // The shifts sign-extend the low 23 bits, a distance in 4-byte words from this instruction. At
    // offset 0x10, 0xB6000003 leads to 0x1c and 0xB67FFFFE, a distance of -2, to 0x08.
    snprintf(target, sizeof target, "0x%08x", (uint32_t)(offset + 4 * ((int32_t)(word << 9) >> 9)));
    line += target;
  } else if (operandBytes == full) {
    line += OperandText(word, code + offset + 4);
  }
  console->Output("%s\n", line.c_str());
  // The full operand size is added even when the operand was cut, which puts the offset past
  // length and ends the listing.
  return offset + 4 + full;
}

void VM_ListCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console) {
  if (!buffer || !buffer->bytecode || buffer->length <= 0) return;
  for (int32_t offset = 0; offset < buffer->length;)
    offset = VM_PrintInstruction(codeName, buffer->bytecode, buffer->length, offset, console);
}
