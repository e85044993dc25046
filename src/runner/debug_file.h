// The debug-information file (".kxdebug" beside the game, bundle folder only): the same
// chunk container as the game file, with the per-code position tables (DBGI), the
// creation-code texts of placed instances (INST) and the source text of every code index
// (SCPT). The image stays in memory for the run; every table entry is checked against it.
#pragma once

#include <cstdint>

// Reads "<game name less its extension>.kxdebug" from the bundle folder when it exists.
void DebugFile_LoadFor(const char* gameName);
// Takes over an image (memory-manager block); false, keeping nothing, when it is malformed.
bool DebugFile_SetImage(uint8_t* image, uint32_t size);
void DebugFile_Free();

// Code index -> its position table: a word count then that many words (null when none).
const uint32_t* DebugInfo_FindLineTable(int32_t codeIndex);
// Code index -> its source text (null when none).
const char* DebugInfo_FindSource(int32_t codeIndex);
