#include "audio/audio_builtins.h"

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int sound = KXGI32(args, 0);
  double priority = KXGR(args, 1);
  SetReal(result, Audio_PlaySimple(sound, KXGI32(args, 2), priority));
}

void F_AudioPlaySoundAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int sound = KXGI32(args, 0);
  double x = KXGR(args, 1), y = KXGR(args, 2), z = KXGR(args, 3);
  double reference = KXGR(args, 4), maximum = KXGR(args, 5), factor = KXGR(args, 6);
  int loop = KXGI32(args, 7);
  SetReal(result, Audio_PlayAt(sound, loop, x, y, z, reference, maximum, factor, KXGR(args, 8)));
}

// A built-in that acts on the voice or sound of its one argument.
template <void (*Action)(int)>
void F_OnId(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Action(KXGI32(args, 0));
}

// A built-in that reports on the voice or sound of its one argument.
template <typename T, T (*Query)(int)>
void F_QueryId(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) SetReal(result, (double)Query(KXGI32(args, 0)));
}

template <void (*Action)()>
void F_OnAll(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (!Audio_NoAudio()) Action();
}

void StopAllSoft() { Audio_StopAll(false); }

void F_AudioSoundGain(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGI32(args, 0);
  float gain = KXGF(args, 1);
  Audio_SetGain(id, KXGI32(args, 2), gain);
}

void F_AudioSoundPitch(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Audio_SetPitch(KXGI32(args, 0), KXGF(args, 1));
}

void F_AudioSetTrackPosition(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Audio_SetTrackPos(KXGI32(args, 0), KXGF(args, 1));
}

void F_AudioSetVoiceListenerMask(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Audio_SetVoiceListenerMask(KXGI32(args, 0), KXGI32(args, 1));
}

}  // namespace

void Sound_RegisterBuiltins() {
  BuiltinTable_Add("audio_play_sound", F_AudioPlaySound, 3);
  BuiltinTable_Add("audio_play_sound_at", F_AudioPlaySoundAt, 9);
  BuiltinTable_Add("audio_stop_sound", F_OnId<Audio_StopSound>, 1);
  BuiltinTable_Add("audio_pause_sound", F_OnId<Audio_PauseSound>, 1);
  BuiltinTable_Add("audio_resume_sound", F_OnId<Audio_ResumeSound>, 1);
  BuiltinTable_Add("audio_pause_all", F_OnAll<Audio_PauseAll>, 0);
  BuiltinTable_Add("audio_resume_all", F_OnAll<Audio_ResumeAll>, 0);
  BuiltinTable_Add("audio_is_playing", F_QueryId<bool, Audio_IsPlaying>, 1);
  BuiltinTable_Add("audio_is_paused", F_QueryId<bool, Audio_IsPaused>, 1);
  BuiltinTable_Add("audio_channel_num", F_OnId<Audio_SetChannelCount>, 1);
  BuiltinTable_Add("audio_sound_gain", F_AudioSoundGain, 3);
  BuiltinTable_Add("audio_sound_pitch", F_AudioSoundPitch, 2);
  BuiltinTable_Add("audio_stop_all", F_OnAll<StopAllSoft>, 0);
  BuiltinTable_Add("audio_sound_length", F_QueryId<float, Audio_GetSoundLength>, 1);
  BuiltinTable_Add("audio_sound_get_gain", F_QueryId<float, Audio_GetGain>, 1);
  BuiltinTable_Add("audio_sound_get_pitch", F_QueryId<float, Audio_GetPitch>, 1);
  BuiltinTable_Add("audio_sound_set_track_position", F_AudioSetTrackPosition, 2);
  BuiltinTable_Add("audio_sound_get_track_position", F_QueryId<float, Audio_GetTrackPos>, 1);
  BuiltinTable_Add("audio_sound_get_listener_mask", F_QueryId<int, Audio_GetVoiceListenerMask>, 1);
  BuiltinTable_Add("audio_sound_set_listener_mask", F_AudioSetVoiceListenerMask, 2);
}
