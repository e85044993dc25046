// The breakpoint table: code words the debugger replaced with the breakpoint word
// 0xFFFF0000, with the words they replaced and an optional condition. While a breakpoint
// runs the words are written back, and patched again afterwards unless the debugger has
// lifted them all.
#pragma once

#include <cstdint>

constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;

void Breakpoints_Clear();
// Patches the word at address; false when the table is full or the word is already a slot's.
bool Breakpoint_Set(uint8_t* address);
// Decides whether the breakpoint at address is hit (no condition, or no slot: hit) and, on a
// hit, tells the debugger to pause.
bool Breakpoint_Hit(uint8_t* address);
void Breakpoints_Lift();     // every slot's replaced word back in the code
void Breakpoints_Restore();  // every slot patched again, unless the debugger lifted them
void Breakpoints_SetLifted(bool lifted);
