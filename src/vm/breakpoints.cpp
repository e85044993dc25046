// The breakpoint table: 256 slots, a null address marking a free one.
#include "vm/breakpoints.h"

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "vm/code_object.h"
#include "vm/debug_eval.h"
#include "vm/opcodes.h"

namespace {

// Keeps a fixed table of breakpoints and switches the code between its own words and break words.
// Adding one resolves the debugger's code address to an instruction and saves the word there;
// Breakpoints_PatchAll and Breakpoints_RestoreAll then move all slots at once, with the patched
// flag telling which words the code holds. Adding or removing while patched writes the one word
// immediately, so that the flag stays true for the whole table. Breakpoints_Receive feeds the
// table from the debugger's list, and Breakpoint_Hit decides whether a stop counts.
struct Slot {
  uint32_t saved = 0;
  uint8_t* address = nullptr;
  uint64_t address64 = 0;  // as the debugger named it
  uint64_t conditionLength = 0;
  uint8_t* condition = nullptr;  // memory manager, owned
};

struct Table {
  Slot slots[kBreakpointSlots];
  bool patched = false;
  bool restartPending = false;
  bool listReceived = false;
};

Table s_Table;

void Write(uint8_t* at, uint32_t word) { memcpy(at, &word, 4); }

// Free slots hold a null address, so a null argument would match the first of them; callers pass
// the address of a real code word.
Slot* SlotAt(const uint8_t* address) {
  for (int32_t i = 0; i < kBreakpointUsableSlots; ++i)
    if (s_Table.slots[i].address == address) return &s_Table.slots[i];
  return nullptr;
}

// The word the game wrote at p, whether or not a break word covers it now.
uint32_t CodeWord(const uint8_t* p) {
  if (s_Table.patched)
    if (const Slot* s = SlotAt(p)) return s->saved;
  return VM_ReadWord(p);
}

// Forgets the saved word without writing it back, so while the table is patched the code must be
// restored first.
void Free(Slot* s) {
  MemoryManager::Free(s->condition);
  *s = Slot();
}

}  // namespace

uint8_t* Breakpoints_Resolve(uint64_t address) {
  // For 0x0000000300000008 the index is 2 and the offset 8; a high word of 0 gives -1 and is
  // refused below.
  const int64_t index = (int64_t)(address >> 32) - 1;
  const uint32_t offset = (uint32_t)address;
  CodeEntryInfo entry;
  if (index < 0 || index > INT32_MAX || (offset & 3) || !Code_GetEntry((int32_t)index, &entry)) return nullptr;
  // The whole word must lie inside the entry; the sum is made in 64 bits so that a huge offset
  // cannot wrap.
  if ((int64_t)offset + 4 > entry.length) return nullptr;
  uint8_t* bytes = entry.bytes;
  // An offset inside an operand is no instruction: walk the instructions from the start.
  uint32_t pc = 0;
  while (pc < offset) pc += VM_InstructionLength(CodeWord(bytes + pc));
  // With a 4-byte instruction followed by an 8-byte one, pc goes 0, 4, 12: offset 8 is stepped
  // over and refused.
  return pc == offset ? bytes + offset : nullptr;
}

void Breakpoints_RemoveAll() {
  // Must come before the slots are freed, as they hold the only copy of the replaced words.
  if (s_Table.patched) Breakpoints_RestoreAll();
  for (Slot& s : s_Table.slots) Free(&s);
  s_Table.patched = false;
}

bool Breakpoints_Add(uint64_t address, const uint8_t* condition, uint64_t conditionLength) {
  uint8_t* word = Breakpoints_Resolve(address);
  if (!word || SlotAt(word)) return false;
  for (int32_t i = 0; i < kBreakpointUsableSlots; ++i) {
    Slot& s = s_Table.slots[i];
    if (s.address) continue;
    s.saved = VM_ReadWord(word);  // resolved: no break word covers it
    s.address = word;
    s.address64 = address;
    if (condition && conditionLength > 0) {
      s.condition = (uint8_t*)MemoryManager::Alloc(conditionLength, __FILE__, __LINE__, false);
      memcpy(s.condition, condition, conditionLength);
      s.conditionLength = conditionLength;
    }
    if (s_Table.patched) Write(word, VM_BREAKPOINT_WORD);
    return true;
  }
  return false;
}

void Breakpoints_Remove(uint64_t address) {
  for (int32_t i = 0; i < kBreakpointUsableSlots; ++i) {
    Slot& s = s_Table.slots[i];
    // Matched by the debugger's address, so removing needs no resolving.
    if (!s.address || s.address64 != address) continue;
    if (s_Table.patched) Write(s.address, s.saved);
    Free(&s);
    return;
  }
}

void Breakpoints_RestoreAll() {
  for (int32_t i = kBreakpointSlots - 1; i >= 0; --i)
    if (s_Table.slots[i].address) Write(s_Table.slots[i].address, s_Table.slots[i].saved);
  // The slots stay in use, so Breakpoints_PatchAll can put the same break words back.
  s_Table.patched = false;
}

void Breakpoints_PatchAll() {
  // A second call while patched does nothing.
  if (s_Table.restartPending || s_Table.patched) return;
  for (Slot& s : s_Table.slots)
    if (s.address) Write(s.address, VM_BREAKPOINT_WORD);
  s_Table.patched = true;
}

bool Breakpoints_Patched() { return s_Table.patched; }

int32_t Breakpoints_Count() {
  int32_t n = 0;
  for (const Slot& s : s_Table.slots) n += s.address != nullptr;
  return n;
}

void Breakpoints_SetRestartPending(bool pending) { s_Table.restartPending = pending; }
bool Breakpoints_RestartPending() { return s_Table.restartPending; }
void Breakpoints_SetListReceived(bool received) { s_Table.listReceived = received; }
bool Breakpoints_ListReceived() { return s_Table.listReceived; }

bool Breakpoint_Hit(const uint8_t* address) {
  const Slot* s = SlotAt(address);
  if (!s || !s->condition) return true;
  // The condition may call code that holds break words.
  std::vector<uint8_t> condition(s->condition, s->condition + s->conditionLength);
  // Clears the patched flag too, and nothing here patches again: after a conditional hit the words
  // stay restored until a caller patches them.
  Breakpoints_RestoreAll();
  bool failed = false;
  const double value = Debug_EvaluateCondition(condition.data(), condition.size(), &failed);
  // A condition that cannot be evaluated stops the game; otherwise 1 stops and 0.5 does not.
  return failed || value > 0.5;
}

void Breakpoints_Receive(const uint8_t* args, size_t length, bool withConditions) {
  size_t at = 0;
  // at never passes length, so the subtraction cannot wrap.
  auto has = [&](size_t n) { return n <= length - at; };
  if (!has(4)) return;
  const uint32_t count = Bytes_U32(args);
  at += 4;
  // Set once a count has arrived, even if the list is then refused as too long.
  s_Table.listReceived = true;
  const size_t entryBytes = withConditions ? 16 : 12;
  // Dividing avoids an overflowing product: 24 bytes left hold two 12-byte entries, so a count of
  // 3 is refused.
  if (count > (length - at) / entryBytes) return;  // announces more than was sent
  for (uint32_t i = 0; i < count; ++i) {
    // Checked again for each entry, because condition bytes use up room the count check did not
    // allow for.
    if (!has(entryBytes)) return;
    uint64_t address;
    memcpy(&address, args + at, 8);
    const uint32_t enabled = Bytes_U32(args + at + 8);
    at += 12;
    const uint8_t* condition = nullptr;
    uint32_t conditionLength = 0;
    if (withConditions) {
      conditionLength = Bytes_U32(args + at);
      at += 4;
      if (!has(conditionLength)) return;
      condition = args + at;
      at += conditionLength;
    }
    if (enabled)
      Breakpoints_Add(address, condition, conditionLength);
    else
      Breakpoints_Remove(address);
  }
}
