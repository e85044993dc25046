// Positional sound: emitters (movable sources that voices play on), the one listener, the
// falloff model and the default listener mask.
//
// What stays true:
// - An emitter is named by its slot index. Records are never freed while audio runs: a freed
//   emitter keeps its slot, inactive, and create hands the slot out again.
// - A voice on an emitter sits in one of its voice slots and points back at it; unlinking
//   empties the slot (slots are not compacted) and clears the voice's pointer.
// - Only listener 0 exists: other indexes are ignored by setters and give the "none" value.
// - Setters store; position, velocity and gain reach the mixer at the next tick, falloff and
//   pitch at once.
#pragma once

#include <cstdint>
#include <vector>

struct CAudioVoice;

constexpr int kFalloffModelCount = 7;  // audio_falloff_none 0 .. exponent distance clamped 6

struct CAudioEmitter {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  bool active = false;
  float referenceDistance = 100.0f;
  float maxDistance = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  std::vector<CAudioVoice*> voices;  // a slot is null or holds a voice
};

struct CAudioListener {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float at[3] = {0, 0, 1};
  float up[3] = {0, 1, 0};
  float gain = 1.0f;
};

int Audio_CreateEmitter();
void Audio_FreeEmitter(int emitter);
bool Audio_EmitterExists(int emitter);
// The record of an existing slot, active or not; null for a bad index or an empty slot.
CAudioEmitter* Audio_GetEmitter(int emitter);
void Audio_SetEmitterPosition(int emitter, double x, double y, double z);
void Audio_SetEmitterVelocity(int emitter, double x, double y, double z);
void Audio_GetEmitterPosition(int emitter, float out[3]);
void Audio_GetEmitterVelocity(int emitter, float out[3]);
void Audio_SetEmitterFalloff(int emitter, double reference, double maximum, double factor);
void Audio_SetEmitterGain(int emitter, double gain);
float Audio_GetEmitterGain(int emitter);
void Audio_SetEmitterPitch(int emitter, double pitch);
float Audio_GetEmitterPitch(int emitter);
void Audio_SetEmitterListenerMask(int emitter, int mask);
int Audio_GetEmitterListenerMask(int emitter);
void AudioEmitter_AddVoice(CAudioEmitter* emitter, CAudioVoice* voice);
void AudioEmitter_RemoveVoice(CAudioEmitter* emitter, CAudioVoice* voice);
// The emitter's position and velocity given to one of its voices' source (the tick's work).
void AudioEmitter_MoveVoice(const CAudioEmitter* emitter, CAudioVoice* voice);
// What the next tick would give the emitter's sounding voices, now: its gain and its place.
void Audio_ApplyEmitter(int emitter);
// Emitter records made so far, inactive ones included.
int Audio_CountEmitters();
// Emitter slots and the listener forgotten (a later game, tests).
void Audio_FreeEmitters();

void Audio_CreateListener();
void Audio_SetListenerPosition(int listener, double x, double y, double z);
void Audio_SetListenerVelocity(int listener, double x, double y, double z);
void Audio_SetListenerOrientation(int listener, double atX, double atY, double atZ, double upX, double upY, double upZ);
// A new ds_map of the listener's twelve numbers, or -1.
int Audio_GetListenerData(int listener);
void Audio_ApplyListener(const CAudioListener* listener);
void Audio_SetMasterGain(int listener, double gain);
float Audio_GetMasterGain(int listener);
// A new ds_map {"name", "mask", "index"}, or -1.
int Audio_GetListenerInfo(int listener);
int Audio_GetListenerCount();
int Audio_GetListenerMask();
void Audio_SetListenerMask(int mask);
void Audio_SetFalloffModel(int model);
// The mixer's distance model of a falloff model: AL_NONE for 0, the six models for 1 to 6, -1
// for anything else.
int Audio_DistanceModelOf(int model);
