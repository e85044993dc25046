// The record of one GPU texture and what its making reports: kept in the texture table's
// slots, made, uploaded and freed by the GL device (graphics/gl/gl_texture.h), which fills
// its GL names and sampler cache.
#pragma once

#include <cstdint>

enum GLTextureFlags : uint32_t {
  TEXFLAG_NO_HALVE = 0x2,        // never halve when decoding
  TEXFLAG_NPOT = 0x4,            // a side is not a power of two (or is 0)
  TEXFLAG_DEPTH_STENCIL = 0x9,   // a render target that wants a depth/stencil buffer
  TEXFLAG_WANTS_MIPS = 0x10,     // mipmaps under mip kind 2
  TEXFLAG_HAS_MIPS = 0x20,
  TEXFLAG_FROM_IMAGE = 0x40,     // uploaded as 8-bit RGBA from image bytes or pixels
  TEXFLAG_UPLOADED = 0x80,
  TEXFLAG_KEEP_ON_FLUSH = 0x100,
};

// The flags of CreateBlankTexture.
constexpr int kBlankRenderTarget = 0x2;
constexpr int kBlankDepthStencil = 0x4;

enum GLTextureKind : uint32_t {
  TEXKIND_RGBA8 = 6,
  TEXKIND_RGBA4444 = 11,
};

struct CGLTexture {
  uint32_t formatKind = TEXKIND_RGBA8;
  int width = 0, height = 0;  // of the decoded image once uploaded
  uint32_t creationValue = 0;
  int tableSlot = -1;
  uint32_t flags = 0;
  int glTexture = -1;
  int framebuffer = -1;
  int depthBuffer = -1;
  int stencilBuffer = -1;
  // Sampler values last sent for this texture.
  int cachedMag = -1, cachedMin = -1, cachedMip = -1, cachedWrapU = -1, cachedWrapV = -1;
  float cachedMinLod = -1.0f, cachedMaxLod = -1.0f, cachedBias = -1.0f;
  int cachedAniso = -1;
  bool forceSampler = true;  // send every sampler parameter at the next apply
  uint32_t samplerGeneration = UINT32_MAX;
  uint8_t* pixels = nullptr;  // width x height x 4 bytes, blank textures only
  const uint8_t* source = nullptr;
  uint32_t sourceSize = 0;
  CGLTexture* next = nullptr;
};

// What CreateTextureFromData and CreateTextureFromPixels report.
struct GRTextureInfo {
  int width = 0, height = 0;
  int bitsPerPixel = 0;  // 32 for 8-bit RGBA, else 16
  int reserved = 0;
  int kind = 0;
};
