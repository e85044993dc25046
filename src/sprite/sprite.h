// Sprites, nine-slice drawing and legacy backgrounds.
#pragma once

#include <cstdint>

// Legacy backgrounds by index; the background loader fills the table.
struct CBackgroundResource {
  int32_t width;
  int32_t height;
};
int32_t BackgroundTable_Count();
bool BackgroundTable_Has(int32_t index);
CBackgroundResource* BackgroundTable_Get(int32_t index);  // null when there is none

void NineSlice_Shutdown();
void Sprite_FreeAll();
void Background_FreeAll();
