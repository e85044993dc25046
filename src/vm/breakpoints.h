// The breakpoint table: code words the debugger replaced with the break word 0xFFFF0000,
// with the words they replaced and an optional condition block.
//
// Invariants:
// - a slot's address is a 4-byte-aligned instruction start inside a code entry of the game
//   (checked when it is added; the debugger names it by a code address, never a pointer);
// - while the words are patched every used slot's word is the break word; once restored each
//   holds its saved word again; no two slots hold one address;
// - while a restart is pending nothing is patched.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;
// What the debug run loop dispatches in place of an instruction to stop a single step there.
constexpr uint32_t VM_STEP_WORD = 0xFF0F0000u;
constexpr int32_t kBreakpointSlots = 256;
constexpr int32_t kBreakpointUsableSlots = 255;  // additions never take the last slot

// The code addresses the debugger sees: code index + 1 in the high word (so that 0 is no
// code), a byte offset into the entry's bytecode in the low one.
inline uint64_t Breakpoints_CodeAddress(int32_t codeIndex, uint32_t offset) {
  return (uint64_t)(uint32_t)(codeIndex + 1) << 32 | offset;
}
// The code word an address names: null unless it is an instruction start of a code entry.
uint8_t* Breakpoints_Resolve(uint64_t address);

void Breakpoints_RemoveAll();  // frees every slot (start-up, the debugger's loss)
// Adds a breakpoint with a copy of the condition block (none when length is 0); nothing when
// the address already has a slot, the table is full or the address names no instruction.
bool Breakpoints_Add(uint64_t address, const uint8_t* condition, uint64_t conditionLength);
// Frees the address's slot; its word is given back at once when patched.
void Breakpoints_Remove(uint64_t address);
void Breakpoints_RestoreAll();  // every saved word back, from the last slot to the first
void Breakpoints_PatchAll();    // the break word over every slot's word, unless a restart is pending
bool Breakpoints_Patched();     // the break words are in the code now
int32_t Breakpoints_Count();
void Breakpoints_SetRestartPending(bool pending);
bool Breakpoints_RestartPending();
// Set by the debugger's first breakpoint list; the game's preparation waits for it.
void Breakpoints_SetListReceived(bool received);
bool Breakpoints_ListReceived();
// The debugger's breakpoint list (the arguments after the command header): u32 count, then
// per entry u64 address, u32 enabled and, when conditions are sent, u32 length and the
// condition's bytes. Enabled entries are added, others removed; every read is checked and a
// list that announces more than was sent ends there.
void Breakpoints_Receive(const uint8_t* args, size_t length, bool withConditions);
// Whether the break word at address stops the game: always without a condition, else when
// the condition holds or cannot be evaluated. The words are restored while it runs.
bool Breakpoint_Hit(const uint8_t* address);

// Restores the words for its lifetime when they are patched (code is read as the game wrote it).
class BreakpointsRestoredScope {
 public:
  BreakpointsRestoredScope() : m_patched(Breakpoints_Patched()) {
    if (m_patched) Breakpoints_RestoreAll();
  }
  ~BreakpointsRestoredScope() {
    if (m_patched) Breakpoints_PatchAll();
  }
  BreakpointsRestoredScope(const BreakpointsRestoredScope&) = delete;
  BreakpointsRestoredScope& operator=(const BreakpointsRestoredScope&) = delete;

 private:
  bool m_patched;
};
