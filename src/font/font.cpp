#include "font/font.h"

int32_t g_FontTexturePageSize = 1024;

void Font_FreeAll() {}
void Text_Shutdown() {}
