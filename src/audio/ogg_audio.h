// The Ogg player: four decoding threads that stream compressed and file-streamed sounds to
// their voices' mixer sources, 16 KB at a time through two mixer buffers per channel, and the
// one-shot decoders (a whole sound into one mixer buffer, a stream's information).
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
struct OggThreadContext;

constexpr int kOggThreadCount = 4;
constexpr int kOggHalfBytes = 16384;  // one fill: one of the two halves of a channel's PCM block
constexpr int kOggMessageBytes = 2048;

// Command bits the main thread sets and the thread takes once per pass.
constexpr uint8_t kOggPlay = 0x01, kOggLoop = 0x02, kOggPaused = 0x04, kOggStop = 0x08, kOggSeek = 0x10;

// Channel states.
constexpr int kOggClosed = 0, kOggOnce = 1, kOggLooped = 2, kOggEnding = 3;

struct SOggChannel {
  OggVorbis_File decoder{};
  vorbis_info* info = nullptr;
  uint8_t* pcm = nullptr;  // two halves of kOggHalfBytes; the mixer reads the half a queued buffer names
  uint8_t* halves[2] = {nullptr, nullptr};
  int32_t nextHalf = 0;
  ALuint alBuffers[2] = {0, 0};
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

  // Two mixer buffers and the PCM block for the source; false when the block cannot be had.
  bool Init(ALuint source, int32_t sourceIndex);
  void Free();
  // Decodes up to one half into the next half and hands it to buffer; gives the bytes filled.
  int Fill(OggThreadContext* context, ALuint buffer, bool loop);
};

struct OggThreadContext {
  char message[kOggMessageBytes] = {};
  bool messagePending = false;
  bool created = false;
  std::vector<SOggChannel> channels;  // sized once at creation, never moved while the thread runs
  int32_t threadIndex = -1;
  std::vector<uint8_t> snapshot;  // the commands of the pass, one per channel
  CMutex mutex;                   // "OggMutex"
  CThread* thread = nullptr;
  std::atomic<bool> suspended{false};

  // Appends a formatted text to the message (thread side; takes the mutex).
  void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Stop();
};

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
  // Once per frame from the audio tick: the threads' messages and the voices of ended channels.
  void Update(const std::vector<CAudioVoice*>& voices);

  OggThreadContext* contexts = nullptr;  // threadCount of them after Init
  int threadCount = 0;
  int sourceCount = 0;

 private:
  // The context of source index, created on first use; null when its thread cannot start.
  OggThreadContext* Context(int sourceIndex);
};
// Never destroyed: the decoding threads may run until the process ends.
extern COggAudio& g_OggAudio;

// The one-shot decoders: the whole sound into a new mixer buffer (0 on failure), and the
// stream's length, rate, channels and frames into the sound.
ALuint DecompressOgg(CSound* sound);
void Ogg_ReadSoundInfo(CSound* sound);
// Looks a file-streamed sound's file up in the bundle folder once; false while it is missing.
bool Ogg_FindStreamFile(CSound* sound);

// The in-memory reading callbacks over a channel's sound.
size_t OggMem_Read(void* destination, size_t size, size_t count, void* channel);
int OggMem_Seek(void* channel, ogg_int64_t offset, int whence);
int OggMem_Close(void* channel);
long OggMem_Tell(void* channel);

bool CreateOggThread(OggThreadContext* context, int threadIndex, int stride, int channelCount);
int OggThread_Main(CThread* thread);
