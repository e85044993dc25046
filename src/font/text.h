// Text layout and drawing: the text state (current font, alignments, the built-in default
// font), the line splitter, the measures and the four ways of drawing a text. Texts are
// UTF-8; each operation works on its own decoded copy. An index that names no font draws with
// the built-in default font, made on first need. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class CFontVL;

// The lines of a split text: zero-terminated runs of code points inside one buffer.
struct TextLines {
  std::vector<uint32_t> buffer;
  std::vector<int32_t> starts;  // into buffer, one per line
  int32_t Count() const { return (int32_t)starts.size(); }
  const uint32_t* Line(int32_t i) const { return buffer.data() + starts[(size_t)i]; }
};

void Text_SetFont(int32_t index);
int32_t Text_GetFont();
int32_t Text_SetHAlign(int32_t value);  // 0 left, 1 centre, 2 right; anything else is 0
int32_t Text_SetVAlign(int32_t value);  // 0 top, 1 middle, 2 bottom; anything else is 0
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();

// The font a text operation uses: the current one, else the default font (null when even
// that cannot be made).
CFontVL* Text_SelectFont();

// Splits at CR, LF and their pairs, and at the wrap width (below 0: none) between words.
// The text is rewritten (old-format # line breaks). A text that cannot fit the width writes
// a message and keeps the lines made before it.
void Text_SplitLines(char* text, int32_t width, TextLines* lines);

// A separation below 0 means the font's line height.
int32_t Text_Width(const char* text, int32_t separation, int32_t width);
int32_t Text_Height(const char* text, int32_t separation, int32_t width);
void Text_Draw(const char* text, int32_t separation, int32_t width, float x, float y);
void Text_DrawTransformed(const char* text, int32_t separation, int32_t width, float x, float y, float xscale,
                          float yscale, float angle);
// c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left.
void Text_DrawColour(const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2, uint32_t c3,
                     float x, float y, float alpha, uint32_t c4);
void Text_DrawTransformedColour(const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                                uint32_t c3, float x, float y, float xscale, float yscale, float angle, float alpha,
                                uint32_t c4);

// Font -1, alignments 0, the default draw colour at full alpha (game start).
void Text_Reset();
// Deletes the default font, then resets.
void Text_Shutdown();

// Any value as the draw built-ins show it (reals "%.2f", integral ones without decimals), in
// a new block of the memory manager that the caller frees; null after an error.
char* ValueToDrawText(const RValue* value, int32_t initialSize);

// The text built-ins, in their place in the graphics registrar.
void Text_RegisterBuiltins();
