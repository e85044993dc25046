/*
 * Keeps emitters and the listener as records in g_Audio and carries their settings to the mixer.
 * Emitter setters look up the slot and store. Falloff and pitch are also pushed at once to the
 * sources of playing voices, while position, velocity and gain wait for a later apply step. Voices
 * join an emitter through AudioEmitter_AddVoice and leave through AudioEmitter_RemoveVoice, which
 * update the slot list and the voice's back pointer. Audio_CreateListener must run before listener
 * setters have any effect, and Audio_FreeEmitters ends the life of all these records.
 */
#include "audio/emitter.h"

#include <algorithm>

#include "audio/audio.h"
#include "audio/audio_events.h"
#include "audio/audio_state.h"
#include "audio/mixer/al.h"
#include "platform/console.h"

namespace {

// Growing by several slots leaves null entries behind the new one, so the next creates find a slot
// without another resize.
constexpr int kEmitterGrowth = 8;  // slots added when every slot is taken
constexpr int kListenerIndex = 0;  // the only listener

// The listener for index, or null: another index, or before start-up.
CAudioListener* ListenerOf(int listener) { return listener == kListenerIndex ? g_Audio.listener : nullptr; }

// The record at the slot while audio runs; null otherwise.
CAudioEmitter* Valid(int emitter) { return Audio_Off() ? nullptr : Audio_GetEmitter(emitter); }

// Script values arrive as doubles and the mixer takes floats, so the narrowing is done here, in
// one place.
void Store(float* to, double x, double y, double z) {
  to[0] = (float)x;
  to[1] = (float)y;
  to[2] = (float)z;
}

}  // namespace

// Does not ask whether audio runs or the emitter is active. Callers in this file that need the
// first check go through Valid, and those that need the second test active themselves.
CAudioEmitter* Audio_GetEmitter(int emitter) {
  if (emitter < 0 || emitter >= (int)g_Audio.emitters.size()) return nullptr;
  return g_Audio.emitters[emitter];
}

// Takes the lowest slot that is null or inactive. With 8 slots all active, index becomes 8 and the
// list grows to 16, slots 9 to 15 staying null.
int Audio_CreateEmitter() {
  if (Audio_Off()) return -1;
  int index = -1;
  for (int i = 0; i < (int)g_Audio.emitters.size() && index < 0; ++i)
    if (!g_Audio.emitters[i] || !g_Audio.emitters[i]->active) index = i;
  if (index < 0) {
    index = (int)g_Audio.emitters.size();
    g_Audio.emitters.resize(g_Audio.emitters.size() + kEmitterGrowth, nullptr);
  }
  // This reference must be taken after the resize, which may move the vector's storage.
  CAudioEmitter*& slot = g_Audio.emitters[index];
  if (!slot) slot = new CAudioEmitter;
  *slot = CAudioEmitter{};
  // The reset above gives a reused record fresh defaults and an empty voice list, so the mask and
  // the active flag have to be set after it.
  slot->listenerMask = g_Audio.defaultListenerMask;
  slot->active = true;
  return index;
}

// The record stays allocated, so voices that are still fading out keep a valid emitter pointer.
// Stopping may empty slots during the loop, but nothing called from it may add to the voice list,
// as that would invalidate the iteration.
void Audio_FreeEmitter(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  if (!e) return;
  // Soft stops: the voices stay linked until their hard stop unlinks them.
  for (CAudioVoice* voice : e->voices)
    if (voice && voice->active && voice->stopping == 0 && voice->sourceIndex >= 0) Audio_StopSound(voice->voiceId);
  // From here on create may hand the slot out again, and Audio_ApplyEmitter skips it.
  e->active = false;
}

bool Audio_EmitterExists(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  return e && e->active;
}

// An inactive emitter's record is written too. That has no lasting effect, because create resets
// the record before reuse.
void Audio_SetEmitterPosition(int emitter, double x, double y, double z) {
  if (CAudioEmitter* e = Valid(emitter)) Store(e->position, x, y, z);
}

void Audio_SetEmitterVelocity(int emitter, double x, double y, double z) {
  if (CAudioEmitter* e = Valid(emitter)) Store(e->velocity, x, y, z);
}

// A bad index, or audio being off, fills out with zeros, so the caller can read the three values
// without a check.
void Audio_GetEmitterPosition(int emitter, float out[3]) {
  CAudioEmitter* e = Valid(emitter);
  for (int i = 0; i < 3; ++i) out[i] = e ? e->position[i] : 0.0f;
}

void Audio_GetEmitterVelocity(int emitter, float out[3]) {
  CAudioEmitter* e = Valid(emitter);
  for (int i = 0; i < 3; ++i) out[i] = e ? e->velocity[i] : 0.0f;
}

// The three values are stored first, for voices that start later, and then sent to the sources
// already sounding, since the tick does not resend falloff.
void Audio_SetEmitterFalloff(int emitter, double reference, double maximum, double factor) {
  CAudioEmitter* e = Valid(emitter);
  if (!e) return;
  e->referenceDistance = (float)reference;
  e->maxDistance = (float)maximum;
  e->falloffFactor = (float)factor;
  for (CAudioVoice* voice : e->voices) {
    if (!Audio_VoiceIsPlaying(voice)) continue;
    uint32_t source = Audio_SourceOf(voice);
    alSourcef(source, AL_MAX_DISTANCE, e->maxDistance);
    alSourcef(source, AL_REFERENCE_DISTANCE, e->referenceDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
    Audio_ReportError("Error updating emitter\n");
  }
}

void Audio_SetEmitterGain(int emitter, double gain) {
  CAudioEmitter* e = Valid(emitter);
  // The comparison is false for a negative gain and for NaN, so either leaves the old gain in
  // place.
  if (e && gain >= 0) e->gain = (float)gain;  // the tick applies it
}

float Audio_GetEmitterGain(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  return e ? e->gain : 0.0f;
}

// The source gets the product of both pitches: a sound at 1.5 on an emitter at 2 plays at 3.
// Voices that are stopping, have no source, or whose sound is gone are passed over.
void Audio_SetEmitterPitch(int emitter, double pitch) {
  CAudioEmitter* e = Valid(emitter);
  if (!e || pitch < 0) return;
  e->pitch = (float)pitch;
  for (CAudioVoice* voice : e->voices) {
    if (!voice || !voice->active || voice->stopping != 0 || voice->sourceIndex < 0) continue;
    if (CSound* sound = Audio_GetSound(voice->soundId)) alSourcef(Audio_SourceOf(voice), AL_PITCH, sound->pitch * e->pitch);
  }
}

float Audio_GetEmitterPitch(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  return e ? e->pitch : 1.0f;
}

// Voices linked earlier keep the mask they copied in AudioEmitter_AddVoice; the new one reaches
// voices added afterwards.
void Audio_SetEmitterListenerMask(int emitter, int mask) {
  if (CAudioEmitter* e = Valid(emitter)) e->listenerMask = mask;
}

int Audio_GetEmitterListenerMask(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  return e ? e->listenerMask : 1;
}

// Links a voice in both directions. Slots whose voice is no longer active are reused before the
// list grows, so it stays about as long as the largest number of voices sounding at once.
void AudioEmitter_AddVoice(CAudioEmitter* emitter, CAudioVoice* voice) {
  // A stolen streamed voice may still sit on another emitter: it plays on this one only.
  if (voice->emitter && voice->emitter != emitter) AudioEmitter_RemoveVoice(voice->emitter, voice);
  voice->emitter = emitter;
  voice->listenerMask = emitter->listenerMask;
  for (CAudioVoice*& slot : emitter->voices) {
    if (slot == voice) return;
    if (!slot || !slot->active) {
      // The displaced voice loses its back pointer as well, otherwise it would name an emitter
      // that no longer lists it.
      if (slot && slot->emitter == emitter) slot->emitter = nullptr;
      slot = voice;
      return;
    }
  }
  emitter->voices.push_back(voice);
}

void AudioEmitter_MoveVoice(const CAudioEmitter* emitter, CAudioVoice* voice) {
  uint32_t source = Audio_SourceOf(voice);
  alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
  alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
  Audio_ReportError("Error updating emitter\n");
}

// Lets a caller that has just changed gain or place hear it without waiting for the tick.
void Audio_ApplyEmitter(int emitter) {
  CAudioEmitter* e = Valid(emitter);
  if (!e || !e->active) return;
  for (CAudioVoice* voice : e->voices) {
    if (!Audio_VoiceIsPlaying(voice)) continue;
    Audio_ApplyVoiceGain(voice);
    AudioEmitter_MoveVoice(e, voice);
  }
}

// The slot becomes null instead of being erased, which keeps a loop over the voices valid while it
// runs. A voice missing from the list, as after create has reset the record, just loses its
// pointer.
void AudioEmitter_RemoveVoice(CAudioEmitter* emitter, CAudioVoice* voice) {
  voice->emitter = nullptr;
  auto slot = std::find(emitter->voices.begin(), emitter->voices.end(), voice);
  if (slot != emitter->voices.end()) *slot = nullptr;
}

// Counts records, not slots: after the very first create there are 8 slots but the count is 1.
int Audio_CountEmitters() {
  return (int)std::count_if(g_Audio.emitters.begin(), g_Audio.emitters.end(), [](CAudioEmitter* e) { return e; });
}

// Voices' emitter pointers are not cleared here, so no voice may use its emitter after this call.
void Audio_FreeEmitters() {
  for (CAudioEmitter* e : g_Audio.emitters) delete e;
  g_Audio.emitters.clear();
  delete g_Audio.listener;
  g_Audio.listener = nullptr;
}

void Audio_CreateListener() {
  // A second call keeps the existing listener and its settings.
  if (!g_Audio.listener) g_Audio.listener = new CAudioListener;
}

void Audio_SetListenerPosition(int listener, double x, double y, double z) {
  if (CAudioListener* l = ListenerOf(listener)) Store(l->position, x, y, z);
}

void Audio_SetListenerVelocity(int listener, double x, double y, double z) {
  if (CAudioListener* l = ListenerOf(listener)) Store(l->velocity, x, y, z);
}

void Audio_SetListenerOrientation(int listener, double atX, double atY, double atZ, double upX, double upY, double upZ) {
  CAudioListener* l = ListenerOf(listener);
  if (!l) return;
  Store(l->at, atX, atY, atZ);
  Store(l->up, upX, upY, upZ);
}

int Audio_GetListenerData(int listener) {
  const CAudioListener* l = ListenerOf(listener);
  if (!l) return -1;
  const AudioMapEntry entries[] = {
      {"x", l->position[0], nullptr},  {"y", l->position[1], nullptr},  {"z", l->position[2], nullptr},
      {"vx", l->velocity[0], nullptr}, {"vy", l->velocity[1], nullptr}, {"vz", l->velocity[2], nullptr},
      {"lookat_x", l->at[0], nullptr}, {"lookat_y", l->at[1], nullptr}, {"lookat_z", l->at[2], nullptr},
      {"up_x", l->up[0], nullptr},     {"up_y", l->up[1], nullptr},     {"up_z", l->up[2], nullptr},
  };
  return AudioMap_Create(entries, (int)std::size(entries));
}

// Sends place and orientation but not gain, which Audio_SetMasterGain hands over itself.
void Audio_ApplyListener(const CAudioListener* listener) {
  if (!alcGetCurrentContext()) return;
  alListener3f(AL_POSITION, listener->position[0], listener->position[1], listener->position[2]);
  Audio_ReportError("Error setting listener position %d\n");
  alListener3f(AL_VELOCITY, listener->velocity[0], listener->velocity[1], listener->velocity[2]);
  Audio_ReportError("Error setting listener velocity %d\n");
  // One array of six, the look-at vector first and the up vector after it, is the layout
  // alListenerfv expects for AL_ORIENTATION.
  const ALfloat orientation[6] = {listener->at[0], listener->at[1], listener->at[2],
                                  listener->up[0], listener->up[1], listener->up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
  Audio_ReportError("Error setting listener orientation %d\n");
}

void Audio_SetMasterGain(int listener, double gain) {
  CAudioListener* l = ListenerOf(listener);
  if (!l || Audio_Off()) return;
  // A negative gain is stored as 0, for example -0.5 becomes silence.
  l->gain = (float)std::max(gain, 0.0);
  alListenerf(AL_GAIN, l->gain);
}

float Audio_GetMasterGain(int listener) {
  const CAudioListener* l = ListenerOf(listener);
  return l ? l->gain : 0.0f;
}

int Audio_GetListenerInfo(int listener) {
  if (listener != kListenerIndex) return -1;
  // The mask reported is 1 whatever the default mask is.
  const AudioMapEntry entries[] = {{"name", 0, "default"}, {"mask", 1, nullptr}, {"index", kListenerIndex, nullptr}};
  return AudioMap_Create(entries, (int)std::size(entries));
}

int Audio_GetListenerCount() { return 1; }
int Audio_GetListenerMask() { return g_Audio.defaultListenerMask; }
void Audio_SetListenerMask(int mask) { g_Audio.defaultListenerMask = mask; }

int Audio_DistanceModelOf(int model) {
  if (model < 0 || model >= kFalloffModelCount) return -1;
  // OpenAL numbers its six models consecutively after AL_DISTANCE_MODEL, so 1 gives the inverse
  // model and 6 the clamped exponent one. AL_NONE lies outside that run and needs its own case.
  return model == 0 ? AL_NONE : AL_DISTANCE_MODEL + model;
}

void Audio_SetFalloffModel(int model) {
  if (Audio_NoAudio()) return;
  // The number is stored before it is checked: an unknown model such as 9 is remembered here,
  // while the mixer keeps the model it had.
  g_Audio.falloffModel = model;
  int distanceModel = Audio_DistanceModelOf(model);
  if (distanceModel >= 0)
    alDistanceModel(distanceModel);
  else
    g_pReleaseConsole->Output("Attempting to set audio falloff to unknown model\n");
}
