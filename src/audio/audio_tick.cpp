// The once-per-frame update of the audio layer. Fades and soft stops advance only here, so
// they move only while the game runs frames; every fade of one tick compares against the one
// clock reading taken at its start.
#include "audio/audio.h"
#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/buffer_sound.h"
#include "audio/mixer/al.h"
#include "audio/mixer/mixing.h"
#include "audio/ogg_audio.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int32_t kHardStopTick = 3;  // a soft stop begun in frame f ends in the tick of f + 2

// Past its end a fade lands exactly on its target and ends.
void AdvanceFade(float* gain, float startGain, float targetGain, int64_t startTime, int64_t* endTime, int64_t now) {
  if (*endTime <= 0) return;
  if (now > *endTime) {
    *gain = targetGain;
    *endTime = 0;
    return;
  }
  float t = (float)((double)(now - startTime) / (double)(*endTime - startTime));
  *gain = startGain + (targetGain - startGain) * t;
}

void FadeSounds(const std::vector<CSound*>& sounds, int64_t now) {
  for (CSound* s : sounds)
    if (s) AdvanceFade(&s->gain, s->fadeStartGain, s->fadeTargetGain, s->fadeStartTime, &s->fadeEndTime, now);
}

void TickVoices(int64_t now) {
  for (CAudioVoice* voice : g_Audio.voices) {
    if (!voice->active) continue;
    if (voice->stopping != 0) {
      int32_t count = voice->stopping;
      voice->stopping = count >= kHardStopTick ? 0 : count + 1;
      if (voice->stopping == kHardStopTick) Audio_StopVoice(voice, true);
      continue;
    }
    AdvanceFade(&voice->gain, voice->fadeStartGain, voice->fadeTargetGain, voice->fadeStartTime, &voice->fadeEndTime,
                now);
    if (voice->sourceIndex < 0) continue;
    alSourcef(Audio_SourceOf(voice), AL_GAIN, Audio_VoiceMixGain(voice));
  }
}

// Voices follow their emitter; a voice whose sound has ended leaves it, free for the allocator.
void TickEmitters() {
  for (CAudioEmitter* emitter : g_Audio.emitters) {
    if (!emitter || !emitter->active) continue;
    for (CAudioVoice*& slot : emitter->voices) {
      CAudioVoice* voice = slot;
      if (!voice) continue;
      if (!Audio_VoiceIsPlaying(voice)) {
        voice->active = false;
        voice->stopping = 0;
        voice->stopRequested = false;
        voice->emitter = nullptr;
        slot = nullptr;
        continue;
      }
      AudioEmitter_MoveVoice(emitter, voice);
    }
  }
}

void TickQueues() {
  for (int i = 0; i < (int)g_Audio.queues.size(); ++i) {
    if (!g_Audio.queues[i]) continue;
    int id = kQueueIdBase + i;
    for (CAudioVoice* voice : g_Audio.voices)
      if (voice->stopping == 0 && voice->soundId == id) {
        Audio_ReleaseQueueBuffers(voice, id, false);
        break;
      }
  }
}

}  // namespace

void Audio_Tick() {
  if (Audio_Off() || g_Audio.suspended) return;
  g_Audio.tickTime = GetTimeMicros();
  Mixer_BeginTick(g_Audio.tickTime);  // the mixer's start stamp, on the first tick
  AudioGroupList_Update();
  if (g_Audio.listener) Audio_ApplyListener(g_Audio.listener);
  Audio_CheckError("Audio_Tick Start");
  g_OggAudio.Update(g_Audio.voices);
  FadeSounds(g_Audio.sounds, g_Audio.tickTime);
  FadeSounds(g_Audio.bufferSounds, g_Audio.tickTime);
  FadeSounds(g_Audio.queues, g_Audio.tickTime);
  TickVoices(g_Audio.tickTime);
  TickEmitters();
  Audio_TickRecorders();
  TickQueues();
  Audio_CheckError("Audio_Tick End");
}

void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int queueId, bool shutdown) {
  if (!voice || voice->sourceIndex < 0 || voice->sourceIndex >= (int)g_Audio.sources.size()) return;
  uint32_t source = Audio_SourceOf(voice);
  ALint processed = -1;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source, 1, &buffer);
    int32_t scriptBuffer = -1;
    for (int slot = 0; slot < (int)g_Audio.bufferSounds.size(); ++slot) {
      CSound* s = g_Audio.bufferSounds[slot];
      if (s && s->alBuffer == buffer) {
        scriptBuffer = s->bufferId;
        Audio_FreeBufferSound(kBufferSoundIdBase + slot);
        break;
      }
    }
    if (!Audio_IsQueueId(voice->soundId)) continue;
    const AudioMapEntry entries[] = {{"queue_id", (double)queueId, nullptr},
                                     {"buffer_id", (double)scriptBuffer, nullptr},
                                     {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr}};
    Audio_PostAsyncEvent(EVENT_OTHER_ASYNC_AUDIO_PLAYBACK, entries, (int)std::size(entries));
  }
}
