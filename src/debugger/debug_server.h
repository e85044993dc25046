// The remote debugger link, its server and the profiler.
#pragma once

void DebugRemote_Init();
void VMDebug_Init();  // clears the interpreter breakpoint table
void VMDebug_Shutdown();
bool DebugServer_Exists();
// Creates and starts the server; false (and no server) when it cannot start.
bool DebugServer_Start();
void Debugger_CreateIPSocket();
void Debugger_SetLinkActive(bool active);
void Profiler_WriteDumpIfPending();
void Profiler_End();
// The remote debugger's link as blocking dialogs see it: while connected, a thread serves
// the link during the dialog. No link is made yet: never connected, no thread.
bool Debug_IsConnected();
void Debug_StartThread();
void Debug_StopThread();
