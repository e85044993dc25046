#include "debugger/debug_server.h"

#include "vm/breakpoints.h"

void DebugRemote_Init() {}
void VMDebug_Init() { Breakpoints_Clear(); }
void VMDebug_Shutdown() {}
bool DebugServer_Exists() { return false; }
bool Debug_IsConnected() { return false; }
void Debug_StartThread() {}
void Debug_StopThread() {}
bool DebugServer_Start() { return false; }
void Debugger_CreateIPSocket() {}
void Debugger_SetLinkActive(bool) {}
void Profiler_WriteDumpIfPending() {}
void Profiler_End() {}
