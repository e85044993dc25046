// Audio: the system status event posted when the game starts, and the flag that allows audio
// (set by the options chunk; every audio operation checks it).
#pragma once

extern bool g_AudioEnabled;

void Audio_PostSystemStatus();
