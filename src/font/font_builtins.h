// The font built-ins of the resource family.
#pragma once

// font_name, font_exists, font_get_* of a font, font_add_enable_aa, font_add_get_enable_aa,
// font_add, font_add_sprite(_ext), font_replace_sprite(_ext) and font_delete, in that order:
// the resource list enters them after its texture rows.
void Font_AddBuiltins();
