// The text built-ins: font and alignment settings, string sizes and the draw_text family.
#include "font/text.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

constexpr int32_t kDrawTextBuffer = 1024;  // first size of a drawn value's text
constexpr int32_t kNone = -1;               // separation and width: the font's own, no wrapping

// A drawn value's text, freed when the call ends.
struct DrawText {
  char* text;
  // The value to draw is argument 2 in each draw_text built-in, after x and y. It may be of
  // another type than string, as the conversion turns it into text first.
  explicit DrawText(Args args) : text(ValueToDrawText(&args[2], kDrawTextBuffer)) {}
  // The text functions split their own copy, so nothing refers to this block once the call
  // returns. After a failed conversion text is null and the draw call draws nothing.
  ~DrawText() { MemoryManager::Free(text); }
  // A copy would free the same block a second time.
  DrawText(const DrawText&) = delete;
  DrawText& operator=(const DrawText&) = delete;
};

// Script colours are read as signed integers; the cast keeps the bits for the unsigned parameters
// of the text functions.
uint32_t Colour(Args args, int32_t i) { return (uint32_t)KXGI32(args, i); }

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int32_t, Args args) { Text_SetFont(KXGId(args, 0)); }
// Gives -1 while the default font is in use, also after draw_set_font got an index that names no
// font.
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&result, Text_GetFont()); }
void F_DrawSetHAlign(RValue&, CInstance*, CInstance*, int32_t, Args args) { Text_SetHAlign(KXGI32(args, 0)); }
void F_DrawGetHAlign(RValue& result, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&result, Text_GetHAlign()); }
void F_DrawSetVAlign(RValue&, CInstance*, CInstance*, int32_t, Args args) { Text_SetVAlign(KXGI32(args, 0)); }
void F_DrawGetVAlign(RValue& result, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&result, Text_GetVAlign()); }

// Reads the argument as a string, where the draw functions convert the value themselves.
void F_StringWidth(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, Text_Width(KXGS(args, 0), kNone, kNone));
}
// Without a separation each line counts the font's line height: two lines of 20 give 40.
void F_StringHeight(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, Text_Height(KXGS(args, 0), kNone, kNone));
}
// Argument 1, the separation, is passed on but does not change the result.
void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, Text_Width(KXGS(args, 0), KXGI32(args, 1), KXGI32(args, 2)));
}
void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_SetReal(&result, Text_Height(KXGS(args, 0), KXGI32(args, 1), KXGI32(args, 2)));
}

void F_DrawText(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_Draw(t.text, kNone, kNone, KXGF(args, 0), KXGF(args, 1));
}
// Arguments 3 and 4 are separation and width; a negative value in either gives the same as
// draw_text.
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_Draw(t.text, KXGI32(args, 3), KXGI32(args, 4), KXGF(args, 0), KXGF(args, 1));
}
// Arguments 3 and 4 are the scales, 5 the angle in degrees.
void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawTransformed(t.text, kNone, kNone, KXGF(args, 0), KXGF(args, 1), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5));
}
// Separation and width take places 3 and 4, which moves the scales and the angle up by two, to 5,
// 6 and 7.
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawTransformed(t.text, KXGI32(args, 3), KXGI32(args, 4), KXGF(args, 0), KXGF(args, 1), KXGF(args, 5),
                       KXGF(args, 6), KXGF(args, 7));
}
// Colours sit at 3 to 6 and alpha at 7. The fourth colour goes last in the call because
// Text_DrawColour takes c4 after alpha; swapping the two would still compile.
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawColour(t.text, kNone, kNone, Colour(args, 3), Colour(args, 4), Colour(args, 5), KXGF(args, 0), KXGF(args, 1),
                  KXGF(args, 7), Colour(args, 6));
}
// The transform comes first, at 3 to 5, then the colours at 6 to 9 and alpha at 10.
void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawTransformedColour(t.text, kNone, kNone, Colour(args, 6), Colour(args, 7), Colour(args, 8), KXGF(args, 0),
                             KXGF(args, 1), KXGF(args, 3), KXGF(args, 4), KXGF(args, 5), KXGF(args, 10), Colour(args, 9));
}
// Separation and width push the colours to 5 to 8 and alpha to 9.
void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawColour(t.text, KXGI32(args, 3), KXGI32(args, 4), Colour(args, 5), Colour(args, 6), Colour(args, 7),
                  KXGF(args, 0), KXGF(args, 1), KXGF(args, 9), Colour(args, 8));
}
// The longest list: separation and width at 3 and 4, the transform at 5 to 7, colours at 8 to 11
// and alpha at 12.
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  DrawText t(args);
  Text_DrawTransformedColour(t.text, KXGI32(args, 3), KXGI32(args, 4), Colour(args, 8), Colour(args, 9),
                             Colour(args, 10), KXGF(args, 0), KXGF(args, 1), KXGF(args, 5), KXGF(args, 6),
                             KXGF(args, 7), KXGF(args, 12), Colour(args, 11));
}

// Each "colour" name is followed by its "color" twin.
const BuiltinRow kTextBuiltins[] = {
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"draw_get_valign", F_DrawGetVAlign, 0},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
};

}  // namespace

// The functions ignore the argument count they receive and index args directly, so each row's
// count has to be its highest index plus one: the longest reads args[12] and is entered with 13.
// Both spellings of a name share one function and need the same count.
void Text_RegisterBuiltins() { BuiltinTable_AddRows(kTextBuiltins); }
