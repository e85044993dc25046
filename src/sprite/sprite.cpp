// Sprites and legacy backgrounds. The background loader fills its table when it lands;
// until then it is empty.
#include "sprite/sprite.h"

int32_t BackgroundTable_Count() { return 0; }
bool BackgroundTable_Has(int32_t) { return false; }
CBackgroundResource* BackgroundTable_Get(int32_t) { return nullptr; }

void NineSlice_Shutdown() {}
void Sprite_FreeAll() {}
void Background_FreeAll() {}
