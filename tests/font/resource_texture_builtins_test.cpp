// The texture questions of scripts on the recording GL: the UVs and textures of sprites, fonts
// and texture handles, their errors, and the global texture scale.
#include "font/resource_texture_builtins.h"

#include <gtest/gtest.h>

#include <vector>

#include "font/font.h"
#include "graphics/draw_builtins_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "platform/memory.h"
#include "sprite/page_sprite_support.h"
#include "texture/png.h"

namespace {

constexpr int kFrames = 3;
constexpr int16_t kSide = 16;

const std::vector<double> kWhole = {0, 0, 1, 1, 0, 0, 1, 1};

class ResourceTextureBuiltins : public DrawBuiltins {
 protected:
  void SetUp() override {
    DrawBuiltins::SetUp();
    ResourceTexture_AddRows();
  }
};

TEST_F(ResourceTextureBuiltins, SpriteAndTextureUVsAndTextures) {
  // Three 16 x 16 frames side by side on a 64 x 16 page.
  const int32_t page = TextureTable_AddTexture(CreateBlankTexture(64, kSide, 1, 0, 6), 64, kSide);
  CSprite* sprite = MakePageSprite(0, "spr", page, kFrames, kSide);
  sprite->pageEntries[1]->targetX = 2;
  sprite->pageEntries[1]->sourceWidth = 8;  // trimmed to half its width
  for (int f = 0; f < kFrames; ++f) TextureHandle_AddEntry(sprite->pageEntries[f]);
  const std::vector<double> frame1 = {0.25, 0, 0.5, 1, 2, 0, 0.5, 1};

  EXPECT_EQ(Call("sprite_get_uvs", {0, 7}), "");  // frame 7 of 3 is frame 1
  EXPECT_EQ(Items(), frame1);
  Object_Define(0, "obj");
  CInstance* self = CInstance_New(100000, 0, true, 0, 0);
  self->imageIndex = 1.7f;
  EXPECT_EQ(Call("sprite_get_uvs", {0, -1}, self), "");  // the caller's image index, floored
  EXPECT_EQ(Items(), frame1);

  EXPECT_EQ(Call("sprite_get_texture", {0, 4}), "");
  ASSERT_EQ(RValue_Kind(&m_Result), (uint32_t)VALUE_PTR);
  std::vector<RValue> handle(1);
  RValue_SetPtr(&handle[0], m_Result.ptr);
  EXPECT_EQ(CallWith("texture_get_uvs", handle), "");
  EXPECT_EQ(Items(), frame1);
  // An entry is no texture id: its width and height read as whole.
  EXPECT_EQ(CallWith("texture_get_width", handle), "");
  EXPECT_EQ(m_Result.real, 1.0);

  for (double id : {0.0, -1.0, (double)page}) {
    EXPECT_EQ(Call("texture_get_uvs", {id}), "") << id;
    EXPECT_EQ(Items(), kWhole) << id;
  }

  sprite->frameCount = 0;  // no frames: the whole texture
  EXPECT_EQ(Call("sprite_get_uvs", {0, 0}), "");
  EXPECT_EQ(Items(), kWhole);
  sprite->kind = SPRITE_KIND_VECTOR;
  EXPECT_EQ(Call("sprite_get_uvs", {0, 0}), "sprite_get_uvs: not supported for vector sprites");
  EXPECT_EQ(Call("sprite_get_texture", {0, 0}), "sprite_get_texture: not supported for vector sprites");
  EXPECT_EQ(m_Result.real, -1.0);
  sprite->kind = SPRITE_KIND_SKELETAL;
  EXPECT_EQ(Call("sprite_get_texture", {0, 0}), "sprite_get_texture: not supported for skeleton based sprites");
  sprite->kind = SPRITE_KIND_BITMAP;
  EXPECT_EQ(Call("sprite_get_uvs", {5, 0}), "Trying to get texture from non-existing sprite.");
  EXPECT_EQ(Call("sprite_get_texture", {5, 0}), "Trying to get texture from non-existing sprite.");
  EXPECT_EQ(Call("font_get_texture", {0}), "trying to get texture from non-existing font");
  EXPECT_EQ(Call("font_get_uvs", {0}), "trying to get texture from non-existing font");

  // A font on frame 1's entry answers that entry's first four values; one on a texture id, the whole texture.
  FontTable_SetSlots(2);
  auto* onEntry = new CFontVL;
  onEntry->pageEntry = sprite->pageEntries[1];
  FontTable_Put(0, onEntry, "fnt_entry");
  auto* onTexture = new CFontVL;
  onTexture->textureId = page;
  FontTable_Put(1, onTexture, "fnt_texture");
  EXPECT_EQ(Call("font_get_uvs", {0}), "");
  EXPECT_EQ(Items(), std::vector<double>(frame1.begin(), frame1.begin() + 4));
  EXPECT_EQ(Call("font_get_texture", {0}), "");
  EXPECT_EQ(m_Result.ptr, (void*)sprite->pageEntries[1]);
  EXPECT_EQ(Call("font_get_uvs", {1}), "");
  EXPECT_EQ(Items(), std::vector<double>(kWhole.begin(), kWhole.begin() + 4));
  EXPECT_EQ(Call("font_get_texture", {1}), "");
  EXPECT_EQ(m_Result.ptr, (void*)(intptr_t)page);
  onTexture->textureId = -1;  // the texture belongs to the test
  FontTable_Reset();
}

TEST_F(ResourceTextureBuiltins, TheGlobalTextureScaleTakesOnlyPositivePowersOfTwo) {
  EXPECT_EQ(Call("texture_global_scale", {4}), "");
  EXPECT_EQ(Texture_GetGlobalScale(), 4);
  for (double bad : {3.0, 0.0, -2.0}) {
    EXPECT_EQ(Call("texture_global_scale", {bad}),
              "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)")
        << bad;
    EXPECT_EQ(Texture_GetGlobalScale(), 4) << bad;
  }
  // A game page that allows scaling is decoded a quarter the size at its first upload.
  std::vector<uint8_t> rgba((size_t)512 * 512 * 4, 0x80);
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), 512, 512, &size);
  ASSERT_NE(png, nullptr);
  CreateWhiteTexture();
  const int32_t page = TextureTable_CreateFromImageData(png, (uint32_t)size, true);
  BindTexture(0, TextureTable_GetGPUTexture(page));
  EXPECT_EQ(TextureTable_GetGPUTexture(page)->width, 128);
  EXPECT_EQ(TextureTable_GetGPUTexture(page)->height, 128);
  FreeWhiteTexture();
  Texture_Shutdown();
  MemoryManager::Free(png);
}

}  // namespace
