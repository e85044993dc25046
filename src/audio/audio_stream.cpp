/*
 * Keeps the table of file-backed streams that scripts create and destroy by id. Creating one only
 * resolves the path and fills a record. Destroying one stops its voices and marks the record;
 * Audio_FreeDestroyedStreams deletes it once StillRead finds no channel using it.
 * Audio_FreeStreams deletes without that check, so decoding must have ended before it is called.
 */
#include "audio/audio_stream.h"

#include <cstring>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/ogg_audio.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "platform/console.h"
#include "platform/save_area.h"

namespace {

constexpr size_t kStreamPathSize = 2048;

// Whether a channel of a decoding thread is active with the sound, or a sync group holds it
// (a group opens its sounds again at every start).
bool StillRead(const CSound* sound) {
  for (int t = 0; t < g_OggAudio.threadCount; ++t) {
    OggThreadContext* context = &g_OggAudio.contexts[t];
    if (!context->created) continue;
    // Taken for one context at a time, because its decoding thread may be changing the channels.
    COggLock lock(context);
    for (const SOggChannel& channel : context->channels)
      if (channel.active && (channel.sound == sound || channel.pendingSound == sound)) return true;
  }
  for (OggSyncGroup* group : g_OggAudio.syncGroups) {
    if (!group || !group->created) continue;
    COggLock lock(group);
    for (const SOggChannel& channel : group->channels)
      if (channel.sound == sound || channel.pendingSound == sound) return true;
  }
  return false;
}

}  // namespace

int Audio_CreateStream(const char* name) {
  char path[kStreamPathSize];
  bool found = false;
  // The save area wins over the bundle. When the name exists there but its path can't be built,
  // the bundle isn't tried.
  if (LoadSave_SaveFileExists(name)) found = LoadSave_SavePath(path, sizeof path, name) == 0;
  else if (LoadSave_BundleFileExists(name)) found = LoadSave_BundlePath(path, sizeof path, name) == 0;
  if (!found) {
    g_pReleaseConsole->Output("audio_create_stream : could not file file '%s'\n", name);
    return -1;
  }
  // The first empty slot is taken again: with slots 0 and 1 in use and 2 empty, the id is 300002.
  // A destroyed stream still fills its slot until it is freed.
  size_t slot = 0;
  while (slot < g_Audio.streams.size() && g_Audio.streams[slot]) ++slot;
  if (slot == g_Audio.streams.size()) g_Audio.streams.push_back(nullptr);
  CSound* stream = new CSound;
  stream->name = strdup(path);
  stream->path = strdup(path);
  stream->alBuffer = 0;
  // Starting values only, as the file hasn't been read.
  stream->channels = 1;
  stream->length = 0.0f;
  stream->streamFromFile = true;
  stream->compressed = true;
  stream->group = 0;
  g_Audio.streams[slot] = stream;
  int id = kStreamIdBase + (int)slot;
  g_pReleaseConsole->Output("create stream %d\n", id);
  return id;
}

int Audio_DestroyStream(int id) {
  // Accepts 300000 to 399999; higher numbers are voice ids.
  if (id < kStreamIdBase || id >= kVoiceIdBase) {
    g_pReleaseConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  size_t slot = (size_t)(id - kStreamIdBase);
  if (slot >= g_Audio.streams.size() || !g_Audio.streams[slot]) return -1;
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active && voice->soundId == id) Audio_StopVoice(voice, true);
  // Marked and not deleted, since a decoding channel may still hold the pointer.
  g_Audio.streams[slot]->destroyed = true;
  return 1;
}

void Audio_FreeDestroyedStreams() {
  for (CSound*& stream : g_Audio.streams) {
    if (!stream || !stream->destroyed || StillRead(stream)) continue;
    delete stream;
    stream = nullptr;
  }
}

void Audio_FreeStreams() {
  for (CSound* stream : g_Audio.streams) delete stream;
  g_Audio.streams.clear();
}
