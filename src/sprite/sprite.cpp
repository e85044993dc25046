// Sprites and legacy backgrounds. The loaders fill the tables when they land; until then
// both are empty.
#include "sprite/sprite.h"

int32_t BackgroundTable_Count() { return 0; }
bool BackgroundTable_Has(int32_t) { return false; }
CBackgroundResource* BackgroundTable_Get(int32_t) { return nullptr; }
int32_t SpriteTable_Count() { return 0; }
bool SpriteTable_Has(int32_t) { return false; }
CSprite* SpriteTable_Get(int32_t) { return nullptr; }

void NineSlice_Shutdown() {}
void Sprite_FreeAll() {}
void Background_FreeAll() {}
