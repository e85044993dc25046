#include "audio/audio.h"

#include "audio/mixer/al.h"
#include "platform/console.h"

bool g_AudioEnabled = false;

void Audio_PostSystemStatus() {}

void Audio_Shutdown() {}

int Audio_CheckError(const char* what) {
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return 0;
  if (what) g_pReleaseConsole->Output("OpenAL error: %d (%s)\n", error, what);
  else g_pReleaseConsole->Output("OpenAL error: %d\n", error);
  return error;
}
