// Named constants: the built-in ones scripts know by name (self, c_red, vk_left ...) and the
// ones the game defines in its options.
//
// Two parallel arrays of names and values. Entries are never removed singly; a name may
// occur more than once, and every lookup scans from the last entry, so a later entry
// shadows an earlier one of the same name.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

void Constant_Add(const char* name, const RValue* value);
void Constant_AddReal(const char* name, double number);
void Constant_AddString(const char* name, const char* text);

// Case-insensitive, last entry first; null when absent.
RValue* Constant_Find(const char* name);
// The value of the constant of exactly that name (case kept); without one, out is the real -1
// and the answer false. (Asset_Evaluate tries the asset names first.)
bool Constant_Evaluate(const char* text, RValue* out);
bool Constant_IsValidName(const char* text);
// One of the game's constant names: registered trimmed, with the value 0.
bool Constant_ParseEntry(const char* text);
// The game's constant list (from the options); stops at the first invalid name.
bool Constant_ApplyAll(const char* const* names, int32_t count);

// The built-in list, then the platform constants. Some entries depend on the game header
// (its format and Steam flags): Constant_ApplyHeader rebuilds the table after the header
// has been read when those flags differ from the ones it was built with.
void Constant_RegisterBuiltins();
// The platform's named constants (os_*, device_*, browser_* ...) for the header's format.
void Constant_AddPlatform();
// The platform flag (header bit 0x1000 or "-steam"): no external calls, and no constants for them.
bool Constant_SteamMode();
void Constant_ApplyHeader();
void Constant_FreeAll();

int32_t Constant_Count();
const char* Constant_GetName(int32_t i);  // null outside 0..count-1
const RValue* Constant_GetValue(int32_t i);
