#include "sprite/sprite.h"

void NineSlice_Shutdown() {}
void Sprite_FreeAll() {}
void Background_FreeAll() {}
