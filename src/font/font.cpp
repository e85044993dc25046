#include "font/font.h"

void Font_FreeAll() {}
void Text_Shutdown() {}
