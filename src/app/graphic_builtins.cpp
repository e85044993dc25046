#include "app/graphic_builtins.h"

#include "font/resource_texture_builtins.h"
#include "font/text.h"
#include "graphics/draw_builtins.h"
#include "graphics/surface.h"
#include "graphics/window_builtins.h"
#include "sprite/sprite.h"

// One list for the whole family: a compiled game refers to built-ins by their
// place in the table, so each family's rows go exactly where they stand below,
// never at the end.
void Graphic_RegisterBuiltins() {
  // display_* and window_*
  Window_RegisterBuiltins();
  // screen_save, screen_save_part, draw_getpixel, draw_getpixel_ext
  // draw colour and alpha, make_colour, colour_get_*, merge_colour, draw_clear
  // the draw_* primitives, circle precision, draw_primitive_* and draw_vertex_*
  Draw_RegisterBuiltins();
  // sprite_get_uvs .. texture_get_uvs
  ResourceTexture_AddRows();
  // fonts, alignment, string sizes and draw_text*
  Text_RegisterBuiltins();
  // draw_self and draw_sprite*
  Sprite_AddDrawBuiltins();
  // shader_enable_corner_id, surface_* and draw_surface*
  Surface_RegisterBuiltins();
  // skeleton_* and draw_skeleton*
  Sprite_AddSkeletonBuiltins();
  // draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level
  Window_RegisterSwfAABuiltins();
}
