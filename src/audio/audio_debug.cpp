// The switches of the debug overlay's audio views (graphics/audio_debug_view.cpp): the mixer
// sources (flag 0x10) and one sync group (flag 0x20).
#include <cstdint>

#include "audio/audio.h"
#include "audio/ogg_audio.h"
#include "platform/debug_timing.h"

void Audio_SetDebug(bool on) { g_DebugOverlayFlags = on ? (uint32_t)DEBUG_OVERLAY_AUDIO : 0u; }

void Audio_SetSyncGroupDebug(int id) {
  g_DebugOverlayFlags = id != -1 ? (uint32_t)DEBUG_OVERLAY_SYNC_GROUP : 0u;
  g_OggAudio.syncDebugIndex = id;
}
