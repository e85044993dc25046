#include "audio/audio.h"

bool g_AudioEnabled = false;

void Audio_PostSystemStatus() {}
