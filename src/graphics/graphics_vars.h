// The built-in variables of the renderer: display_aa, webgl_enabled, fps_real and
// application_surface.
#pragma once

void GraphicsVars_Register();
