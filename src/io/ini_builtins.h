// The ini built-ins: one ini file open at a time, written to the save area when it is
// closed (by ini_close or the next open) after a change, never otherwise.
#pragma once

#include "value/builtin_table.h"

constexpr int kIniBuiltinRowCount = 11;
extern const BuiltinRow kIniBuiltinRows[kIniBuiltinRowCount];

void IniOpen(const char* name);  // a null or empty name keeps the open ini
void IniOpenFromString(const char* text);
// The serialised text (a new block the caller frees), null when no ini is open; a change that
// could not be written is said on the console.
char* IniClose();
// Frees the open ini without writing it (an ini left open at the end of a run).
void Ini_Forget();
