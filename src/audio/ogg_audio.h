// The Ogg player: four decoding threads that stream compressed and file-streamed sounds to
// their voices' mixer sources, 16 KB at a time through a queue of mixer buffers per channel, and
// the one-shot decoders (a whole sound into one mixer buffer, a stream's information).
//
// What stays true:
// - Source index s plays on channel s / 4 of thread context s % 4; a context has one channel
//   for every source of its residue, so no source index reaches past its channel table.
// - The main thread only writes commands, pending sounds, seek positions and masks, under the
//   context's mutex; a channel's decoder and buffers are touched by its thread alone. The
//   active flag is cleared by the thread only (stop, end of stream, a stream that cannot open)
//   and read by the main thread, which then releases the voice.
// - A stream plays only with 1 or 2 channels and a known length; every size derived from a
//   stream is computed in 64 bits before it reaches a 32-bit call.
// - Texts a thread has to log go into its context's message and are printed by the main thread
//   in the next Update, behind "(thread index): ".
#pragma once

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/mixer/al.h"
#include "platform/threads.h"

struct CSound;
struct CAudioVoice;
struct OggMessageLog;

constexpr int kOggThreadCount = 4;
constexpr int kOggBlockBytes = 16384;  // one fill: one block of a channel's PCM
// The buffers a channel keeps queued ahead of its source. A block is refilled once it has been
// played, so a stream outlasts a decoding thread late by the block still queued beside the one
// being refilled (85 ms of 48 kHz stereo, more at a lower rate or in mono); the threads ask for
// real-time scheduling to keep within it on a busy machine.
constexpr int kOggQueuedBlocks = 2;
constexpr int kOggMessageBytes = 2048;

// Command bits the main thread sets and the thread takes once per pass.
constexpr uint8_t kOggPlay = 0x01, kOggLoop = 0x02, kOggPaused = 0x04, kOggStop = 0x08, kOggSeek = 0x10;

// Channel states.
constexpr int kOggClosed = 0, kOggOnce = 1, kOggLooped = 2, kOggEnding = 3;

struct SOggChannel {
  OggVorbis_File decoder{};
  vorbis_info* info = nullptr;
  // The blocks, used in turn as the buffers are: the mixer reads the block a queued buffer names,
  // and buffers are played in the order they were queued, so a block is written again only
  // once the buffer that named it has been unqueued.
  uint8_t* pcm = nullptr;
  uint8_t* blocks[kOggQueuedBlocks] = {};
  int32_t nextBlock = 0;
  ALuint alBuffers[kOggQueuedBlocks] = {};
  ALuint source = 0;
  int32_t sourceIndex = -1;
  CSound* sound = nullptr;
  uint32_t readPosition = 0;
  int32_t state = kOggClosed;
  bool buffersMade = false;
  // Shared with the main thread under the context's mutex.
  uint8_t active = 0;
  uint8_t command = 0;
  CSound* pendingSound = nullptr;
  int32_t listenerMask = 0;
  float seekSeconds = 0.0f;
  // The thread's own; the track position reads buffersPlayed from the main thread.
  std::atomic<int32_t> buffersPlayed{0};
  int32_t seekMilliseconds = 0;
  // Sync groups only: the gain the last block ended at, and the stream's length in frames.
  float lastGain = 0.0f;
  int64_t streamLength = 0;

  // The mixer buffers and the PCM blocks for the source; false when the blocks cannot be had.
  bool Init(ALuint source, int32_t sourceIndex);
  void Free();
  // Decodes up to one block into the next block (rewinding at the end with loop) without moving
  // on; gives the bytes decoded.
  int Decode(OggMessageLog* log, bool loop);
  // Decode, then the block handed to buffer and the next block taken.
  int Fill(OggMessageLog* log, ALuint buffer, bool loop);
  // Moves on to the next block, in turn.
  void NextBlock() { nextBlock = (nextBlock + 1) % kOggQueuedBlocks; }
};

// The texts a thread has to log, printed by the main thread, and the mutex that guards them
// with the rest of the owner's shared fields.
struct OggMessageLog {
  char message[kOggMessageBytes] = {};
  bool messagePending = false;
  CMutex mutex;  // "OggMutex"

  // Appends a formatted text to the message (thread side; takes the mutex).
  void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Main thread: logs a pending message behind "(index): " and clears it.
  void Flush(int index);
};

struct OggThreadContext : OggMessageLog {
  bool created = false;
  std::vector<SOggChannel> channels;  // sized once at creation, never moved while the thread runs
  int32_t threadIndex = -1;
  std::vector<uint8_t> snapshot;  // the commands of the pass, one per channel
  CThread* thread = nullptr;
  std::atomic<bool> suspended{false};

  void Stop();
};

constexpr int kSyncMixBytes = kOggBlockBytes;  // one block of the group's stream
constexpr int kSyncMixAlign = 128;
constexpr int kSyncMixBlockBytes = 2 * kSyncMixBytes + kSyncMixAlign - 1;

// A group of compressed sounds that its own thread decodes, mixes at one common position (each
// sound wrapping at its own length) and streams to one source of the group's.
// - Requests, the playing flag, the channels' commands and pending sounds, failed and destroy
//   requested are shared under the mutex; the source, the AL buffers, the mix buffers and the
//   channels' decoders are the thread's alone.
// - The positions are atomics so that the track position and the overlay read them without
//   the lock; the overlay's other reads may be one pass old.
struct OggSyncGroup : OggMessageLog {
  bool failed = false;
  bool destroyRequested = false;
  bool created = false;
  std::vector<SOggChannel> channels;
  int32_t channelCount = 0;
  int32_t soundsAdded = 0;
  int32_t groupIndex = -1;
  std::atomic<int64_t> queuedPosition{0};  // frames
  std::atomic<int64_t> mixedPosition{0};
  // Frames of the buffers played out and taken off the source since the start, and the frames
  // of one buffer; changed by the thread under the mixer lock, read under it for the track
  // position.
  std::atomic<int64_t> playedPosition{0};
  std::atomic<int32_t> blockFrames{0};
  // Frames of the longest sound in play, set at each start: where a group that does not loop
  // ends, and its position stays.
  std::atomic<int64_t> endPosition{0};
  std::atomic<int32_t> fails{0};
  std::vector<uint8_t> snapshot;
  CThread* thread = nullptr;
  bool stopRequest = false, playRequest = false, pauseRequest = false, resumeRequest = false;
  bool loop = false;
  bool playing = false;
  uint8_t* mixBlock = nullptr;
  int16_t* mixBuffers[2] = {nullptr, nullptr};
  ALuint alBuffers[2] = {0, 0};
  ALuint source = 0;
  int32_t currentMixBuffer = 0;
  // The thread's: the channels in play and the stream's layout, set at each start.
  int32_t inPlay = 0;
  ALenum format = AL_FORMAT_MONO16;
  int32_t rate = 44100;
  int32_t frameChannels = 1;

  // The channel index the sound takes, or a count past the channels when the group is full.
  int AddSound(CSound* sound, bool loop, int listenerMask, float start);
  // Adds one block of every audible channel below count into the current mix buffer.
  void MixAll(int count, bool loop);
  // Decodes one block of the channel and adds it, ramped from its last gain; gives the bytes.
  int MixChannel(SOggChannel* channel, bool loop);
};

int OggSyncThread_Main(CThread* thread);

class COggAudio {
 public:
  void Init(int threads, int sources);
  void Shutdown();
  void Suspend();
  void Resume();
  // The channel of source index, or -1 when the sound cannot play.
  int PlaySound(int sourceIndex, CSound* sound, bool loop, int listenerMask, int syncGroup, float start);
  void StopChannel(int sourceIndex);
  void PauseChannel(int sourceIndex);
  void ResumeChannel(int sourceIndex);
  void SetChannelPosition(int sourceIndex, float seconds);
  // The channel that plays on the source, when its thread exists; sync groups have none yet.
  SOggChannel* FindChannel(int sourceIndex, int syncGroup);
  void GetSoundInfo(CSound* sound);
  // Once per frame from the audio tick: the threads' messages, the voices of ended channels,
  // failed sync groups and destroyed streams no channel plays any more.
  void Update(const std::vector<CAudioVoice*>& voices);

  int CreateSyncGroup(bool loop);
  void DestroySyncGroup(int id);
  // Every group, its thread ended (game end and shutdown: the groups read the game's data).
  void DestroySyncGroups();
  // Ends the voices' decoding threads, each closing what it streams; the next play on a
  // source starts its thread again.
  void StopDecoding();
  // The group of the id, or null.
  OggSyncGroup* SyncGroup(int id);

  OggThreadContext* contexts = nullptr;  // threadCount of them after Init
  int threadCount = 0;
  int sourceCount = 0;
  std::vector<OggSyncGroup*> syncGroups;  // an id is a slot; null when empty
  int syncGroupHighMark = 0;
  int syncDebugIndex = -1;

 private:
  // Each group's messages, and the groups whose thread failed destroyed.
  void UpdateSyncGroups();
  // The context of source index, created on first use; null when its thread cannot start.
  OggThreadContext* Context(int sourceIndex);
};
// Never destroyed: the decoding threads may run until the process ends.
extern COggAudio& g_OggAudio;

// The one-shot decoders: the whole sound into a new mixer buffer (0 on failure), and the
// stream's length, rate, channels and frames into the sound. A stream whose file is missing,
// or that cannot be opened or is refused, marks the sound undecodable and is named once, on
// the release console.
ALuint DecompressOgg(CSound* sound);
void Ogg_ReadSoundInfo(CSound* sound);
// Whether a streamed sound can play: its stream is read once, on the main thread, before its
// first play, so that one that cannot be decoded (no bytes, a file that is missing or not Ogg
// Vorbis) is refused there rather than played as silence by a decoding thread.
bool Ogg_Decodable(CSound* sound);
// Looks a file-streamed sound's file up in the bundle folder once; false while it is missing.
bool Ogg_FindStreamFile(CSound* sound);

// The in-memory reading callbacks over a channel's sound.
size_t OggMem_Read(void* destination, size_t size, size_t count, void* channel);
int OggMem_Seek(void* channel, ogg_int64_t offset, int whence);
int OggMem_Close(void* channel);
long OggMem_Tell(void* channel);

// A hold of an owner's mutex for one scope.
class COggLock {
 public:
  explicit COggLock(OggMessageLog* owner) : mutex_(&owner->mutex) { MutexLock(mutex_); }
  ~COggLock() { MutexUnlock(mutex_); }
  COggLock(const COggLock&) = delete;
  COggLock& operator=(const COggLock&) = delete;

 private:
  CMutex* mutex_;
};

// Opens the channel's sound into its decoder; false, with a message and nothing open, when it
// cannot be played (only 1 or 2 channels and a known, non-zero length are accepted).
bool Ogg_OpenStream(OggMessageLog* log, SOggChannel* channel);
void Ogg_UnqueueAll(ALuint source);
// Set while the Ogg threads are asked to stay idle (audio suspended).
bool Ogg_Suspended();

bool CreateOggThread(OggThreadContext* context, int threadIndex, int stride, int channelCount);
int OggThread_Main(CThread* thread);
