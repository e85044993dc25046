// Texture groups (the TGIN chunk): which texture pages, sprites, skeletal sprites, fonts and
// tile sets the game's author grouped together. Names and the resource lists point into the
// loaded game image; each group owns its texture list, which holds TXTR entry indices until
// the TXTR reader rewrites them to run-time texture ids. Loaded once; kept for the run.
#pragma once

#include <cstdint>

struct TextureGroup {
  const char* name = nullptr;
  int32_t textureCount = 0;  // the file's texture list, then the skeletal sprites' atlas pages
  int32_t spriteCount = 0, skeletalCount = 0, fontCount = 0, tilesetCount = 0;
  int32_t* textures = nullptr;  // own array
  const int32_t* sprites = nullptr;  // in the game image, as are the three below
  const int32_t* skeletalSprites = nullptr;
  const int32_t* fonts = nullptr;
  const int32_t* tilesets = nullptr;
  int32_t fileTextureCount = 0;  // the first entries of textures, those the remap rewrites
};

// The atlas pages of skeletal sprites come from their skeletons, which sit above textures: the
// sprite module installs this link as the program starts. Until then no sprite has a page.
struct TextureGroupLink {
  // Of sprite `sprite`'s skeleton: 0 pages for a missing sprite or one without skeleton data.
  int32_t (*atlasPageCount)(int32_t sprite) = [](int32_t) { return 0; };
  int32_t (*atlasPageTexture)(int32_t sprite, int32_t page) = [](int32_t, int32_t) { return -1; };
};
void TextureGroup_SetLink(const TextureGroupLink& link);
const TextureGroupLink& TextureGroup_Link();

// Reads a TGIN body that lies in the game image. False (after the load error) when an offset
// or a list does not lie in the image; a version above 1 is logged and keeps no groups.
bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length);
// Rewrites the file texture indices of every group through the TXTR reader's map.
void TextureGroup_RemapTextures();
const TextureGroup* TextureGroup_Find(const char* name);  // null for null or none
const TextureGroup* TextureGroup_FindByTexture(int32_t id);  // the first in file order
int32_t TextureGroup_Count();
const TextureGroup* TextureGroup_Get(int32_t index);  // null outside
void TextureGroup_FreeAll();
