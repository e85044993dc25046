// The drawing built-ins: screen capture, pixels, colours, shapes and free primitives, one
// stretch of the graphics list.
#pragma once

#include <cstdint>

// screen_save .. draw_vertex_texture_colour, in the order of the graphics list.
void Draw_RegisterBuiltins();
