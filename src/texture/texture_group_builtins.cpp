// The texture-group built-ins and texture_debug_messages. A group list comes back as a new
// array of numbers; a name no group has gives an empty one.
#include "texture/texture_group_builtins.h"

#include <vector>

#include "texture/texture.h"
#include "texture/texture_group.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Stored before anything can fail, so a call that stops at an error still leaves a number in
// result.
constexpr double kNoResult = -1.0;

// Borrows the group's own array rather than copying it, so it is good only while the group keeps
// that array.
struct GroupList {
  const int32_t* items;
  int32_t count;
};

GroupList Textures(const TextureGroup& g) { return {g.textures, g.textureCount}; }
GroupList Sprites(const TextureGroup& g) { return {g.sprites, g.spriteCount}; }
GroupList Fonts(const TextureGroup& g) { return {g.fonts, g.fontCount}; }
GroupList Tilesets(const TextureGroup& g) { return {g.tilesets, g.tilesetCount}; }

// The list is chosen at compile time by the accessor passed as List, so the four getters share one
// body; name serves only the error message.
template <GroupList (*List)(const TextureGroup&)>
void ReturnGroupList(RValue& result, int32_t argc, Args args, const char* name) {
  RValue_Release(&result);
  RValue_SetReal(&result, kNoResult);
  if (argc != 1) {
    VM_Error("%s() - needs the name of the texture group", name);
    return;
  }
  // KXGS also turns a number into its text, so a numeric argument is looked up by that text
  // instead of raising an error.
  const TextureGroup* group = TextureGroup_Find(KXGS(args, 0));
  std::vector<double> values;
  if (group) {
    const GroupList list = List(*group);
    // Each int32 widens exactly to a double: items 4, 7 with count 2 become 4.0, 7.0. A null items
    // pointer leaves values empty.
    if (list.items) values.assign(list.items, list.items + list.count);
  }
  ReturnRealArray(result, (int32_t)values.size(), values.data());
}

void F_TextureGroupGetTextures(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnGroupList<Textures>(result, argc, args, "texturegroup_get_textures");
}

void F_TextureGroupGetSprites(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnGroupList<Sprites>(result, argc, args, "texturegroup_get_sprites");
}

void F_TextureGroupGetFonts(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnGroupList<Fonts>(result, argc, args, "texturegroup_get_fonts");
}

void F_TextureGroupGetTilesets(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnGroupList<Tilesets>(result, argc, args, "texturegroup_get_tilesets");
}

// The level is read before result is touched. With no argument, KXGI32 sees undefined and raises
// its own error, so argc needs no check here.
void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Texture_SetDebugLevel(KXGI32(args, 0));
  RValue_Release(&result);
  RValue_SetReal(&result, kNoResult);
}

// The getters repeat these names as literals for their error messages, so a rename has to change
// both.
const BuiltinRow kGroupRows[] = {
    {"texturegroup_get_textures", F_TextureGroupGetTextures, 1},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, 1},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, 1},
    {"texturegroup_get_tilesets", F_TextureGroupGetTilesets, 1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

}  // namespace

void TextureGroup_AddBuiltins() { BuiltinTable_AddRows(kGroupRows); }
