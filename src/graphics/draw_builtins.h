// The drawing built-ins: screen capture, pixels, colours, shapes, free primitives and the
// texture questions, one stretch of the graphics list.
#pragma once

#include <cstdint>

// screen_save .. texture_get_uvs, in the order of the graphics list.
void Draw_RegisterBuiltins();

struct RValue;
class CInstance;

// tileset_get_texture and tileset_get_uvs: the renderer answers them, the layer registrar
// enters them among the tilemap rows.
void Draw_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Draw_TilesetGetUVs(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
