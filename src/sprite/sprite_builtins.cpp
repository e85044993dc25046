// The sprite and texture rows of the resource family. Until their routines exist the rows
// hold least forms: the sprite table answers whether a sprite exists and its name, other
// getters answer -1, setters do nothing. The texture-group rows are whole.
#include "sprite/sprite_builtins.h"

#include "runner/game_header.h"
#include "sprite/sprite.h"
#include "texture/texture_group_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

void F_SpriteExists(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_Release(&r);
  RValue_SetReal(&r, SpriteTable_Has(KXGI32(args, 0)) ? 1 : 0);
}

void F_SpriteGetName(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_Release(&r);
  RValue_SetString(&r, SpriteTable_NameOf(KXGI32(args, 0)));
}

constexpr BuiltinRoutine kGet = Builtin_AnswerMinusOne;
constexpr BuiltinRoutine kSet = Builtin_DoNothing;
constexpr BuiltinRoutine kZero = Builtin_AnswerZero;

const BuiltinRow kSpriteRows[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", kGet, 1},
    {"sprite_get_width", kGet, 1},
    {"sprite_get_height", kGet, 1},
    {"sprite_get_xoffset", kGet, 1},
    {"sprite_get_yoffset", kGet, 1},
    {"sprite_get_bbox_mode", kGet, 1},
    {"sprite_get_bbox_left", kGet, 1},
    {"sprite_get_bbox_right", kGet, 1},
    {"sprite_get_bbox_top", kGet, 1},
    {"sprite_get_bbox_bottom", kGet, 1},
    {"sprite_collision_mask", kSet, 9},
    {"sprite_set_cache_size", kZero, 2},
    {"sprite_set_cache_size_ext", kZero, 3},
    {"font_set_cache_size", kZero, 2},
    {"sprite_get_tpe", kZero, 2},
    {"sprite_set_offset", kSet, 3},
    {"sprite_set_bbox_mode", kSet, 2},
    {"sprite_set_bbox", kSet, 5},
    {"sprite_set_alpha_from_sprite", kSet, 2},
};

// The argument counts of the sprite makers differ by header kind.
const BuiltinRow kGen8FileRows[] = {
    {"sprite_add", kGet, 6},
    {"sprite_create_from_surface", kGet, 9},
    {"sprite_add_from_surface", kGet, 8},
    {"sprite_replace", kSet, 7},
    {"sprite_save_strip", kSet, 2},
};
const BuiltinRow kGen7FileRows[] = {
    {"sprite_add", kGet, 8},
    {"sprite_create_from_surface", kGet, 11},
    {"sprite_add_from_surface", kGet, 6},
    {"sprite_replace", kSet, 9},
};

const BuiltinRow kSpriteEditRows[] = {
    {"sprite_delete", kZero, 1},
    {"sprite_duplicate", kGet, 1},
    {"sprite_assign", kSet, 2},
    {"sprite_merge", kSet, 2},
    {"sprite_save", kSet, 3},
    {"sprite_prefetch", kZero, 1},
    {"sprite_prefetch_multi", kZero, 1},
    {"sprite_flush", kZero, 1},
    {"sprite_flush_multi", kZero, 1},
};

const BuiltinRow kSpriteSpeedRows[] = {
    {"sprite_set_speed", kSet, 3},
    {"sprite_get_speed_type", kGet, 1},
    {"sprite_get_speed", kGet, 1},
};

const BuiltinRow kNineSliceRows[] = {
    {"sprite_get_nineslice", kSet, 1},
    {"sprite_set_nineslice", kSet, 2},
    {"sprite_nineslice_create", kSet, 0},
};

const BuiltinRow kTextureRows[] = {
    {"texture_is_ready", kZero, 1},
    {"texture_prefetch", kGet, 1},
    {"texture_flush", kGet, 1},
};

}  // namespace

void Sprite_AddResourceRows() {
  BuiltinTable_AddRows(kSpriteRows);
  if (g_GameHeader.gen8)
    BuiltinTable_AddRows(kGen8FileRows);
  else
    BuiltinTable_AddRows(kGen7FileRows);
  BuiltinTable_AddRows(kSpriteEditRows);
  if (g_GameHeader.newFormat) BuiltinTable_AddRows(kSpriteSpeedRows);
  BuiltinTable_AddRows(kNineSliceRows);
}

void Sprite_AddTextureRows() {
  BuiltinTable_AddRows(kTextureRows);
  TextureGroup_AddBuiltins();
}
