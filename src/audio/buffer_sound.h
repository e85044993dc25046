// Buffer sounds and play queues: sounds made from PCM sections of script buffers, and queues
// that play such sections back to back on one voice.
//
// What stays true:
// - A buffer sound's mixer buffer owns a copy of its section: the script buffer may be
//   resized, rewritten or deleted while the sound plays. The script buffer's use count still
//   rises by one per buffer sound, so buffer_delete refuses it until the sound is freed.
// - Buffer sound i has id 100000 + i and play queue i id 200000 + i; an empty slot is null.
// - A queue's voice counts as the queue's only while its sound id is the queue's id: the
//   allocator may hand a drained queue voice to another sound.
#pragma once

#include <cstdint>

// Data types of a section (buffer_u8, buffer_s16) and the channel layouts.
constexpr int32_t kQueueFormatU8 = 1;
constexpr int32_t kQueueFormatS16 = 4;
constexpr int32_t kAudioMono = 0, kAudioStereo = 1, kAudio3D = 2;

// The id (>= 100000) of a new buffer sound over bytes of the script buffer, or -1.
int Audio_CreateBufferSound(int buffer, int type, int rate, int offset, int length, int channels);
bool Audio_FreeBufferSound(int id);
int Audio_CreatePlayQueue(int type, int rate, int channels);
// Turns the section into a buffer sound and appends it to the queue's voice: its id, or -1.
int Audio_QueueBufferSound(int queue, int buffer, int offset, int length);
bool Audio_FreePlayQueue(int id);
// Frees every buffer sound and queue (audio shutdown).
void Audio_FreeBufferSoundsAndQueues();
