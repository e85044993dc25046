// The font built-ins: questions about a font of the table, TrueType and sprite fonts made at
// run time, replacement and deletion. A missing font answers the defaults of its getter.
#include "font/font_builtins.h"

#include "font/font.h"
#include "sprite/sprite.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr double kNoFont = -1.0;  // the index a failed addition answers, and first/last of no font

// Scripts receive truth values as the reals 1 and 0.
void SetBool(RValue& result, bool value) { RValue_SetReal(&result, value ? 1.0 : 0.0); }

// Asks the table directly rather than fetching the font, so nothing is pinned.
void F_FontExists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetBool(result, FontTable_Has(KXGId(args, 0)));
}
// This is the name in the table, "<undefined>" for a missing font, while font_get_fontname reads
// the one stored in the font itself.
void F_FontGetName(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetString(&result, FontTable_NameOf(KXGId(args, 0)));
}
void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  // Sprite fonts have no name of their own, so they answer the same empty text as a missing font.
  RValue_SetString(&result, font && font->name ? font->name : "");
}
void F_FontGetSize(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  RValue_SetReal(&result, font ? font->size : 0.0);
}
void F_FontGetBold(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  SetBool(result, font && font->bold);
}
void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  SetBool(result, font && font->italic);
}
void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  RValue_SetReal(&result, font ? font->first : kNoFont);
}
void F_FontGetLast(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const CFontVL* font = FontTable_Get(KXGId(args, 0));
  RValue_SetReal(&result, font ? font->last : kNoFont);
}
// Affects only TrueType fonts added afterwards, since each takes the setting when it is made.
void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int32_t, Args args) { g_FontAddAntialias = KXGB(args, 0); }
void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetBool(result, g_FontAddAntialias); }

void F_FontAdd(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The script gives the size second, after the file, while Font_AddTrueType takes it last, so the
  // argument numbers do not run in order.
  RValue_SetReal(&result, Font_AddTrueType(KXGS(args, 0), KXGB(args, 2), KXGB(args, 3), KXGI32(args, 4),
                                           KXGI32(args, 5), KXGF(args, 1)));
}

// Sprite fonts from the sprite's frames: the characters from first, or a UTF-8 map.
template <bool kMap>
void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The failure answer is set first, so the early return below leaves -1 rather than an unset
  // result.
  RValue_SetReal(&result, kNoFont);
  const int32_t sprite = KXGId(args, 0);
  // The sprite is tested here as well as in the font maker, because the maker only fails quietly
  // and the script should get an error message.
  if (!SpriteTable_Has(sprite)) {
    VM_Error("Trying to create font from non-existing sprite.");
    return;
  }
  const bool proportional = KXGB(args, 2);
  const int32_t separation = KXGI32(args, 3);
  // The template flag decides how argument 1 is read: as text for the map form, as a number for
  // the first character. Only the chosen branch is evaluated, so the argument is not converted to
  // the other type.
  RValue_SetReal(&result, kMap ? Font_AddSpriteMap(sprite, KXGS(args, 1), proportional, separation)
                               : Font_AddSprite(sprite, KXGI32(args, 1), proportional, separation));
}

template <bool kMap>
void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // 0 stands for failure here, as the function answers a truth value and not an index.
  RValue_SetReal(&result, 0.0);
  const int32_t font = KXGId(args, 0), sprite = KXGId(args, 1);
  if (!FontTable_Has(font)) VM_Error("Trying to replace non-existing font.");
  if (!SpriteTable_Has(sprite)) {
    VM_Error("Trying to replace font from non-existing sprite.");
    return;
  }
  const bool proportional = KXGB(args, 3);
  const int32_t separation = KXGI32(args, 4);
  // When no usable font can be made from the sprite, the answer is 0 and the slot keeps its old
  // font.
  SetBool(result, kMap ? Font_ReplaceSpriteMap(font, sprite, KXGS(args, 2), proportional, separation)
                       : Font_ReplaceSprite(font, sprite, KXGI32(args, 2), proportional, separation));
}

// A missing font raises an error and answers 0, so deleting the same index twice reports the
// second attempt.
void F_FontDelete(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, 0.0);
  const int32_t font = KXGId(args, 0);
  if (!FontTable_Has(font)) {
    VM_Error("Trying to delete non-existing font.");
    return;
  }
  SetBool(result, Font_Delete(font));
}

// Each row gives the script name, the function and its argument count. The handlers read arguments
// by fixed position, so the count must cover the highest one used: font_replace_sprite reads up to
// argument 4 and declares 5. The two names font_name and font_get_name share one handler, and the
// "_ext" rows pick the map form of the templates.
const BuiltinRow kFontBuiltins[] = {
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite<false>, 4},
    {"font_add_sprite_ext", F_FontAddSprite<true>, 4},
    {"font_replace_sprite", F_FontReplaceSprite<false>, 5},
    {"font_replace_sprite_ext", F_FontReplaceSprite<true>, 5},
    {"font_delete", F_FontDelete, 1},
};

}  // namespace

// The row count comes from the array itself, so a new built-in needs only a new row.
void Font_AddBuiltins() { BuiltinTable_AddRows(kFontBuiltins); }
