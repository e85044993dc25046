// Getter and setter of the font texture page size. Self is ignored.
#include "font/font_vars.h"

#include "font/font.h"
#include "value/builtin_var_support.h"

namespace {

bool GV_font_texture_page_size(CInstance*, int32_t, RValue* result) {
  return BV_SetReal(result, g_FontTexturePageSize);
}
bool SV_font_texture_page_size(CInstance*, int32_t, RValue* value) {
  g_FontTexturePageSize = RValue_AsI32(value);
  return true;
}

}  // namespace

void FontVars_Register() {
  const BuiltinVarRow rows[] = {BUILTIN_ROW_RW(font_texture_page_size)};
  BuiltinVar_BindRows(rows);
}
