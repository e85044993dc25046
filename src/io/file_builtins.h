// The text and binary file built-ins: two tables of 32 slots each, indexed by file id; id 0
// is never handed out, so 31 files of each family can be open at a time.
#pragma once

#include "value/builtin_table.h"

constexpr int kFileBuiltinRowCount = 21;
extern const BuiltinRow kFileBuiltinRows[kFileBuiltinRowCount];

// Forgets both tables without closing anything (every run starts from empty tables).
void File_ClearTables();
// End of a run: writes back and closes every file still open for writing, then frees all.
void File_CloseAll();
