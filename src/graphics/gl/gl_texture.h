// The GL side of the texture record (texture/texture_record.h) of every image, surface and
// texture page, and the texture stages' binding; this module installs itself as the texture
// table's device before main. A texture holds either the encoded bytes it came from (a PNG, a "RAW " block or
// a PVR header; not owned), a CPU pixel buffer, or nothing (a render target), and makes its
// GL objects from that lazily:
// - glTexture is -1 while the texture is not in GL; a bind or a prefetch uploads it, and
//   ReleaseTextureGL gives the GL objects back while the record stays.
// - Binding skips a texture already bound at a clean stage, and re-uploads one whose
//   mipmaps do not match the stage's applied mip enable.
// - Sampler parameters reach a texture only when the sampler generation moved since it was
//   last configured, and then only those that differ from its cache (all after an upload).
// - Every texture is on one list, newest first, from creation to FreeTexture.
// Main thread only; GL is only called while the device exists.
#pragma once

#include <cstdint>

#include "texture/texture_record.h"

// A texture over encoded bytes (not copied; they must outlive it), sized from their
// header, not uploaded. Without allowScale the image is never halved. Null for no bytes.
CGLTexture* CreateTextureFromData(const void* data, int size, GRTextureInfo* info, int formatKind, bool allowScale);
// A texture of exactly that size: flags kBlankRenderTarget makes a render target (with
// kBlankDepthStencil, with a packed depth/stencil buffer), else a pixel buffer (not
// cleared). A side of 0 or less gives an empty record.
CGLTexture* CreateBlankTexture(int width, int height, int creationValue, int flags, int formatKind);
// A blank texture filled from RGBA rows (top first) and uploaded at once.
CGLTexture* CreateTextureFromPixels(const uint8_t* rgba, int width, int height, GRTextureInfo* info);
// Copies the rows into the pixel buffer (clearing it first when the block is smaller);
// uploads a texture that is not in GL yet. One already in GL keeps its image until it is
// released and bound again. False without texture, pixel buffer or rows.
bool UpdateTexturePixels(CGLTexture* texture, int width, int height, const uint8_t* rgba);
// Sends a rectangle of the pixel buffer to GL (no flush first); false without texture or pixels.
bool UpdateTextureRegion(CGLTexture* texture, int x, int y, int w, int h);

// Binds the texture (null: the white default) at the stage. force binds even when the
// stage records it already.
void BindTexture(int stage, CGLTexture* texture, bool force = false);
void BindWhiteTexture();  // at the active stage
// Uploads now when the texture is not in GL or its mipmaps do not suit stage 0's mip enable.
void PrefetchTexture(CGLTexture* texture);
// Sends the sampler settings of the active stage to the texture bound there.
void ApplySamplerToBoundTexture();

// Gives back the GL objects; the record stays and uploads again when next bound.
void ReleaseTextureGL(CGLTexture* texture);
// Deletes the GL objects and the record; the source bytes are not freed.
void FreeTexture(CGLTexture* texture);

void CreateWhiteTexture();
void FreeWhiteTexture();
void RecreateWhiteTexture();
CGLTexture* GL_GetWhiteTexture();

// The texture list's head (newest first).
CGLTexture* GL_GetTextureList();
// The largest texture side the driver takes, as probed by the device; 0 before the probe.
int GetMaxTextureSize();
// Texture binds since the last reset (the frame's count).
int GL_GetTextureBinds();
void GL_ResetTextureBinds();

// RGBA pixels of the texture's source: a decoded PNG (*decoded := true; free it with
// PNG_FreeDecoded), the "RAW " 8-bit pixels, or the pixel buffer; null for 4444 "RAW ",
// PVR and unknown bytes. *outWidth and *outHeight give the rows' size.
const uint8_t* GetTextureSourcePixels(const CGLTexture* texture, bool* decoded, int* outWidth, int* outHeight);

// A new RGBA copy of w x h pixels at (x, y) (memory manager; the caller frees it), read from
// the source while the texture is not in GL (or the global scale is not 1), else from GL.
// Null when neither has it or the rectangle is not inside the texture.
uint8_t* ReadTexturePixels(const CGLTexture* texture, int x, int y, int w, int h);
// A new RGBA copy of w x h pixels at (x, y) of a render target, rows as stored (top first:
// targets are drawn flipped). Null without a framebuffer or when the rectangle is not inside
// the target.
uint8_t* ReadSurfacePixels(const CGLTexture* texture, int x, int y, int w, int h);
// Writes a w x h RGBA block at (x, y) into the GL texture, clipped to the texture.
void WriteTexturePixels(const uint8_t* pixels, CGLTexture* texture, int x, int y, int w, int h);
