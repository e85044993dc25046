// The sprite and texture rows of the resource family (entered by Resource_RegisterBuiltins).
#pragma once

// The sprite rows up to the nine-slice ones; which makers and argument counts depends on the
// game header.
void Sprite_AddResourceRows();
// texture_is_ready, texture_prefetch and texture_flush, then the texture-group rows.
void Sprite_AddTextureRows();
