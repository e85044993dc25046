// The texture-group built-ins of the resource family.
#pragma once

// texturegroup_get_textures, _sprites, _fonts, _tilesets and texture_debug_messages, in that
// order: the resource list enters them for newer game data after its texture rows.
void TextureGroup_AddBuiltins();
