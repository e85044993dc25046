// Getters of the renderer's built-in variables. Self is ignored.
#include "graphics/graphics_vars.h"

#include "graphics/graphics.h"
#include "value/builtin_var_support.h"

namespace {

bool GV_display_aa(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_AntiAliasLevel); }
// A constant, whatever the state of the device.
bool GV_webgl_enabled(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 1.0); }
bool GV_fps_real(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_FpsReal); }
// The id is signed: until room drawing makes the surface, the value passed on is -17899859.
bool GV_application_surface(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_ApplicationSurface); }

}  // namespace

// The getters are local to this file, so one left out of the rows cannot be reached.
void GraphicsVars_Register() {
  const BuiltinVarRow rows[] = {BUILTIN_ROW_RO(display_aa), BUILTIN_ROW_RO(webgl_enabled), BUILTIN_ROW_RO(fps_real),
                                BUILTIN_ROW_RO(application_surface)};
  BuiltinVar_BindRows(rows);
}
