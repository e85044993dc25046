// The light built-ins: eight lights, directional or point, the ambient colour and the
// lighting switch, as scripts define them and read them back.
#pragma once

// draw_light_define_ambient .. draw_get_lighting, in the 3D family's order.
void Light_AddBuiltins();
// Every light undefined and off here and in the GL layer's copy, the ambient colour white,
// lighting off.
void Light_Reset();
