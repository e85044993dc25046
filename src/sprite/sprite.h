// Sprites, nine-slice drawing and legacy backgrounds.
#pragma once

void NineSlice_Shutdown();
void Sprite_FreeAll();
void Background_FreeAll();
