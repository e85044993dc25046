// Audio: start-up, the pool of mixer sources with its voices, the id scheme every audio
// built-in shares, and teardown. The flag that allows audio is set by the options chunk;
// every audio operation checks it and the run's "-noaudio" option.
//
// Ids: 0 .. sound count - 1 name game sounds, 100000 + i buffer sounds, 200000 + i play
// queues, 300000 + i streams, 400001 and up voices (one play each; ids keep rising across
// rebuilds of the pool).
#pragma once

struct CSound;
struct CAudioVoice;

extern bool g_AudioEnabled;

void Audio_PostSystemStatus();
// Opens the default device through the legacy interface, then makes the sources.
void Audio_Init();
void Audio_CreateSources(int count);
// The back end of audio_channel_num: rebuilds the pool with a new source count.
void Audio_SetChannelCount(int count);
// The audio layer's teardown (reached only through the legacy interface's Quit).
void Audio_Shutdown();
// The stop at game end: every voice stopped, and no decoding thread left reading a sound.
void Audio_StopForGameEnd();
void Audio_Suspend();
void Audio_Resume();
// A sound, buffer sound, play queue or stream by id; null for none.
CSound* Audio_GetSound(int id);
// The first active, not stopping voice with that id.
CAudioVoice* Audio_FindVoice(int voiceId);
// A playing voice, any play-queue or stream id, or an existing game sound; never a buffer sound.
bool Audio_Exists(int id);
// 1 for a sound streamed from a file, 0 for another sound, -1 for none.
int Audio_GetType(int id);
// The name of the sound, or of a voice's sound; "<undefined>" for anything else.
const char* Audio_GetName(int id);
// Reads the mixer's error word and logs a pending error under what (may be null); gives it.
int Audio_CheckError(const char* what);
// The switches of the debug overlay's two audio views (graphics/audio_debug_view.cpp); each
// overwrites the overlay's whole flag word.
void Audio_SetDebug(bool on);
void Audio_SetSyncGroupDebug(int id);
// Hands the runner the sound chunk readers, the look-up by name, start-up at game
// preparation and the stop at game end.
void Audio_InstallRunnerHooks();
