// Surfaces, their id map and the surface target stack.
#include "graphics/surface.h"

#include <algorithm>
#include <cstring>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/gui_map.h"
#include "graphics/matrix.h"
#include "graphics/texture_quad.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "texture/bitmap.h"
#include "texture/image.h"
#include "texture/texture.h"
#include "value/args.h"
#include "value/game_header.h"
#include "vm/error.h"

AppSurfaceResize g_AppSurfaceResize;

namespace {

constexpr int32_t kBuckets = 128;
// The mask picks a bucket only while kBuckets is a power of two: id 130 goes to bucket 2.
constexpr int32_t kBucketMask = kBuckets - 1;
constexpr int32_t kNoTarget = -1;
constexpr float kDegToRad = 0.017453292f;
// Surfaces are 8-bit RGBA render targets (a format kind without a format of its own).
constexpr int kSurfaceFormatKind = 4;
constexpr int kPixelBytes = 4;

struct SurfaceNode {
  SurfaceNode* previous = nullptr;
  SurfaceNode* next = nullptr;
  int32_t key = 0;
  CSurface* value = nullptr;
};

// What was in force before a surface was set, for Surface_ResetTarget to bring back. savedSlots
// does a second job: comparing it with the current slots tells whether the target has changed
// since the push.
struct StackEntry {
  int32_t viewport[4] = {};
  float view[5] = {};  // x, y, w, h, angle
  bool hasMatrices = false;  // a camera was active at the push
  Matrix44 viewMatrix = {};
  Matrix44 projectionMatrix = {};
  bool ortho2D = false;
  int32_t savedSlots[kSurfaceTargetSlots] = {};
};

// heads and tails are the chains of the id map. slots holds the ids bound now, kNoTarget where
// there is none, and stack[depth - 1] is the entry the next reset pops.
struct SurfaceState {
  SurfaceNode* heads[kBuckets] = {};
  SurfaceNode* tails[kBuckets] = {};
  int32_t count = 0;
  int32_t nextId = 0;
  int32_t slots[kSurfaceTargetSlots] = {kNoTarget, kNoTarget, kNoTarget, kNoTarget};
  StackEntry stack[kSurfaceStackDepth];
  int32_t depth = 0;
};

SurfaceState s_Surfaces;

SurfaceNode* FindNode(int32_t id) {
  for (SurfaceNode* n = s_Surfaces.heads[id & kBucketMask]; n; n = n->next)
    if (n->key == id) return n;
  return nullptr;
}

void Append(int32_t id, CSurface* surface) {
  auto* node = new SurfaceNode;
  node->key = id;
  node->value = surface;
  const int32_t b = id & kBucketMask;
  node->previous = s_Surfaces.tails[b];
  if (node->previous)
    node->previous->next = node;
  else
    s_Surfaces.heads[b] = node;
  s_Surfaces.tails[b] = node;
  ++s_Surfaces.count;
}

// Unlinks the node and deletes it with its record.
void Remove(SurfaceNode* node) {
  // The end of a chain has no neighbour to update, so the bucket's head or tail is moved in its
  // place. The texture is not freed here; callers see to that themselves.
  const int32_t b = node->key & kBucketMask;
  (node->previous ? node->previous->next : s_Surfaces.heads[b]) = node->next;
  (node->next ? node->next->previous : s_Surfaces.tails[b]) = node->previous;
  delete node->value;
  delete node;
  --s_Surfaces.count;
}

bool InTargetSlots(int32_t id) {
  return std::find(std::begin(s_Surfaces.slots), std::end(s_Surfaces.slots), id) != std::end(s_Surfaces.slots);
}

CGLTexture* GPUTexture(const CSurface* surface) {
  return surface ? TextureTable_GetGPUTexture(surface->texture) : nullptr;
}

// A render target that works: a GL texture with its framebuffer.
bool IsUsableTarget(int32_t texture) {
  const CGLTexture* t = TextureTable_GetGPUTexture(texture);
  return t && t->glTexture >= 0 && t->framebuffer >= 0;
}

bool FitsDevice(int32_t w, int32_t h) {
  const int max = GetMaxTextureSize();
  return w > 0 && h > 0 && (max <= 0 || (w <= max && h <= max));
}

// Must run before the viewport, view or slots change, as it records them for the way back. The
// caller checks depth against kSurfaceStackDepth first, since the array is written without a test
// here.
void PushEntry() {
  StackEntry& e = s_Surfaces.stack[s_Surfaces.depth];
  memcpy(e.viewport, g_GLDevice.viewport, sizeof e.viewport);
  CCamera* camera = g_GameHeader.newFormat ? g_CameraManager.GetActiveCamera() : nullptr;
  e.hasMatrices = camera != nullptr;
  if (camera) {
    const float view[5] = {camera->viewX, camera->viewY, camera->viewWidth, camera->viewHeight, camera->angle};
    memcpy(e.view, view, sizeof view);
    camera->GetViewMatrix(e.viewMatrix);
    camera->GetProjMatrix(e.projectionMatrix);
  } else {
    GR_GetViewRect(e.view);
  }
  e.ortho2D = GR_GetOrtho2D();
  memcpy(e.savedSlots, s_Surfaces.slots, sizeof e.savedSlots);
  ++s_Surfaces.depth;
}

// The view of the popped entry: the saved camera matrices, or, for an entry pushed while no
// camera was active, the camera rebuilt from the saved rectangle.
void RestoreView(const StackEntry& e) {
  const float* v = e.view;
  CCamera* camera = g_GameHeader.newFormat ? g_CameraManager.GetActiveCamera() : nullptr;
  // Without a camera to take it the saved rectangle is viewed directly, never left with
  // the target's view.
  if (!camera) {
    GR_SetViewMatrices(v[0], v[1], v[2], v[3], v[4]);
    return;
  }
  Camera_SetViewFromRect(camera, v[0], v[1], v[2], v[3], v[4]);
  if (!e.hasMatrices) return;
  camera->SetViewMatrix(e.viewMatrix);
  camera->SetProjMatrix(e.projectionMatrix);
  camera->Apply();
}

}  // namespace

// The pin goes with Builtin_DeferFree in Surface_Free, which puts off deleting a record that a
// built-in may still use. A node whose value Surface_Free has taken out counts as missing.
CSurface* Surface_Find(int32_t id) {
  SurfaceNode* node = FindNode(id);
  if (!node || !node->value) return nullptr;
  Builtin_Pin(node->value);
  return node->value;
}

bool Surface_Exists(int32_t id) { return Surface_Find(id) != nullptr; }

// A negative id makes a new surface; an id of 0 or more gives an existing one a new texture and
// fails with -1 when there is none. The old texture id is overwritten without being freed, so it
// has to be dropped first, as Surface_Resize does. When no usable target can be made the record
// goes too, and the id no longer exists.
int32_t Surface_Create(int32_t w, int32_t h, int32_t id) {
  if (id < 0) {
    int32_t i = s_Surfaces.nextId;
    while (Surface_Exists(i)) ++i;
    // nextId only moves forward here, so a freed id is not handed out again: after 0, 1 and 2,
    // freeing 1 still makes the next one 3. Surface_Shutdown resets it.
    s_Surfaces.nextId = i + 1;
    auto* surface = new CSurface;
    surface->id = i;
    Append(i, surface);
    id = i;
  } else if (!Surface_Exists(id)) {
    return -1;
  }
  CSurface* surface = Surface_Find(id);
  // Too large for the driver, or no device: no target, and no GL error left behind.
  const int32_t texture = FitsDevice(w, h) ? TextureTable_CreateRenderTarget(w, h, true, 0, kSurfaceFormatKind) : -1;
  if (IsUsableTarget(texture)) {
    surface->texture = texture;
    surface->width = w;
    surface->height = h;
    if (id == g_ApplicationSurface) g_AppSurfaceWidth = w, g_AppSurfaceHeight = h;
    return id;
  }
  TextureTable_Free(texture);
  if (id == g_ApplicationSurface) g_AppSurfaceWidth = 1, g_AppSurfaceHeight = 1;
  Remove(FindNode(id));
  return -1;
}

// Leaves the record in the map with no texture and size 0, so the id stays valid for
// Surface_Create to fill again. The flush comes first because queued vertices may draw with the
// texture.
bool Surface_DropTexture(int32_t id) {
  FlushBatch();
  CSurface* surface = Surface_Find(id);
  if (!surface) return false;
  if (InTargetSlots(id)) Surface_ResetTarget();
  TextureTable_Free(surface->texture);
  surface->texture = -1;
  surface->width = surface->height = 0;
  if (id == g_ApplicationSurface) g_AppSurfaceWidth = 1, g_AppSurfaceHeight = 1;
  return true;
}

void Surface_Free(int32_t id, bool force) {
  if (id == g_ApplicationSurface && !force) return;
  FlushBatch();
  SurfaceNode* node = FindNode(id);
  if (!node) return;
  CSurface* surface = node->value;
  // Emptied before the target is reset, so lookups of this id fail from here on, and Remove
  // deletes only the node. The record itself must live on for the deferred free below.
  node->value = nullptr;
  if (surface && InTargetSlots(id)) Surface_ResetTarget();
  Remove(node);
  // a built-in may still hold it, or its texture's id
  Builtin_DeferFree(surface, [](void* p) {
    auto* dead = (CSurface*)p;
    // More vertices may have been queued between Surface_Free and this call, hence a second flush
    // before the texture goes.
    FlushBatch();
    TextureTable_Free(dead->texture);
    delete dead;
  });
}

bool Surface_IsOnStack(int32_t id) {
  if (InTargetSlots(id)) return true;
  // An outer target is no longer in the slots but will be bound again: after setting 3 and then 5,
  // surface 3 is found in the savedSlots of the top entry.
  for (int32_t k = 0; k < s_Surfaces.depth; ++k) {
    const int32_t* saved = s_Surfaces.stack[k].savedSlots;
    if (std::find(saved, saved + kSurfaceTargetSlots, id) != saved + kSurfaceTargetSlots) return true;
  }
  return false;
}

bool Surface_Resize(int32_t id, int32_t w, int32_t h) {
  if (Surface_IsOnStack(id)) {
    VM_Error(
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
        "stack.");
    return false;
  }
  // If the new size cannot be made, Surface_Create has removed the record, so false here can mean
  // that the surface is gone, not that it kept its old size.
  return Surface_DropTexture(id) && Surface_Create(w, h, id) >= 0;
}

void Surface_FreeAll() {
  // Targets are unbound and textures freed while the nodes are still linked; the second pass then
  // deletes them. Removing in this loop would delete the node that n->next is read from.
  for (int32_t b = 0; b < kBuckets; ++b)
    for (SurfaceNode* n = s_Surfaces.heads[b]; n; n = n->next) {
      // An extra slot set outside any push has nothing to pop.
      if (InTargetSlots(n->key) && s_Surfaces.depth > 0) Surface_ResetTarget();
      TextureTable_Free(n->value->texture);
      n->value->texture = -1;
    }
  for (int32_t b = 0; b < kBuckets; ++b)
    while (s_Surfaces.heads[b]) Remove(s_Surfaces.heads[b]);
  g_ApplicationSurface = kApplicationSurfaceNone;
}

void Surface_Shutdown() {
  // Nothing is popped: the framebuffer stack starts again with the next device.
  for (int32_t b = 0; b < kBuckets; ++b)
    while (SurfaceNode* n = s_Surfaces.heads[b]) {
      TextureTable_Free(n->value->texture);
      Remove(n);
    }
  // Assigned only after the chains are empty, as it overwrites the heads that lead to the nodes.
  // It also clears the target stack and the id counter.
  SurfaceState fresh;
  s_Surfaces = fresh;
  AppSurfaceResize noResize;
  g_AppSurfaceResize = noResize;
  g_ApplicationSurface = kApplicationSurfaceNone;
}

std::vector<int32_t> Surface_Ids() {
  std::vector<int32_t> ids;
  for (SurfaceNode* head : s_Surfaces.heads)
    for (SurfaceNode* n = head; n; n = n->next) ids.push_back(n->key);
  // The walk goes bucket by bucket, so ids 0, 1 and 128 arrive as 0, 128, 1.
  std::sort(ids.begin(), ids.end());
  return ids;
}

int32_t Surface_GetWidth(int32_t id) {
  if (id == g_ApplicationSurface) return g_AppSurfaceWidth;
  const CSurface* s = Surface_Find(id);
  return s ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
  if (id == g_ApplicationSurface) return g_AppSurfaceHeight;
  const CSurface* s = Surface_Find(id);
  return s ? s->height : -1;
}

int32_t Surface_GetTexture(int32_t id) {
  const CSurface* s = Surface_Find(id);
  return s ? s->texture : -1;
}

// Slot 0 is the main target: setting it pushes an entry, fits viewport and view to the surface and
// is undone by one Surface_ResetTarget. Other slots only attach a further texture, without a push,
// and go back to their saved ids when an entry is popped.
bool Surface_SetTarget(int32_t slot, int32_t id) {
  if ((uint32_t)slot >= (uint32_t)kSurfaceTargetSlots) return false;
  const bool same = s_Surfaces.slots[slot] == id;
  if (!same) {
    if (!g_GLDevice.deviceExists) return false;
    FlushBatch();
  }
  const CSurface* surface = Surface_Find(id);
  if (!surface) {
    VM_Error("Trying to set a surface target that does not exist.");
    return false;
  }
  CGLTexture* texture = GPUTexture(surface);
  if (!texture) return false;
  if (s_Surfaces.depth >= kSurfaceStackDepth) {
    VM_Error("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  if (slot != 0) {
    if (same) return true;
    s_Surfaces.slots[slot] = id;
    return AttachTarget(slot, texture) != 0;
  }
  // Setting the same surface again still pushes, so each successful set of slot 0 has its reset,
  // but it leaves the framebuffer stack alone.
  PushEntry();
  if (same) return true;
  // The two stacks stay in step: an entry whose target cannot be bound is taken back.
  if (!FBStack_Push()) {
    --s_Surfaces.depth;
    VM_Error("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  if (!AttachTarget(0, texture)) {
    FBStack_Pop();
    --s_Surfaces.depth;
    return false;
  }
  GR_SetViewport(0, 0, surface->width, surface->height);
  const float w = (float)surface->width, h = (float)surface->height;
  if (g_GameHeader.newFormat && g_CameraManager.FindCamera(g_DefaultCameraId))
    Camera_SetDefaultView(0, 0, w, h, 0);
  else
    GR_SetViewMatrices(0, 0, w, h, 0);
  // Written only once the bind has worked, so a failed one leaves the slots as they were.
  s_Surfaces.slots[0] = id;
  GR_InvalidateCullRect();
  return true;
}

bool Surface_ResetTarget() {
  if (s_Surfaces.depth < 1) {
    VM_Error("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    return false;
  }
  const StackEntry& e = s_Surfaces.stack[s_Surfaces.depth - 1];
  // Equal slots mean the set repeated the current target and pushed no framebuffer, so none is
  // popped: after setting 5 twice, the first reset leaves the framebuffer stack alone and the
  // second pops it.
  const bool changed = memcmp(s_Surfaces.slots, e.savedSlots, sizeof e.savedSlots) != 0;
  if (changed) {
    if (!g_GLDevice.deviceExists) return false;
    FlushBatch();
    if (!FBStack_Pop()) return false;
  }
  // Lowered only after a needed framebuffer pop has succeeded, so a failure keeps the entry. e
  // stays readable below, because popping does not clear it.
  --s_Surfaces.depth;
  memcpy(s_Surfaces.slots, e.savedSlots, sizeof e.savedSlots);
  GR_SetOrtho2D(e.ortho2D);
  // Popping the last entry during the GUI pass hands the set-up to GUI_BeginPass instead of using
  // the saved viewport and view.
  if (s_Surfaces.depth == 0 && g_InGUIPass) {
    GUI_BeginPass();
    if (changed) GR_InvalidateCullRect();
    return true;
  }
  if (!changed) return true;
  GR_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
  RestoreView(e);
  GR_InvalidateCullRect();
  return true;
}

int32_t Surface_GetTarget() { return s_Surfaces.slots[0]; }

int32_t Surface_GetTargetExt(int32_t slot) {
  return (uint32_t)slot < (uint32_t)kSurfaceTargetSlots ? s_Surfaces.slots[slot] : kNoTarget;
}

int32_t Surface_GetStackDepth() { return s_Surfaces.depth; }

bool Surface_Draw(int32_t id, float x, float y) {
  const CSurface* s = Surface_Find(id);
  return s && TexQuad_Draw(s->texture, x, y);
}

bool Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xscale, float yscale, float angle,
                     float alpha) {
  const CSurface* s = Surface_Find(id);
  return s && TexQuad_DrawExt(s->texture, colour, 0, 0, x, y, xscale, yscale, angle * kDegToRad, alpha);
}

bool Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float w, float h, float alpha) {
  const CSurface* s = Surface_Find(id);
  // !(w > 0) also turns away NaN. The surface's own sides are divided by below, and
  // Surface_DropTexture leaves them at 0. A surface 64 wide drawn 128 wide gets an xscale of 2.
  if (!s || !(w > 0) || !(h > 0) || s->width <= 0 || s->height <= 0) return false;
  return TexQuad_DrawExt(s->texture, colour, 0, 0, x, y, w / (float)s->width, h / (float)s->height, 0, alpha);
}

bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float alpha) {
  const CSurface* s = Surface_Find(id);
  // Unlike the other draw functions here, this one raises an error for a missing surface.
  if (!s) {
    VM_Error("Trying to use non-existing surface.");
    return false;
  }
  return TexQuad_DrawPart(s->texture, colour, left, top, width, height, x, y, xscale, yscale, 0, alpha);
}

bool Surface_DrawGeneral(int32_t id, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                         float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, float alpha) {
  const CSurface* s = Surface_Find(id);
  return s && TexQuad_DrawGeneral(s->texture, colour1, colour2, colour3, colour4, left, top, width, height, x, y,
                                  xscale, yscale, angle * kDegToRad, alpha);
}

bool Surface_DrawTiled(int32_t id, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                       float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight, float alpha) {
  const CSurface* s = Surface_Find(id);
  return s && TexQuad_DrawTiled(s->texture, htiled, vtiled, colour, 0, 0, x, y, xscale, yscale, viewLeft, viewTop,
                                viewWidth, viewHeight, alpha);
}

uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  const CGLTexture* texture = GPUTexture(Surface_Find(id));
  if (!texture || !g_GLDevice.deviceExists) return nullptr;
  return ReadSurfacePixels(texture, x, y, w, h);
}

void Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t w, int32_t h) {
  CGLTexture* texture = GPUTexture(Surface_Find(id));
  if (texture && g_GLDevice.deviceExists) WriteTexturePixels(pixels, texture, 0, 0, w, h);
}

TBitmap* Surface_GrabToSprite(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!g_GLDevice.deviceExists) return nullptr;
  // Drawing still queued for the surface must reach it before its pixels are read.
  FlushBatch();
  const CGLTexture* texture = GPUTexture(Surface_Find(id));
  if (!texture || w <= 0 || h <= 0 || !Image_SizeAllowed((uint64_t)w, (uint64_t)h)) return nullptr;
  const size_t rowBytes = (size_t)w * kPixelBytes;
  uint8_t* pixels;
  // 64-bit sums: a region far outside the surface must not wrap into it.
  if (x < 0 || y < 0 || (int64_t)x + w > texture->width || (int64_t)y + h > texture->height) {
    g_pReleaseConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                              y, w, h);
    pixels = (uint8_t*)MemoryManager::Alloc(rowBytes * h, "Files/Graphics/Surface", __LINE__, true);
    // The overlap of region and surface, in surface coordinates. For a 100 x 100 surface with x =
    // -10, y = 0, w = 30 and h = 20 it runs from 0 to 20 in x, so 20 pixels are read per row.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>((int64_t)x + w, texture->width);
    const int64_t y1 = std::min<int64_t>((int64_t)y + h, texture->height);
    if (x1 > x0 && y1 > y0) {
      const int cw = (int)(x1 - x0), ch = (int)(y1 - y0);
      if (uint8_t* part = ReadSurfacePixels(texture, (int)x0, (int)y0, cw, ch)) {
        // part is packed at the width of the overlap, pixels at the full width. In the example
        // each 80-byte row goes 40 bytes into a 120-byte one.
        for (int row = 0; row < ch; ++row)
          memcpy(pixels + (size_t)(y0 - y + row) * rowBytes + (size_t)(x0 - x) * kPixelBytes,
                 part + (size_t)row * cw * kPixelBytes, (size_t)cw * kPixelBytes);
        MemoryManager::Free(part);
      }
    }
  } else {
    pixels = ReadSurfacePixels(texture, x, y, w, h);
  }
  if (!pixels) return nullptr;
  TBitmap* bitmap = TBitmap_New();
  bitmap->SetFormat(kBitmapFormat32);
  bitmap->SetWidth(w);
  bitmap->SetHeight(h);
  // Rows are locked one by one, so the bitmap's stride does not have to match rowBytes. A row
  // without an address is skipped.
  for (int row = 0; row < h; ++row) {
    uint8_t* address = nullptr;
    int stride = 0;
    bitmap->LockRows(row, &address, &stride);
    if (address) memcpy(address, pixels + (size_t)row * rowBytes, rowBytes);
  }
  MemoryManager::Free(pixels);
  return bitmap;
}
