// Voices: one play of a sound on one mixer source of the pool. Voice i always uses source i;
// a finished voice stays in the array, inactive, until the allocator reuses it.
#pragma once

#include <cstdint>
#include <memory>

struct CSound;
struct CAudioEmitter;
class CContextLock;

constexpr float kSoftStopPriority = -1e9f;  // makes a soft-stopping voice the first victim

struct CAudioVoice {
  bool loop = false;
  bool active = false;
  int32_t stopping = 0;  // ticks since a soft stop began
  bool streamed = false;
  bool stopRequested = false;  // hard stop of a streamed voice the Ogg player has not released
  int32_t sourceIndex = -1;
  int32_t voiceId = 0;
  int32_t soundId = 0;
  float priority = 1.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  int32_t syncGroup = -1;
  int32_t listenerMask = 0;
  float fadeStartGain = 0.0f;
  float fadeTargetGain = 0.0f;
  int64_t fadeStartTime = 0;
  int64_t fadeEndTime = 0;  // 0: no fade
  CAudioEmitter* emitter = nullptr;  // the emitter the voice plays on, or none
};

CAudioVoice* Audio_AllocVoice(int soundId, float priority);
bool Audio_StartVoice(CSound* sound, CAudioVoice* voice);
// The plays answer the id of the voice that started, or -1 when none did.
int Audio_PlaySimple(int soundId, int loop, double priority);
// A play at a position in the world, attenuated by the stored falloff model.
int Audio_PlayAt(int soundId, int loop, double x, double y, double z, double falloffReference, double falloffMaximum,
                 double falloffFactor, double priority);
// A play on an emitter: its position, falloff and mask, its gain and pitch times the sound's.
int Audio_PlaySound(int emitter, int soundId, int loop, double priority);

// While one is in scope the mixer mixes no block, so what is done under it is heard at once:
// a voice started and then steered is first heard as steered.
class CAudioMixerHold {
 public:
  CAudioMixerHold();
  ~CAudioMixerHold();
  CAudioMixerHold(const CAudioMixerHold&) = delete;
  CAudioMixerHold& operator=(const CAudioMixerHold&) = delete;

 private:
  std::unique_ptr<CContextLock> m_lock;
};
void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_StopSound(int id);
void Audio_StopAll(bool immediate);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int id);
void Audio_ResumeSound(int id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_VoiceIsPlaying(CAudioVoice* voice);
bool Audio_IsPlaying(int id);
bool Audio_IsPaused(int id);
void AudioGroup_StopAll(int group);
bool AudioGroup_IsIdle(int group);
// Gives back the buffers a play queue's source has finished, posting one playback event each.
void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int queueId, bool shutdown);
// The once-per-frame update: fades, soft stops, gains, emitter voices, recorders, queues.
void Audio_Tick();

// Gains multiply: sound gain x voice gain x emitter gain. A time of 0 sets at once; another
// starts a fade the tick advances against the microsecond clock.
void Audio_SetGain(int id, int milliseconds, float gain);
float Audio_GetGain(int id);
// Sound gain (1 when the sound is gone) x voice gain x emitter gain.
float Audio_VoiceMixGain(const CAudioVoice* voice);
void Audio_ApplyVoiceGain(CAudioVoice* voice);
void Audio_ApplySoundGain(int soundId);
void AudioGroup_SetGain(int group, int milliseconds, float gain);
void Audio_SetPitch(int id, float pitch);
float Audio_GetPitch(int id);
float Audio_GetSoundLength(int id);
void Audio_SetTrackPos(int id, float seconds);
float Audio_GetTrackPos(int id);
int Audio_GetVoiceListenerMask(int voiceId);
void Audio_SetVoiceListenerMask(int voiceId, int mask);
