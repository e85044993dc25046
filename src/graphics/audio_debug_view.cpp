// The audio debug views the debug overlay draws: every mixer source with its queue (flag 0x10)
// and one sync group with its queue and channels (flag 0x20). The audio module's switches
// choose them (audio/audio_debug.cpp).
#include <cstdint>

#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "audio/ogg_audio.h"
#include "audio/sound.h"
#include "graphics/debug_overlay.h"

namespace {

constexpr float kLeft = 10, kTop = 100;
constexpr float kBarWidth = 100, kBarStride = 105;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kAudioOutline = 0x0FF00000u;
constexpr uint32_t kSyncOutline = 0xFF000000u;
constexpr uint32_t kRed = 0xFF0000FFu;  // the routines' colours are ABGR
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr int kSyncRateUnknown = 1;  // a sample rate below this has not been read yet

// The colour of a source's row; 0 for a state that is not listed.
uint32_t StateColour(ALenum state) {
  switch (state) {
    case AL_PLAYING: return kWhite;
    case AL_PAUSED: return kYellow;
    case AL_STOPPED: return kRed;
    default: return 0;
  }
}

bool HasVoice(const MixerSource* source) {
  size_t index = (size_t)source->name - 1;
  return source->name > 0 && index < g_Audio.voices.size() && g_Audio.voices[index]->active;
}

}  // namespace

void DebugOverlay_DrawAudio() {
  if (!alcGetCurrentContext()) return;
  const float w3 = (float)DebugText_Width("MMM", -1), w5 = (float)DebugText_Width("MMMMM", -1);
  const float w8 = (float)DebugText_Width("MMMMMMMM", -1);
  const float c1 = kLeft, c2 = kLeft + w3, c3 = kLeft + 2 * w3, c4 = kLeft + 3 * w3, c5 = kLeft + 4 * w3;
  const float c6 = c5 + w5, c7 = c6 + 2 * w8, c8 = c7 + w8;
  const float lh = DebugText_LineHeight();
  CContextLock lock;
  if (!lock.context) return;
  DebugText_Printf(kAudioOutline, kWhite, kLeft, kTop, "Audio Debug!");
  DebugText_Printf(kAudioOutline, kWhite, kLeft, kTop + lh, "Active Sources");
  float y = kTop + 2 * lh;
  for (const MixerSource* source = lock.context->sourcesHead; source; source = source->next) {
    uint32_t t = StateColour(source->state);
    if (t == 0) continue;
    const MixerBuffer* current = HasVoice(source) ? source->currentBuffer : nullptr;
    DebugText_Printf(kAudioOutline, t, c1, y, "%d", (int)source->name);
    DebugText_Printf(kAudioOutline, t, c2, y, "%d", current ? (int)current->name : -1);
    DebugText_Printf(kAudioOutline, t, c3, y, "%d", source->buffersProcessed);
    DebugText_Printf(kAudioOutline, t, c4, y, "%d", source->buffersQueued);
    DebugText_Printf(kAudioOutline, t, c5, y, "%d", (int)(source->lastGain * 65536.0f));
    DebugText_Printf(kAudioOutline, t, c6, y, "%-10s", current && current->label ? current->label : "none");
    DebugText_Printf(kAudioOutline, t, c7, y, "%08x", source->offset);
    float x = c8;
    for (const MixerBuffer* buffer = source->queueHead; buffer; buffer = buffer->queueNext) {
      Debug_DrawRect(t, x, y, kBarWidth, lh);
      DebugText_Printf(0, kBlue, x + 40, y, "%d", (int)buffer->name);
      if (buffer == source->currentBuffer && buffer->frames > 0)
        Debug_DrawRect(kBlue, x + (float)source->offset * kBarWidth / (float)buffer->frames, y, 1, lh);
      x += kBarStride;
      if (buffer == source->queueTail) break;
    }
    y += lh;
  }
}

// Reads the group's counters without its lock (atomics; the values may be one pass old) and
// each channel's sound, state and length under it. The stream's size is the length taken when
// the thread opened it, never a call into a decoder the thread may be closing.
void DebugOverlay_DrawSyncGroup() {
  COggAudio& ogg = g_OggAudio;
  const int g = ogg.syncDebugIndex;
  if (g == -1) return;
  OggSyncGroup* group = ogg.SyncGroup(g);
  if (!group || !group->created) {
    DebugText_Printf(kSyncOutline, kWhite, kLeft, kTop, "Audio Sync Count %d", ogg.syncGroupHighMark);
    return;
  }
  DebugText_Printf(kSyncOutline, kWhite, kLeft, kTop, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                   ogg.syncGroupHighMark, g, group->soundsAdded, group->fails.load());
  const float lh = DebugText_LineHeight();
  float y = kTop + 2 * lh;
  ALint queued = 0, offset = 0, state = 0;
  alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
  alGetSourcei(group->source, AL_SOURCE_STATE, &state);
  const CSound* first = group->channels.empty() ? nullptr : group->channels[0].sound;
  const int k = first ? first->channels : 1;
  for (ALint i = 0; i < queued; ++i) {
    Debug_DrawRect(kWhite, kLeft + kBarStride * (float)i, y, kBarWidth, lh);
    if (i == 0) Debug_DrawRect(kRed, kLeft + (float)k * (float)offset * 200.0f / kSyncMixBytes, y, 1, lh);
  }
  DebugText_Printf(kSyncOutline, kWhite, kLeft, y, "%d buffers queued", queued);
  y += 2 * lh;
  const int64_t mixed = group->mixedPosition.load();
  const int count = group->soundsAdded < group->channelCount ? group->soundsAdded : group->channelCount;
  for (int i = 0; i < count; ++i) {
    // The group's thread changes these under the group's lock.
    CSound* sound;
    int channelState;
    long long length;
    {
      COggLock lock(group);
      const SOggChannel& channel = group->channels[i];
      sound = channel.sound;
      channelState = channel.state;
      length = channel.streamLength;
    }
    const char* name = "NULL";
    int channels = 1, rate = 44100;
    uint32_t colour = kRed;
    if (sound) {
      if (sound->sampleRate < kSyncRateUnknown) {
        if (sound->streamFromFile) Ogg_FindStreamFile(sound);
        ogg.GetSoundInfo(sound);
      }
      name = sound->name ? sound->name : "";
      channels = sound->channels;
      rate = sound->sampleRate;
      colour = sound->gain > 0.01f ? kGreen : kRed;
    }
    long long size = channelState != kOggClosed ? length : 0;
    switch (state) {
      case AL_INITIAL: size = 0, colour = kYellow; break;
      case AL_PLAYING: break;
      case AL_PAUSED: colour = kBlue; break;
      case AL_STOPPED: colour = kMagenta; break;
      default: size = 0;
    }
    DebugText_Printf(kSyncOutline, colour, kLeft, y, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                     i, name, size, channels, rate, length, length > 0 ? (long long)(mixed % length) : 0LL);
    y += lh;
  }
}
