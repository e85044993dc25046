// The sprite table and the sprite side of the collision tests.
#include "sprite/sprite.h"

#include <cmath>

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

CSprite** s_Sprites = nullptr;
int32_t s_Count = 0;

void Sprite_Delete(CSprite* sprite) {
  if (!sprite) return;
  MemoryManager::Free((void*)sprite->name);
  delete sprite;
}

}  // namespace

// Collision masks arrive with the sprite loader; until a sprite keeps masks the bounding
// box's answer stands.
bool CSprite::CollidesWithPoint(float, const InstanceBBox&, int32_t, int32_t, int32_t, float, float, float,
                                int32_t) const {
  return true;
}
bool CSprite::CollidesWithRectangle(float, const InstanceBBox&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    float, float, float) const {
  return true;
}
bool CSprite::CollidesWithEllipse(float, const InstanceBBox&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  float, float, float) const {
  return true;
}
bool CSprite::CollidesWithLine(float, const InstanceBBox&, int32_t, int32_t, int32_t, float, float, float, int32_t,
                               int32_t, int32_t) const {
  return true;
}
bool CSprite::CollidesWithSprite(int32_t, const InstanceBBox&, int32_t, int32_t, const CSprite*, float, float, float,
                                 float, float, float, int32_t, const InstanceBBox&, int32_t, int32_t) const {
  return true;
}

CSprite* SpriteTable_Define(int32_t index, const char* name) {
  if (index < 0) return nullptr;
  if (index >= s_Count) {
    s_Sprites = (CSprite**)MemoryManager::Realloc(s_Sprites, sizeof(CSprite*) * (uint64_t)(index + 1),
                                                  "Files/Sprite/Sprite_Class", __LINE__);
    for (int32_t i = s_Count; i <= index; ++i) s_Sprites[i] = nullptr;
    s_Count = index + 1;
  }
  Sprite_Delete(s_Sprites[index]);
  CSprite* sprite = new CSprite;
  sprite->name = String_Duplicate(name ? name : "");
  s_Sprites[index] = sprite;
  return sprite;
}

int32_t SpriteTable_Count() { return s_Count; }
bool SpriteTable_Has(int32_t index) { return SpriteTable_Get(index) != nullptr; }
CSprite* SpriteTable_Get(int32_t index) { return (index >= 0 && index < s_Count) ? s_Sprites[index] : nullptr; }
const char* SpriteTable_NameOf(int32_t index) {
  CSprite* sprite = SpriteTable_Get(index);
  return sprite ? sprite->name : "<undefined>";
}

float PositiveFmod(float a, float b) {
  if (b <= 0.0f) return a;
  return fmodf(fmodf(a, b) + b, b);
}

// The background loader fills its table when it lands; until then it is empty.
int32_t BackgroundTable_Count() { return 0; }
bool BackgroundTable_Has(int32_t) { return false; }
CBackgroundResource* BackgroundTable_Get(int32_t) { return nullptr; }

void NineSlice_Shutdown() {}

void Sprite_FreeAll() {
  for (int32_t i = 0; i < s_Count; ++i) Sprite_Delete(s_Sprites[i]);
  MemoryManager::Free(s_Sprites);
  s_Sprites = nullptr;
  s_Count = 0;
}

void Background_FreeAll() {}
