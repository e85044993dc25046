// The high-score table: ten entries, best first, kept in "hiscore.dat" in the save area.
//
// Invariants: entries are ordered by score, highest first, an equal score below the earlier
// one; each name is a heap copy owned here (null for an entry without a name). The changed
// flag is set only by an insertion, so a clear alone is never saved.
//
// The file, little-endian: "HISC", u32 file size, ten records of u32 name length n, n name
// bytes, 0xF0 padding to a multiple of 4, s32 score.
#pragma once

#include <cstdint>

constexpr int32_t kHighScoreCount = 10;

// Every entry becomes "<nobody>" with score 0; neither marks the table changed.
void HighScore_Init();
void HighScore_Clear();
// Inserts above the first lower score; nothing when no entry is lower.
void HighScore_Add(const char* name, int32_t score);
// The entry at position 1..10; 0 and null outside the table.
int32_t HighScore_GetValue(int32_t position);
const char* HighScore_GetName(int32_t position);
// Reads the file: a missing, foreign or short file changes nothing, and a damaged entry ends
// the reading with it and the later entries unchanged. Clears the changed flag.
void HighScore_Load();
// Writes the file through a temporary file when the table changed; a failed write is logged
// and leaves the previous file. Names are kept to 256 bytes (cut before a character), the
// longest the reading takes. Clears the changed flag.
void HighScore_SaveIfChanged();
