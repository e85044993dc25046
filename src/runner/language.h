// The game's localised texts (the LANG chunk): entry keys and, per language, a name, a
// region and one text per key; one language is current.
//
// Invariants: every text pointer points into the game image (checked by the reader) and is
// never freed; the key array and the language records are owned here and freed by a reset.
// The current index is -1 while the table is empty, else a valid language.
#pragma once

#include <cstdint>

struct LanguageRecord {
  const char* name = nullptr;
  const char* region = nullptr;
  const char** texts = nullptr;  // entryCount texts, text k belongs to key k
};

struct LanguageTable {
  int32_t languageCount = 0;
  int32_t entryCount = 0;
  const char** keys = nullptr;
  LanguageRecord* languages = nullptr;
  int32_t current = -1;
};

extern LanguageTable g_Languages;

// Builds the table; a chunk with no language or no entry leaves it empty. Counts, string
// references or records that do not fit the chunk and the image fail the load.
bool Language_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// Makes the language of that name and region current; else the first of that name (a later
// one of that name without a region preferred), else language 0. Missing texts or an empty
// table change nothing.
void Language_Select(const char* name, const char* region);
// New copies (MemoryManager) of the current language's name and region, null in both when
// none is current; nothing when either output is missing.
void Language_GetCurrent(char** name, char** region);
// Frees the table (each load, and shutdown).
void Language_Reset();
