/*
 * Creates, uploads, binds, updates, reads back and frees textures, kept as CGLTexture records on
 * one linked list. A record holds an encoded source, a pixel buffer or neither (a render target),
 * and UploadTexture picks its path from that. BindTexture uploads on demand: NeedsUpload compares
 * the record's flags with the mip state, the old GL objects are released and new ones made. An
 * upload binds at the active unit behind the stage record, so it marks the stage dirty for a later
 * bind to correct. The white texture stands in for no texture and for one whose upload failed.
 * ReleaseTextureGL drops only the GL side, so the record can be uploaded again; FreeTexture ends
 * it.
 */
#include "graphics/gl/gl_texture.h"

#include <algorithm>
#include <cstring>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "texture/image.h"
#include "texture/png.h"
#include "texture/texture.h"

namespace {

// First bytes of the encoded sources, read as little-endian words.
constexpr uint32_t kPngMagic = 0x474E5089;  // 0x89 "PNG"
constexpr uint32_t kRawMagic = 0x20574152;  // "RAW "
constexpr uint32_t kPvrMagic = 0x21525650;  // "PVR!"
constexpr uint32_t kRawHeaderBytes = 16;    // magic, width, height, format
constexpr uint32_t kRawFormat4444 = 1;
// The PVR mark is looked for at byte 44 and not at the front, so a source shorter than 48 bytes is
// never taken for PVR.
constexpr uint32_t kPvrMagicAt = 44;
constexpr uint32_t kPvrHeightAt = 4;
constexpr uint32_t kPvrWidthAt = 8;
constexpr int kWhiteSide = 16;

// The SS_MIP_ENABLE sampler state is cast to int and compared with these, so the numbers must stay
// equal to that state's values.
enum MipKind { MIPS_NONE = 0, MIPS_BUILD = 1, MIPS_IF_WANTED = 2 };

enum class SourceFormat { Png, Raw, Pvr, Unknown };

struct TextureModule {
  CGLTexture* list = nullptr;
  CGLTexture* white = nullptr;
  int binds = 0;
};

TextureModule s_Tex;

// A word that would reach past the end reads as 0, so a short source fails the magic or size
// checks instead of being read out of bounds. The memcpy allows any alignment.
uint32_t Word(const uint8_t* data, uint32_t size, uint32_t at) {
  uint32_t value = 0;
  if (data && at + 4 <= size) memcpy(&value, data + at, 4);
  return value;
}

SourceFormat FormatOf(const CGLTexture* t) {
  const uint8_t* src = t->source;
  const uint32_t size = t->sourceSize;
  if (Word(src, size, 0) == kPngMagic) return SourceFormat::Png;
  if (size >= kRawHeaderBytes && Word(src, size, 0) == kRawMagic) return SourceFormat::Raw;
  if (Word(src, size, kPvrMagicAt) == kPvrMagic) return SourceFormat::Pvr;
  return SourceFormat::Unknown;
}

// The pixels point into the record's source and are not owned, so they last only as long as that
// source.
struct RawBlock {
  int width, height;
  uint32_t format;
  const uint8_t* pixels;
};

// The header of a "RAW " source, checked against the bytes that follow it.
bool ReadRaw(const CGLTexture* t, RawBlock* raw) {
  const uint32_t w = Word(t->source, t->sourceSize, 4), h = Word(t->source, t->sourceSize, 8);
  // Stored before any check can fail, because CreateTextureFromData reads the format even when
  // this function returns false.
  raw->format = Word(t->source, t->sourceSize, 12);
  if (w == 0 || h == 0 || !Image_SizeAllowed(w, h)) return false;
  // Counted in 64 bits so that the product cannot wrap. A 300 x 200 block of format 1 needs 120000
  // bytes, so the source must hold at least 120016 with its header; any other format counts 4
  // bytes a pixel.
  const uint64_t bytes = (uint64_t)w * h * (raw->format == kRawFormat4444 ? 2 : 4);
  if (kRawHeaderBytes + bytes > t->sourceSize) return false;
  raw->width = (int)w;
  raw->height = (int)h;
  raw->pixels = t->source + kRawHeaderBytes;
  return true;
}

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

bool WantsMips(const CGLTexture* t, int mipKind) {
  return mipKind == MIPS_BUILD || (mipKind == MIPS_IF_WANTED && (t->flags & TEXFLAG_WANTS_MIPS));
}

// Whether a bind under the mip kind must upload the texture (again).
bool NeedsUpload(const CGLTexture* t, int mipKind) {
  if (t->glTexture < 0) return true;
  switch (mipKind) {
    // Levels left from an earlier bind are dropped by uploading again without them.
    case MIPS_NONE: return (t->flags & TEXFLAG_HAS_MIPS) != 0;
    // Only a texture that went through UploadImage can gain levels. A render target or a 4444
    // block lacks TEXFLAG_FROM_IMAGE and is left alone, so a target's drawn contents are not
    // thrown away by a bind.
    case MIPS_BUILD: return (t->flags & (TEXFLAG_HAS_MIPS | TEXFLAG_FROM_IMAGE)) == TEXFLAG_FROM_IMAGE;
    case MIPS_IF_WANTED: {
      const uint32_t f = t->flags & (TEXFLAG_WANTS_MIPS | TEXFLAG_HAS_MIPS);
      // True when exactly one of the two flags is set: levels wanted but not there, or there but
      // no longer wanted.
      return f == TEXFLAG_WANTS_MIPS || f == TEXFLAG_HAS_MIPS;
    }
    default: return false;
  }
}

uint8_t* AllocPixels(int w, int h, bool clear) {
  return (uint8_t*)MemoryManager::Alloc((uint64_t)w * h * 4 + 16, "Files/Graphics_API/CommonOpenGL/TexturesM",
                                        __LINE__, clear);
}

void TexImage(int level, GLint internalFormat, int w, int h, GLenum type, const void* pixels) {
  g_GL.TexImage2D(GL_TEXTURE_2D, level, internalFormat, w, h, 0, GL_RGBA, type, pixels);
}

// Halves level by level down to 1 x 1, uploading each: a 2 x 2 box, or a pair of pixels
// once a side is 1, each channel truncated.
void GenerateMipmaps(CGLTexture* t, int w, int h, const uint8_t* level0) {
  const uint8_t* src = level0;
  uint8_t* owned = nullptr;
  // The size is halved with the remainder dropped, so an odd last row or column does not count: 5
  // x 2 gives 2 x 1 from columns 0 to 3, then 1 x 1, and the loop ends.
  for (int level = 1; w > 1 || h > 1; ++level) {
    const int dw = w >= 2 ? w / 2 : 1, dh = h >= 2 ? h / 2 : 1;
    uint8_t* dst = AllocPixels(dw, dh, false);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        for (int c = 0; c < 4; ++c) {
          auto at = [&](int px, int py) { return (int)src[((size_t)py * w + px) * 4 + c]; };
          int value;
          // A side of 1 has no second column or row, so only the pair along the other side is
          // averaged; the full box would read the wrong pixels or run past the block.
          if (w == 1)
            value = (at(0, 2 * y) + at(0, 2 * y + 1)) / 2;
          else if (h == 1)
            value = (at(2 * x, 0) + at(2 * x + 1, 0)) / 2;
          else
            value = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
          dst[((size_t)y * dw + x) * 4 + c] = (uint8_t)value;
        }
    TexImage(level, GL_RGBA, dw, dh, GL_UNSIGNED_BYTE, dst);
    // The previous level is freed only now, as the new one was computed from it. Only blocks
    // allocated here ever enter owned, so the caller's level 0 is not freed.
    MemoryManager::Free(owned);
    owned = dst;
    src = dst;
    w = dw;
    h = dh;
  }
  MemoryManager::Free(owned);
  // Set even for a 1 x 1 image, which gets no further level; otherwise NeedsUpload would ask for a
  // new upload at each bind with MIPS_BUILD.
  t->flags |= TEXFLAG_HAS_MIPS;
}

void UploadImage(CGLTexture* t, int w, int h, const uint8_t* rgba, int mipKind) {
  TexImage(0, GL_RGBA, w, h, GL_UNSIGNED_BYTE, rgba);
  t->flags |= TEXFLAG_FROM_IMAGE;
  if (WantsMips(t, mipKind)) GenerateMipmaps(t, w, h, rgba);
}

// A new GL name for the texture, bound at the active unit behind the stage's record.
void NewGLTexture(CGLTexture* t) {
  GLuint name = 0;
  g_GL.GenTextures(1, &name);
  // Kept as an int so that a negative value can mean that there is no GL name.
  t->glTexture = (int)name;
  g_GL.BindTexture(GL_TEXTURE_2D, name);
  MarkCurrentStageDirty();
}

// Gives a stage that can index the records: with no unit known to be active, unit 0 is activated
// first.
int ActiveStage() {
  if (GL_GetActiveStage() < 0) GL_ActivateUnit(0);
  return GL_GetActiveStage();
}

void UploadTexture(CGLTexture* t, bool bindWhiteFirst, int mipKind);

// The white default becomes the active stage's texture, so that an upload binding a new
// name there leaves a record that a later bind corrects.
void BindWhiteForUpload() {
  CGLTexture* white = s_Tex.white;
  if (!white) return;
  const int stage = ActiveStage();
  // The count rises only when the record changes, but the bind below is sent regardless, since
  // GL's real binding may differ from the record.
  if (GL_GetStageTexture(stage) != white) ++s_Tex.binds;
  // The false keeps UploadTexture from calling back into this function. The upload must come
  // before the bind, which needs a valid name.
  if (white->glTexture < 0) UploadTexture(white, false, MIPS_NONE);
  g_GL.BindTexture(GL_TEXTURE_2D, (GLuint)white->glTexture);
  GL_RecordStageTexture(stage, white);
  ApplySamplerToBoundTexture();
}

bool UploadFromSource(CGLTexture* t, bool whiteBound, int mipKind) {
  switch (FormatOf(t)) {
    case SourceFormat::Png: {
      g_pDebugConsole->Output("Texture #3 %d,%d\n", t->width, t->height);
      int w = 0, h = 0;
      uint8_t* rgba = PNG_DecodeRGBA(t->source, (int)std::min<uint32_t>(t->sourceSize, INT32_MAX), &w, &h,
                                     !(t->flags & TEXFLAG_NO_HALVE));
      if (!rgba) {
        g_pReleaseConsole->Output("LoadTextureFromPNG :: a PNG error occured\n");
        return false;
      }
      if (!whiteBound) BindWhiteForUpload();
      // The record takes the size the decoder reports, which may differ from the one read at
      // creation when scaling is allowed.
      t->width = w;
      t->height = h;
      NewGLTexture(t);
      UploadImage(t, w, h, rgba, mipKind);
      // GL has copied the pixels and the levels are built, so nothing refers to the decoded block
      // any more.
      PNG_FreeDecoded(rgba);
      t->formatKind = TEXKIND_RGBA8;
      return true;
    }
    case SourceFormat::Raw: {
      RawBlock raw;
      if (!ReadRaw(t, &raw)) {
        g_pReleaseConsole->Output("FAILED: RAW texture data is shorter than its header says\n");
        return false;
      }
      t->width = raw.width;
      t->height = raw.height;
      NewGLTexture(t);
      if (raw.format == kRawFormat4444) {
        t->formatKind = TEXKIND_RGBA4444;
        // GL expects rows to start at multiples of 4 bytes by default. A row of 5 pixels is 10
        // bytes where GL would step 12, so alignment 2 is set for this upload and 4 is put back
        // for the others. An even width needs no change: 6 pixels are 12 bytes.
        const bool oddRows = raw.width & 1;  // rows of 16-bit pixels are packed
        if (oddRows) g_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
        TexImage(0, GL_RGBA, raw.width, raw.height, GL_UNSIGNED_SHORT_4_4_4_4, raw.pixels);
        if (oddRows) g_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
      } else {
        t->formatKind = TEXKIND_RGBA8;
        UploadImage(t, raw.width, raw.height, raw.pixels, mipKind);
      }
      return true;
    }
    case SourceFormat::Pvr:
      t->height = (int)Word(t->source, t->sourceSize, kPvrHeightAt);
      t->width = (int)Word(t->source, t->sourceSize, kPvrWidthAt);
      t->formatKind = TEXKIND_RGBA8;
      NewGLTexture(t);
      return true;
    case SourceFormat::Unknown: break;
  }
  g_pReleaseConsole->Output("FAILED: Unknown texture format. %08x\n", Word(t->source, t->sourceSize, 0));
  return false;
}

// Makes the texture's GL objects from its source, its pixel buffer, or as a render target.
void UploadTexture(CGLTexture* t, bool bindWhiteFirst, int mipKind) {
  // Without a device the record keeps its missing GL name, so a bind after the device exists
  // uploads it.
  if (!g_GLDevice.deviceExists) return;
  if (bindWhiteFirst) BindWhiteForUpload();
  if (t->source) {
    if (!UploadFromSource(t, bindWhiteFirst, mipKind)) return;
  } else {
    g_pDebugConsole->Output("Texture #1 %d,%d\n", t->width, t->height);
    if (t->pixels) {
      g_pDebugConsole->Output("Texture #2 %d,%d\n", t->width, t->height);
      NewGLTexture(t);
      UploadImage(t, t->width, t->height, t->pixels, mipKind);
    } else {
      NewGLTexture(t);
      // The null pointer reserves storage only; the contents are undefined until something is
      // drawn into it.
      TexImage(0, GL_RGBA8, t->width, t->height, GL_UNSIGNED_BYTE, nullptr);
      CreateTexture(t, t->width, t->height);
    }
  }
  // The flag stays set until ReleaseTextureGL clears it, so each upload is logged once and paired
  // with one log entry at release.
  if (!(t->flags & TEXFLAG_UPLOADED)) {
    t->flags |= TEXFLAG_UPLOADED;
    if (Texture_GetDebugLevel() != 0) Texture_LogUnpacked(t);
  }
  if (PowerOfTwo(t->width) && PowerOfTwo(t->height))
    t->flags &= ~TEXFLAG_NPOT;
  else
    t->flags |= TEXFLAG_NPOT;
  // A new GL name starts with GL's default parameters, so the cached sampler values do not
  // describe it. The force flag sends all of them at the next apply, and UINT32_MAX marks the
  // texture as configured for no generation yet, so that apply is not skipped.
  t->forceSampler = true;
  t->samplerGeneration = UINT32_MAX;
}

CGLTexture* NewRecord(int width, int height, uint32_t formatKind) {
  CGLTexture* t = new CGLTexture;
  t->width = width;
  t->height = height;
  t->formatKind = formatKind;
  t->next = s_Tex.list;
  s_Tex.list = t;
  return t;
}

// Walks the links themselves rather than the records, so removing the head needs no special case.
// A texture that is not on the list changes nothing.
void Unlink(CGLTexture* t) {
  for (CGLTexture** link = &s_Tex.list; *link; link = &(*link)->next)
    if (*link == t) {
      *link = t->next;
      return;
    }
}

void Report(GRTextureInfo* info, const CGLTexture* t) {
  if (!info) return;
  info->width = t->width;
  info->height = t->height;
  info->bitsPerPixel = t->formatKind == TEXKIND_RGBA8 ? 32 : 16;
  info->reserved = 0;
  info->kind = (int)t->formatKind;
}

}  // namespace

// Keeps the caller's pointer without copying, and FreeTexture does not free it, so the data must
// outlive the record or its last use as a source. Only the header is read here; decoding waits for
// an upload. An unrecognised source still yields a record, with size 0 x 0 and the format kind
// passed in.
CGLTexture* CreateTextureFromData(const void* data, int size, GRTextureInfo* info, int formatKind, bool allowScale) {
  if (!data || size <= 0) return nullptr;
  CGLTexture* t = NewRecord(0, 0, (uint32_t)formatKind);
  t->source = (const uint8_t*)data;
  t->sourceSize = (uint32_t)size;
  if (!allowScale) t->flags = TEXFLAG_NO_HALVE;
  RawBlock raw;
  switch (FormatOf(t)) {
    case SourceFormat::Png:
      PNG_ReadSize(data, size, &t->width, &t->height);
      t->formatKind = TEXKIND_RGBA8;
      break;
    case SourceFormat::Raw:
      if (ReadRaw(t, &raw)) {
        t->width = raw.width;
        t->height = raw.height;
      }
      // Valid after a failed ReadRaw too, which fills in the format first; the size then stays 0 x
      // 0.
      t->formatKind = raw.format == kRawFormat4444 ? TEXKIND_RGBA4444 : TEXKIND_RGBA8;
      break;
    case SourceFormat::Pvr:
      t->height = (int)Word(t->source, t->sourceSize, kPvrHeightAt);
      t->width = (int)Word(t->source, t->sourceSize, kPvrWidthAt);
      t->formatKind = TEXKIND_RGBA8;
      break;
    case SourceFormat::Unknown: break;
  }
  Report(info, t);
  return t;
}

// A render target gets its GL objects at once, while a plain texture gets only a pixel buffer, not
// cleared, for the caller to fill before its first upload. A width or height of 0 or less gives a
// record with neither.
CGLTexture* CreateBlankTexture(int width, int height, int creationValue, int flags, int formatKind) {
  CGLTexture* t = NewRecord(width, height, (uint32_t)formatKind);
  t->creationValue = (uint32_t)creationValue;
  if (width <= 0 || height <= 0) return t;
  if (flags & kBlankRenderTarget) {
    if (flags & kBlankDepthStencil) t->flags |= TEXFLAG_DEPTH_STENCIL;
    UploadTexture(t, true, MIPS_NONE);
  } else {
    t->pixels = AllocPixels(width, height, false);
  }
  return t;
}

CGLTexture* CreateTextureFromPixels(const uint8_t* rgba, int width, int height, GRTextureInfo* info) {
  CGLTexture* t = CreateBlankTexture(width, height, 1, 0, TEXKIND_RGBA8);
  if (t->pixels && rgba) memcpy(t->pixels, rgba, (size_t)width * height * 4);
  if (t->pixels) UploadTexture(t, true, MIPS_NONE);
  g_pDebugConsole->Output("finished(2)!!\n");
  Report(info, t);
  return t;
}

// Copies the overlap from the top left corner, and clears the buffer first if the new image is
// smaller on either side. For a 64 x 64 texture and a 40 x 80 image, 64 rows of 160 bytes are
// copied, stepping 256 bytes in the buffer and 160 in the image. Only a texture without a GL name
// is uploaded here; otherwise UpdateTextureRegion sends the changed rectangle.
bool UpdateTexturePixels(CGLTexture* t, int width, int height, const uint8_t* rgba) {
  if (!t || !t->pixels || !rgba || width <= 0 || height <= 0) return false;
  if (width < t->width || height < t->height) memset(t->pixels, 0, (size_t)t->width * t->height * 4);
  const int rows = std::min(height, t->height), rowBytes = std::min(width, t->width) * 4;
  for (int y = 0; y < rows; ++y) memcpy(t->pixels + (size_t)y * t->width * 4, rgba + (size_t)y * width * 4, rowBytes);
  if (t->glTexture < 0) UploadTexture(t, true, MIPS_NONE);
  g_pDebugConsole->Output("finished(2)!!\n");
  return true;
}

// Vertices already queued draw with the new pixels: a caller whose rectangle they sample
// flushes first (the glyph cache rewrites cells that no queued quad uses).
bool UpdateTextureRegion(CGLTexture* t, int x, int y, int w, int h) {
  if (!t || !t->pixels) return false;
  // Still a success: the pixel buffer already holds the change, and the next upload sends all of
  // it.
  if (t->glTexture < 0 || !g_GLDevice.deviceExists) return true;
  // The rectangle is clipped to the texture: x -4 with w 10 gives x0 0 and x1 6, so 6 columns are
  // sent. One that lies wholly outside sends nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, t->width), y1 = std::min(y + h, t->height);
  if (x0 >= x1 || y0 >= y1) return true;
  const int cw = x1 - x0, ch = y1 - y0;
  // The rectangle's rows lie a full texture width apart in the buffer, while the upload reads them
  // back to back, so they are packed first.
  uint8_t* block = AllocPixels(cw, ch, false);
  for (int row = 0; row < ch; ++row)
    memcpy(block + (size_t)row * cw * 4, t->pixels + ((size_t)(y0 + row) * t->width + x0) * 4, (size_t)cw * 4);
  // Puts white in the stage's record before the texture is bound behind it; the dirty mark then
  // makes the next bind at this stage go through to GL.
  BindWhiteForUpload();
  g_GL.BindTexture(GL_TEXTURE_2D, (GLuint)t->glTexture);
  MarkCurrentStageDirty();
  g_GL.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, block);
  MemoryManager::Free(block);
  return true;
}

void BindTexture(int stage, CGLTexture* texture, bool force) {
  if (stage < 0 || stage >= kSamplerStages) return;
  CGLTexture* target = texture ? texture : s_Tex.white;
  if (!target) return;  // no white default before the device made it
  // A bind is skipped only when the record can be relied on: not forced, not dirty, the same
  // texture, and a GL name present. A texture whose upload failed has no name, so it passes on to
  // another try.
  if (!force && !GL_IsStageDirty(stage) && GL_GetStageTexture(stage) == target && target->glTexture >= 0) return;
  if (!g_GLDevice.deviceExists) return;
  // SetActiveStage would also send sampler settings to the texture being replaced, so only the
  // unit is switched.
  GL_ActivateUnit(stage);
  // Sampling a texture while drawing into it is undefined in GL. The stage keeps its former
  // texture, though its unit is now the active one.
  if (texture && FBStack_IsTopTarget(texture)) {
    g_pReleaseConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
    return;
  }
  if (texture) {
    const int mipKind = (int)g_RenderStateManager.GetAppliedSamplerState(stage, SS_MIP_ENABLE);
    if (NeedsUpload(texture, mipKind)) {
      // The old name and target buffers must go first, since the upload overwrites glTexture and
      // the old name would be lost.
      ReleaseTextureGL(texture);
      UploadTexture(texture, true, mipKind);
    }
  } else if (target->glTexture < 0) {
    UploadTexture(target, false, MIPS_NONE);
  }
  ++s_Tex.binds;
  // A texture whose image could not be made draws as white and tries again at its next bind.
  const CGLTexture* shown = target->glTexture >= 0 ? target : s_Tex.white;
  g_GL.BindTexture(GL_TEXTURE_2D, shown && shown->glTexture >= 0 ? (GLuint)shown->glTexture : 0);
  // Records the requested texture even when white is shown in its place, so that
  // GL_GetStageTexture answers with what was asked for.
  GL_RecordStageTexture(stage, target);
  ApplySamplerToBoundTexture();
}

void BindWhiteTexture() { BindTexture(ActiveStage(), nullptr); }

// Uploads ahead of the first draw. The mip kind comes from GetSamplerState, where BindTexture uses
// GetAppliedSamplerState; if the two differ by then, the bind may upload again.
void PrefetchTexture(CGLTexture* t) {
  if (!t || !g_GLDevice.deviceExists) return;
  const int mipKind = (int)g_RenderStateManager.GetSamplerState(0, SS_MIP_ENABLE);
  if (!NeedsUpload(t, mipKind)) return;
  ReleaseTextureGL(t);
  UploadTexture(t, true, mipKind);
}

// GL keeps these parameters in the texture object, so the last values sent are cached in the
// texture and not in the stage. Works on the active unit and relies on the texture being bound
// there in GL. Equal generations mean that no sampler state has changed since the texture was
// configured, and nothing is sent.
void ApplySamplerToBoundTexture() {
  const int stage = GL_GetActiveStage();
  if (stage < 0) return;
  CGLTexture* t = GL_GetStageTexture(stage);
  if (!t) t = s_Tex.white;
  if (!t || t->glTexture < 0 || t->samplerGeneration == g_GLState.samplerGeneration) return;
  const GLSamplerMirror& s = g_GLState.samplers[stage];
  const bool force = t->forceSampler;
  // The cache holds the state's value and param the GL value made from it, so the comparison is
  // between state values.
  auto sendInt = [force](int& cached, int value, GLenum pname, GLint param) {
    if (!force && cached == value) return;
    cached = value;
    g_GL.TexParameteri(GL_TEXTURE_2D, pname, param);
  };
  auto sendFloat = [force](float& cached, float value, GLenum pname) {
    if (!force && cached == value) return;
    cached = value;
    g_GL.TexParameterf(GL_TEXTURE_2D, pname, value);
  };
  sendInt(t->cachedMag, s.magFilter, GL_TEXTURE_MAG_FILTER, s.magFilter == 1 ? GL_LINEAR : GL_NEAREST);
  if (t->flags & TEXFLAG_HAS_MIPS) {
    // GL has one minifying filter for two states, so a change in either sends it again. With
    // minFilter 1, mipFilter 0 gives GL_LINEAR_MIPMAP_NEAREST and mipFilter 2 gives
    // GL_LINEAR_MIPMAP_LINEAR.
    if (force || t->cachedMin != s.minFilter || t->cachedMip != s.mipFilter) {
      t->cachedMin = s.minFilter;
      t->cachedMip = s.mipFilter;
      const bool linearMin = s.minFilter != 0;
      GLenum filter = s.mipFilter == 0 ? (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                       : (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
      g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    }
    sendFloat(t->cachedBias, s.mipBias, GL_TEXTURE_LOD_BIAS);
    if (g_GLDevice.anisotropySupported) {
      // Anisotropy applies only with mipFilter 2, up to the device's limit: 16 wanted on a device
      // that allows 8 gives 8. Otherwise 1 turns it off.
      const int aniso = s.mipFilter == 2 ? std::min(g_GLDevice.maxAnisotropy, s.maxAniso) : 1;
      sendInt(t->cachedAniso, aniso, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
    }
    sendFloat(t->cachedMinLod, s.minMip, GL_TEXTURE_MIN_LOD);
    sendFloat(t->cachedMaxLod, s.maxMip, GL_TEXTURE_MAX_LOD);
  } else {
    // Without levels a mipmap filter would leave the texture incomplete, so only the two plain
    // filters are used. Levels come and go through release and upload, which set forceSampler, so
    // a cachedMin left by the other branch is not reused.
    sendInt(t->cachedMin, s.minFilter, GL_TEXTURE_MIN_FILTER, s.minFilter == 1 ? GL_LINEAR : GL_NEAREST);
  }
  sendInt(t->cachedWrapU, s.addressU, GL_TEXTURE_WRAP_S, s.addressU == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  sendInt(t->cachedWrapV, s.addressV, GL_TEXTURE_WRAP_T, s.addressV == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  t->forceSampler = false;
  t->samplerGeneration = g_GLState.samplerGeneration;
}

// Keeps the source, the pixel buffer and the place on the list, so the texture can be uploaded
// again. What was only drawn into a render target is lost with its GL name.
void ReleaseTextureGL(CGLTexture* t) {
  if (!t) return;
  if (t->flags & TEXFLAG_UPLOADED) {
    t->flags &= ~TEXFLAG_UPLOADED;
    if (Texture_GetDebugLevel() != 0) Texture_LogFlushed(t);
  }
  t->flags &= ~TEXFLAG_HAS_MIPS;
  if (t->glTexture >= 0) {
    const GLuint name = (GLuint)t->glTexture;
    g_GL.DeleteTextures(1, &name);
    t->glTexture = -1;
    // GL may hand out the deleted name again, so no stage may go on treating this texture as
    // bound.
    GL_ForgetTexture(t);
  }
  GL_DeleteTargetBuffers(t);
  t->forceSampler = true;
  t->samplerGeneration = UINT32_MAX;
}

void FreeTexture(CGLTexture* t) {
  if (!t) return;
  Batch_ForgetTexture(t);
  // Needed besides the call inside ReleaseTextureGL, which runs only when there is a GL name: a
  // texture whose upload failed can still be recorded at a stage, and that pointer would dangle
  // after the delete.
  GL_ForgetTexture(t);
  ReleaseTextureGL(t);
  MemoryManager::Free(t->pixels);
  Unlink(t);
  if (t == s_Tex.white) s_Tex.white = nullptr;
  delete t;
}

void CreateWhiteTexture() {
  if (s_Tex.white) return;
  CGLTexture* white = CreateBlankTexture(kWhiteSide, kWhiteSide, 1, 0, TEXKIND_RGBA8);
  memset(white->pixels, 0xFF, (size_t)kWhiteSide * kWhiteSide * 4);
  s_Tex.white = white;
  // The pixels and s_Tex.white are set before this. Without a device it does nothing, and the
  // first bind that needs white uploads it.
  UploadTexture(white, false, MIPS_NONE);
}

void FreeWhiteTexture() { FreeTexture(s_Tex.white); }

void RecreateWhiteTexture() {
  FreeWhiteTexture();
  CreateWhiteTexture();
}

CGLTexture* GL_GetWhiteTexture() { return s_Tex.white; }
CGLTexture* GL_GetTextureList() { return s_Tex.list; }
int GL_GetTextureBinds() { return s_Tex.binds; }
void GL_ResetTextureBinds() { s_Tex.binds = 0; }

int GetMaxTextureSize() { return g_GLDevice.maxTextureSize; }

// On success, decoded tells who owns the result: true means a new block to be released with
// PNG_FreeDecoded, false a pointer into the record that must not be freed. A 4444 or PVR source
// gives null, as it holds no 4-byte pixels to return.
const uint8_t* GetTextureSourcePixels(const CGLTexture* t, bool* decoded, int* outWidth, int* outHeight) {
  *decoded = false;
  if (!t) return nullptr;
  if (t->source) {
    RawBlock raw;
    switch (FormatOf(t)) {
      case SourceFormat::Png: {
        uint8_t* rgba = PNG_DecodeRGBA(t->source, (int)std::min<uint32_t>(t->sourceSize, INT32_MAX), outWidth,
                                       outHeight, !(t->flags & TEXFLAG_NO_HALVE));
        *decoded = rgba != nullptr;
        return rgba;
      }
      case SourceFormat::Raw:
        if (!ReadRaw(t, &raw) || raw.format == kRawFormat4444) return nullptr;
        *outWidth = raw.width;
        *outHeight = raw.height;
        return raw.pixels;
      case SourceFormat::Pvr: return nullptr;
      case SourceFormat::Unknown: break;
    }
    g_pReleaseConsole->Output("FAILED\n");
    return nullptr;
  }
  if (!t->pixels) return nullptr;
  *outWidth = t->width;
  *outHeight = t->height;
  return t->pixels;
}

namespace {

// Draws what the batch holds, binds the framebuffer to read and reads a new block of its
// rows as stored (the caller binds the current framebuffer again).
template <typename Bind>
uint8_t* ReadFramebuffer(Bind bind, int x, int y, int w, int h) {
  // Queued vertices must be drawn while the current framebuffer is still bound; after bind() they
  // would land in the one being read.
  FlushBatch();
  uint8_t* out = AllocPixels(w, h, true);
  g_GL.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_GL.Flush();
  bind();
  g_GL.Flush();
  g_GL.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  return out;
}

}  // namespace

uint8_t* ReadTexturePixels(const CGLTexture* t, int x, int y, int w, int h) {
  if (!t || w <= 0 || h <= 0 || x < 0 || y < 0) return nullptr;
  // Anything but a render target is read from its source or buffer when the global scale is not 1
  // or there is no GL copy. If that yields no pixels, the GL path below is tried.
  if (t->framebuffer < 0 && (Texture_GetGlobalScale() != 1 || t->glTexture < 0)) {
    bool decoded = false;
    int sw = 0, sh = 0;
    const uint8_t* src = GetTextureSourcePixels(t, &decoded, &sw, &sh);
    if (src) {
      uint8_t* out = nullptr;
      if (x + w <= sw && y + h <= sh) {
        out = AllocPixels(w, h, false);
        for (int row = 0; row < h; ++row)
          memcpy(out + (size_t)row * w * 4, src + ((size_t)(y + row) * sw + x) * 4, (size_t)w * 4);
      }
      // The rows have been copied by now, so a decoded block can go, whether or not the rectangle
      // fitted.
      if (decoded) PNG_FreeDecoded((uint8_t*)src);
      return out;
    }
  }
  if (t->glTexture < 0 || x + w > t->width || y + h > t->height) return nullptr;
  GLuint framebuffer = 0;
  // The texture is attached to a temporary framebuffer, because ReadPixels reads from a
  // framebuffer. The name is made inside the lambda, after the batch has been drawn.
  uint8_t* out = ReadFramebuffer(
      [&] {
        g_GL.GenFramebuffers(1, &framebuffer);
        BindFramebuffer((int)framebuffer);
        g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, (GLuint)t->glTexture, 0);
      },
      x, y, w, h);
  g_GL.DeleteFramebuffers(1, &framebuffer);
  // Deleting the bound framebuffer leaves GL on framebuffer 0, so the current one is bound again.
  BindFramebuffer(FB_GetCurrent());
  return out;
}

uint8_t* ReadSurfacePixels(const CGLTexture* t, int x, int y, int w, int h) {
  // The sums are taken in 64 bits, so a large x and w cannot overflow and slip past the check.
  if (!t || t->framebuffer < 0 || w <= 0 || h <= 0 || x < 0 || y < 0 || (int64_t)x + w > t->width ||
      (int64_t)y + h > t->height)
    return nullptr;
  uint8_t* out = ReadFramebuffer([&] { BindFramebuffer(t->framebuffer); }, x, y, w, h);
  BindFramebuffer(FB_GetCurrent());
  return out;
}

// Changes only the GL copy, not t->pixels. The batch is drawn first so that queued vertices still
// sample the old pixels.
void WriteTexturePixels(const uint8_t* pixels, CGLTexture* t, int x, int y, int w, int h) {
  FlushBatch();
  if (!pixels || !t || t->glTexture < 0 || w <= 0 || h <= 0) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // Columns and rows left of or above the texture are skipped in the input. For a texture 100 wide
  // and w 50, x -10 gives skipX 10 and cw 40, and x 80 gives cw 20.
  const int skipX = std::max(-x, 0), skipY = std::max(-y, 0);
  const int cw = x0 + (w - skipX) > t->width ? t->width - x0 : w - skipX;
  const int ch = y0 + (h - skipY) > t->height ? t->height - y0 : h - skipY;
  if (cw <= 0 || ch <= 0) return;
  g_GL.BindTexture(GL_TEXTURE_2D, (GLuint)t->glTexture);
  MarkCurrentStageDirty();
  if (cw == w && ch == h) {
    g_GL.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return;
  }
  // A clipped block has input rows w pixels apart but only cw wide, so each row is sent alone from
  // its own offset.
  for (int row = 0; row < ch; ++row)
    g_GL.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0 + row, cw, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                       pixels + ((size_t)(skipY + row) * w + skipX) * 4);
}

namespace {

// The table through which the general texture code reaches the functions above; a function added
// to TextureDevice must be set here too.
TextureDevice GLTextureDevice() {
  TextureDevice d;
  d.createFromData = CreateTextureFromData;
  d.createBlank = CreateBlankTexture;
  d.createFromPixels = CreateTextureFromPixels;
  d.updatePixels = UpdateTexturePixels;
  d.releaseGL = ReleaseTextureGL;
  d.free = FreeTexture;
  d.list = GL_GetTextureList;
  return d;
}

// Installed before main, so that every texture table, in the runner or a test, makes GL records.
[[maybe_unused]] const bool s_TextureDeviceLinked = (Texture_InstallDevice(GLTextureDevice()), true);

}  // namespace
