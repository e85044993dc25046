/*
 * Decodes Ogg Vorbis sounds, either streamed by worker threads into queued mixer buffers or
 * unpacked whole into a single buffer. The main thread does not touch a stream's decoder: it
 * leaves command bits in the channel under the context's mutex, and the worker collects them at
 * the start of its next pass, about every 16 ms. The worker answers through the channel's active
 * flag, which Update polls to release the voice, and through a message log that Update prints.
 * Sources are dealt out to the threads by remainder, and a thread is started when one of its
 * sources is first needed. The one-shot functions at the end use a temporary channel for its
 * decoder and read position, without a thread.
 */
#include "audio/ogg_audio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_state.h"
#include "audio/audio_stream.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"

// The object lives on the heap and no static destructor runs for it at exit, so ending the threads
// is up to Shutdown.
COggAudio& g_OggAudio = *new COggAudio;

namespace {

constexpr int kPassMilliseconds = 16;
constexpr int kMessageLineBytes = 255;  // one message, with its closing zero
constexpr const char* kDecodeTag = "Audio_Ogg";

// The request to the workers; each answers in its own context's suspended flag.
std::atomic<bool> s_OggSuspended{false};

// The data pointer given to these is the channel, so its sound must be set before the decoder is
// opened.
const ov_callbacks kMemoryCallbacks = {OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell};

// Every count but 1 is taken for stereo, which holds because Refusal has turned away the others.
ALenum FormatOf(const vorbis_info* info) { return info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Why an opened stream cannot be decoded into 16-bit mono or stereo, or null when it can.
// A buffer of another channel count would be read as stereo, and an unknown length would
// size a buffer from an error value.
const char* Refusal(const vorbis_info* info, ogg_int64_t frames) {
  // This test has to come first, since the next ones read through info.
  if (!info) return "it has no stream information";
  if (info->channels != 1 && info->channels != 2) return "only 1 or 2 channels can play";
  if (info->rate <= 0) return "its sample rate is not positive";
  if (frames < 0) return "its length is unknown";
  if (frames == 0) return "it holds no samples";
  return nullptr;
}

// The log line of a refused stream.
void RefusalText(char* out, size_t size, const CSound* sound, const vorbis_info* info, ogg_int64_t frames,
                 const char* why) {
  snprintf(out, size, "Ogg stream %s refused (%d channels, %lld frames): %s\n", sound->name ? sound->name : "",
           info ? info->channels : 0, (long long)frames, why);
}

void LogRefusal(const CSound* sound, const vorbis_info* info, ogg_int64_t frames, const char* why) {
  char text[kMessageLineBytes];
  RefusalText(text, sizeof text, sound, info, frames, why);
  g_pReleaseConsole->Output("%s", text);
}

// The channel's source stops and its decoder closes; the active flag is the caller's.
void CloseStream(SOggChannel* channel) {
  // The stop must precede the unqueue, because buffers still waiting to be played cannot be taken
  // off the queue.
  alSourceStop(channel->source);
  Ogg_UnqueueAll(channel->source);
  if (channel->state != kOggClosed) ov_clear(&channel->decoder);
  channel->state = kOggClosed;
  channel->buffersPlayed = 0;
}

void ClearActive(OggMessageLog* context, SOggChannel* channel) {
  // Update reads the flag on the main thread under the same lock and releases the voice once it is
  // 0.
  COggLock lock(context);
  channel->active = 0;
}

}  // namespace

void Ogg_UnqueueAll(ALuint source) {
  ALint queued = 0;
  // Counts all queued buffers, not just the processed ones, so the source has to be stopped before
  // the call.
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source, 1, &buffer);
  }
}

bool Ogg_Suspended() { return s_OggSuspended.load(); }

bool Ogg_OpenStream(OggMessageLog* context, SOggChannel* channel) {
  CSound* sound = channel->sound;
  if (!sound) return false;
  if (sound->streamFromFile) {
    FILE* file = sound->path ? fopen(sound->path, "rb") : nullptr;
    if (!file) {
      context->Message("Could not open Ogg file %s\n", sound->path ? sound->path : "");
      return false;
    }
    int error = ov_open(file, &channel->decoder, nullptr, 0);
    if (error < 0) {
      // The decoder takes over the file only when ov_open succeeds; from then on ov_clear closes
      // it.
      fclose(file);
      context->Message("ov_open error %d\n", error);
      return false;
    }
  } else {
    // The open itself reads through the callbacks, so the position has to be back at the start by
    // now.
    channel->readPosition = 0;
    int error = ov_open_callbacks(channel, &channel->decoder, nullptr, 0, kMemoryCallbacks);
    if (error < 0) {
      context->Message("ov_open_callbacks error %d\n", error);
      return false;
    }
  }
  vorbis_info* info = ov_info(&channel->decoder, -1);
  ogg_int64_t frames = ov_pcm_total(&channel->decoder, -1);
  if (const char* why = Refusal(info, frames)) {
    char text[kMessageLineBytes];
    // The text is made before ov_clear, because info points into the decoder.
    RefusalText(text, sizeof text, sound, info, frames, why);
    context->Message("%s", text);
    ov_clear(&channel->decoder);
    return false;
  }
  // On success the decoder is left open and the caller sets the state; on failure there is nothing
  // left to clear.
  channel->info = info;
  return true;
}

namespace {

// Fills the buffers from the current position, up to the stream's end, and queues them; false
// (channel closed) when the stream gives nothing.
bool QueueAndPlay(OggThreadContext* context, SOggChannel* channel, bool loop) {
  // A short stream may fill fewer buffers than there are, and only the filled ones are queued.
  // Starting the source is left to StartPlay and Seek.
  int filled = 0;
  while (filled < kOggQueuedBlocks && channel->Fill(context, channel->alBuffers[filled], loop) > 0) ++filled;
  if (filled == 0) {
    CloseStream(channel);
    ClearActive(context, channel);
    return false;
  }
  alSourceQueueBuffers(channel->source, filled, channel->alBuffers);
  return true;
}

void StartPlay(OggThreadContext* context, SOggChannel* channel, uint8_t command) {
  // The stored time counts only when this command asked for a seek; otherwise it may belong to an
  // earlier one.
  int milliseconds = (command & kOggSeek) ? channel->seekMilliseconds : 0;
  if (!Ogg_OpenStream(context, channel)) {
    // The voice waits on the active flag: a stream that never opens would hold it for good.
    ClearActive(context, channel);
    return;
  }
  channel->state = (command & kOggLoop) ? kOggLooped : kOggOnce;
  channel->buffersPlayed = 0;
  // A source with a buffer attached directly cannot take a queue, so that buffer is removed first.
  alSourcei(channel->source, AL_BUFFER, 0);
  if (ALenum error = alGetError(); error != AL_NO_ERROR) context->Message("AL Error %x detaching buffer", error);
  // Looping is done in Decode by rewinding the stream. A looping source would repeat its queue and
  // not report buffers as processed, and Refill would have nothing to do.
  alSourcei(channel->source, AL_LOOPING, 0);
  if (ALenum error = alGetError(); error != AL_NO_ERROR) context->Message("AL Error %x set looping to false", error);
  if (milliseconds > 0) ov_time_seek(&channel->decoder, milliseconds);
  // The buffers are filled from the first one again, so the PCM blocks start over with them.
  channel->nextBlock = 0;
  if (!QueueAndPlay(context, channel, (command & kOggLoop) != 0)) return;
  // The mask is the context's until the play takes it: both under one hold of the mixer lock.
  CContextLock lock;
  alSetPlayMask((ALuint)channel->listenerMask);
  alSourcePlay(channel->source);
}

void Seek(OggThreadContext* context, SOggChannel* channel) {
  ALint before = 0;
  // Read before the stop, which would hide that the stream was paused.
  alGetSourcei(channel->source, AL_SOURCE_STATE, &before);
  alSourceStop(channel->source);
  // Drops the sound decoded for the old position, so that the new one is heard at once.
  Ogg_UnqueueAll(channel->source);
  channel->buffersPlayed = 0;
  ov_time_seek(&channel->decoder, channel->seekMilliseconds);
  channel->nextBlock = 0;
  if (!QueueAndPlay(context, channel, channel->state == kOggLooped)) return;
  // The mixer holds the same lock for a whole block, so a paused stream can be started and paused
  // again here without a block of it being heard.
  CContextLock lock;
  alSourcePlay(channel->source);
  alSourcef(channel->source, AL_SAMPLE_OFFSET, 0);
  if (before == AL_PAUSED) alSourcePause(channel->source);
}

void Refill(OggThreadContext* context, SOggChannel* channel) {
  ALint processed = 0;
  alGetSourcei(channel->source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(channel->source, 1, &buffer);
    channel->buffersPlayed += 1;
    // The stream has no more data; what comes back is counted and stays out of the queue.
    if (channel->state == kOggEnding) continue;
    // Fill also gives 0 after a decode error, so an error ends a looping stream too. Buffers still
    // queued are played out before the channel closes.
    if (channel->Fill(context, buffer, channel->state == kOggLooped) > 0)
      alSourceQueueBuffers(channel->source, 1, &buffer);
    else
      channel->state = kOggEnding;
  }
  // Read after the refill, so a stream whose last buffer has just played out can close in this
  // same pass.
  ALint sourceState = 0;
  alGetSourcei(channel->source, AL_SOURCE_STATE, &sourceState);
  if (sourceState != AL_STOPPED) return;
  if (channel->state == kOggEnding) {
    CloseStream(channel);
    ClearActive(context, channel);
  } else {
    alSourcePlay(channel->source);  // the thread was late: the queue ran dry with data left
  }
}

void RunPass(OggThreadContext* context) {
  {
    // Held just long enough to copy the commands; the decoding below runs without it, so the main
    // thread does not wait for a decode when it leaves a command.
    COggLock lock(context);
    for (size_t k = 0; k < context->channels.size(); ++k) {
      SOggChannel& channel = context->channels[k];
      context->snapshot[k] = channel.command;
      // The memory callbacks read through sound, so a new one waits in pendingSound until the
      // worker takes it here, between decodes.
      if (channel.command & kOggPlay) channel.sound = channel.pendingSound;
      // 1.5 seconds becomes 1500 ms.
      channel.seekMilliseconds = (int32_t)(channel.seekSeconds * 1000.0f);
      // Cleared so that a command is carried out once; what arrives from here on waits for the
      // next pass.
      channel.command = 0;
    }
  }
  for (size_t k = 0; k < context->channels.size(); ++k) {
    SOggChannel* channel = &context->channels[k];
    uint8_t command = context->snapshot[k];
    if (command == 0 && channel->state == kOggClosed) continue;
    // A play on an open channel closes the old stream first, since the new one uses the same
    // decoder and source.
    if ((command == kOggStop || (command & kOggPlay)) && channel->state != kOggClosed) CloseStream(channel);
    if (command == kOggStop) ClearActive(context, channel);
    if (command & kOggPlay) {
      // A play carries out its own seek, so a command with both bits does not go through Seek.
      StartPlay(context, channel, command);
    } else if ((command & kOggSeek) && channel->state != kOggClosed) {
      Seek(context, channel);
    }
    if (channel->state != kOggClosed) Refill(context, channel);
    // A pause that found the source idle (a play not yet started, or a queue run dry) is kept
    // for here, after the pass may have started the source again.
    if ((command & kOggPaused) && channel->state != kOggClosed) alSourcePause(channel->source);
  }
}

void FreeChannels(OggThreadContext* context) {
  // The channels belong to the worker while it runs, so this is for before it starts or after it
  // has ended.
  for (SOggChannel& channel : context->channels) channel.Free();
  context->channels.clear();
  context->snapshot.clear();
}

}  // namespace

// --- channels ---------------------------------------------------------------------------

bool SOggChannel::Init(ALuint sourceName, int32_t index) {
  Audio_CheckError("SOggChannel before alGenBuffers");
  alGenBuffers(kOggQueuedBlocks, alBuffers);
  Audio_CheckError("SOggChannel alGenBuffers");
  buffersMade = true;
  // One allocation holds all the blocks, and block i starts i * kOggBlockBytes into it. When it
  // fails, the caller's Free still deletes the buffers made above.
  pcm = (uint8_t*)malloc(kOggQueuedBlocks * kOggBlockBytes);
  if (!pcm) return false;
  for (int i = 0; i < kOggQueuedBlocks; ++i) blocks[i] = pcm + i * kOggBlockBytes;
  source = sourceName;
  sourceIndex = index;
  return true;
}

void SOggChannel::Free() {
  // The buffers go before the PCM, because they point into it. The fields are reset on the way, so
  // a second call does nothing.
  if (buffersMade) alDeleteBuffers(kOggQueuedBlocks, alBuffers);
  buffersMade = false;
  free(pcm);
  pcm = nullptr;
  for (uint8_t*& block : blocks) block = nullptr;
  if (state != kOggClosed) ov_clear(&decoder);
  state = kOggClosed;
}

int SOggChannel::Decode(OggMessageLog* context, bool loop) {
  uint8_t* target = blocks[nextBlock];
  int total = 0;
  bool rewound = false;  // a rewind that is followed by nothing ends the fill, not the loop
  // A stream that loops carries on from its start inside the same block, which leaves no gap at
  // the join. Without a loop the last block is simply shorter.
  while (total < kOggBlockBytes) {
    int section = 0;
    long n = ov_read(&decoder, (char*)target + total, kOggBlockBytes - total, &section);
    if (n > 0) {
      total += (int)n;
      rewound = false;
      continue;
    }
    if (n < 0) {
      context->Message("ov_read error: %d\n", (int)n);
      // The part of the block decoded before the error is dropped, and the 0 tells the callers
      // that the stream is over.
      total = 0;
      break;
    }
    if (!loop || rewound) break;
    int error = ov_raw_seek(&decoder, 0);
    if (error != 0) {
      context->Message("ov_raw_seek error %d\n", error);
      // What was decoded before the failed rewind is still returned and played.
      break;
    }
    rewound = true;
  }
  return total;
}

int SOggChannel::Fill(OggMessageLog* context, ALuint buffer, bool loop) {
  int total = Decode(context, loop);
  // The mixer plays from the block itself, so a block must not be decoded into again while its
  // buffer is queued. This is why blocks are used in turn, in step with the buffers as they come
  // back.
  if (total > 0) alBufferData(buffer, FormatOf(info), blocks[nextBlock], total, (ALsizei)info->rate);
  NextBlock();
  return total;
}

// --- in-memory reading ------------------------------------------------------------------

size_t OggMem_Read(void* destination, size_t size, size_t count, void* data) {
  SOggChannel* channel = (SOggChannel*)data;
  const CSound* sound = channel->sound;
  // A negative length counts as empty, so it cannot turn into a huge unsigned one.
  uint32_t length = sound->oggLength > 0 ? (uint32_t)sound->oggLength : 0;
  // Testing size here also protects the division by it below.
  if (size == 0 || channel->readPosition >= length) return 0;
  size_t left = length - channel->readPosition;
  // Dividing instead of multiplying avoids an overflow of size * count. With 10 bytes left, size 4
  // and count 3, 3 is more than 10 / 4 = 2, so the 10 bytes are given. The result is in bytes,
  // which equals items at size 1.
  size_t n = count > left / size ? left : size * count;
  memcpy(destination, sound->oggData + channel->readPosition, n);
  channel->readPosition += (uint32_t)n;
  return n;
}

int OggMem_Seek(void* data, ogg_int64_t offset, int whence) {
  SOggChannel* channel = (SOggChannel*)data;
  int64_t length = channel->sound->oggLength > 0 ? channel->sound->oggLength : 0;
  int64_t position;
  switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = (int64_t)channel->readPosition + offset; break;
    case SEEK_END: position = length + offset; break;
    default: return -1;
  }
  // A target before the start leaves the position as it was, while one past the end moves it to
  // the end; both report failure. The end itself is a valid target.
  if (position < 0) return -1;
  if (position > length) {
    channel->readPosition = (uint32_t)length;
    return -1;
  }
  channel->readPosition = (uint32_t)position;
  return 0;
}

int OggMem_Close(void*) { return 0; }  // the bytes are the sound's

long OggMem_Tell(void* data) { return (long)((SOggChannel*)data)->readPosition; }

// --- threads ----------------------------------------------------------------------------

void OggMessageLog::Message(const char* format, ...) {
  char line[kMessageLineBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Formatting is done before the lock is taken, which keeps the hold short.
  COggLock lock(this);
  size_t used = strlen(message);
  // The text in message always ends with a zero, so at least one byte of room remains; when it is
  // full, further text is cut off until Flush empties it.
  snprintf(message + used, sizeof message - used, "%s", line);
  messagePending = true;
}

void OggMessageLog::Flush(int index) {
  COggLock lock(this);
  if (!messagePending) return;
  // Printing happens here, on the thread that calls Update, so the worker has only to append text.
  g_pReleaseConsole->Output("(%d): ", index);
  g_pReleaseConsole->Output("%s", message);
  message[0] = 0;
  messagePending = false;
}

void OggThreadContext::Stop() {
  if (!created) return;
  // The thread has to end before its channels are freed. The mutex goes last, since the thread
  // locks it on its way out to clear the active flags.
  StopWorkerThread(&thread);
  FreeChannels(this);
  MutexDestroy(&mutex);
  created = false;
}

bool CreateOggThread(OggThreadContext* context, int threadIndex, int stride, int channelCount) {
  int sources = (int)g_Audio.sources.size();
  // Checks the last source the thread would own: index 1, stride 4 and 3 channels give sources 1,
  // 5 and 9, so at least 10 must exist.
  if (channelCount < 1 || threadIndex + stride * (channelCount - 1) >= sources) return false;
  // Made at its full size and not resized while the thread runs, because open decoders keep
  // pointers to their channels.
  context->channels = std::vector<SOggChannel>((size_t)channelCount);
  context->threadIndex = threadIndex;
  context->messagePending = false;
  context->message[0] = 0;
  bool made = true;
  for (int k = 0; k < channelCount && made; ++k) {
    int index = threadIndex + stride * k;
    made = context->channels[k].Init(g_Audio.sources[index], index);
  }
  context->snapshot.assign((size_t)channelCount, 0);
  // The mutex must exist before the thread starts, since its first pass takes it.
  MutexInitNamed(&context->mutex, "OggMutex");
  int error = 0;
  if (made) context->thread = StartWorkerThread(OggThread_Main, context, "OggThread", &error);
  if (!context->thread) {
    g_pReleaseConsole->Output("Error %d creating ogg thread\n", error);
    MutexDestroy(&context->mutex);
    // Everything is undone and created stays false, so the next request for this context tries
    // again.
    FreeChannels(context);
    return false;
  }
  context->created = true;
  return true;
}

int OggThread_Main(CThread* thread) {
  OggThreadContext* context = (OggThreadContext*)thread->m_Argument;
  // A refill later than the blocks still queued last is a gap in the stream.
  ThreadRaiseToRealTime();
  while (!ThreadStopRequested(thread)) {
    int64_t start = GetTimeMicros();
    bool suspended = s_OggSuspended.load();
    // Written between passes, so that a true value tells Suspend this thread has seen the request
    // and skips its work.
    context->suspended.store(suspended);
    if (!suspended) RunPass(context);
    int elapsed = (int)((GetTimeMicros() - start) / 1000);
    // A pass of 5 ms sleeps for 11; one of 16 ms or more goes straight on to the next.
    if (elapsed < kPassMilliseconds) SleepMs(kPassMilliseconds - elapsed);
  }
  for (SOggChannel& channel : context->channels) {
    if (channel.state == kOggClosed) continue;
    CloseStream(&channel);
    // A voice still waiting for its stream is let go when the thread ends.
    ClearActive(context, &channel);
  }
  return 0;
}

// --- the player on the main thread ------------------------------------------------------

void COggAudio::Init(int threads, int sources) {
  // Makes a repeated Init possible: the old threads and contexts go before new ones are made. No
  // thread starts here; Context does that on demand.
  Shutdown();
  threadCount = threads;
  sourceCount = sources;
  contexts = new OggThreadContext[threads];
}

void COggAudio::Shutdown() {
  DestroySyncGroups();
  // The threads work inside contexts, so they are stopped before the array is deleted.
  StopDecoding();
  delete[] contexts;
  contexts = nullptr;
  threadCount = 0;
}

void COggAudio::StopDecoding() {
  for (int t = 0; t < threadCount; ++t) contexts[t].Stop();
}

OggThreadContext* COggAudio::Context(int sourceIndex) {
  if (sourceIndex < 0 || threadCount <= 0 || sourceIndex >= sourceCount) return nullptr;
  // The remainder picks the thread and the quotient the channel in it: with 4 threads, source 9 is
  // channel 2 of thread 1.
  OggThreadContext* context = &contexts[sourceIndex % threadCount];
  if (context->created) return context;
  // With 10 sources and 4 threads, thread 1 gets (10 - 1 + 3) / 4 = 3 channels and thread 3 gets
  // (10 - 3 + 3) / 4 = 2.
  int t = sourceIndex % threadCount;
  // One channel for every source of this residue, so counts such as 6 and 10 are covered.
  int channels = (sourceCount - t + threadCount - 1) / threadCount;
  return CreateOggThread(context, t, threadCount, channels) ? context : nullptr;
}

int COggAudio::PlaySound(int sourceIndex, CSound* sound, bool loop, int listenerMask, int syncGroup, float start) {
  if (sound->streamFromFile && !sound->path) {
    g_pReleaseConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                              sound->name ? sound->name : "");
    return -1;
  }
  if (syncGroup != -1) {
    OggSyncGroup* group = SyncGroup(syncGroup);
    return group ? group->AddSound(sound, loop, listenerMask, start) : 0;
  }
  int k = threadCount > 0 ? sourceIndex / threadCount : 0;
  OggThreadContext* context = Context(sourceIndex);
  // Without its thread nothing would ever end the channel, and the voice would stay busy.
  if (!context) return -1;
  COggLock lock(context);
  SOggChannel& channel = context->channels[k];
  // This replaces the whole command, so a stop, seek or pause not yet collected by the worker is
  // dropped in favour of the new play.
  channel.command = loop ? kOggPlay | kOggLoop : kOggPlay;
  channel.listenerMask = listenerMask;
  channel.seekSeconds = start > 0 ? start : 0.0f;
  if (start > 0) channel.command |= kOggSeek;
  channel.pendingSound = sound;
  // Set here and not by the worker; otherwise Update could see an idle channel and release the
  // voice before the stream had begun.
  channel.active = 1;
  channel.buffersPlayed = 0;
  for (ALuint buffer : channel.alBuffers) alBufferLabel(buffer, sound->name);
  return k;
}

void COggAudio::StopChannel(int sourceIndex) {
  OggThreadContext* context = Context(sourceIndex);
  if (!context) return;
  COggLock lock(context);
  // Also replaces a play the worker has not yet collected, which then does not start. The active
  // flag stays set until the worker has closed the stream.
  context->channels[sourceIndex / threadCount].command = kOggStop;
}

void COggAudio::PauseChannel(int sourceIndex) {
  OggThreadContext* context = Context(sourceIndex);
  if (!context) return;
  SOggChannel& channel = context->channels[sourceIndex / threadCount];
  ALint state = 0;
  alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) return;
  if (state == AL_PLAYING) {
    alSourcePause(channel.source);
    return;
  }
  COggLock lock(context);
  // RunPass recognises a stop by equality, so another bit added to it would hide it.
  if (channel.command != kOggStop) channel.command |= kOggPaused;  // a stream being stopped needs none
}

void COggAudio::ResumeChannel(int sourceIndex) {
  OggThreadContext* context = Context(sourceIndex);
  if (!context) return;
  SOggChannel& channel = context->channels[sourceIndex / threadCount];
  {
    COggLock lock(context);
    // Cleared before the source is looked at, or a pause left waiting would take effect after the
    // resume.
    channel.command &= (uint8_t)~kOggPaused;  // a pause the thread has not yet applied
  }
  ALint state = 0;
  alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) alSourcePlay(channel.source);
}

void COggAudio::SetChannelPosition(int sourceIndex, float seconds) {
  OggThreadContext* context = Context(sourceIndex);
  if (!context) return;
  COggLock lock(context);
  SOggChannel& channel = context->channels[sourceIndex / threadCount];
  // Joined to a play still waiting, this sets where that play starts. On a channel with no open
  // stream and no play waiting, the worker ignores it.
  channel.command |= kOggSeek;
  channel.seekSeconds = seconds;
}

SOggChannel* COggAudio::FindChannel(int sourceIndex, int syncGroup) {
  // Unlike Context, this does not start a thread: a source whose thread has not been made gives
  // null.
  if (syncGroup != -1 || sourceIndex < 0 || threadCount <= 0 || sourceIndex >= sourceCount) return nullptr;
  OggThreadContext* context = &contexts[sourceIndex % threadCount];
  return context->created ? &context->channels[sourceIndex / threadCount] : nullptr;
}

void COggAudio::GetSoundInfo(CSound* sound) { Ogg_ReadSoundInfo(sound); }

void COggAudio::Update(const std::vector<CAudioVoice*>& voices) {
  for (int t = 0; t < threadCount; ++t) {
    OggThreadContext* context = &contexts[t];
    if (!context->created) continue;
    context->Flush(context->threadIndex);
    for (SOggChannel& channel : context->channels) {
      // Source indices rise along the channels, so the ones after this are out of range too.
      if (channel.sourceIndex >= (int)voices.size()) break;
      CAudioVoice* voice = voices[channel.sourceIndex];
      if (!voice->active || !voice->streamed) continue;
      bool active;
      {
        COggLock lock(context);
        // Copied under the lock, which is let go before the voice is released.
        active = channel.active != 0;
      }
      if (!active) Audio_ReleaseVoice(voice);
    }
  }
  UpdateSyncGroups();
  Audio_FreeDestroyedStreams();
}

void COggAudio::Suspend() {
  s_OggSuspended.store(true);
  // Waits for the answer of every running thread, which may first have to finish a pass or its
  // sleep. A context without a thread would not answer and is skipped.
  for (int t = 0; t < threadCount; ++t) {
    if (!contexts[t].created) continue;
    while (!contexts[t].suspended.load()) SleepMs(1);
    g_pReleaseConsole->Output("Ogg thread %d suspended\n", t);
  }
}

void COggAudio::Resume() { s_OggSuspended.store(false); }

// --- one-shot decoders ------------------------------------------------------------------

bool Ogg_FindStreamFile(CSound* sound) {
  if (sound->path) return true;
  char path[kLoadSavePathSize];
  if (LoadSave_BundlePath(path, sizeof path, sound->name) != 0 || !LoadSave_PathExists(path)) return false;
  // The path is kept in the sound, so later calls return at once; strdup allocates it, so it is
  // released with free.
  sound->path = strdup(path);
  return true;
}

ALuint DecompressOgg(CSound* sound) {
  // Empty bytes are opened too, so that the decoder's refusal names the sound.
  if (!sound->oggData) return 0;
  const char* name = sound->name ? sound->name : "";
  g_pReleaseConsole->Output("Decoding ogg %s ...\n", name);
  SOggChannel reader;
  reader.sound = sound;
  int error = ov_open_callbacks(&reader, &reader.decoder, nullptr, 0, kMemoryCallbacks);
  if (error < 0) {
    g_pReleaseConsole->Output("Error %d opening ogg stream for %s\n", error, name);
    return 0;
  }
  vorbis_info* info = ov_info(&reader.decoder, -1);
  ogg_int64_t frames = ov_pcm_total(&reader.decoder, -1);
  const char* why = Refusal(info, frames);
  // One second of stereo at 44100 Hz is 44100 * 2 * 2 = 176400 bytes. The 64-bit size lets the
  // next line catch a sound too large for the buffer call's int.
  int64_t size = why ? 0 : frames * 2 * info->channels;
  if (!why && size > INT32_MAX) why = "it is too long for one buffer";
  if (why) {
    LogRefusal(sound, info, frames, why);
    ov_clear(&reader.decoder);
    return 0;
  }
  uint8_t* bytes = size > 0 ? (uint8_t*)MemoryManager::Alloc((uint64_t)size, kDecodeTag, __LINE__, true) : nullptr;
  if (!bytes) {
    g_pReleaseConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", (int)size, name);
    ov_clear(&reader.decoder);
    return 0;
  }
  int64_t decoded = 0;
  while (decoded < size) {
    int section = 0;
    int want = (int)(size - decoded < (int64_t)kOggBlockBytes ? size - decoded : kOggBlockBytes);
    long n = ov_read(&reader.decoder, (char*)bytes + decoded, want, &section);
    if (n < 0) g_pReleaseConsole->Output("ov_read error: %d\n", (int)n);
    // An error or an early end stops the loop but keeps what was decoded, and the buffer below is
    // given that shorter length.
    if (n <= 0) break;
    decoded += n;
  }
  if (decoded < size)
    g_pReleaseConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", (int)decoded, (int)size);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, FormatOf(info), bytes, (ALsizei)decoded, (ALsizei)info->rate);
  Audio_CheckError("DecompressOgg: alBufferData");
  // info belongs to the decoder, so the format and rate are read from it above, before this call.
  ov_clear(&reader.decoder);
  // The caller hands the bytes to the buffer; a buffer that did not take them must not keep them.
  if (decoded == 0) {
    alDeleteBuffers(1, &buffer);
    MemoryManager::Free(bytes);
    return 0;
  }
  return buffer;
}

void Ogg_ReadSoundInfo(CSound* sound) {
  // A refused sound stays marked, so its failure is logged once and not on each query.
  if (sound->undecodable) return;  // named when it was found
  SOggChannel reader;
  reader.sound = sound;
  int error = 0;
  if (sound->streamFromFile) {
    if (!Ogg_FindStreamFile(sound)) {
      char path[kLoadSavePathSize];
      LoadSave_BundlePath(path, sizeof path, sound->name);
      g_pReleaseConsole->Output("can't find file for %s at %s\n", sound->name ? sound->name : "", path);
      sound->undecodable = true;
      return;
    }
    FILE* file = fopen(sound->path, "rb");
    // The sound is not marked here, so a later call tries the file again.
    if (!file) return;
    error = ov_open(file, &reader.decoder, nullptr, 0);
    if (error < 0) fclose(file);
  } else {
    // A group not loaded has not given its sounds their bytes yet; a loaded one that gave none
    // holds a sound that cannot be opened.
    if ((!sound->oggData || sound->oggLength <= 0) && !AudioGroupList_IsLoaded(sound->group)) return;
    error = ov_open_callbacks(&reader, &reader.decoder, nullptr, 0, kMemoryCallbacks);
  }
  if (error < 0) {
    g_pReleaseConsole->Output("Error %d opening ogg stream for %s\n", error, sound->name ? sound->name : "");
    sound->undecodable = true;
    return;
  }
  vorbis_info* info = ov_info(&reader.decoder, -1);
  ogg_int64_t frames = ov_pcm_total(&reader.decoder, -1);
  if (const char* why = Refusal(info, frames)) {
    LogRefusal(sound, info, frames, why);
    sound->undecodable = true;
  } else {
    // 66150 frames at 44100 Hz give 1.5 seconds. The figures come from the stream's headers and
    // total, so no samples are decoded.
    sound->length = (float)frames / (float)info->rate;
    sound->sampleRate = (int32_t)info->rate;
    sound->channels = info->channels;
    sound->totalSamples = frames;
  }
  ov_clear(&reader.decoder);
}

bool Ogg_Decodable(CSound* sound) {
  // A rate below 1 means the information has not been read yet. If it cannot be read for now, as
  // when the sound's group is not loaded, the answer is still true: it says that no fault is
  // known.
  if (sound->sampleRate < 1) Ogg_ReadSoundInfo(sound);
  return !sound->undecodable;
}
