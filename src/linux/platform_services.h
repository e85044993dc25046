// Platform service hooks: on this platform most answer a constant or do nothing.
#pragma once

void Platform_Init();
void Platform_Shutdown();
void Platform_SetPowerSave(bool on);
