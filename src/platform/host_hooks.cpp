/*
 * Holds one table of host callbacks and one device id reader, each replaceable later, and passes
 * requests on to them; without a callback, messages go to the release console and the error form
 * answers true.
 */
#include "platform/host_hooks.h"

#include "platform/console.h"
#include "platform/strings.h"

namespace {
HostHooks s_Hooks;
DeviceIdSource s_DeviceId = nullptr;
}  // namespace

void Host_InstallHooks(const HostHooks& hooks) { s_Hooks = hooks; }
const HostHooks& Host_Hooks() { return s_Hooks; }

void ShowMessage(const char* text) {
  if (s_Hooks.showMessage) return s_Hooks.showMessage(text);
  g_pReleaseConsole->Output("ShowMessage: %s\n", text ? text : "");
}

bool ShowErrorForm(const char* text, bool allowIgnore) {
  if (s_Hooks.showErrorForm) return s_Hooks.showErrorForm(text, allowIgnore);
  g_pReleaseConsole->Output("ShowErrorForm: %s\n", text ? text : "");
  return true;
}

void Host_AfterAbort() {
  if (s_Hooks.afterAbort) s_Hooks.afterAbort();
}

void Host_SetDeviceIdSource(DeviceIdSource source) { s_DeviceId = source; }
DeviceIdSource Host_DeviceIdSource() { return s_DeviceId; }

char* Host_DeviceId() {
  char* text = nullptr;
  if (s_DeviceId) s_DeviceId(&text);
  // A source that leaves text null gives the same result as no source.
  return text ? text : String_Duplicate("");
}
