// Getters of an instance's sprite extents, scaled by the instance's image scale in single
// precision; no sprite reads 0, a null self undefined.
#include "sprite/sprite_vars.h"

#include "instance/instance.h"
#include "sprite/sprite.h"
#include "value/builtin_var_support.h"

namespace {

// Four read-only getters share one helper. Each hands it two member pointers, an integer field of
// the sprite and the instance's scale on the same axis, and the helper looks the sprite up again
// at every read. The sign of the scale is kept, so a mirrored instance reads negative: width 32 at
// scale -1.5 gives -48.
bool SpriteExtent(RValue* result, const CInstance* self, int32_t CSprite::*field, float CInstance::*scale) {
  if (!self) return BV_SetUndefined(result);
  const CSprite* sprite = SpriteTable_Get(self->spriteIndex);
  return BV_SetReal(result, sprite ? (float)(sprite->*field) * (self->*scale) : 0.0f);
}

bool GV_sprite_width(CInstance* self, int32_t, RValue* result) {
  return SpriteExtent(result, self, &CSprite::width, &CInstance::imageXScale);
}
bool GV_sprite_height(CInstance* self, int32_t, RValue* result) {
  return SpriteExtent(result, self, &CSprite::height, &CInstance::imageYScale);
}
bool GV_sprite_xoffset(CInstance* self, int32_t, RValue* result) {
  return SpriteExtent(result, self, &CSprite::originX, &CInstance::imageXScale);
}
bool GV_sprite_yoffset(CInstance* self, int32_t, RValue* result) {
  return SpriteExtent(result, self, &CSprite::originY, &CInstance::imageYScale);
}

}  // namespace

// The getters have internal linkage, so binding them here is their only way out.
void SpriteVars_Register() {
  const BuiltinVarRow rows[] = {BUILTIN_ROW_RO(sprite_width), BUILTIN_ROW_RO(sprite_height),
                                BUILTIN_ROW_RO(sprite_xoffset), BUILTIN_ROW_RO(sprite_yoffset)};
  BuiltinVar_BindRows(rows);
}
