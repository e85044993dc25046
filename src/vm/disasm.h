// The textual view of bytecode: mnemonics, type suffixes, one listing line per instruction
// and the listing of a whole code unit.
#pragma once

#include <cstdint>

struct VMBuffer;
struct tagIConsole;

const char* VM_MnemonicOf(uint32_t opcode, uint32_t low16);
const char* VM_TypeSuffix(uint32_t type);
// Writes the line of the instruction at offset (code of length bytes); answers the offset
// of the next instruction. An instruction that runs past the code is listed as far as it goes.
int32_t VM_PrintInstruction(const char* codeName, const uint8_t* code, int32_t length, int32_t offset, tagIConsole* console);
void VM_ListCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console);
// When on, every run lists its code unit before executing it (off at start).
extern bool g_VMListCode;
