// The surface built-ins: creation, size, targets, drawing, pixel reads, copies and PNG files,
// and the corner-id switch. Results the table calls unchanged are left as the caller set them.
#include <cstdint>
#include <cstring>

#include "graphics/draw_colour.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen_capture.h"
#include "graphics/surface.h"
#include "platform/debug_messages.h"
#include "platform/memory.h"
#include "runner/room.h"
#include "texture/texture.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Plain RGB with no alpha byte, since the calls below that use it pass alpha as a separate
// argument.
constexpr uint32_t kWhite = 0xFFFFFF;
// Has the same value as kWhite but another job: it strips the alpha byte from a pixel word.
constexpr uint32_t kColourMask = 0xFFFFFF;
constexpr int32_t kMaxResizeSide = 8192;

// The old value is released before it is overwritten, so a handler may set a default first and the
// real answer later on the same result.
void SetNumber(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// Surface events reach the debugger in new-format games whose header allows it.
bool PostsMessages() { return g_GameHeader.newFormat && g_GameHeader.debugByte == 0; }

// The id is a surface; else the error, and false.
bool Existing(int32_t id) {
  if (Surface_Exists(id)) return true;
  VM_Error("Trying to use non-existing surface.");
  return false;
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int32_t, Args args) { GR_SetCornerIds(KXGB(args, 0)); }

// The result is -1 from the start, so each early return already reports failure. Only a side of
// exactly 0 raises a script error here; a side too large for int32 is refused quietly.
void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, -1);
  const int64_t width = KXGSize(args, 0), height = KXGSize(args, 1);
  if (width == 0 || height == 0) {
    VM_Error("Can't create a surface with either a width or height of 0");
    return;
  }
  // A side no int32 holds is past every device's largest texture: refused as those are.
  const int32_t w = (int32_t)width, h = (int32_t)height;
  // Narrowing has to give back the same number. A width of 4294967297 would narrow to 1 and create
  // a tiny surface; comparing it with the 64-bit value catches that.
  if (w != width || h != height) return;
  const int32_t id = Surface_Create(w, h, -1);
  SetNumber(result, id);
  if (PostsMessages()) Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "Create %ix%i surface (id %i)", w, h, id);
}

// Reads none of its arguments. The script gets the error and the same -1 that a failed
// surface_create gives.
void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetNumber(result, -1);
  VM_Error("surface_create_ext() not supported");
}

// Sizes are checked first, then the application surface is split off, and only then must the id
// exist. The result becomes 1 on success and is not touched on a refusal.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  const int64_t width = KXGSize(args, 1), height = KXGSize(args, 2);
  // Tested on the 64-bit values, so the casts below cannot lose anything: 8192 passes, 8193 and 0
  // are refused.
  if (width < 1 || width > kMaxResizeSide || height < 1 || height > kMaxResizeSide) {
    VM_Error("Invalid surface dimensions");
    return;
  }
  const int32_t w = (int32_t)width, h = (int32_t)height;
  // Only the request is stored here, and the result says 1 before any resize has happened. A
  // second request before room drawing picks up the first replaces its size.
  if (id == g_ApplicationSurface) {
    // Room drawing applies it at its next frame.
    g_AppSurfaceResize.pending = true;
    g_AppSurfaceResize.width = w;
    g_AppSurfaceResize.height = h;
    SetNumber(result, 1);
    return;
  }
  if (!Surface_Exists(id)) {
    VM_Error("Surface does not exist");
    return;
  }
  // Surface_Resize raises its own error for a surface on the target stack, so no second one is
  // raised here.
  if (!Surface_Resize(id, w, h)) return;
  SetNumber(result, 1);
  if (PostsMessages()) Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "Resize surface to %ix%i (id %i)", w, h, id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_Exists(KXGId(args, 0)));
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  // Freeing the -1 of a failed surface_create is silently ignored.
  if (id < 0) return;
  // The test covers saved slots as well as current targets. Otherwise a later surface_reset_target
  // could bring back a surface that is already gone.
  if (Surface_IsOnStack(id)) {
    VM_Error(
        "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
        "stack.");
    return;
  }
  // Passing false leaves the application surface alone, whatever id the script gives.
  Surface_Free(id, false);
  if (PostsMessages()) Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "Free surface (id %i)", id);
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_GetWidth(KXGId(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_GetHeight(KXGId(args, 0)));
}

// The texture id travels as a pointer value, not as a number. Going through intptr_t keeps its
// sign, so the -1 of a missing surface becomes a pointer with all bits set. SetNumber is not used,
// hence the release here.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_Release(&result);
  RValue_SetPtr(&result, (void*)(intptr_t)Surface_GetTexture(KXGId(args, 0)));
}

// Always slot 0, the slot whose setting pushes a stack entry, so a script has to match each
// successful call with surface_reset_target.
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_SetTarget(0, KXGId(args, 0)));
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetNumber(result, Surface_GetTarget());
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_SetTarget(KXGI32(args, 0), KXGId(args, 1)));
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, Surface_GetTargetExt(KXGI32(args, 0)));
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetNumber(result, Surface_ResetTarget());
}

// Only stores the flag, which surface_get_depth_disable reads back as 1 or 0.
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  g_SurfaceDepthDisable = KXGB(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetNumber(result, g_SurfaceDepthDisable);
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  if (Existing(id)) Surface_Draw(id, KXGF(args, 1), KXGF(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  if (!Existing(id)) return;
  // Script order differs from the C++ order: position is in 1 and 2, scales in 3 and 4, angle in
  // 5, colour in 6 and alpha in 7, while Surface_DrawExt takes the colour right after the id.
  Surface_DrawExt(id, (uint32_t)KXGI32(args, 6), KXGF(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                  KXGF(args, 5), KXGF(args, 7));
}

// Existing is not called, because Surface_DrawPart raises the error for a missing surface itself;
// a check here would report it twice. The part is drawn unscaled, in white, with the current draw
// alpha.
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Surface_DrawPart(KXGId(args, 0), kWhite, KXGF(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                   KXGF(args, 5), KXGF(args, 6), 1, 1, GR_GetDrawAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // The colour is argument 9, after the two scales, and alpha is argument 10.
  Surface_DrawPart(KXGId(args, 0), (uint32_t)KXGI32(args, 9), KXGF(args, 1), KXGF(args, 2), KXGF(args, 3),
                   KXGF(args, 4), KXGF(args, 5), KXGF(args, 6), KXGF(args, 7), KXGF(args, 8), KXGF(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  if (!Existing(id)) return;
  // The part is in arguments 1 to 4, the position in 5 and 6, the scales in 7 and 8, the angle in
  // 9, the four corner colours in 10 to 13 and alpha in 14.
  Surface_DrawGeneral(id, (uint32_t)KXGI32(args, 10), (uint32_t)KXGI32(args, 11), (uint32_t)KXGI32(args, 12),
                      (uint32_t)KXGI32(args, 13), KXGF(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                      KXGF(args, 5), KXGF(args, 6), KXGF(args, 7), KXGF(args, 8), KXGF(args, 9), KXGF(args, 14));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  if (!Existing(id)) return;
  Surface_DrawStretched(id, kWhite, KXGF(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4), GR_GetDrawAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  if (!Existing(id)) return;
  Surface_DrawStretched(id, (uint32_t)KXGI32(args, 5), KXGF(args, 1), KXGF(args, 2), KXGF(args, 3), KXGF(args, 4),
                        KXGF(args, 6));
}

// Tiles over the whole room; outside a room there is nothing to tile.
void DrawTiled(Args args, uint32_t colour, float xscale, float yscale, float alpha) {
  const int32_t id = KXGId(args, 0);
  if (!Existing(id) || !g_RunRoom) return;
  // The view passed on is the room from (0, 0) to its full size, not the current camera view, so
  // the tiles cover the room wherever the camera stands.
  Surface_DrawTiled(id, true, true, colour, KXGF(args, 1), KXGF(args, 2), xscale, yscale, 0, 0,
                    (float)g_RunRoom->width, (float)g_RunRoom->height, alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawTiled(args, kWhite, 1, 1, GR_GetDrawAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // DrawTiled reads the id and position from arguments 0 to 2 itself; only the scales, colour and
  // alpha differ between the two tiled built-ins.
  DrawTiled(args, (uint32_t)KXGI32(args, 5), KXGF(args, 3), KXGF(args, 4), KXGF(args, 6));
}

// Writes the region of the surface as a PNG file in the save area.
void SaveRegion(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Existing(id)) return;
  // The whole region must lie inside the surface. One that sticks out by a single pixel gives
  // null, and then no file is written and no error is raised.
  uint8_t* pixels = Surface_ReadPixels(id, x, y, w, h);
  if (!pixels) return;
  GR_SavePNG(name, (const uint32_t*)pixels, w, h);
  // The buffer belongs to this function and comes from the memory manager, so it has to go back
  // there, after the PNG was written.
  MemoryManager::Free(pixels);
}

// For a missing surface both sizes are -1, but SaveRegion raises the error and returns before it
// uses them.
void F_SurfaceSave(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  SaveRegion(id, KXGS(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  SaveRegion(KXGId(args, 0), KXGS(args, 1), KXGIndex32(args, 2), KXGIndex32(args, 3), KXGIndex32(args, 4),
             KXGIndex32(args, 5));
}

// The pixel word at (x, y): red in the low byte, alpha in the top one; 0 outside the surface.
uint32_t PixelAt(int32_t id, int32_t x, int32_t y) {
  uint8_t* pixel = Surface_ReadPixels(id, x, y, 1, 1);
  if (!pixel) return 0;
  uint32_t word;
  // Copied bytewise because the buffer is a byte array. On a little-endian machine the bytes 0x10,
  // 0x20, 0x30, 0xFF become 0xFF302010.
  memcpy(&word, pixel, sizeof word);
  MemoryManager::Free(pixel);
  return word;
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // Set before the check, so a missing surface gives 0 along with the error; surface_getpixel
  // leaves its result alone in that case.
  SetNumber(result, 0);
  const int32_t id = KXGId(args, 0);
  if (Existing(id)) SetNumber(result, PixelAt(id, KXGIndex32(args, 1), KXGIndex32(args, 2)));
}

void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  // Drops the alpha byte: 0xFF302010 is returned as 0x302010.
  if (Existing(id)) SetNumber(result, PixelAt(id, KXGIndex32(args, 1), KXGIndex32(args, 2)) & kColourMask);
}

// Copies the source rectangle into dest at (x, y): set as target, blending on for every dest
// but surface 0, no depth test.
void Copy(int32_t dest, int32_t x, int32_t y, int32_t src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  // The target is set last, once both surfaces are known to exist. If any test fails, nothing has
  // been pushed and there is nothing to undo.
  if (!Existing(dest) || !Existing(src) || !Surface_SetTarget(0, dest)) return;
  RenderStateManager& m = g_RenderStateManager;
  // Saves the render states so that the blend and depth changes last only for this copy. The
  // states are popped before the target is reset, the reverse of the order in which they were set.
  m.PushStates();
  m.SetRenderState(RS_BLEND_ENABLE, (uint32_t)dest);
  m.SetRenderState(RS_ZTEST_ENABLE, 0);
  // Two lookups for each side: the surface id gives a texture-table id, and that gives the GPU
  // texture.
  CopyTextureToTarget(TextureTable_GetGPUTexture(Surface_GetTexture(dest)), x, y,
                      TextureTable_GetGPUTexture(Surface_GetTexture(src)), sx, sy, sw, sh);
  m.PopStates();
  Surface_ResetTarget();
}

// Copies the whole source. The sizes of a missing source read -1, which does no harm because Copy
// refuses before using them.
void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t src = KXGId(args, 3);
  Copy(KXGId(args, 0), KXGI32(args, 1), KXGI32(args, 2), src, 0, 0, Surface_GetWidth(src), Surface_GetHeight(src));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  Copy(KXGId(args, 0), KXGI32(args, 1), KXGI32(args, 2), KXGId(args, 3), KXGI32(args, 4), KXGI32(args, 5),
       KXGI32(args, 6), KXGI32(args, 7));
}

// Script name, handler and argument count. The handlers index args without checking a count, so
// the count has to cover the highest index read: draw_surface_general reads args 14 and is listed
// with 15.
const BuiltinRow kSurfaceBuiltins[] = {
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

}  // namespace

// The handlers have internal linkage, so scripts reach them only through the rows added here.
void Surface_RegisterBuiltins() {
  BuiltinTable_AddRows(kSurfaceBuiltins);
}
