#include "linux/platform_services.h"

void Platform_Init() {}
void Platform_Shutdown() {}
void Platform_SetPowerSave(bool) {}

namespace {
bool s_PauseEventRequested = false;
}

void Platform_RequestPauseEvent() { s_PauseEventRequested = true; }
bool Platform_PauseEventRequested() { return s_PauseEventRequested; }
