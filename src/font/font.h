// Fonts and text drawing.
#pragma once

void Font_FreeAll();
void Text_Shutdown();
