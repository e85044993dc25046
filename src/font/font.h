// Fonts and text drawing.
#pragma once

#include <cstdint>

// The size in pixels of the texture pages made for fonts.
extern int32_t g_FontTexturePageSize;

void Font_FreeAll();
void Text_Shutdown();
