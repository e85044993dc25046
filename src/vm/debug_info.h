// Source positions of bytecode: a code unit's position table (pairs of code position and
// source byte offset, from the debug-information file), the line tables of source texts
// with their "#line" directives, and the text of one source line.
#pragma once

#include <cstdint>

struct VMBuffer;

struct DebugInfoEntry {
  int32_t codePosition;
  int32_t sourcePosition;  // a byte offset into the code unit's source text
};

// The last entry at or before position; null when the table has none.
const DebugInfoEntry* DebugInfo_FindEntry(const VMBuffer* table, int32_t position);
// The line holding the entry's source position, -1 without one; *fileName (when asked)
// gets a new copy of the file name a "#line" directive gave that line, or null.
int32_t DebugInfo_GetLine(const DebugInfoEntry* entry, const char* source, char** fileName);
// The text of that line in a shared 256-byte buffer; "<unknown source line>" without an entry.
const char* DebugInfo_GetSourceLine(const DebugInfoEntry* entry, const char* source);
// Frees the cached line tables (process end, tests).
void DebugInfo_FreeCache();
