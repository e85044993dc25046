// Surfaces: off-screen render targets that scripts and room drawing draw into, then draw or
// read back, and the surface target stack around each set / reset pair.
// - Each surface owns one render-target texture of the texture table (-1 while it has none,
//   with size 0); surfaces are found by id in a 128-bucket map.
// - Ids grow from 0 and are not reused while the counter is ahead of them.
// - Four target slots name the surface bound as colour target 0..3 (-1: the back buffer for
//   slot 0, nothing for the others). Setting slot 0 pushes an entry holding the viewport, the
//   view (camera rectangle and matrices, or the view rectangle), the ortho2D flag and the four
//   slots; the reset pops it. At most kSurfaceStackDepth entries. The framebuffer stack
//   (gl_framebuffer.h) grows by one exactly for each entry whose push changed slot 0.
// - Every change of the bound framebuffer draws the pending vertices first.
// Main thread only; nothing that needs GL happens before the device exists.
#pragma once

#include <cstdint>
#include <vector>

class TBitmap;

constexpr int32_t kSurfaceStackDepth = 17;
constexpr int32_t kSurfaceTargetSlots = 4;

struct CSurface {
  int32_t id = 0;
  int32_t texture = -1;  // texture-table id; -1 while the surface has no texture
  int32_t width = 0;     // 0 once the texture was dropped
  int32_t height = 0;
};

// A resize of the application surface asked for by a script, applied by room drawing at its
// next frame. The application surface's id and size are graphics.h's; its size reads 1 x 1
// after a failed creation or a dropped texture.
struct AppSurfaceResize {
  bool pending = false;
  int32_t width = 0, height = 0;
};
extern AppSurfaceResize g_AppSurfaceResize;

CSurface* Surface_Find(int32_t id);  // null for none; pinned for the running call (value/args.h)
bool Surface_Exists(int32_t id);
// A new surface (id < 0), or a new texture for the existing surface id; the id or -1. A
// texture that cannot be made removes the surface.
int32_t Surface_Create(int32_t w, int32_t h, int32_t id);
bool Surface_DropTexture(int32_t id);
// force: the application surface too; without it that one is left alone.
void Surface_Free(int32_t id, bool force);
// The id is a target now or in the saved slots of any stack entry.
bool Surface_IsOnStack(int32_t id);
// Refused with a runtime error while the surface is on the stack.
bool Surface_Resize(int32_t id, int32_t w, int32_t h);
// Frees every surface (the stack depth stays); device resets.
void Surface_FreeAll();
// Frees every surface without popping a target and puts the module back to its start: no
// ids used, an empty stack (the framebuffer stack starts again with the next device).
void Surface_Shutdown();

int32_t Surface_GetWidth(int32_t id);  // -1 when absent
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);  // -1 when absent
// The ids of every surface, ascending.
std::vector<int32_t> Surface_Ids();

bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);  // -1 for a slot out of range
int32_t Surface_GetStackDepth();

// Drawing, each false for a surface that does not exist (Surface_DrawPart raises an error
// then); angles in degrees.
bool Surface_Draw(int32_t id, float x, float y);
bool Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xscale, float yscale, float angle,
                     float alpha);
bool Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float w, float h, float alpha);
bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float alpha);
bool Surface_DrawGeneral(int32_t id, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                         float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, float alpha);
bool Surface_DrawTiled(int32_t id, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                       float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight, float alpha);

// A new 32-bit bitmap (the caller deletes it) of the w x h region at (x, y); what lies
// outside the surface is transparent black. Null without the device or the surface.
TBitmap* Surface_GrabToSprite(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
// A new RGBA copy (memory manager; the caller frees it) of the w x h region at (x, y), top
// row first; null unless the surface exists and the region lies inside it.
uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
// Uploads w x h RGBA pixels, top row first, into the surface from its corner (clipped to it).
void Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t w, int32_t h);

// The surface_*, draw_surface* and shader_enable_corner_id built-ins, in their order.
void Surface_RegisterBuiltins();
