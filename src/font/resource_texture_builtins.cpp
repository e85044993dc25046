// The texture questions of scripts: the UVs and textures of sprites, fonts and tilesets, and
// the texture handles' size, preload, priority, global scale and UVs. Filed with the fonts, the
// highest of the modules they ask (the sprites, backgrounds and texture table lie below).
#include "font/resource_texture_builtins.h"

#include <algorithm>
#include <cmath>

#include "font/font.h"
#include "instance/instance.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

const char* const kNoSprite = "Trying to get texture from non-existing sprite.";
const char* const kNoFont = "trying to get texture from non-existing font";
const char* const kNoBackground = "Trying to get texture from non-existing background.";

void SetHandle(RValue& result, int64_t handle) {
  RValue_Release(&result);
  RValue_SetPtr(&result, (void*)(intptr_t)handle);
}

// A frame below 0 means the caller's image index, floored.
int32_t FrameArg(const CInstance* self, Args args, int32_t i) {
  const int32_t frame = KXGI32(args, i);
  if (frame >= 0) return frame;
  if (!self) return 0;
  const double index = std::floor((double)self->imageIndex);
  return index >= INT32_MIN && index <= INT32_MAX ? (int32_t)index : 0;
}

void ReturnUVs(RValue& result, const TexturePageEntry* entry, int32_t count) {
  double uvs[kTextureUVCount];
  if (!TexturePage_GetUVs(entry, uvs)) std::copy(kWholeTextureUVs, kWholeTextureUVs + kTextureUVCount, uvs);
  ReturnRealArray(result, count, uvs);
}

// The entry a texture handle names; null for a texture id or a value that names nothing.
const TexturePageEntry* EntryOf(int64_t handle) {
  const TextureHandle h = TextureHandle_Resolve(handle);
  return h.kind == TextureHandleKind::Entry ? h.entry : nullptr;
}

// The texture id a handle names; -1 for an entry or a value that names nothing.
int32_t IdOf(int64_t handle) {
  const TextureHandle h = TextureHandle_Resolve(handle);
  return h.kind == TextureHandleKind::Id ? h.id : -1;
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  int32_t frame = FrameArg(self, args, 1);
  if (!sprite) {
    VM_Error(kNoSprite);
    return;
  }
  if (sprite->kind != SPRITE_KIND_BITMAP) {
    VM_Error("sprite_get_uvs: not supported for vector sprites");
    return;
  }
  const TexturePageEntry* entry = nullptr;
  if (sprite->frameCount > 0) {
    frame %= sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    entry = sprite->FrameEntry(frame);
  }
  ReturnUVs(result, entry, kTextureUVCount);
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int32_t, Args args) {
  const CSprite* sprite = SpriteTable_Get(KXGId(args, 0));
  const int32_t frame = FrameArg(self, args, 1);
  if (!sprite) {
    VM_Error(kNoSprite);
    return;
  }
  if (sprite->kind != SPRITE_KIND_BITMAP) {
    Return_Real(result, -1);
    VM_Error(sprite->kind == SPRITE_KIND_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                                : "sprite_get_texture: not supported for skeleton based sprites");
    return;
  }
  SetHandle(result, sprite->GetTexture(frame));
}

// The font an argument names; raises and answers null when there is none.
const CFontVL* FontArg(Args args) {
  const int32_t index = KXGId(args, 0);
  if (!FontTable_Has(index)) {
    VM_Error(kNoFont);
    return nullptr;
  }
  return FontTable_Get(index);
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  if (const CFontVL* font = FontArg(args)) ReturnUVs(result, font->pageEntry, 4);  // no entry: the whole texture
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  if (const CFontVL* font = FontArg(args)) SetHandle(result, font->GetTexture());
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, TextureTable_GetUScale(IdOf(KXGPtrOrInt(args, 0))));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, TextureTable_GetVScale(IdOf(KXGPtrOrInt(args, 0))));
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  TextureTable_Preload(IdOf(KXGPtrOrInt(args, 0)));
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = IdOf(KXGPtrOrInt(args, 0));
  TextureTable_SetPriority(id, KXGI32(args, 1));
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t scale = KXGI32(args, 0);
  if (scale <= 0 || (scale & (scale - 1)) != 0) {
    VM_Error("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  Texture_SetGlobalScale(scale);
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ReturnUVs(result, EntryOf(KXGPtrOrInt(args, 0)), kTextureUVCount);
}

const BuiltinRow kResourceTextureRows[] = {
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"font_get_uvs", F_FontGetUVs, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"font_get_texture", F_FontGetTexture, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
};

const CBackgroundResource* TilesetArg(RValue* args) {
  const CBackgroundResource* tileset = BackgroundTable_Get(KXGId(args, 0));
  if (!tileset) VM_Error(kNoBackground);
  return tileset;
}

}  // namespace

void ResourceTexture_AddRows() { BuiltinTable_AddRows(kResourceTextureRows); }

void ResourceTexture_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (const CBackgroundResource* tileset = TilesetArg(args)) SetHandle(result, tileset->GetTexture());
}

// A texture id or no texture gives the whole texture.
void ResourceTexture_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (const CBackgroundResource* tileset = TilesetArg(args)) ReturnUVs(result, EntryOf(tileset->GetTexture()), 8);
}
