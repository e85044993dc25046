// The sprite, tile-set and texture rows of the resource family: thin front ends over the
// sprite table, the texture table and the surfaces.
#include "sprite/sprite_builtins.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "graphics/gl/gl_texture.h"
#include "graphics/screen_capture.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "instance/collision_tree.h"
#include "platform/console.h"
#include "runner/collision_pass.h"
#include "sequence/sequence.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "texture/texture_group_builtins.h"
#include "texture/texture_handle.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Whatever r held is let go before the number goes in, so a routine can store -1 early as its
// failure answer and overwrite it later without leaking the first value.
void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

void F_SpriteExists(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, SpriteTable_Has(KXGId(args, 0)) ? 1 : 0);
}

// A missing sprite gives the text "<undefined>", not the -1 of the numeric getters. The same
// routine serves both sprite_name and sprite_get_name.
void F_SpriteGetName(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  RValue_Release(&r);
  RValue_SetString(&r, SpriteTable_NameOf(KXGId(args, 0)));
}

// Every getter answers -1 for a missing sprite.
template <int32_t CSprite::*Field>
void F_SpriteGet(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  // The field is picked at compile time by a pointer to member, one instantiation per row of
  // kSpriteRows. An origin may itself be -1, so for the offset getters that answer alone does not
  // prove the sprite missing; sprite_exists does.
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  SetReal(r, sprite ? sprite->*Field : -1);
}

// A skeletal sprite counts the frames of its first animation.
void F_SpriteGetNumber(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  // Three cases in order: no sprite gives -1, a skeletal sprite gives the length of its first
  // animation (0 without skeleton data or animations), and any other kind gives its stored frame
  // count.
  SetReal(r, !sprite ? -1 : sprite->kind == SPRITE_KIND_SKELETAL ? Sprite_CountSkeletalFrames(sprite) : sprite->frameCount);
}

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return;
  sprite->originX = KXGI32(args, 1);
  sprite->originY = KXGI32(args, 2);
  // The radius is measured from the origin to the farthest corner, so it is worked out after both
  // coordinates are stored; taken any earlier it would describe the old origin. Code that moves an
  // origin elsewhere has to refresh it in the same way.
  sprite->maxRadius = Sprite_MaxRadius(*sprite);
  // Instances are told last, by slot index, when origin and radius already agree with each other.
  Instances_MarkSpriteChanged(index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return;
  // SetBBoxMode takes only 0, 1 or 2, and acts only on a change; with any other value the sprite
  // stays as it is, though its instances are still marked.
  sprite->SetBBoxMode(KXGI32(args, 1));
  Instances_MarkSpriteChanged(index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return;
  // The order is left, top, right, bottom, as SetBBox expects. SetBBox takes the rectangle only in
  // manual mode (2), so a script has to set that mode first for this call to have an effect.
  const int32_t rect[4] = {KXGI32(args, 1), KXGI32(args, 2), KXGI32(args, 3), KXGI32(args, 4)};
  sprite->SetBBox(rect);
  Instances_MarkSpriteChanged(index);
}

bool IsVector(const CSprite* sprite) { return sprite->kind == SPRITE_KIND_VECTOR; }
bool IsSkeletal(const CSprite* sprite) { return sprite->kind == SPRITE_KIND_SKELETAL; }

// Bounds and masks stay as they were, which is why no instance is marked here. A missing sprite on
// either side is passed over silently, while a vector sprite raises an error; SetAlphaFromSprite
// itself raises one when either sprite does not own its page entries.
void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  const CSprite* source = SpriteTable_Get(KXGId(args, 1));
  if (!sprite || !source) return;
  if (IsVector(sprite))
    return VM_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
                    "sprite");
  if (IsVector(source))
    return VM_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                    "from is a vector sprite");
  sprite->SetAlphaFromSprite(*source);
}

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  // A missing sprite, or one without frames, is left alone without a message; only a vector sprite
  // raises an error.
  if (!sprite || sprite->frameCount <= 0) return;
  if (IsVector(sprite)) return VM_Error("sprite_collision_mask: not supported for vector sprites");
  const int32_t rect[4] = {KXGI32(args, 3), KXGI32(args, 4), KXGI32(args, 5), KXGI32(args, 6)};
  // Set whatever the script asked for; the choice between one mask per frame and a shared one
  // travels separately, as the first parameter of SetCollisionMask.
  sprite->masksPerFrame = true;
  // Argument 1 chooses separate masks, 2 is the bbox mode, 3 to 6 the rectangle, 7 the mask kind
  // and 8 the alpha tolerance. The shift moves the tolerance into the top byte: 128 becomes
  // 0x80000000. Only its low eight bits survive, so 256 would become 0.
  sprite->SetCollisionMask(KXGI32(args, 1) > 0, KXGI32(args, 2), rect, KXGI32(args, 7),
                           KXGU32(args, 8) << 24);
  // The new box is the users' box too, as after sprite_set_bbox.
  Instances_MarkSpriteChanged(index);
}

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return (void)g_pReleaseConsole->Output("Sprite id %d not found\n", index);
  const float speed = KXGF(args, 1);  // both read before either is set
  const int32_t type = KXGI32(args, 2);
  sprite->playbackSpeed = speed;
  sprite->playbackSpeedType = type;
  // A sprite built from a sequence has its speed stored twice, and sprite_get_speed reads the
  // sequence's copy. Both are written here, or the script would read back the old speed.
  if (sprite->sequence) {
    sprite->sequence->playbackSpeed = sprite->playbackSpeed;
    sprite->sequence->playbackSpeedType = sprite->playbackSpeedType;
  }
}

// Type true answers the speed type, false the speed itself. When the sprite has a sequence, its
// copy is the one reported, not the sprite's own fields. A missing sprite is logged and answers
// -1.
template <bool Type>
void F_SpriteGetSpeed(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  const CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) {
    g_pReleaseConsole->Output("Sprite id %d not found\n", index);
    return SetReal(r, -1);
  }
  if (Type) return SetReal(r, sprite->sequence ? sprite->sequence->playbackSpeedType : sprite->playbackSpeedType);
  SetReal(r, sprite->sequence ? sprite->sequence->playbackSpeed : sprite->playbackSpeed);
}

// sprite_add: 6 args (fname, imgnumb, removeback, smooth, xorig, yorig), else 8 (fname,
// imgnumb, precise, transparent, smooth, preload, xorig, yorig).
void F_SpriteAdd(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  const char* name = KXGS(args, 0);
  const int32_t frames = KXGI32(args, 1);
  int32_t index;
  // The two forms give the same position different meanings: argument 2 is removeback in the short
  // form but precise in the long one. The short form fixes precise and preload to false. Every
  // count other than 6 is read as the long form, so a row registering this routine must supply 6
  // or 8 arguments.
  if (argc == 6)
    index = SpriteTable_Add(name, frames, false, KXGI32(args, 2) > 0, KXGI32(args, 3) > 0, false, KXGI32(args, 4),
                            KXGI32(args, 5));
  else
    index = SpriteTable_Add(name, frames, KXGI32(args, 2) > 0, KXGI32(args, 3) > 0, KXGI32(args, 4) > 0,
                            KXGI32(args, 5) > 0, KXGI32(args, 6), KXGI32(args, 7));
  // This is -1 when a file is missing or does not decode. For a URL it is a valid slot at once,
  // but the sprite in it stays empty until the download completes.
  SetReal(r, index);
}

// Three answers are possible: -1 for an empty slot or an argument count other than 7 or 9, 0 when
// the load failed or a URL download was only started, and 1 when the sprite has already been
// replaced.
void F_SpriteReplace(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  const int32_t index = KXGId(args, 0);
  if (!SpriteTable_Has(index) || (argc != 7 && argc != 9)) return SetReal(r, -1);
  const char* name = KXGS(args, 1);
  const int32_t frames = KXGI32(args, 2);
  bool done;
  // The short form passes true for both precise and preload, the opposite of what the short form
  // of sprite_add passes, so the two calls cannot share one set of defaults.
  if (argc == 7)
    done = SpriteTable_Replace(index, name, frames, true, KXGI32(args, 3) > 0, KXGI32(args, 4) > 0, true,
                               KXGI32(args, 5), KXGI32(args, 6));
  else
    done = SpriteTable_Replace(index, name, frames, KXGI32(args, 3) > 0, KXGI32(args, 4) > 0, KXGI32(args, 5) > 0,
                               KXGI32(args, 6) > 0, KXGI32(args, 7), KXGI32(args, 8));
  SetReal(r, done ? 1 : 0);
}

// Reads five arguments in a row from position first: the surface id, then four integers describing
// the area. sprite_create_from_surface starts at 0; sprite_add_from_surface starts at 1, after its
// sprite argument. The bitmap returned belongs to the caller, and may be null.
TBitmap* GrabSurface(Args args, int32_t first) {
  return Surface_GrabToSprite(KXGId(args, first), KXGI32(args, first + 1), KXGI32(args, first + 2),
                              KXGI32(args, first + 3), KXGI32(args, first + 4));
}

// The grab is held until the sprite has copied it, however the call ends; the sprite is made
// only once every argument is read, so that an argument that raises leaves none behind.
void F_SpriteCreateFromSurface(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  std::unique_ptr<TBitmap> grab(GrabSurface(args, 0));
  SpriteImageOptions options;
  if (grab && argc == 11) {
    // The values are positional and follow the field order of SpriteImageOptions: frames, precise,
    // removeBack, smooth, preload, originX, originY, keepAlpha. Reordering or inserting a field
    // there silently shifts both lists here.
    options = {1, KXGI32(args, 5) > 0, KXGI32(args, 6) > 0, KXGI32(args, 7) > 0, KXGI32(args, 8) > 0,
               KXGI32(args, 9), KXGI32(args, 10), true};
  } else if (grab) {
    // Held in a variable because it decides two options: keepAlpha is on exactly when the
    // background is not to be removed. This form has no precise or preload argument, and fixes
    // them to true and false.
    const bool removeBack = KXGI32(args, 5) > 0;
    options = {1, true, removeBack, KXGI32(args, 6) > 0, false, KXGI32(args, 7), KXGI32(args, 8), !removeBack};
  }
  // The slot is made even when the grab failed; the script then gets a valid index whose sprite is
  // empty, not -1.
  const int32_t index = SpriteTable_New();
  SetReal(r, index);
  if (grab) SpriteTable_Get(index)->CreateFromBitmap(grab.get(), options);
}

// Always eight arguments; under a header that registers six, the last two read as 0.
void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  if (!sprite) return;
  if (IsVector(sprite)) return VM_Error("sprite_add_from_surface: not supported with vector sprites");
  // New frames are appended to the sprite's own bitmaps. A sprite of the game file may have only
  // texture page entries, and sprite_duplicate gives a copy that has bitmaps of its own.
  if (!sprite->bitmaps) return VM_Error("sprite_add_from_surface() requires the destination sprite to have been duplicated");
  std::unique_ptr<TBitmap> grab(GrabSurface(args, 1));
  if (!grab) return;
  // The grab has used arguments 1 to 5. The argc tests keep positions 6 and 7 from being read when
  // only six were passed; both flags are then false, so the alpha is kept.
  const bool removeBack = argc > 6 && KXGI32(args, 6) > 0;
  const bool smooth = argc > 7 && KXGI32(args, 7) > 0;
  sprite->AddFrameFromBitmap(grab.get(), removeBack, smooth, !removeBack);
}

// Answers -1 when there is no such sprite and 1 once it is gone. The slot itself stays in the
// table, so the indices of other sprites do not move.
void F_SpriteDelete(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  if (!SpriteTable_Has(index)) return SetReal(r, -1);
  SetReal(r, SpriteTable_Delete(index) ? 1 : 0);
}

void F_SpriteDuplicate(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  const CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return SetReal(r, -1);
  // Only bitmap sprites get past these two checks. Other kinds raise an error, whereas a missing
  // sprite just answers -1.
  if (IsSkeletal(sprite)) return VM_Error("sprite_duplicate: not supported for skeleton based sprites");
  if (IsVector(sprite)) return VM_Error("sprite_duplicate: not supported for vector sprites");
  SetReal(r, SpriteTable_Duplicate(index));
}

// The checks shared by sprite_assign and sprite_merge, in their order; false after the error.
bool CheckCopyPair(const char* verb, const char* missing, const CSprite* dest, const CSprite* source) {
  // Existence comes first because the kind checks below read through both pointers. The message
  // goes through "%s", so a percent sign in it would not be taken as a format.
  if (!dest || !source) {
    VM_Error("%s", missing);
    return false;
  }
  // The first match wins: vector before skeletal, and destination before source within each. A
  // skeletal destination with a vector source is therefore reported as a vector source. The text
  // completes the message below, as in "sprite_merge: not supported for vector sprites - source
  // sprite is a vector sprite".
  const char* fault = IsVector(dest)       ? "vector sprites - destination sprite is a vector sprite"
                      : IsVector(source)   ? "vector sprites - source sprite is a vector sprite"
                      : IsSkeletal(dest)   ? "skeleton based sprites - destination sprite is a skeleton sprite"
                      : IsSkeletal(source) ? "skeleton based sprites - source sprite is a skeleton sprite"
                                           : nullptr;
  if (fault) VM_Error("%s: not supported for %s", verb, fault);
  return !fault;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0), source = KXGId(args, 1);
  if (!CheckCopyPair("sprite_assign", "Cannot assign to or from non-existing sprite", SpriteTable_Get(index),
                     SpriteTable_Get(source)))
    return;
  // SpriteTable_Assign refuses a missing source or a destination outside the table, both of which
  // the check above has already turned away, so this error is a backstop.
  if (!SpriteTable_Assign(index, source)) VM_Error("Error assigning a sprite.");
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  const CSprite* source = SpriteTable_Get(KXGId(args, 1));
  if (!CheckCopyPair("sprite_merge", "Cannot merge to or from non-existing sprite", sprite, source)) return;
  // The source's frames are appended and resized to this sprite's size. Merge raises its own error
  // when either sprite has no frame bitmaps.
  sprite->Merge(*source);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  if (!sprite) return;
  if (IsVector(sprite)) return VM_Error("sprite_save: not supported for vector sprites");
  const int32_t frame = KXGI32(args, 1);
  const char* name = KXGS(args, 2);
  // A new copy that this routine must delete. It is null for a frame outside the range (the index
  // is not wrapped: frame 4 of a 4-frame sprite fails), for a frame without a bitmap and for a
  // skeletal sprite; all of these end in the same console message.
  TBitmap* bitmap = sprite->GetFrameBitmap(frame);
  if (!bitmap) return (void)g_pReleaseConsole->Output("sprite_save() failed - no bitmap data available\n");
  uint8_t* row = nullptr;
  int stride = 0;
  const uint8_t* pixels = bitmap->LockRows(0, &row, &stride);
  // Written at the bitmap's own size: a frame bitmap smaller than the sprite is never over-read.
  if (pixels) GR_SavePNG(name, reinterpret_cast<const uint32_t*>(pixels), bitmap->GetWidth(), bitmap->GetHeight());
  // Unlocked and deleted whether or not the lock gave pixels, so the copy is released on both
  // paths.
  bitmap->UnlockRows(nullptr);
  delete bitmap;
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  const char* name = KXGS(args, 1);
  if (!sprite || !name || !*name) return;
  if (IsVector(sprite)) return VM_Error("sprite_save_strip: not supported for vector sprites");
  if (sprite->frameCount <= 0) return;
  const int32_t w = sprite->width, h = sprite->height;
  // Multiplied in 64 bits so that the limit can be tested at all: 70000 frames of 40000 pixels
  // make 2800000000, which is past INT32_MAX and would overflow a 32-bit product.
  const int64_t stripWidth = (int64_t)sprite->frameCount * w;
  if (stripWidth > INT32_MAX)
    return (void)g_pReleaseConsole->Output("sprite_save_strip() failed - the strip would be too wide\n");
  CBitmap32 strip((int32_t)stripWidth, h, 0);
  const Bitmap32Data out = strip.GetData();
  // Tested before anything is written through out, since the pixel block for a large strip may not
  // have been obtained.
  if (!strip.IsValid()) return;
  for (int32_t i = 0; i < sprite->frameCount; ++i) {
    // Frames come only from the sprite's own bitmaps; nothing is read back from texture pages
    // here. One missing or invalid frame abandons the whole strip, and because the PNG is written
    // after the loop, no partial file results.
    const CBitmap32* frame = sprite->bitmaps && i < sprite->bitmapCount ? sprite->bitmaps[i] : nullptr;
    if (!frame || !frame->IsValid())
      return (void)g_pReleaseConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
    const Bitmap32Data in = frame->GetData();
    // The smaller of the two sizes is copied: a frame bitmap below the sprite's size is not read
    // past its end, and a larger one does not spill into the next frame's columns.
    const int32_t rows = std::min(h, frame->GetHeight()), cols = std::min(w, frame->GetWidth());
    // Each row is copied separately because the two widths differ. With four frames of 32 pixels
    // the strip is 128 wide, so row 3 of frame 2 starts at pixel 3 * 128 + 2 * 32 = 448.
    for (int32_t y = 0; y < rows; ++y)
      memcpy(out.pixels + (int64_t)y * strip.GetWidth() + (int64_t)i * w, in.pixels + (int64_t)y * frame->GetWidth(),
             sizeof(uint32_t) * (size_t)cols);
  }
  TBitmap* bitmap = strip.ToBitmap();
  if (!bitmap) return;
  uint8_t* row = nullptr;
  int stride = 0;
  const uint8_t* pixels = bitmap->LockRows(0, &row, &stride);
  if (pixels) GR_SavePNG(name, reinterpret_cast<const uint32_t*>(pixels), strip.GetWidth(), h);
  bitmap->UnlockRows(nullptr);
  delete bitmap;
}

// Frame textures: uploaded now, or their GL objects released (the record kept).
void HandleTexture(int32_t id, bool prefetch) {
  // An id without a texture record is passed over silently, so the callers can hand on ids without
  // checking them first.
  CGLTexture* texture = TextureTable_GetGPUTexture(id);
  if (!texture) return;
  if (prefetch)
    PrefetchTexture(texture);
  else
    ReleaseTextureGL(texture);
}

void HandleFrameTextures(const CSprite* sprite, bool prefetch) {
  for (int32_t f = 0; f < sprite->frameCount; ++f) {
    // A frame's handle resolves either to a run-time texture id or to a page entry, whose page is
    // the texture id. For an entry the whole page is acted on, so flushing one sprite also
    // releases the texture of other frames on that page. Frames sharing a page simply repeat the
    // call.
    const int64_t value = sprite->GetTexture(f);
    if (value == -1) continue;
    const TextureHandle h = TextureHandle_Resolve(value);
    if (h.kind == TextureHandleKind::Id) HandleTexture(h.id, prefetch);
    if (h.kind == TextureHandleKind::Entry) HandleTexture(h.entry->page, prefetch);
  }
}

// A skeletal sprite's atlas pages.
void HandleSkeletal(const char* who, int32_t index, const CSprite* sprite, bool prefetch) {
  // This leaves the script's result alone, so the -1 the callers stored beforehand is what a
  // skeletal sprite answers, even when its pages were handled. A page without a valid texture is
  // logged and the loop goes on to the next.
  const CSpineSpriteData* skeleton = sprite->skeletonData;
  if (!skeleton) return (void)g_pReleaseConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", who, index);
  for (int32_t page = 0; page < skeleton->CountAtlasPages(); ++page) {
    const int32_t id = skeleton->GetPageTexture(page);
    if (id == -1)
      g_pReleaseConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", who, index);
    else
      HandleTexture(id, prefetch);
  }
}

template <bool Prefetch>
void F_SpritePrefetch(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const char* who = Prefetch ? "sprite_prefetch" : "sprite_flush";
  const int32_t index = KXGId(args, 0);
  const CSprite* sprite = SpriteTable_Get(index);
  // The result does not separate success from failure: a missing sprite answers 0 after its
  // message, as does a bitmap sprite that was handled, while skeletal and vector sprites keep this
  // -1.
  SetReal(r, -1);
  if (!sprite) {
    g_pReleaseConsole->Output("%s: Sprite id %d not found\n", who, index);
    return SetReal(r, 0);
  }
  // Vertices still waiting in the batch may draw from the textures about to be released, so they
  // are sent first. Prefetching releases nothing and needs no flush.
  if (!Prefetch) FlushBatch();
  if (IsSkeletal(sprite)) return HandleSkeletal(who, index, sprite, Prefetch);
  if (IsVector(sprite))
    return (void)g_pReleaseConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", who, index);
  HandleFrameTextures(sprite, Prefetch);
  SetReal(r, 0);
}

template <bool Prefetch>
void F_SpritePrefetchMulti(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  const char* who = Prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
  SetReal(r, -1);
  // The kind has to be known before arr is read, as that member is meaningful only for an array
  // value.
  if (RValue_Kind(&args[0]) != VALUE_ARRAY)
    return (void)g_pReleaseConsole->Output("%s: parameter should be array of sprite indices\n", who);
  RefDynamicArrayOfRValue* array = args[0].arr;
  if (!array || !array->m_items) return (void)g_pReleaseConsole->Output("%s: array parameter invalid\n", who);
  if (!Prefetch) FlushBatch();
  for (int32_t i = 0; i < array->m_length; ++i) {
    // The array's items are read like an argument list, so an element is converted to a sprite
    // index by the same rules as a direct argument. A missing sprite is logged and skipped; a
    // vector sprite ends the call with -1, after the elements before it have been handled.
    const int32_t index = KXGId(array->m_items, i);
    const CSprite* sprite = SpriteTable_Get(index);
    if (!sprite) {
      g_pReleaseConsole->Output("%s: Sprite id %d not found\n", who, index);
      continue;
    }
    if (IsVector(sprite))
      return (void)g_pReleaseConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", who, index);
    if (IsSkeletal(sprite)) return HandleSkeletal(who, index, sprite, Prefetch);
    HandleFrameTextures(sprite, Prefetch);
  }
  SetReal(r, 0);
}

void F_SpriteGetNineSlice(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 1) return VM_Error("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
  SetReal(r, -1);
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return (void)g_pReleaseConsole->Output("Sprite id %d not found\n", index);
  // The first read attaches a fresh settings object to a sprite that has none. The script receives
  // the sprite's own object, not a copy, so later changes to it apply to the sprite.
  if (!sprite->nineSlice) sprite->SetNineSlice(new CNineSliceData);
  // The old value is released while its kind is still intact; releasing after the fields below are
  // set would act on the new object instead.
  RValue_Release(&r);
  r.obj = sprite->nineSlice;
  r.flags = 0;
  r.kind = VALUE_OBJECT;
}

// Anything that does not read as the integer -1 is only logged by the caller, never raised.
bool ReadsAsMinusOne(RValue* value) {
  VMErrorQuietScope quiet;
  // Cleared first so that an error raised before this call is not mistaken for a failed
  // conversion. The quiet scope keeps the conversion's own complaint from surfacing, and the flag
  // then tells a real -1 from a value that could not be read.
  g_VMErrorSeen = false;
  const int32_t n = KXGI32(value, 0);
  return !g_VMErrorSeen && n == -1;
}

void F_SpriteSetNineSlice(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 2) return VM_Error("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
  // This stays the answer in every outcome, so a script cannot tell success from failure by the
  // result; only the console message marks a refused argument.
  SetReal(r, -1);
  const int32_t index = KXGId(args, 0);
  CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return (void)g_pReleaseConsole->Output("Sprite id %d not found\n", index);
  RValue* value = &args[1];
  if (RValue_Kind(value) == VALUE_OBJECT) {
    // The object kind is tested before the static_cast, which checks nothing itself. An object of
    // another kind, or a null one, falls through to the message at the end and the sprite keeps
    // its settings.
    if (value->obj && value->obj->m_objectKind == OBJECT_KIND_NINESLICE)
      return sprite->SetNineSlice(static_cast<CNineSliceData*>(value->obj));
  } else if (ReadsAsMinusOne(&args[1])) {
    return sprite->SetNineSlice(nullptr);
  }
  g_pReleaseConsole->Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// The new object belongs to no sprite yet; it takes effect once sprite_set_nineslice attaches it.
void F_SpriteNineSliceCreate(RValue& r, CInstance*, CInstance*, int32_t, Args) {
  RValue_Release(&r);
  r.obj = new CNineSliceData;
  r.flags = 0;
  r.kind = VALUE_OBJECT;
}

bool TextureLoaded(int32_t id) {
  const CGLTexture* texture = TextureTable_GetGPUTexture(id);
  // A record alone is not enough, because flushing keeps the record and releases only the GL
  // objects; the uploaded flag is what counts.
  return texture && (texture->flags & TEXFLAG_UPLOADED);
}

// A texture id, or a group name (every texture of the group).
const TextureGroup* GroupArg(Args args, const char* who) {
  // Gives null after logging an unknown name. Callers test the group in their loop condition and
  // need no message of their own.
  const char* name = KXGS(args, 0);
  const TextureGroup* group = TextureGroup_Find(name);
  if (!group) g_pReleaseConsole->Output("%s(): Texture group %s not found\n", who, name);
  return group;
}

// A page entry counts as the texture page it lies on. A handle that is neither an id nor an entry
// gives -1.
int32_t TextureIdOf(Args args) {
  const TextureHandle h = TextureHandle_Resolve(KXGPtrOrInt(args, 0));
  return h.kind == TextureHandleKind::Id ? h.id : h.kind == TextureHandleKind::Entry ? h.entry->page : -1;
}

void F_TextureIsReady(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  if (RValue_Kind(&args[0]) != VALUE_STRING) return SetReal(r, TextureLoaded(TextureIdOf(args)) ? 1 : 0);
  const TextureGroup* group = GroupArg(args, "texture_is_ready");
  // An unknown group starts as not ready. A known group starts as ready and loses that at the
  // first texture not uploaded, so a group without textures answers 1.
  bool ready = group != nullptr;
  for (int32_t i = 0; group && i < group->textureCount; ++i) ready = ready && TextureLoaded(group->textures[i]);
  SetReal(r, ready ? 1 : 0);
}

template <bool Prefetch>
void F_TexturePrefetch(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  // The result is -1 whatever happens, for a single texture as for a group, so it carries no
  // information on success.
  SetReal(r, -1);
  if (RValue_Kind(&args[0]) != VALUE_STRING) return HandleTexture(TextureIdOf(args), Prefetch);
  const TextureGroup* group = GroupArg(args, Prefetch ? "texture_prefetch" : "texture_flush");
  for (int32_t i = 0; group && i < group->textureCount; ++i) HandleTexture(group->textures[i], Prefetch);
}

// For names that scripts may still call but that do nothing here: the row accepts the call and the
// routine answers 0.
constexpr BuiltinRoutine kZero = Builtin_AnswerZero;

// The last column is the argument count, and it has to cover the highest position the routine
// reads: sprite_collision_mask reads arguments 0 to 8, hence 9.
const BuiltinRow kSpriteRows[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGet<&CSprite::width>, 1},
    {"sprite_get_height", F_SpriteGet<&CSprite::height>, 1},
    {"sprite_get_xoffset", F_SpriteGet<&CSprite::originX>, 1},
    {"sprite_get_yoffset", F_SpriteGet<&CSprite::originY>, 1},
    {"sprite_get_bbox_mode", F_SpriteGet<&CSprite::bboxMode>, 1},
    {"sprite_get_bbox_left", F_SpriteGet<&CSprite::bboxLeft>, 1},
    {"sprite_get_bbox_right", F_SpriteGet<&CSprite::bboxRight>, 1},
    {"sprite_get_bbox_top", F_SpriteGet<&CSprite::bboxTop>, 1},
    {"sprite_get_bbox_bottom", F_SpriteGet<&CSprite::bboxBottom>, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", kZero, 2},
    {"sprite_set_cache_size_ext", kZero, 3},
    {"font_set_cache_size", kZero, 2},
    {"sprite_get_tpe", kZero, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
};

// The argument counts of the sprite makers differ by header kind.
const BuiltinRow kGen8FileRows[] = {
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
};
// The same names as in the table above with other counts, so just one of the two tables may be
// registered. sprite_save_strip has no row here.
const BuiltinRow kGen7FileRows[] = {
    {"sprite_add", F_SpriteAdd, 8},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 11},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 6},
    {"sprite_replace", F_SpriteReplace, 9},
};

// Prefetch and flush share one template and differ only in its flag, so a change to one routine's
// checks or answers changes the other too.
const BuiltinRow kSpriteEditRows[] = {
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_prefetch", F_SpritePrefetch<true>, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti<true>, 1},
    {"sprite_flush", F_SpritePrefetch<false>, 1},
    {"sprite_flush_multi", F_SpritePrefetchMulti<false>, 1},
};

const BuiltinRow kSpriteSpeedRows[] = {
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpriteGetSpeed<true>, 1},
    {"sprite_get_speed", F_SpriteGetSpeed<false>, 1},
};

const BuiltinRow kNineSliceRows[] = {
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2},
    {"sprite_nineslice_create", F_SpriteNineSliceCreate, 0},
};

const BuiltinRow kTextureRows[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch<true>, 1},
    {"texture_flush", F_TexturePrefetch<false>, 1},
};

}  // namespace

void Sprite_AddResourceRows() {
  BuiltinTable_AddRows(kSpriteRows);
  // The counts registered here decide which form the shared routines see: with gen8 set,
  // sprite_add receives 6 arguments and sprite_replace 7, otherwise 8 and 9.
  if (g_GameHeader.gen8)
    BuiltinTable_AddRows(kGen8FileRows);
  else
    BuiltinTable_AddRows(kGen7FileRows);
  BuiltinTable_AddRows(kSpriteEditRows);
  // Without the new format the three speed functions are not registered by this routine at all.
  if (g_GameHeader.newFormat) BuiltinTable_AddRows(kSpriteSpeedRows);
  BuiltinTable_AddRows(kNineSliceRows);
}

void Sprite_AddTextureRows() {
  BuiltinTable_AddRows(kTextureRows);
  TextureGroup_AddBuiltins();
}
