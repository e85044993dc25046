// The 3D family's registration: its rows in the order a compiled game refers to them by, and
// the two flushes it enters.
#include "graphics/gpu3d_builtins.h"

#include "graphics/draw_colour.h"
#include "graphics/gpu_builtins.h"
#include "graphics/light_builtins.h"
#include "graphics/matrix_builtins.h"
#include "graphics/vertex_batch.h"
#include "platform/debug_messages.h"
#include "texture/texture.h"
#include "value/builtin_table.h"
#include "value/game_header.h"

namespace {

using Args = RValue*;

constexpr uint32_t kWhite = 0xFFFFFF;

// Releases what the result held before writing the number, so that a counted value is not lost.
void SetZero(RValue& result) {
  RValue_Release(&result);
  RValue_SetReal(&result, 0);
}

void F_DrawFlush(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetZero(result);
  FlushBatch();
}

void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetZero(result);
  // Batched draws may still refer to textures, so they are drawn before the textures are flushed.
  FlushBatch();
  Texture_FlushAll(false);
  if (g_GameHeader.newFormat && g_GameHeader.debugByte == 0)
    Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "Flushed all textures");
}

const BuiltinRow kFlushRows[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

}  // namespace

// The order of these calls is the order of the rows, which compiled games depend on, so new rows
// must not be put in between.
void GPU3D_RegisterBuiltins() {
  Matrix_AddBuiltins();
  BuiltinTable_AddRows(kFlushRows);
  // Older game data gets the matrix and flush rows and stops here, with the draw colour and alpha
  // untouched.
  if (!g_GameHeader.newFormat) return;
  GR_SetDrawAlpha(1.0f);
  GR_SetDrawColour(kWhite);
  Matrix_AddStackBuiltins();
  GPU_AddStateBuiltins();
  Light_AddBuiltins();
  Matrix_ResetStack();
}
