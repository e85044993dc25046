// The 3D family's registration: its rows in the order a compiled game refers to them by.
#include "graphics/gpu3d_builtins.h"

#include "graphics/draw_colour.h"
#include "graphics/gpu_builtins.h"
#include "runner/game_header.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

void GPU3D_RegisterBuiltins() {
  if (!g_GameHeader.newFormat) return;
  GR_SetDrawAlpha(1.0f);
  GR_SetDrawColour(kWhite);
  GPU_AddStateBuiltins();
}
