// The built-in variable of the font module: font_texture_page_size.
#pragma once

void FontVars_Register();
