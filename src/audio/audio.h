// Audio: the system status event posted when the game starts, and the flag that allows audio
// (set by the options chunk; every audio operation checks it).
#pragma once

extern bool g_AudioEnabled;

void Audio_PostSystemStatus();
// The audio layer's teardown (reached only through the legacy interface's Quit).
void Audio_Shutdown();
// Reads the mixer's error word and logs a pending error under what (may be null); gives it.
int Audio_CheckError(const char* what);
