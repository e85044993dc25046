// The drawing built-ins: screen capture, pixels, colours, shapes, free primitives and the
// texture questions, one stretch of the graphics list.
#pragma once

// screen_save .. texture_get_uvs, in the order of the graphics list.
void Draw_RegisterBuiltins();
