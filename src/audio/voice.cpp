/*
 * Plays sounds on a shared pool of voices, each tied by its index to one mixer source, and stops,
 * pauses, resumes and queries them. A play finds the sound, checks that it can go on, takes a
 * voice, stamps it with a new id, sets up the source and only then starts it, so nothing is heard
 * with the last play's settings. Streamed sounds go to the Ogg player with the voice's source
 * index as channel; buffered sounds and queues drive the source directly. Public ids name either
 * one voice or a sound, and a sound id acts on the voices that carry it. Stops are soft (muted and
 * marked, source still running) or hard.
 */
#include "audio/voice.h"

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "audio/ogg_audio.h"
#include "platform/console.h"

namespace {

ALint SourceState(const CAudioVoice* voice) {
  // 0 is none of the AL source states, so a query that writes nothing reads as neither playing,
  // paused nor stopped.
  ALint state = 0;
  alGetSourcei(Audio_SourceOf(voice), AL_SOURCE_STATE, &state);
  return state;
}

void UnlinkEmitter(CAudioVoice* voice) {
  if (voice->emitter) AudioEmitter_RemoveVoice(voice->emitter, voice);
}

// The tail of a hard stop: the voice is free and its source holds no buffer.
void Reclaim(CAudioVoice* voice) {
  voice->active = false;
  voice->stopping = 0;
  voice->stopRequested = false;
  UnlinkEmitter(voice);
  // Comes before the detach below: setting AL_BUFFER to 0 empties a source's queue, which would
  // leave no buffers to give back. soundId is still set here, and stays set after the reclaim.
  Audio_ReleaseQueueBuffers(voice, voice->soundId, true);
  alSourcei(Audio_SourceOf(voice), AL_BUFFER, 0);
}

// Runs the action on the one voice a voice id names, or on each voice carrying a sound id.
// Inactive voices are passed along too, so the action has to filter them itself, as the pause and
// resume functions do.
template <typename F>
void ForVoicesOf(int id, F action) {
  if (Audio_IsVoiceId(id)) {
    if (CAudioVoice* voice = Audio_FindVoice(id)) action(voice);
    return;
  }
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == id) action(voice);
}

}  // namespace

// Looks for a voice in order of cost: the one already carrying the same queue, then a free or
// finished one, then a new one while the pool is below its limit, and last a victim of lower
// priority. Null means audio is off or no voice ranks below the request.
CAudioVoice* Audio_AllocVoice(int soundId, float priority) {
  if (Audio_NoAudio()) return nullptr;
  CSound* sound = Audio_GetSound(soundId);
  bool newStreamed = sound && Sound_IsStreamed(sound);
  // A queue keeps to one voice, since its buffers sit on that voice's source. The voice is
  // returned whether active or not, unless a soft stop is under way.
  if (Audio_IsQueueId(soundId)) {
    for (CAudioVoice* voice : g_Audio.voices)
      if (voice->stopping == 0 && voice->soundId == soundId) return voice;
  }
  for (CAudioVoice* voice : g_Audio.voices) {
    if (Audio_IsQueueId(voice->soundId)) {
      ALint queued = 0;
      alGetSourcei(Audio_SourceOf(voice), AL_BUFFERS_QUEUED, &queued);
      // A queue voice with buffers still on its source is not free, even when it is inactive.
      if (queued > 0) continue;
    }
    if (!voice->active) return voice;
    // Nothing clears the active flag when a buffered sound runs out, so the source is asked here;
    // one that has ended is reclaimed on the spot. A paused source is left alone.
    if (!voice->streamed) {
      ALint state = SourceState(voice);
      if (state == AL_INITIAL || state == AL_STOPPED) {
        Reclaim(voice);
        return voice;
      }
    } else if (newStreamed && voice->stopRequested && voice->stopping == 0) {
      // This voice was hard-stopped but is still active because the Ogg player holds its channel.
      // Only another streamed sound may take it, as that play goes through the same player; a
      // buffered one would drive the source directly.
      UnlinkEmitter(voice);
      return voice;
    }
  }
  if ((int)g_Audio.voices.size() < g_Audio.voiceLimit) {
    CAudioVoice* voice = new CAudioVoice;
    voice->listenerMask = g_Audio.defaultListenerMask;
    // The size before the push is the new voice's place in the array: with 3 voices present the
    // new one gets source 3. Code that passes sourceIndex on relies on this match.
    voice->sourceIndex = (int32_t)g_Audio.voices.size();
    g_Audio.voices.push_back(voice);
    return voice;
  }
  // A non-streamed sound never evicts a streamed voice; ties keep the earlier voice.
  CAudioVoice* victim = nullptr;
  // Starting from the request's own priority means only strictly lower voices can lose. A request
  // at 5 against voices at 3, 1 and 1 moves from 5 to 3 to 1 and picks the second voice; a request
  // at 1 finds no victim.
  float lowest = priority;
  for (CAudioVoice* voice : g_Audio.voices) {
    if (!newStreamed && voice->streamed) continue;
    if (voice->priority < lowest) {
      victim = voice;
      lowest = voice->priority;
    }
  }
  if (victim) Audio_StopVoice(victim, true);
  return victim;
}

// Starts a voice whose source is already set up, by one of three routes: queue, stream or single
// buffer. On failure it unlinks the emitter, undoing the link made before the start, and leaves
// the voice's flags as they were.
bool Audio_StartVoice(CSound* sound, CAudioVoice* voice) {
  if (Audio_NoAudio()) return false;
  uint32_t source = Audio_SourceOf(voice);
  if (sound->isQueue) {
    alSourcePlay(source);
  } else if (Sound_IsStreamed(sound)) {
    if (sound->streamFromFile) Ogg_FindStreamFile(sound);
    if (g_OggAudio.PlaySound(voice->sourceIndex, sound, voice->loop, voice->listenerMask, -1, sound->startPosition) == -1) {
      UnlinkEmitter(voice);
      return false;
    }
  } else {
    if (sound->alBuffer == 0 || sound->alBuffer == kNoMixerBuffer) {
      UnlinkEmitter(voice);
      return false;
    }
    alSourcei(source, AL_BUFFER, (ALint)sound->alBuffer);
    alBufferLabel(sound->alBuffer, sound->name);
    if (alGetError() != AL_NO_ERROR) g_pReleaseConsole->Output("Error setting sample buffer\n");
    alSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
    // The call names no source, so the mask is set again right before each play, here and on
    // resume.
    alSetPlayMask((ALuint)voice->listenerMask);
    // Playing rewinds the source, so the start position goes in after it, under one hold of
    // the mixer's lock: no block is mixed from the start in between.
    CContextLock lock;
    alSourcePlay(source);
    if (sound->startPosition > 0) {
      alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
      Audio_CheckError("set track position offset failed");
    }
  }
  // Reached only once the sound has started. Clearing stopRequested takes a reused streamed voice
  // out of the allocator's reach again.
  voice->stopRequested = false;
  voice->streamed = Sound_IsStreamed(sound);
  voice->active = true;
  return true;
}

namespace {

// The head every play shares: the sound, its group, a voice. Null when the play cannot go on,
// which answers -1 (0 would read as sound 0, and a stop of it would silence that sound), as a
// play whose voice does not start does: its id would name a voice that never sounds.
CAudioVoice* FindSoundAndVoice(int soundId, double priority, CSound** sound) {
  *sound = Audio_GetSound(soundId);
  if (!*sound) {
    g_pReleaseConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    return nullptr;
  }
  if (!AudioGroupList_IsLoaded((*sound)->group)) {
    const char* name = Audio_SoundName(soundId);
    g_pReleaseConsole->Output("%s: Audio Group %d is not loaded\n", name ? name : "<undefined>", (*sound)->group);
    return nullptr;
  }
  // Named where it was found: when it was prepared, or for a streamed one here.
  if ((*sound)->undecodable || (Sound_IsStreamed(*sound) && !Ogg_Decodable(*sound))) return nullptr;
  // The voice is taken last, so a play that fails the checks above evicts nothing.
  return Audio_AllocVoice(soundId, (float)priority);
}

// A new play on the voice: a fresh id and gain; the voice's own pitch stays.
void FillVoice(CAudioVoice* voice, int soundId, int loop, double priority) {
  voice->voiceId = g_Audio.nextVoiceId++;
  voice->soundId = soundId;
  voice->gain = 1.0f;
  // 0 means no fade, so a fade left over from the voice's previous play cannot carry into this
  // one.
  voice->fadeEndTime = 0;
  voice->loop = loop > 0;
  voice->priority = (float)priority;
}

// The stored falloff model as the mixer's distance model of a positional source.
ALint DistanceModel() {
  int model = Audio_DistanceModelOf(g_Audio.falloffModel);
  if (model < 0) g_pReleaseConsole->Output("Audio falloff is an unknown model\n");
  return model;
}

}  // namespace

int Audio_PlaySimple(int soundId, int loop, double priority) {
  if (Audio_Off()) return -1;
  CSound* sound = nullptr;
  CAudioVoice* voice = FindSoundAndVoice(soundId, priority, &sound);
  if (!voice) return -1;
  // The allocator hands back the queue's own voice, which may be sounding. Leaving before
  // FillVoice keeps its current id and settings intact.
  if (Audio_IsQueueId(soundId) && SourceState(voice) == AL_PLAYING) return -1;
  Audio_ReportError("Error before playing sample %d\n");
  FillVoice(voice, soundId, loop, priority);
  voice->listenerMask = g_Audio.defaultListenerMask;
  uint32_t source = Audio_SourceOf(voice);
  // A relative source at the origin sits on the listener, so the sound is neither panned nor
  // attenuated by distance.
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSourcef(source, AL_MAX_DISTANCE, g_Audio.defaultMaxDistance);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  bool started = Audio_StartVoice(sound, voice);
  Audio_ReportError("Error playing simple sound %d\n");
  return started ? voice->voiceId : -1;
}

// Unlike the simple play, the source is placed in world coordinates, so distance to the listener
// counts. Velocity is zeroed to drop any Doppler shift from an earlier play on an emitter.
int Audio_PlayAt(int soundId, int loop, double x, double y, double z, double falloffReference, double falloffMaximum,
                 double falloffFactor, double priority) {
  if (Audio_Off()) return -1;
  CSound* sound = nullptr;
  CAudioVoice* voice = FindSoundAndVoice(soundId, priority, &sound);
  if (!voice) return -1;
  Audio_ReportError("Error prior to playing sample\n");
  FillVoice(voice, soundId, loop, priority);  // the listener mask stays the voice's
  uint32_t source = Audio_SourceOf(voice);
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_MAX_DISTANCE, (float)falloffMaximum);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  Audio_ReportError("Error setting sample buffer\n");
  alSourcei(source, AL_DISTANCE_MODEL, DistanceModel());
  alSourcef(source, AL_REFERENCE_DISTANCE, (float)falloffReference);
  alSourcef(source, AL_ROLLOFF_FACTOR, (float)falloffFactor);
  Audio_ReportError("Error playing sample\n");
  alSource3f(source, AL_POSITION, (float)x, (float)y, (float)z);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  Audio_ReportError("Error updating sample position\n");
  return Audio_StartVoice(sound, voice) ? voice->voiceId : -1;
}

int Audio_PlaySound(int emitterIndex, int soundId, int loop, double priority) {
  if (Audio_Off()) return -1;
  Audio_ReportError("Error prior to playing sample 2 %d\n");
  // The emitter is checked before a voice is sought, so a bad index or an inactive emitter costs
  // no other sound its voice.
  if (emitterIndex < 0 || emitterIndex >= (int)g_Audio.emitters.size()) return -1;
  CAudioEmitter* emitter = g_Audio.emitters[emitterIndex];
  if (!emitter || !emitter->active) {
    g_pReleaseConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
    return -1;
  }
  CSound* sound = nullptr;
  CAudioVoice* voice = FindSoundAndVoice(soundId, priority, &sound);
  if (!voice) return -1;
  Audio_ReportError("Error prior to playing sample %d\n");
  FillVoice(voice, soundId, loop, priority);
  // Linked before the start because Audio_StartVoice unlinks on failure; linking afterwards would
  // need its own cleanup.
  AudioEmitter_AddVoice(emitter, voice);
  uint32_t source = Audio_SourceOf(voice);
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_MAX_DISTANCE, emitter->maxDistance);
  // The voice's gain is left out of the product because FillVoice has just set it to 1. Sound gain
  // 0.5 on an emitter at 0.8 gives 0.4.
  alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
  alSourcef(source, AL_PITCH, sound->pitch * emitter->pitch);
  alSourcei(source, AL_DISTANCE_MODEL, DistanceModel());
  alSourcef(source, AL_REFERENCE_DISTANCE, emitter->referenceDistance);
  alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
  alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
  alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
  bool started = Audio_StartVoice(sound, voice);
  Audio_ReportError("Error playing sample %d\n");
  return started ? voice->voiceId : -1;
}

CAudioMixerHold::CAudioMixerHold() : m_lock(std::make_unique<CContextLock>()) {}

// Defined here and not in the header, where CContextLock is only declared: unique_ptr needs the
// complete type to delete it. Destruction releases the lock.
CAudioMixerHold::~CAudioMixerHold() = default;

// A soft stop mutes the voice and starts its stopping count but leaves the source running and the
// voice active. A hard stop ends the sound now, and also works on a voice already stopping softly.
void Audio_StopVoice(CAudioVoice* voice, bool immediate) {
  if (!voice || Audio_NoAudio()) return;
  // A queue voice goes through even when inactive, since its source may still hold buffers to give
  // back.
  if (!voice->active && !Audio_IsQueueId(voice->soundId)) return;
  if (!immediate) {
    // A repeated soft stop must not set the count back to 1, or the stop would be put off each
    // time.
    if (voice->stopping != 0) return;
    voice->stopping = 1;
    voice->gain = 0.0f;
    voice->priority = kSoftStopPriority;
    alSourcef(Audio_SourceOf(voice), AL_GAIN, 0.0f);
    return;
  }
  voice->stopRequested = true;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (sound && Sound_IsStreamed(sound)) {
    g_OggAudio.StopChannel(voice->sourceIndex);
    // No reclaim here: the voice stays active with stopRequested set while the Ogg player still
    // has the channel.
    return;
  }
  alSourceStop(Audio_SourceOf(voice));
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, error);
  Reclaim(voice);
}

// Does not stop the source, so it must be at rest already: OpenAL refuses a buffer change on a
// playing or paused source.
void Audio_ReleaseVoice(CAudioVoice* voice) { Reclaim(voice); }

// Always a soft stop. By sound id it skips voices already being stopped either way, and includes
// inactive ones only for a queue.
void Audio_StopSound(int id) {
  if (Audio_Off()) return;
  if (Audio_IsVoiceId(id)) {
    Audio_StopVoice(Audio_FindVoice(id), false);
    return;
  }
  bool queue = Audio_IsQueueId(id);
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == id && !voice->stopRequested && (voice->active || queue) && voice->stopping == 0)
      Audio_StopVoice(voice, false);
}

void Audio_StopAll(bool immediate) {
  if (Audio_Off()) return;
  for (CAudioVoice* voice : g_Audio.voices) Audio_StopVoice(voice, immediate);
}

void Audio_PauseVoice(CAudioVoice* voice) {
  if (!voice || !voice->active) return;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (!sound) return;
  if (Sound_IsStreamed(sound)) {
    g_OggAudio.PauseChannel(voice->sourceIndex);
    return;
  }
  // Only a playing source is paused, so one that has ended is not touched.
  if (SourceState(voice) != AL_PLAYING) return;
  alSourcePause(Audio_SourceOf(voice));
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("Error pausing sound %d error code %d\n", voice->soundId, error);
}

void Audio_ResumeVoice(CAudioVoice* voice) {
  if (!voice || !voice->active) return;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (!sound) return;
  if (Sound_IsStreamed(sound)) {
    g_OggAudio.ResumeChannel(voice->sourceIndex);
    return;
  }
  // Playing a paused source continues from where it halted, but playing one already running would
  // restart it from the beginning, hence the check.
  if (SourceState(voice) != AL_PAUSED) return;
  alSetPlayMask((ALuint)voice->listenerMask);
  alSourcePlay(Audio_SourceOf(voice));
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) g_pReleaseConsole->Output("Error resuming sound %d error code %d\n", voice->soundId, error);
}

void Audio_PauseSound(int id) {
  if (!Audio_Off()) ForVoicesOf(id, Audio_PauseVoice);
}

void Audio_ResumeSound(int id) {
  if (!Audio_Off()) ForVoicesOf(id, Audio_ResumeVoice);
}

void Audio_PauseAll() {
  if (Audio_Off()) return;
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active) Audio_PauseVoice(voice);
}

void Audio_ResumeAll() {
  if (Audio_Off()) return;
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active) Audio_ResumeVoice(voice);
}

// Paused counts as playing. A streamed voice counts for as long as it is active, while a buffered
// one is settled by its source, as its active flag can outlast the sound.
bool Audio_VoiceIsPlaying(CAudioVoice* voice) {
  if (!voice || !voice->active) return false;
  CSound* sound = Audio_GetSound(voice->soundId);
  if (!sound) return false;
  if (Sound_IsStreamed(sound)) return true;
  ALint state = SourceState(voice);
  return state == AL_PLAYING || state == AL_PAUSED;
}

// By sound id, voices in a soft stop do not count; by voice id the soft stop is not looked at, so
// the voice still answers true while its source runs.
bool Audio_IsPlaying(int id) {
  if (Audio_Off()) return false;
  if (Audio_IsVoiceId(id)) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->soundId == id && voice->stopping == 0 && Audio_VoiceIsPlaying(voice)) return true;
  return false;
}

bool Audio_IsPaused(int id) {
  if (Audio_Off()) return false;
  if (Audio_IsVoiceId(id)) {
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice && SourceState(voice) == AL_PAUSED;
  }
  for (CAudioVoice* voice : g_Audio.voices)
    if (voice->active && voice->soundId == id && SourceState(voice) == AL_PAUSED) return true;
  return false;
}

// Soft-stops the group's voices, so they remain active when this returns and AudioGroup_IsIdle
// does not turn true at once.
void AudioGroup_StopAll(int group) {
  if (Audio_Off()) return;
  for (CAudioVoice* voice : g_Audio.voices) {
    CSound* sound = Audio_GetSound(voice->soundId);
    if (voice->active && voice->stopping == 0 && sound && sound->group == group) Audio_StopVoice(voice, false);
  }
}

// Goes by the active flag alone: voices in a soft stop, paused ones and finished ones not yet
// reclaimed all keep the group busy. An empty pool answers true.
bool AudioGroup_IsIdle(int group) {
  for (CAudioVoice* voice : g_Audio.voices) {
    CSound* sound = Audio_GetSound(voice->soundId);
    if (voice->active && sound && sound->group == group) return false;
  }
  return true;
}
