// Streamed music: one Ogg Vorbis file at a time, decoded with Tremor into two mixer buffers
// that take turns under one mixer source. OpenAL_UpdateMusic, called once a frame, refills
// the buffers the source has played out.
//
// What stays true: each of the two buffers has its own PCM area, so a buffer still queued
// keeps its samples while the other is refilled (the mixer does not copy what it is given).
#pragma once

void OpenAL_PlayMP3(const char* name, bool loop);
void OpenAL_UpdateMusic();
void OpenAL_PauseMusic();
void OpenAL_ResumeMusic();
void OpenAL_StopMusic();
void OpenAL_ShutdownMusic();
void OpenAL_SetMusicVolume(float volume);
bool OpenAL_IsMusicPlaying();
