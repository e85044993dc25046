// The load-time check of a code unit's value stack: every path from every place the code can
// start holds, at each instruction, the same entries, and each instruction finds the entries
// its types name. The handlers rely on it; they carry no checks of their own for it.
//
// What holds for checked code:
// - no instruction takes more than the entries its own code pushed (a frame record or an
//   argument below the run's stack is never read or overwritten);
// - a string or value entry is only ever read, copied, moved or released as what it is,
//   a with state only by popenv, and numbers are never read as either;
// - where paths meet (a branch target, the code after a with, the code's end), they bring the
//   same entries.
// A call of the throw built-in ends its path: code after it is reached only by a branch or
// as a catch, and the interpreter ends a run whose throw returned (VM_NeverReturns).
// Code that no start reaches is where a catch lands: it is checked as starting with what the
// try hook that names it (a constant position) leaves beneath its arguments and the thrown
// value on it, failing that with the thrown value alone, or with an empty stack (code nothing
// runs).
#pragma once

#include <cstdint>
#include <vector>

struct VMStackFault {
  uint32_t at = 0;            // the instruction's offset
  const char* why = nullptr;  // null: the code is sound
  int32_t deepest = 0;        // sound code: the most bytes its value stack holds, a with state at its largest
};

// The marks of a code's word map, a byte per 4 bytes of code: an instruction's first word, a
// branch target. The check adds marks of its own to a map it is given.
constexpr uint8_t VM_WORD_START = 1, VM_WORD_MEETS = 2;

// Checks the bytecode [code, code + length), whose instructions lie back to back and whose
// branches land on instruction starts (the loader's walk has checked both). starts are the
// offsets runs begin at (0 is always one); an offset that is no instruction start is ignored,
// as the runs then begin at 0. words: the code's word map when the caller has walked the code
// already (null: the check walks it).
VMStackFault VM_CheckStack(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount,
                           uint8_t* words = nullptr);

// Whether a call of the built-in never goes on to the next instruction (the throw).
bool VM_NeverReturns(int32_t builtinId);

// An entry of a run's value stack, as the check knows it.
enum VMStackEntry : uint8_t { VM_ENTRY_NUMBER4, VM_ENTRY_STRING, VM_ENTRY_VALUE, VM_ENTRY_WITH };

// The entries a run of the code holds below what the instruction at pc takes, deepest first
// (the numbers 4 bytes each); at pc == length, what a run that leaves by the end holds there.
// False when nothing reaches pc or the code is not sound.
bool VM_StackBelow(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
                   std::vector<VMStackEntry>* entries);
// The same with what the instruction at pc takes: all a run holds before it runs.
bool VM_StackAt(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
                std::vector<VMStackEntry>* entries);
// Whether a catch may land at pc for a try hooked by the instruction at hookPc: the runs that
// reach pc hold there what that instruction finds beneath what it takes, and the thrown value
// on it. Elsewhere the code would take entries of other kinds, or more than the catch brings.
// kept: the entries beneath the hook, deepest first.
bool VM_CatchLands(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t hookPc,
                   uint32_t pc, std::vector<VMStackEntry>* kept);
