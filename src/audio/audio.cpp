#include "audio/audio.h"

void Audio_PostSystemStatus() {}
