/*
 * Connects the script functions named in kBuiltins to the audio engine. A built-in receives a
 * result slot, two instances, an argument count and an argument array; its wrapper converts the
 * arguments, forwards them and, where there is an answer, stores it in the result. Functions that
 * share a shape are covered by templates taking the engine function as a parameter, and the others
 * have a wrapper of their own. Under "-noaudio" most wrappers return before reading an argument
 * and leave the result as it came, while a few still answer. Sound_RegisterBuiltins adds the whole
 * table in one call.
 */
#include "audio/audio_builtins.h"

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/audio_stream.h"
#include "audio/buffer_sound.h"
#include "audio/recorder.h"
#include "audio/sync_group.h"
#include "platform/console.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

// Whatever the slot holds is released first, since overwriting a value that owns memory would leak
// it.
void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// --- playing ------------------------------------------------------------------------------

void PlaySound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int sound = KXGId(args, 0);
  double priority = KXGR(args, 1);
  // The script's order is sound, priority, loop, while Audio_PlaySimple takes the loop flag before
  // the priority.
  SetReal(result, Audio_PlaySimple(sound, KXGI32(args, 2), priority));
}

void PlaySoundOn(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  // Arguments go into locals from left to right because C++ does not fix the order in which the
  // arguments of a call are evaluated; only the last conversion is left inside the call. That
  // keeps the conversions, and any error one of them raises, in script order.
  int emitter = KXGId(args, 0), sound = KXGId(args, 1), loop = KXGI32(args, 2);
  SetReal(result, Audio_PlaySound(emitter, sound, loop, KXGR(args, 3)));
}

void PlaySoundAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int sound = KXGId(args, 0);
  double x = KXGR(args, 1), y = KXGR(args, 2), z = KXGR(args, 3);
  double reference = KXGR(args, 4), maximum = KXGR(args, 5), factor = KXGR(args, 6);
  int loop = KXGI32(args, 7);
  SetReal(result, Audio_PlayAt(sound, loop, x, y, z, reference, maximum, factor, KXGR(args, 8)));
}

// A built-in that acts on the integer of its one argument.
template <void (*Action)(int)>
void OnId(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  // Action is a template parameter, so each table row names a distinct function with the signature
  // the table needs, and no lookup happens at run time. The result is left untouched.
  if (!Audio_NoAudio()) Action(KXGId(args, 0));
}

// A built-in that reports on the integer of its one argument.
template <typename T, T (*Query)(int)>
void QueryId(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // The answer becomes a real whatever its type: a bool gives 1 or 0, an int or float its value.
  // Some of the queries also act, as in audio_free_buffer_sound or audio_group_load, where the
  // script gets the engine call's return value.
  if (!Audio_NoAudio()) SetReal(result, (double)Query(KXGId(args, 0)));
}

// A built-in of two integer arguments.
template <void (*Action)(int, int)>
void OnIdInt(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  Action(id, KXGI32(args, 1));
}

// A built-in of an integer and a real.
template <void (*Action)(int, double)>
void OnIdReal(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  Action(id, KXGR(args, 1));
}

// A built-in of an integer and three reals.
template <void (*Action)(int, double, double, double)>
void OnIdReal3(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  double x = KXGR(args, 1), y = KXGR(args, 2);
  Action(id, x, y, KXGR(args, 3));
}

// The same on listener 0, the three reals its only arguments.
template <void (*Action)(int, double, double, double)>
void OnListenerReal3(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  double x = KXGR(args, 0), y = KXGR(args, 1);
  // The 0 takes the place of the listener id that the audio_listener_set_ functions read as their
  // first argument, so both families end in the same engine calls.
  Action(0, x, y, KXGR(args, 2));
}

template <void (*Action)()>
void OnAll(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (!Audio_NoAudio()) Action();
}

// T comes first because the type of Query depends on it, so a row spells it out, as in Query0<int,
// Audio_CreateEmitter>.
template <typename T, T (*Query)()>
void Query0(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  if (!Audio_NoAudio()) SetReal(result, (double)Query());
}

// OnAll takes a function without parameters, so the argument is bound here. Scripts get false,
// while the stop at game end passes true.
void StopAllSoft() { Audio_StopAll(false); }

// Script order is id, gain and a third integer, but Audio_SetGain is given that integer before the
// gain. Mixing the two up could still compile, as int and float convert silently.
void SoundGain(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  float gain = KXGF(args, 1);
  Audio_SetGain(id, KXGI32(args, 2), gain);
}

// Has its own wrapper because it reads the value with KXGF, where OnIdReal uses KXGR;
// SetTrackPosition is the same case.
void SoundPitch(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  Audio_SetPitch(id, KXGF(args, 1));
}

void SetTrackPosition(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int id = KXGId(args, 0);
  Audio_SetTrackPos(id, KXGF(args, 1));
}

// --- emitters and the listener ------------------------------------------------------------

void EmitterFalloff(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int emitter = KXGId(args, 0);
  double reference = KXGR(args, 1), maximum = KXGR(args, 2);
  Audio_SetEmitterFalloff(emitter, reference, maximum, KXGR(args, 3));
}

// One coordinate of an emitter's position or velocity.
template <void (*Get)(int, float*), int Axis>
void EmitterVector(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  // Not initialised here, so Get must write all three floats, for an id that names no emitter as
  // well. Axis then picks one: 0 for x, 1 for y, 2 for z.
  float v[3];
  Get(KXGId(args, 0), v);
  SetReal(result, v[Axis]);
}

// The six orientation reals from argument first on.
void Orientation(int listener, RValue* args, int first) {
  double v[6];
  // With first at 0 the six values are arguments 0 to 5; with first at 1, after a listener id,
  // they are 1 to 6. There is no "-noaudio" test here, so the callers make it before an argument
  // is read.
  for (int i = 0; i < 6; ++i) v[i] = KXGR(args, first + i);
  Audio_SetListenerOrientation(listener, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void ListenerOrientation(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Orientation(0, args, 0);
}

void ListenerSetOrientation(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int listener = KXGId(args, 0);
  Orientation(listener, args, 1);
}

void MasterGain(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  // The one-argument form works on listener 0; audio_set_master_gain goes to the same function
  // with the listener taken from the script.
  if (!Audio_NoAudio()) Audio_SetMasterGain(0, KXGR(args, 0));
}

// --- queries and the system ---------------------------------------------------------------

void AudioSystem(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  constexpr int kOldSystem = 0, kNewSystem = 1;  // audio_old_system, audio_new_system
  if (!Audio_NoAudio()) SetReal(result, g_AudioEnabled ? kNewSystem : kOldSystem);
}

// Answers 1 even under "-noaudio", in step with the "available" status that Audio_PostSystemStatus
// sends.
void SystemIsAvailable(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, 1); }

void SoundIsPlayable(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // Asks the same question as audio_exists, but writes a result in either case: under "-noaudio"
  // it is 0, where audio_exists leaves the slot alone.
  SetReal(result, Audio_NoAudio() ? 0 : Audio_Exists(KXGId(args, 0)));
}

// A built-in that names the thing its one integer argument stands for.
template <const char* (*Name)(int)>
void NameOf(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) RValue_SetString(&result, Name(KXGId(args, 0)));
}

void GroupSetGain(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  // As in SoundGain, the gain moves from second place to last.
  if (!Audio_NoAudio()) AudioGroup_SetGain(KXGId(args, 0), KXGI32(args, 2), (float)KXGR(args, 1));
}

// --- buffer sounds, play queues and recording ---------------------------------------------

void CreateBufferSound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int buffer = KXGId(args, 0), type = KXGI32(args, 1), rate = KXGI32(args, 2);
  int offset = KXGI32(args, 3), length = KXGI32(args, 4);
  SetReal(result, Audio_CreateBufferSound(buffer, type, rate, offset, length, KXGI32(args, 5)));
}

void CreatePlayQueue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int type = KXGI32(args, 0), rate = KXGI32(args, 1);
  SetReal(result, Audio_CreatePlayQueue(type, rate, KXGI32(args, 2)));
}

// Registered with no argument count: the queue is read only when one was passed.
void FreePlayQueue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (Audio_NoAudio()) return;
  // The count is tested first and && stops there, so a call without arguments answers 0 and never
  // touches args[0].
  SetReal(result, argc > 0 && Audio_FreePlayQueue(KXGId(args, 0)));
}

void QueueSound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int queue = KXGId(args, 0), buffer = KXGId(args, 1), offset = KXGI32(args, 2);
  SetReal(result, Audio_QueueBufferSound(queue, buffer, offset, KXGI32(args, 3)));
}

// Runs under "-noaudio" too, where nothing can be recording.
void StopRecording(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  SetReal(result, Audio_StopRecording(KXGId(args, 0)));
}

// Registered with one argument, which is not read; the answer is an empty string with or without
// audio.
void MciCommand(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetString(&result, ""); }

// The music functions of the old interface only say so.
template <const char* Line, bool AnswersZero>
void Deprecated(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  if (Audio_NoAudio()) return;
  g_pReleaseConsole->Output("%s", Line);
  // Only the row for audio_music_is_playing sets this, so it reports no music playing; the other
  // music functions leave the result alone.
  if (AnswersZero) SetReal(result, 0);
}

void CreateSyncGroup(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // A value above zero counts as true, so -1 is false; AudioDebug treats its argument the same
  // way.
  if (!Audio_NoAudio()) SetReal(result, Audio_CreateSyncGroup(KXGI32(args, 0) > 0));
}

// The third and fourth arguments are accepted and not read.
void PlayInSyncGroup(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Audio_NoAudio()) return;
  int group = KXGId(args, 0);
  SetReal(result, Audio_PlayInSyncGroup(group, KXGId(args, 1)));
}

void CreateStream(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) SetReal(result, Audio_CreateStream(KXGS(args, 0)));
}

void AudioDebug(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!Audio_NoAudio()) Audio_SetDebug(KXGI32(args, 0) > 0);
}

// These are named arrays because a string literal cannot be a template argument; a pointer
// parameter needs an object with static storage, which namespace scope gives them.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

// Each row gives the script name, the wrapper and the argument count. Apart from FreePlayQueue the
// wrappers index args without looking at argc, so the count must cover the highest index read: 9
// for audio_play_sound_at, which reads up to args[8]. Compiled games refer to built-ins by their
// index in the shared table, so inserting, removing or moving a row would shift the ones after it.
const BuiltinRow kBuiltins[] = {
    {"MCI_command", MciCommand, 1},
    {"audio_listener_position", OnListenerReal3<Audio_SetListenerPosition>, 3},
    {"audio_listener_velocity", OnListenerReal3<Audio_SetListenerVelocity>, 3},
    {"audio_listener_orientation", ListenerOrientation, 6},
    {"audio_emitter_position", OnIdReal3<Audio_SetEmitterPosition>, 4},
    {"audio_emitter_velocity", OnIdReal3<Audio_SetEmitterVelocity>, 4},
    {"audio_system", AudioSystem, 0},
    {"audio_emitter_create", Query0<int, Audio_CreateEmitter>, 0},
    {"audio_emitter_free", OnId<Audio_FreeEmitter>, 1},
    {"audio_play_sound", PlaySound, 3},
    {"audio_play_sound_on", PlaySoundOn, 4},
    {"audio_play_sound_at", PlaySoundAt, 9},
    {"audio_falloff_set_model", OnId<Audio_SetFalloffModel>, 1},
    {"audio_stop_sound", OnId<Audio_StopSound>, 1},
    {"audio_pause_sound", OnId<Audio_PauseSound>, 1},
    {"audio_resume_sound", OnId<Audio_ResumeSound>, 1},
    {"audio_pause_all", OnAll<Audio_PauseAll>, 0},
    {"audio_resume_all", OnAll<Audio_ResumeAll>, 0},
    {"audio_is_playing", QueryId<bool, Audio_IsPlaying>, 1},
    {"audio_is_paused", QueryId<bool, Audio_IsPaused>, 1},
    {"audio_exists", QueryId<bool, Audio_Exists>, 1},
    {"audio_system_is_available", SystemIsAvailable, 0},
    {"audio_sound_is_playable", SoundIsPlayable, 1},
    {"audio_master_gain", MasterGain, 1},
    {"audio_emitter_exists", QueryId<bool, Audio_EmitterExists>, 1},
    {"audio_get_type", QueryId<int, Audio_GetType>, 1},
    {"audio_emitter_gain", OnIdReal<Audio_SetEmitterGain>, 2},
    {"audio_emitter_pitch", OnIdReal<Audio_SetEmitterPitch>, 2},
    {"audio_emitter_falloff", EmitterFalloff, 4},
    {"audio_channel_num", OnId<Audio_SetChannelCount>, 1},
    {"audio_play_music", Deprecated<kPlayMusic, false>, 2},
    {"audio_stop_music", Deprecated<kStopMusic, false>, 0},
    {"audio_pause_music", Deprecated<kPauseMusic, false>, 0},
    {"audio_resume_music", Deprecated<kResumeMusic, false>, 0},
    {"audio_music_is_playing", Deprecated<kMusicIsPlaying, true>, 0},
    {"audio_music_gain", Deprecated<kMusicGain, false>, 2},
    {"audio_sound_gain", SoundGain, 3},
    {"audio_sound_pitch", SoundPitch, 2},
    {"audio_stop_all", OnAll<StopAllSoft>, 0},
    {"audio_sound_length", QueryId<float, Audio_GetSoundLength>, 1},
    {"audio_emitter_get_gain", QueryId<float, Audio_GetEmitterGain>, 1},
    {"audio_emitter_get_pitch", QueryId<float, Audio_GetEmitterPitch>, 1},
    {"audio_emitter_get_x", EmitterVector<Audio_GetEmitterPosition, 0>, 1},
    {"audio_emitter_get_y", EmitterVector<Audio_GetEmitterPosition, 1>, 1},
    {"audio_emitter_get_z", EmitterVector<Audio_GetEmitterPosition, 2>, 1},
    {"audio_emitter_get_vx", EmitterVector<Audio_GetEmitterVelocity, 0>, 1},
    {"audio_emitter_get_vy", EmitterVector<Audio_GetEmitterVelocity, 1>, 1},
    {"audio_emitter_get_vz", EmitterVector<Audio_GetEmitterVelocity, 2>, 1},
    {"audio_listener_set_position", OnIdReal3<Audio_SetListenerPosition>, 4},
    {"audio_listener_set_velocity", OnIdReal3<Audio_SetListenerVelocity>, 4},
    {"audio_listener_set_orientation", ListenerSetOrientation, 7},
    {"audio_listener_get_data", QueryId<int, Audio_GetListenerData>, 1},
    {"audio_set_master_gain", OnIdReal<Audio_SetMasterGain>, 2},
    {"audio_get_master_gain", QueryId<float, Audio_GetMasterGain>, 1},
    {"audio_sound_get_gain", QueryId<float, Audio_GetGain>, 1},
    {"audio_sound_get_pitch", QueryId<float, Audio_GetPitch>, 1},
    {"audio_get_name", NameOf<Audio_GetName>, 1},
    {"audio_sound_set_track_position", SetTrackPosition, 2},
    {"audio_sound_get_track_position", QueryId<float, Audio_GetTrackPos>, 1},
    {"audio_group_load", QueryId<bool, AudioGroup_LoadFile>, 1},
    {"audio_group_unload", QueryId<bool, AudioGroupList_Unload>, 1},
    {"audio_group_is_loaded", QueryId<bool, AudioGroupList_IsLoaded>, 1},
    {"audio_group_load_progress", QueryId<double, AudioGroupList_GetProgress>, 1},
    {"audio_group_name", NameOf<AudioGroupList_GetName>, 1},
    {"audio_group_stop_all", OnId<AudioGroup_StopAll>, 1},
    {"audio_group_set_gain", GroupSetGain, 3},
    {"audio_create_buffer_sound", CreateBufferSound, 6},
    {"audio_free_buffer_sound", QueryId<bool, Audio_FreeBufferSound>, 1},
    {"audio_create_play_queue", CreatePlayQueue, 3},
    {"audio_free_play_queue", FreePlayQueue, 0},
    {"audio_queue_sound", QueueSound, 4},
    {"audio_start_recording", QueryId<int, Audio_StartRecording>, 1},
    {"audio_stop_recording", StopRecording, 1},
    {"audio_get_recorder_count", Query0<int, Audio_GetRecorderCount>, 0},
    {"audio_get_recorder_info", QueryId<int, Audio_GetRecorderInfo>, 1},
    {"audio_sound_get_listener_mask", QueryId<int, Audio_GetVoiceListenerMask>, 1},
    {"audio_sound_set_listener_mask", OnIdInt<Audio_SetVoiceListenerMask>, 2},
    {"audio_emitter_get_listener_mask", QueryId<int, Audio_GetEmitterListenerMask>, 1},
    {"audio_emitter_set_listener_mask", OnIdInt<Audio_SetEmitterListenerMask>, 2},
    {"audio_get_listener_mask", Query0<int, Audio_GetListenerMask>, 0},
    {"audio_set_listener_mask", OnId<Audio_SetListenerMask>, 1},
    {"audio_get_listener_info", QueryId<int, Audio_GetListenerInfo>, 1},
    {"audio_get_listener_count", Query0<int, Audio_GetListenerCount>, 0},
    {"audio_create_sync_group", CreateSyncGroup, 1},
    {"audio_destroy_sync_group", OnId<Audio_DestroySyncGroup>, 1},
    {"audio_play_in_sync_group", PlayInSyncGroup, 4},
    {"audio_start_sync_group", OnId<Audio_StartSyncGroup>, 1},
    {"audio_pause_sync_group", OnId<Audio_PauseSyncGroup>, 1},
    {"audio_resume_sync_group", OnId<Audio_ResumeSyncGroup>, 1},
    {"audio_stop_sync_group", OnId<Audio_StopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", QueryId<float, Audio_GetSyncGroupTrackPos>, 1},
    {"audio_sync_group_debug", OnId<Audio_SetSyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", QueryId<bool, Audio_SyncGroupIsPlaying>, 1},
    {"audio_create_stream", CreateStream, 1},
    {"audio_destroy_stream", QueryId<int, Audio_DestroyStream>, 1},
    {"audio_debug", AudioDebug, 1},
};

}  // namespace

// Passes the array itself, so a new row needs no count changed here. The rows join a table shared
// with other modules, so the point at which this runs among their registrations also affects the
// indices.
void Sound_RegisterBuiltins() { BuiltinTable_AddRows(kBuiltins); }
