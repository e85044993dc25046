// Embedded images (the EMBI chunk): named texture-page entries that the runner itself draws
// (the particle shapes). Names and entries point into the loaded game image. Loaded once;
// kept for the run.
#pragma once

#include <cstdint>

struct TexturePageEntry;

struct EmbeddedImage {
  const char* name;         // null for none
  TexturePageEntry* entry;  // null for none
};

// Reads an EMBI body that lies in the game image. False (after the load error) when a name
// or an entry does not lie in the image; a version other than 1 is logged and keeps nothing.
bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length);
// The first image whose name equals the text, or with substring, contains it; null for a
// null name or none.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int32_t EmbeddedImage_Count();
void EmbeddedImage_FreeAll();
