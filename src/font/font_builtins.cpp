// The font rows of the resource family: the font table's answers and the sprite fonts. The
// rows whose routines come with font files (font_add, the style getters) hold least forms.
#include "font/font_builtins.h"

#include "font/font.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

void F_FontExists(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) { SetReal(r, FontTable_Has(KXGI32(args, 0))); }

void F_FontGetName(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_Release(&r);
  RValue_SetString(&r, FontTable_NameOf(KXGI32(args, 0)));
}

void F_FontAddSprite(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  SetReal(r, Font_AddSprite(KXGI32(args, 0), KXGI32(args, 1), KXGB(args, 2), KXGI32(args, 3)));
}

void F_FontAddSpriteExt(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  SetReal(r, Font_AddSpriteMap(KXGI32(args, 0), KXGS(args, 1), KXGB(args, 2), KXGI32(args, 3)));
}

void F_FontReplaceSprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  Font_ReplaceSprite(KXGI32(args, 0), KXGI32(args, 1), KXGI32(args, 2), KXGB(args, 3), KXGI32(args, 4));
}

void F_FontReplaceSpriteExt(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  Font_ReplaceSpriteMap(KXGI32(args, 0), KXGI32(args, 1), KXGS(args, 2), KXGB(args, 3), KXGI32(args, 4));
}

void F_FontDelete(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Font_Delete(KXGI32(args, 0)); }

constexpr BuiltinRoutine kGet = Builtin_AnswerMinusOne;

const BuiltinRow kFontRows[] = {
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", kGet, 1},
    {"font_get_size", kGet, 1},
    {"font_get_bold", Builtin_AnswerZero, 1},
    {"font_get_italic", Builtin_AnswerZero, 1},
    {"font_get_first", kGet, 1},
    {"font_get_last", kGet, 1},
    {"font_add_enable_aa", Builtin_DoNothing, 1},
    {"font_add_get_enable_aa", Builtin_AnswerZero, 0},
    {"font_add", kGet, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

}  // namespace

void Font_AddResourceRows() { BuiltinTable_AddRows(kFontRows); }
