// draw_self and the draw_sprite family. A sub-image below 0 means the caller's image_index
// (floored), except in draw_sprite_pos, which wraps it like any frame.
#include <climits>
#include <cmath>

#include "graphics/draw_colour.h"
#include "instance/instance.h"
#include "platform/value_restore.h"
#include "runner/room.h"
#include "skeleton/skeleton.h"
#include "sprite/sprite.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Serves the routines that take no colour argument and pass the draw alpha separately; its top
// byte is zero.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// floor(v) held in an int; NaN is 0.
int32_t FloorToInt(double v) {
  // NaN has to go first: it would pass both range checks below and reach the cast, which is
  // undefined for it.
  if (!(v == v)) return 0;
  // Flooring keeps a small negative value negative: -0.5 becomes -1, where the cast alone would
  // give 0.
  v = std::floor(v);
  // A double outside the int range cannot be cast, so both ends saturate; infinities end up here
  // too.
  if (v <= (double)INT32_MIN) return INT32_MIN;
  if (v >= (double)INT32_MAX) return INT32_MAX;
  return (int32_t)v;
}

// Null comes back after the error is raised, so callers test the result before drawing.
const CSprite* SpriteArg(Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  if (!sprite) VM_Error("Trying to draw non-existing sprite.");
  return sprite;
}

// With an image_index of 2.7, a sub-image of -1 gives 2, while 1.5 passes through with its
// fraction. Without a caller the negative value is kept and left to the sprite's own frame choice.
double SubImage(const CInstance* self, Args args) {
  const double subimg = KXGR(args, 1);
  return subimg < 0 && self ? std::floor((double)self->imageIndex) : subimg;
}

// The texts of the routines that draw bitmap sprites only; false after the error.
bool BitmapOnly(const CSprite* sprite, const char* name) {
  // DrawPart, DrawGeneral and DrawPos return silently for these kinds, so the error has to be
  // raised before calling them.
  if (sprite->kind == SPRITE_KIND_SKELETAL)
    VM_Error("%s: not supported for skeleton based sprites", name);
  else if (sprite->kind == SPRITE_KIND_VECTOR)
    VM_Error("%s: not supported for vector sprites", name);
  else
    return true;
  return false;
}

// The image index goes over unfloored, since Draw floors it for bitmap and vector sprites and a
// skeletal one uses the fraction. Unlike DrawInstance, Draw shows nothing for a negative index
// when the sprite has an embedded sequence.
void F_DrawSelf(RValue&, CInstance* self, CInstance*, int32_t, Args) {
  if (!self) return;
  const CSprite* sprite = SpriteTable_Get(self->spriteIndex);
  if (!sprite) {
    VM_Error("Trying to draw non-existing sprite.");
    return;
  }
  ValueRestore current(g_CurrentSkeletonInstance, self);  // a skeletal sprite shows the caller's own skeleton
  sprite->Draw(self->imageBlend, self->imageIndex, self->x, self->y, self->imageXScale, self->imageYScale,
               self->imageAngle, self->imageAlpha);
}

// A sub-image of 5.9 on a four-frame sprite is floored to 5 here and wrapped to frame 1 by DrawAt.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    sprite->DrawAt(FloorToInt(SubImage(self, args)), KXGF(args, 2), KXGF(args, 3));
}

// Draw takes the colour first and the alpha last, hence arguments 7 and 8 around the others. A
// non-negative sub-image keeps its fraction for skeletal sprites.
void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    sprite->Draw(KXGU32(args, 7), (float)SubImage(self, args), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                 KXGF(args, 5), KXGF(args, 6), KXGF(args, 8));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteArg(args);
  if (!sprite || !BitmapOnly(sprite, "draw_sprite_part")) return;
  sprite->DrawPart(FloorToInt(SubImage(self, args)), kWhite, KXGF(args, 2), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5),
                   KXGF(args, 6), KXGF(args, 7), 1.0f, 1.0f, GR_GetDrawAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteArg(args);
  if (!sprite || !BitmapOnly(sprite, "draw_sprite_part_ext")) return;
  sprite->DrawPart(FloorToInt(SubImage(self, args)), KXGU32(args, 10), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                   KXGF(args, 5), KXGF(args, 6), KXGF(args, 7), KXGF(args, 8), KXGF(args, 9), KXGF(args, 11));
}

// The four corner colours, arguments 11 to 14, precede the part rectangle in DrawGeneral's order;
// the angle is argument 10, in degrees.
void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteArg(args);
  if (!sprite || !BitmapOnly(sprite, "draw_sprite_general")) return;
  sprite->DrawGeneral(FloorToInt(SubImage(self, args)), KXGU32(args, 11), KXGU32(args, 12), KXGU32(args, 13),
                      KXGU32(args, 14), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5), KXGF(args, 6),
                      KXGF(args, 7), KXGF(args, 8), KXGF(args, 9), KXGF(args, 10), KXGF(args, 15));
}

// Arguments 4 and 5 are the target size, not a scale: a sprite 64 wide drawn at 128 is scaled by
// 2. A size of zero or less draws nothing, and so does a skeletal sprite, without an error.
void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    sprite->DrawStretched(FloorToInt(SubImage(self, args)), kWhite, KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                          KXGF(args, 5), GR_GetDrawAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    sprite->DrawStretched(FloorToInt(SubImage(self, args)), KXGU32(args, 6), KXGF(args, 2), KXGF(args, 3),
                          KXGF(args, 4), KXGF(args, 5), KXGF(args, 7));
}

// Both axes tiled over the room.
void DrawTiled(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, uint32_t colour,
               float alpha) {
  // The room supplies the area to fill, so without one nothing is drawn.
  if (!g_RunRoom) return;
  sprite->DrawTiled(frame, true, true, colour, x, y, xscale, yscale, 0.0f, 0.0f, (float)g_RunRoom->width,
                    (float)g_RunRoom->height, alpha);
}

// No kind check is needed first: CSprite::DrawTiled has its own path for vector sprites and skips
// skeletal ones silently.
void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    DrawTiled(sprite, FloorToInt(SubImage(self, args)), KXGF(args, 2), KXGF(args, 3), 1.0f, 1.0f, kWhite,
              GR_GetDrawAlpha());
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (const CSprite* sprite = SpriteArg(args))
    DrawTiled(sprite, FloorToInt(SubImage(self, args)), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5),
              KXGU32(args, 6), KXGF(args, 7));
}

// SubImage is bypassed, so -1 on a four-frame sprite means frame 3, or nothing if the sprite has
// an embedded sequence. Arguments 2 to 9 are the four corners as x, y pairs.
void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteArg(args);
  if (!sprite || !BitmapOnly(sprite, "draw_sprite_pos")) return;
  sprite->DrawPos(FloorToInt(KXGR(args, 1)), kOpaqueWhite, KXGF(args, 2), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5),
                  KXGF(args, 6), KXGF(args, 7), KXGF(args, 8), KXGF(args, 9), KXGF(args, 10));
}

// Each count is one more than the highest argument index its routine reads. The routines ignore
// the count they are passed, so a new argument needs its row changed too.
const BuiltinRow kDrawBuiltins[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
};

}  // namespace

void Sprite_AddDrawBuiltins() {
  BuiltinTable_AddRows(kDrawBuiltins);
}
