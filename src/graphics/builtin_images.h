// The built-in image table: images the program carries in its own data, for drawing that
// needs nothing from the game file (particle shapes, the debug glyph sheet, the default
// font's sheet). Table layout, little-endian: the count, then per image {i32 size, i32 offset
// from the table's start}; the images from byte 256, each "RAW " (magic, width, height,
// format 0, RGBA rows) or PNG. Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;

// Image indices of the table.
constexpr int32_t kBuiltinImageFirstParticle = 1;  // particle shape i is image i + 1
constexpr int32_t kBuiltinImageGlyphSheet = 15;
constexpr int32_t kBuiltinImageParticleExtra = 16;

// The program's own table, unpacked on first use (null when it cannot be).
const uint8_t* BuiltinImages_Table();
// Takes a table and sums its images' sizes; start-up calls it first of all module set-ups.
void BuiltinImages_Init(const uint8_t* table);
int32_t BuiltinImages_Count();
// Null, and 0, for an index outside the table.
const uint8_t* BuiltinImages_GetData(int32_t index);
int32_t BuiltinImages_GetSize(int32_t index);
// A texture over the image's bytes, uploaded at its first bind; callers pass indices of the
// table only.
CGLTexture* BuiltinImages_CreateTexture(int32_t index);
bool BuiltinImages_Contains(const void* pointer);

// The glyph table over the glyph sheet, shared by the debug font and the debug overlay's text:
// {x, y, w, h} in sheet pixels (w is the advance), or null for a character without a glyph
// (codes kBuiltinGlyphFirst to kBuiltinGlyphLast have one).
constexpr int32_t kBuiltinGlyphFirst = 32, kBuiltinGlyphLast = 136;
const uint8_t* BuiltinImages_GlyphRect(int32_t code);
