// The font rows of the resource family (entered by Resource_RegisterBuiltins).
#pragma once

void Font_AddResourceRows();
