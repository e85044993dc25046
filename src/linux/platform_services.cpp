#include "linux/platform_services.h"

void Platform_Init() {}
void Platform_Shutdown() {}
void Platform_SetPowerSave(bool) {}
