// Gains and fades, pitch, length, track position and listener masks of sounds and voices.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "audio/ogg_audio.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

// About 1/256 to 256, eight octaves either way. The lower limit stays above zero because OpenAL
// takes only positive pitches.
constexpr float kMinPitch = 0.0039f, kMaxPitch = 256.0f;
// The fade length is a 32-bit microsecond count: longer fades are cut to what it holds.
constexpr int64_t kMaxFadeMilliseconds = INT32_MAX / 1000;

// Voices that still sound: active, not stopping, with a source.
bool Audible(const CAudioVoice* voice) {
  // A voice can be active without a source, so the index is checked against the source list before
  // anything is sent to the mixer.
  return voice->active && voice->stopping == 0 && voice->sourceIndex >= 0 &&
         voice->sourceIndex < (int)g_Audio.sources.size();
}

// A streamed voice's position: whole blocks its channel has played, then the offset into the
// current one, from where the play or the last seek began.
float StreamedPosition(CAudioVoice* voice, CSound* sound) {
  if (voice->stopRequested) return 0.0f;
  // The rate is needed to turn frames into seconds. It may still be unknown after this, so it is
  // tested again before the division.
  if (sound->sampleRate < 1) g_OggAudio.GetSoundInfo(sound);
  uint32_t source = Audio_SourceOf(voice);
  ALint offset = 0, processed = 0;
  alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  Audio_CheckError("Audio_GetTrackPos");
  SOggChannel* channel = g_OggAudio.FindChannel(voice->sourceIndex, voice->syncGroup);
  if (!channel || sound->sampleRate <= 0 || sound->channels <= 0) return 0.0f;
  alGetSourcei(channel->source, AL_BUFFERS_PROCESSED, &processed);
  // Samples are 16-bit, so a stereo frame takes 4 bytes and a block of 4096 bytes would hold 1024
  // frames. With 10 blocks played, 1 processed and offset 200, that is 11464 frames, or 0.26 s at
  // 44100 Hz, plus seekSeconds.
  int64_t framesPerBlock = kOggBlockBytes / (sound->channels * 2);
  float position = (float)((channel->buffersPlayed + processed) * framesPerBlock + offset) / (float)sound->sampleRate +
                   channel->seekSeconds;
  // An unknown length gives nothing to wrap or cut to. For a 10 s sound, 12.5 s becomes 2.5 when
  // the voice loops and 10 when it does not.
  if (position <= sound->length || sound->length <= 0) return position;
  return voice->loop ? std::fmod(position, sound->length) : sound->length;
}

// Starts a fade of gain to target over ms, or sets it at once (0 ms); true when it was set
// at once and must be applied.
bool SetOrFade(float* gain, float* fadeStart, float* fadeTarget, int64_t* startTime, int64_t* endTime,
               int milliseconds, float target) {
  if (milliseconds != 0) {
    // The limit is 2147483 ms, almost 36 minutes; times 1000 it still fits 32 bits.
    int64_t ms = std::clamp<int64_t>(milliseconds, -kMaxFadeMilliseconds, kMaxFadeMilliseconds);
    *fadeTarget = target;
    *fadeStart = *gain;
    *startTime = GetTimeMicros();
    *endTime = *startTime + ms * 1000;
    // The gain itself has not changed yet, so the caller has nothing to apply.
    return false;
  }
  // A running fade must be cancelled even when the gain happens to equal the target at this
  // moment, so endTime is tested as well.
  if (target == *gain && *endTime == 0) return false;
  *gain = target;
  *endTime = 0;
  return true;
}

}  // namespace

float Audio_VoiceMixGain(const CAudioVoice* voice) {
  CSound* sound = Audio_NoAudio() ? nullptr : Audio_GetSound(voice->soundId);
  return (sound ? sound->gain : 1.0f) * voice->gain * (voice->emitter ? voice->emitter->gain : 1.0f);
}

// Accepts null. For a voice that is not audible only the source is left alone; the gain stored in
// the record stays.
void Audio_ApplyVoiceGain(CAudioVoice* voice) {
  if (voice && Audible(voice)) alSourcef(Audio_SourceOf(voice), AL_GAIN, Audio_VoiceMixGain(voice));
}

// The sound's gain is one factor in the mix of each of its voices, so all of them are worked out
// again.
void Audio_ApplySoundGain(int soundId) {
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == soundId) Audio_ApplyVoiceGain(voice);
}

void Audio_SetGain(int id, int milliseconds, float gain) {
  if (Audio_Off()) return;
  // Negative gains become 0; there is no upper limit here.
  gain = std::max(gain, 0.0f);
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* v = Audio_FindVoice(id);
    if (v && SetOrFade(&v->gain, &v->fadeStartGain, &v->fadeTargetGain, &v->fadeStartTime, &v->fadeEndTime,
                       milliseconds, gain))
      Audio_ApplyVoiceGain(v);
    // An id in the voice range never falls through to the sounds, even when its voice is gone.
    return;
  }
  CSound* s = Audio_GetSound(id);
  if (s && SetOrFade(&s->gain, &s->fadeStartGain, &s->fadeTargetGain, &s->fadeStartTime, &s->fadeEndTime,
                     milliseconds, gain))
    Audio_ApplySoundGain(id);
}

// Answers the gain stored in the voice or sound itself, not the product that the source is given.
float Audio_GetGain(int id) {
  if (Audio_Off()) return 0.0f;
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice ? voice->gain : 0.0f;
  }
  CSound* sound = Audio_GetSound(id);
  return sound ? sound->gain : 0.0f;
}

// The slot index serves as the sound id, so each sound of the group gets a fade that starts from
// its own gain.
void AudioGroup_SetGain(int group, int milliseconds, float gain) {
  for (int i = 0; i < (int)g_Audio.sounds.size(); ++i)
    if (g_Audio.sounds[i] && g_Audio.sounds[i]->group == group) Audio_SetGain(i, milliseconds, gain);
}

void Audio_SetPitch(int id, float pitch) {
  if (Audio_Off()) return;
  // A pitch of 0 or less becomes 0.0039, so the record and the source get a value that OpenAL
  // accepts.
  pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    if (!voice) return;
    voice->pitch = pitch;
    if (Audible(voice)) alSourcef(Audio_SourceOf(voice), AL_PITCH, pitch);
    return;
  }
  CSound* sound = Audio_GetSound(id);
  if (!sound) return;
  sound->pitch = pitch;
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == id && Audible(voice))
      alSourcef(Audio_SourceOf(voice), AL_PITCH, pitch * (voice->emitter ? voice->emitter->pitch : 1.0f));
}

float Audio_GetPitch(int id) {
  if (Audio_Off()) return 1.0f;
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice ? voice->pitch : 1.0f;
  }
  CSound* sound = Audio_GetSound(id);
  return sound ? sound->pitch : 1.0f;
}

float Audio_GetSoundLength(int id) {
  if (Audio_Off()) return -1.0f;
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    // A voice has no length of its own and answers with that of its sound.
    id = voice ? voice->soundId : -1;
  }
  CSound* sound = Audio_GetSound(id);
  if (!sound) return -1.0f;
  // A length found once is kept in the record, so the mixer or decoder is not asked again.
  if (sound->length > 0) return sound->length;
  if (Sound_IsStreamed(sound)) {
    g_OggAudio.GetSoundInfo(sound);
    return sound->length;
  }
  if (sound->alBuffer == 0 || sound->alBuffer == kNoMixerBuffer) return sound->length;
  ALint size = 0, bits = 0, channels = 0, frequency = 0;
  alGetBufferi(sound->alBuffer, AL_SIZE, &size);
  alGetBufferi(sound->alBuffer, AL_BITS, &bits);
  alGetBufferi(sound->alBuffer, AL_CHANNELS, &channels);
  alGetBufferi(sound->alBuffer, AL_FREQUENCY, &frequency);
  // Failures are not stored, so a later call tries again.
  if (alGetError() != AL_NO_ERROR) return -1.0f;
  uint32_t bytesPerSample = (uint32_t)bits / 8;
  if (channels <= 0 || bytesPerSample == 0 || frequency <= 0) return -1.0f;
  // A 16-bit stereo buffer of 176400 bytes gives 176400 / 2 / 2 = 44100 frames, which is 1 s at
  // 44100 Hz. The test above keeps all three divisors from being zero.
  uint32_t frames = (uint32_t)size / (uint32_t)channels / bytesPerSample;
  sound->length = (float)frames / (float)frequency;
  return sound->length;
}

void Audio_SetTrackPos(int id, float seconds) {
  if (Audio_Off()) return;
  seconds = std::max(seconds, 0.0f);
  if (Audio_IsQueueId(id)) {
    g_pReleaseConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  if (!Audio_IsVoiceId(id)) {
    CSound* sound = Audio_GetSound(id);
    // For a sound only the start position is stored; voices already playing are not moved. The
    // position must lie before the end, so 3.0 is ignored for a 3 s sound, and so is any position
    // while the length is -1.
    if (sound && seconds < Audio_GetSoundLength(id)) sound->startPosition = seconds;
    return;
  }
  CAudioVoice* voice = Audio_FindVoice(id);
  if (!voice) return;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (sound && Sound_IsStreamed(sound)) {
    // The source of a streamed voice holds only the queued blocks, so the seek has to go through
    // the Ogg player.
    g_OggAudio.SetChannelPosition(voice->sourceIndex, seconds);
    return;
  }
  if (!Audio_VoiceIsPlaying(voice)) return;
  alSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, seconds);
  Audio_CheckError("Set track position failed");
}

float Audio_GetTrackPos(int id) {
  if (Audio_Off()) return 0.0f;
  bool queue = Audio_IsQueueId(id);
  if (!Audio_IsVoiceId(id) && !queue) {
    CSound* sound = Audio_GetSound(id);
    // For a sound this is the position set for its plays, not that of a voice now sounding.
    return sound ? sound->startPosition : 0.0f;
  }
  CAudioVoice* voice = nullptr;
  if (queue) {
    // A queue is asked for by its own id, which its voice carries as soundId; the first match that
    // is not stopping is used.
    for (CAudioVoice* v : g_Audio.voices)
      if (v->stopping == 0 && v->soundId == id) {
        voice = v;
        break;
      }
  } else {
    voice = Audio_FindVoice(id);
  }
  if (!voice) return 0.0f;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (sound && Sound_IsStreamed(sound)) return StreamedPosition(voice, sound);
  // Stays the answer if the mixer reports nothing.
  ALfloat seconds = 0.0f;
  alGetSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, &seconds);
  return seconds;
}

int Audio_GetVoiceListenerMask(int voiceId) {
  // Mask 1 is also the answer for ids that name no voice and while audio is off.
  if (Audio_Off() || !Audio_IsVoiceId(voiceId)) return 1;
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  return voice ? voice->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int voiceId, int mask) {
  if (Audio_Off() || !Audio_IsVoiceId(voiceId)) return;
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  if (!voice) return;
  // Kept in the record too, because Audio_GetVoiceListenerMask reads it there and not from the
  // source.
  voice->listenerMask = mask;
  alSourceMask(Audio_SourceOf(voice), (ALuint)mask);
}
