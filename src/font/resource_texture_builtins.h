// The texture questions of scripts about sprites, fonts, tilesets and texture handles.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// sprite_get_uvs .. texture_get_uvs, in the order of the graphics list (after the drawing rows).
void ResourceTexture_AddRows();

// tileset_get_texture and tileset_get_uvs: the layer registrar enters them among the tilemap
// rows.
void ResourceTexture_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void ResourceTexture_TilesetGetUVs(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
