// Platform variables as this platform answers them.
#include "services/os_builtins.h"

#include "platform/support.h"
#include "services/service_hooks.h"
#include "value/builtin_vars.h"

namespace {

// Stores the value and returns true, so that a getter can be a single return statement.
bool SetReal(RValue* result, double value) {
  RValue_SetReal(result, value);
  return true;
}

bool GV_OsType(CInstance*, int32_t, RValue* result) { return SetReal(result, Platform_OsType()); }
bool GV_OsDevice(CInstance*, int32_t, RValue* result) { return SetReal(result, Services_Hooks().deviceType()); }
bool GV_OsBrowser(CInstance*, int32_t, RValue* result) { return SetReal(result, -1.0); }
// The hook is asked on every read and nothing is cached here, so a changed window size shows at
// the next read. Without a hook the answer is 0.
bool GV_BrowserWidth(CInstance*, int32_t, RValue* result) {
  auto width = Services_Hooks().windowWidth;
  return SetReal(result, width ? width() : 0);
}
bool GV_BrowserHeight(CInstance*, int32_t, RValue* result) {
  auto height = Services_Hooks().windowHeight;
  return SetReal(result, height ? height() : 0);
}

// -1 where no release can be asked for.
bool GV_OsVersion(CInstance*, int32_t, RValue* result) {
  auto version = Services_Hooks().osVersion;
  return SetReal(result, version ? version() : -1);
}

}  // namespace

void OS_AddBuiltinVariables() {
  // The getters ignore the instance and the index, so each name has one value for the whole game.
  // The null in each row stands where a setter would go, which keeps the variables read-only.
  const BuiltinVarRow rows[] = {{"os_type", GV_OsType, nullptr},         {"os_device", GV_OsDevice, nullptr},
                                {"os_version", GV_OsVersion, nullptr},   {"os_browser", GV_OsBrowser, nullptr},
                                {"browser_width", GV_BrowserWidth, nullptr}, {"browser_height", GV_BrowserHeight, nullptr}};
  BuiltinVar_BindRows(rows);
}
