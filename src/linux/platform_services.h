// Platform service hooks: on this platform most answer a constant or do nothing.
#pragma once

void Platform_Init();
void Platform_Shutdown();
void Platform_SetPowerSave(bool on);
// A focus loss to another window: the next platform tick reports the game as paused.
void Platform_RequestPauseEvent();
bool Platform_PauseEventRequested();
