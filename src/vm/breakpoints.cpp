// The breakpoint table: 256 slots, an address of -1 (null here) marking a free one.
#include "vm/breakpoints.h"

#include <cstring>

namespace {

struct Slot {
  uint32_t replaced;
  uint8_t* address;
  uint32_t conditionLength;
  const uint8_t* condition;
};

constexpr int kSlots = 256;
Slot s_Slots[kSlots];
bool s_Lifted = false;

void Write(uint8_t* at, uint32_t word) { memcpy(at, &word, 4); }

}  // namespace

void Breakpoints_Clear() {
  for (Slot& s : s_Slots) s = Slot{0, nullptr, 0, nullptr};
  s_Lifted = false;
}

bool Breakpoint_Set(uint8_t* address) {
  for (Slot& s : s_Slots)
    if (s.address == address) return false;
  for (Slot& s : s_Slots) {
    if (s.address) continue;
    memcpy(&s.replaced, address, 4);
    s.address = address;
    Write(address, VM_BREAKPOINT_WORD);
    return true;
  }
  return false;
}

// Conditions are evaluated by the debugger's evaluator, which this runner does not have yet:
// every breakpoint is hit, and with no debugger attached a hit does not pause.
bool Breakpoint_Hit(uint8_t*) { return true; }

void Breakpoints_Lift() {
  for (Slot& s : s_Slots)
    if (s.address) Write(s.address, s.replaced);
}

void Breakpoints_Restore() {
  if (s_Lifted) return;
  for (Slot& s : s_Slots)
    if (s.address) Write(s.address, VM_BREAKPOINT_WORD);
}

void Breakpoints_SetLifted(bool lifted) { s_Lifted = lifted; }
