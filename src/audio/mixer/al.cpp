/*
 * Implements an OpenAL-style interface in software: calls edit source, buffer and listener records
 * held by a context, and a mixing thread works from them. Calls that touch the records take a
 * CContextLock, which locks the current context; with none current they do nothing. They look
 * names up in the context's linked lists, then change the record or raise a code for alGetError.
 * Buffers can be chained into one source's queue, whose links and counts are kept in step here.
 * Deleted sources wait on a free list for reuse, while deleted buffers are detached from sources
 * and freed.
 */
#include "audio/mixer/al.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "audio/mixer/mixing.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/threads.h"

namespace {

// One error slot for the whole process, whatever the context or thread: a later error replaces an
// earlier one until alGetError takes it.
std::atomic<ALenum> s_Error{AL_NO_ERROR};
std::atomic<ALCcontext*> s_Current{nullptr};
// Threads between reading s_Current and holding that context's mutex: a context is destroyed
// only once none is (sequentially consistent, so a reader either sees it gone or is counted).
std::atomic<int> s_Entering{0};

// Returns with the context's mutex held, or null with nothing held. The count goes up before the
// pointer is read and down after the mutex is taken, so alcDestroyContext, which waits for zero
// and then for the mutex, cannot free a context that is being entered.
ALCcontext* LockCurrent() {
  s_Entering.fetch_add(1);
  ALCcontext* context = s_Current.load();
  if (context) MutexLock(context->mutex);
  s_Entering.fetch_sub(1);
  return context;
}

// Compared by address, not by text: a buffer whose label is this very pointer has no label memory
// to free.
const char kDefaultLabel[] = "test";
// Floor for pitches set through alSourcef: 0 is stored as 0.001, so a set pitch never stops a
// source from advancing.
constexpr float kMinPitch = 0.001f;

// The caller holds the context's lock, which guards context->error. alGetError reads and clears
// the shared code and leaves the context's copy as it is.
void Raise(ALCcontext* context, ALenum code) {
  context->error = code;
  s_Error.store(code, std::memory_order_relaxed);
}

// Searches the live list, so the name of a deleted source is unknown until alGenSources hands it
// out again.
MixerSource* FindSource(ALCcontext* context, ALuint name) {
  for (MixerSource* source = context->sourcesHead; source; source = source->next)
    if (source->name == name) return source;
  return nullptr;
}

// Raises nothing itself: callers differ on whether an unknown name is an error, is skipped or
// means no buffer.
MixerBuffer* FindBuffer(ALCcontext* context, ALuint name) {
  if (name == 0) return nullptr;
  for (MixerBuffer* buffer = context->buffersHead; buffer; buffer = buffer->next)
    if (buffer->name == name) return buffer;
  return nullptr;
}

// The named source, or null after raising AL_INVALID_NAME.
MixerSource* RequireSource(ALCcontext* context, ALuint name) {
  MixerSource* source = FindSource(context, name);
  if (!source) Raise(context, AL_INVALID_NAME);
  return source;
}

// The context's two lists, of sources and of buffers, are linked through next and prev.
template <class Record>
void ListAppend(Record** head, Record** tail, Record* record) {
  // The old tail has to be read into prev before the tail moves. In an empty list both ends are
  // null, and the record becomes head and tail.
  record->next = nullptr;
  record->prev = *tail;
  if (*tail) (*tail)->next = record;
  else *head = record;
  *tail = record;
}

// A missing neighbour means the record is an end of the list, so the head or the tail moves
// instead. The record's own links are cleared, so a loop that unlinks must save next beforehand.
template <class Record>
void ListUnlink(Record** head, Record** tail, Record* record) {
  if (record->prev) record->prev->next = record->next;
  else *head = record->next;
  if (record->next) record->next->prev = record->prev;
  else *tail = record->prev;
  record->prev = nullptr;
  record->next = nullptr;
}

// The source a getter reads, or null after raising: a null out first, then a missing name.
MixerSource* SourceToRead(ALCcontext* context, ALuint name, const void* out) {
  if (out) return RequireSource(context, name);
  Raise(context, AL_INVALID_VALUE);
  return nullptr;
}

// Looks at the first n names. alSourceQueueBuffers passes its loop index as n to compare a name
// with just those before it.
bool Listed(ALuint name, ALsizei n, const ALuint* names) {
  for (ALsizei i = 0; i < n; ++i)
    if (names[i] == name) return true;
  return false;
}

// Range checks that refuse NaN too: a NaN pitch or gain would poison every later block.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }
bool NotNegative(float value) { return value >= 0.0f; }

// Truncation toward zero that saturates instead of overflowing (a maximum distance of 1e30,
// an offset set far past any buffer).
ALint TruncateToInt(double value) {
  // Written as a negated comparison so that NaN lands here too, and it becomes 0. Otherwise -3.7
  // gives -3 and 1e30 gives INT32_MAX.
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return (ALint)value;
}

uint32_t TruncateToOffset(double value) {
  // Negative values and NaN both become offset 0. In range the fraction is dropped, so 2.9 gives
  // 2, and 5e9 saturates at UINT32_MAX.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return (uint32_t)value;
}

// Offsets are reported just in these two states; a source that is stopped or was never played
// reads as 0 even though its offset field keeps its value.
bool PlayingOrPaused(const MixerSource* source) {
  return source->state == AL_PLAYING || source->state == AL_PAUSED;
}

// Properties that both getters read, as a double; false for any other property.
bool ReadNumericProperty(const MixerSource* source, ALenum param, double* value) {
  switch (param) {
    case AL_CONE_INNER_ANGLE: *value = source->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *value = source->coneOuterAngle; return true;
    case AL_REFERENCE_DISTANCE: *value = source->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *value = source->rolloffFactor; return true;
    case AL_MAX_DISTANCE: *value = source->maxDistance; return true;
    case AL_DOPPLER_FACTOR: *value = source->dopplerFactor; return true;
    // Byte offsets are not tracked: alSourcef checks the value and drops it, and reading gives 0.
    case AL_BYTE_OFFSET: *value = 0.0; return true;
    case AL_SAMPLE_OFFSET: *value = PlayingOrPaused(source) ? (double)source->offset : 0.0; return true;
    case AL_SEC_OFFSET: {
      const MixerBuffer* buffer = source->currentBuffer;
      // Seconds need a buffer with a rate. Frame 22050 of a 44100 Hz buffer reads as 0.5, which
      // alGetSourcei then cuts to 0.
      bool known = PlayingOrPaused(source) && buffer && buffer->frequency > 0;
      *value = known ? (double)source->offset / buffer->frequency : 0.0;
      return true;
    }
    default: return false;
  }
}

// Every source the context holds, live or deleted: both can hold buffers.
template <class Visit>
void ForEachSourceRecord(ALCcontext* context, Visit visit) {
  // The free list is chained through next alone. The visitor may change a source's fields but must
  // not relink either list while it is walked.
  for (MixerSource* source = context->sourcesHead; source; source = source->next) visit(source);
  for (MixerSource* source = context->freeSources; source; source = source->next) visit(source);
}

// A buffer with a neighbour is surely queued, but one alone in a queue has no neighbours. It can
// then be found only as some source's queue head, which takes the full search.
bool InAnyQueue(ALCcontext* context, const MixerBuffer* buffer) {
  if (buffer->queuePrev || buffer->queueNext) return true;
  bool found = false;
  ForEachSourceRecord(context, [&](MixerSource* source) { found = found || source->queueHead == buffer; });
  return found;
}

// Repairs links and queue ends only. The caller adjusts buffersQueued and buffersProcessed,
// because just the caller knows whether the buffer counted as processed.
void UnlinkFromQueue(MixerSource* source, MixerBuffer* buffer) {
  if (buffer->queuePrev) buffer->queuePrev->queueNext = buffer->queueNext;
  else source->queueHead = buffer->queueNext;
  if (buffer->queueNext) buffer->queueNext->queuePrev = buffer->queuePrev;
  else source->queueTail = buffer->queuePrev;
  buffer->queueNext = nullptr;
  buffer->queuePrev = nullptr;
}

// No source may keep a buffer that is about to be freed: a voice that was never reclaimed can
// still hold one when its group unloads.
void DetachBuffer(ALCcontext* context, MixerBuffer* buffer) {
  ForEachSourceRecord(context, [&](MixerSource* source) {
    if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
    int32_t index = 0;
    for (MixerBuffer* queued = source->queueHead; queued; queued = queued->queueNext, ++index) {
      if (queued != buffer) continue;
      UnlinkFromQueue(source, buffer);
      source->buffersQueued -= 1;
      // Processed buffers are the front of the queue. With three queued and two processed,
      // removing index 1 leaves one processed; removing index 2 leaves two.
      if (index < source->buffersProcessed) source->buffersProcessed -= 1;
      // The loop has to end here: unlinking cleared queueNext, and a buffer sits in a queue at
      // most once.
      break;
    }
  });
}

// Bit 0 of ownsData says that the sample memory belongs to the buffer. The record must already be
// out of the context's list and off its sources, unless the whole context is going.
void FreeBufferRecord(MixerBuffer* buffer) {
  if (buffer->ownsData & 1) MemoryManager::Free((void*)buffer->data);
  if (buffer->label != kDefaultLabel) MemoryManager::Free((void*)buffer->label);
  delete buffer;
}

}  // namespace

CContextLock::CContextLock() : context(LockCurrent()) {}

// Unlocks the context that was locked, not the one current now, so making another context current
// in the middle of a call does no harm.
CContextLock::~CContextLock() {
  if (context) MutexUnlock(context->mutex);
}

// Returns 0 for an unknown format, which alBufferData relies on: the product with the sample size
// is then 0 and the format is refused.
int FormatChannels(ALenum format) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT: return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE_EXT: return 2;
    default: return 0;
  }
}

// Together with the channel count this gives the frame size: AL_FORMAT_STEREO16 is 2 channels of 2
// bytes, so 4 bytes a frame.
int FormatBytesPerSample(ALenum format) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8: return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16: return 2;
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32: return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT: return 8;
    default: return 0;
  }
}

// --- contexts ---------------------------------------------------------------------------

ALCcontext* alcCreateContext(ALCdevice_struct* device, const ALCint*) {
  // The attribute list is ignored. The new context is not made current; until
  // alcMakeContextCurrent names it, calls do not reach it.
  ALCcontext* context = new ALCcontext;
  context->mutex = new CMutex;
  MutexInitNamed(context->mutex, "ALC");
  context->device = device;
  return context;
}

// Takes no lock and does not touch the previous context. Passing null leaves none current, which
// turns the locking calls into no-ops.
ALboolean alcMakeContextCurrent(ALCcontext* context) {
  s_Current.store(context, std::memory_order_release);
  return 1;
}

ALCcontext* alcGetCurrentContext() { return s_Current.load(std::memory_order_acquire); }

ALCdevice_struct* alcGetContextsDevice(ALCcontext* context) { return context ? context->device : nullptr; }

void alcDestroyContext(ALCcontext* context) {
  if (!context) return;
  // The current pointer must not outlive the record it points to.
  ALCcontext* expected = context;
  // Clears the pointer only if it still names this context; if another is current, that one stays.
  s_Current.compare_exchange_strong(expected, nullptr);
  // A mixing thread may have read the pointer just before: wait until it holds the lock, then
  // until it lets go.
  while (s_Entering.load() != 0) std::this_thread::yield();
  MutexLock(context->mutex);
  MutexUnlock(context->mutex);
  // Deleted sources are merely parked on the free list, so both lists have to be freed to release
  // every source record.
  for (MixerSource* list : {context->sourcesHead, context->freeSources})
    while (list) {
      MixerSource* next = list->next;
      delete list;
      list = next;
    }
  for (MixerBuffer* buffer = context->buffersHead; buffer;) {
    MixerBuffer* next = buffer->next;
    // Also releases sample memory the buffer owns and its label, so the next pointer is saved
    // first.
    FreeBufferRecord(buffer);
    buffer = next;
  }
  MutexDestroy(context->mutex);
  delete context->mutex;
  delete context;
}

// --- errors and the context's model ------------------------------------------------------

ALenum alGetError() { return s_Error.exchange(AL_NO_ERROR, std::memory_order_relaxed); }

void alDistanceModel(ALenum model) {
  CContextLock lock;
  if (!lock.context) return;
  // The range test depends on the distance model constants being consecutive. An unknown model
  // leaves the one in use unchanged.
  bool known = model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED);
  if (!known) return Raise(lock.context, AL_INVALID_VALUE);
  lock.context->distanceModel = model;
}

// --- the listener -----------------------------------------------------------------------

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  float* target = param == AL_POSITION ? context->listenerPosition
                  : param == AL_VELOCITY ? context->listenerVelocity
                                         : nullptr;
  // Gain and orientation do not fit three floats and are refused here; they go through alListenerf
  // and alListenerfv.
  if (!target) return Raise(context, AL_INVALID_ENUM);
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

// The caller's array must be long enough for the property: three floats for position or velocity,
// one for gain, six for orientation.
void alListenerfv(ALenum param, const ALfloat* values) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  if (!values) return Raise(context, AL_INVALID_VALUE);
  switch (param) {
    case AL_POSITION: memcpy(context->listenerPosition, values, sizeof context->listenerPosition); return;
    case AL_VELOCITY: memcpy(context->listenerVelocity, values, sizeof context->listenerVelocity); return;
    case AL_GAIN:
      if (!NotNegative(values[0])) return Raise(context, AL_INVALID_VALUE);
      context->listenerGain = values[0];
      return;
    case AL_ORIENTATION:
      memcpy(context->listenerAt, values, sizeof context->listenerAt);
      memcpy(context->listenerUp, values + 3, sizeof context->listenerUp);
      return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
}

void alListenerf(ALenum param, ALfloat value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  if (param != AL_GAIN) return Raise(context, AL_INVALID_ENUM);
  if (!NotNegative(value)) return Raise(context, AL_INVALID_VALUE);
  context->listenerGain = value;
}

// --- sources ----------------------------------------------------------------------------

void alGenSources(ALsizei n, ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  if (n < 0 || (n > 0 && !names)) return Raise(context, AL_INVALID_VALUE);
  for (ALsizei i = 0; i < n; ++i) {
    MixerSource* source = context->freeSources;
    if (source) {
      // The reused record keeps its old name, settings and queue, so a caller wanting defaults has
      // to set them again.
      context->freeSources = source->next;  // exactly as it was deleted
    } else {
      source = new MixerSource;
      source->name = context->nextSourceName++;
    }
    ListAppend(&context->sourcesHead, &context->sourcesTail, source);
    names[i] = source->name;
  }
}

// Moves the records to the free list instead of freeing them. Deleting sources 1, 2 and 3 pushes
// them in that order, so the next three generated are 3, 2, 1. Names not in the live list are
// ignored.
void alDeleteSources(ALsizei n, const ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context || n <= 0 || !names) return;
  // In list order, whatever the order of the names: the free list gives them back reversed.
  for (MixerSource* source = context->sourcesHead; source;) {
    // Saved first, because the record's next is about to become its free list link.
    MixerSource* next = source->next;
    if (Listed(source->name, n, names)) {
      ListUnlink(&context->sourcesHead, &context->sourcesTail, source);
      source->next = context->freeSources;
      context->freeSources = source;
    }
    source = next;
  }
}

void alSourcePlay(ALuint name) {
  CContextLock lock;
  if (!lock.context) return;
  MixerSource* source = RequireSource(lock.context, name);
  if (!source) return;
  // The old state decides between resuming and restarting, so it is read before being overwritten.
  ALenum old = source->state;
  source->state = AL_PLAYING;
  // Each play takes the context's current play mask, so a mask given through alSourceMask has to
  // be set after the play call to have effect.
  source->mask = lock.context->playMask;
  source->startStamp = Mixer_GetTickStamp();
  source->resetGains = true;
  source->partialFrames = 0;
  // A paused source goes on from its offset. Any other starts at frame 0, which discards an offset
  // set beforehand: setting AL_SAMPLE_OFFSET to 1000 on a stopped source and then playing it
  // starts at 0, so seek after play.
  if (old != AL_PAUSED) {
    source->offset = 0;
    source->fraction = 0;
  }
}

// Holds the lock across the whole loop, so the mixing thread cannot run between two starts.
// alSourcePlay locks the same mutex again, so it must allow repeated locking by one thread.
void alSourcePlayv(ALsizei n, const ALuint* names) {
  CContextLock lock;
  if (!lock.context || n <= 0 || !names) return;
  for (ALsizei i = 0; i < n; ++i) alSourcePlay(names[i]);
}

void alSourcePause(ALuint name) {
  CContextLock lock;
  if (!lock.context) return;
  if (MixerSource* source = RequireSource(lock.context, name)) source->state = AL_PAUSED;
}

void alSourceStop(ALuint name) {
  CContextLock lock;
  if (!lock.context) return;
  MixerSource* source = RequireSource(lock.context, name);
  if (!source) return;
  source->state = AL_STOPPED;
  // Stopping counts the entire queue as processed, which lets alSourceUnqueueBuffers take all the
  // buffers back.
  source->buffersProcessed = source->buffersQueued;
}

void alSourcei(ALuint name, ALenum param, ALint value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  // Setters ignore an unknown source name without raising, unlike play, pause, stop and the queue
  // calls, which go through RequireSource.
  MixerSource* source = FindSource(context, name);
  if (!source) return;
  switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
      if (value != 0 && value != 1) return Raise(context, AL_INVALID_VALUE);
      (param == AL_LOOPING ? source->looping : source->relative) = (uint8_t)value;
      return;
    case AL_BUFFER: {
      // The buffer can be exchanged only before the first play or after a stop; a playing or
      // paused source refuses.
      if (source->state != AL_INITIAL && source->state != AL_STOPPED) return Raise(context, AL_INVALID_VALUE);
      // Name 0 and unknown names both give null, so either one takes the current buffer off the
      // source.
      MixerBuffer* buffer = FindBuffer(context, (ALuint)value);
      source->currentBuffer = buffer;
      source->offset = 0;
      if (!buffer) source->buffersProcessed = 0;
      return;
    }
    case AL_DISTANCE_MODEL: source->distanceModel = value; return;
    case AL_NONSPATIAL: source->nonSpatial = value != 0; return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
}

void alSourcef(ALuint name, ALenum param, ALfloat value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  MixerSource* source = FindSource(context, name);
  if (!source) return;
  // The cases pick a field and check the value against its range. The write happens once, after
  // the switch, so a refused value never reaches the record.
  float* field = nullptr;
  bool valid = false;
  switch (param) {
    case AL_CONE_INNER_ANGLE: field = &source->coneInnerAngle; valid = InRange(value, 0.0f, 360.0f); break;
    case AL_CONE_OUTER_ANGLE: field = &source->coneOuterAngle; valid = InRange(value, 0.0f, 360.0f); break;
    case AL_GAIN: field = &source->gain; valid = NotNegative(value); break;
    case AL_MIN_GAIN: field = &source->minGain; valid = InRange(value, 0.0f, 1.0f); break;
    case AL_MAX_GAIN: field = &source->maxGain; valid = InRange(value, 0.0f, 1.0f); break;
    case AL_CONE_OUTER_GAIN: field = &source->coneOuterGain; valid = InRange(value, 0.0f, 1.0f); break;
    case AL_REFERENCE_DISTANCE: field = &source->referenceDistance; valid = NotNegative(value); break;
    case AL_ROLLOFF_FACTOR: field = &source->rolloffFactor; valid = NotNegative(value); break;
    case AL_MAX_DISTANCE: field = &source->maxDistance; valid = NotNegative(value); break;
    case AL_DOPPLER_FACTOR: field = &source->dopplerFactor; valid = InRange(value, 0.0f, 1.0f); break;
    case AL_PITCH:
      if (!NotNegative(value)) return Raise(context, AL_INVALID_VALUE);
      source->pitch = std::max(value, kMinPitch);
      return;
    // Seconds are turned into frames at the current buffer's rate: 0.5 at 44100 Hz gives frame
    // 22050. Attaching a buffer resets the offset, so the seek has to come after that.
    case AL_SEC_OFFSET:
      if (!NotNegative(value)) return Raise(context, AL_INVALID_VALUE);
      // Without a buffer there is no rate to turn seconds into frames: the set is ignored.
      if (source->currentBuffer) source->offset = TruncateToOffset(value * (float)source->currentBuffer->frequency);
      return;
    case AL_SAMPLE_OFFSET:
      if (!NotNegative(value)) return Raise(context, AL_INVALID_VALUE);
      source->offset = TruncateToOffset(value);
      return;
    case AL_BYTE_OFFSET:
      if (!NotNegative(value)) return Raise(context, AL_INVALID_VALUE);
      return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
  if (!valid) return Raise(context, AL_INVALID_VALUE);
  *field = value;
}

void alSource3f(ALuint name, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  MixerSource* source = FindSource(context, name);
  if (!source) return;
  float* target = param == AL_POSITION    ? source->position
                  : param == AL_VELOCITY  ? source->velocity
                  : param == AL_DIRECTION ? source->direction
                                          : nullptr;
  // The three components are stored without range checks; only the property itself can be refused.
  if (!target) return Raise(context, AL_INVALID_ENUM);
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

void alGetSourcei(ALuint name, ALenum param, ALint* value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  MixerSource* source = context ? SourceToRead(context, name, value) : nullptr;
  if (!source) return;
  // Written only when ReadNumericProperty returns true, so it must not be read on the other path.
  double number;
  if (ReadNumericProperty(source, param, &number)) {
    *value = TruncateToInt(number);
    return;
  }
  switch (param) {
    case AL_SOURCE_RELATIVE: *value = source->relative; return;
    case AL_LOOPING: *value = source->looping; return;
    // Tells whether a buffer is attached, as 1 or 0, and not the buffer's name.
    case AL_BUFFER: *value = source->currentBuffer ? 1 : 0; return;
    case AL_DISTANCE_MODEL: *value = source->distanceModel; return;
    case AL_SOURCE_STATE: *value = source->state; return;
    case AL_BUFFERS_QUEUED: *value = source->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *value = source->buffersProcessed; return;
    case AL_SOURCE_TYPE: *value = source->sourceType; return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
}

void alGetSourcef(ALuint name, ALenum param, ALfloat* value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  MixerSource* source = context ? SourceToRead(context, name, value) : nullptr;
  if (!source) return;
  double number;
  if (ReadNumericProperty(source, param, &number)) {
    *value = (float)number;
    return;
  }
  switch (param) {
    case AL_PITCH: *value = source->pitch; return;
    // Reads lastGain, a different field from the gain alSourcef stores, so the value just set need
    // not be the one read back.
    case AL_GAIN: *value = source->lastGain; return;
    case AL_MIN_GAIN: *value = source->minGain; return;
    case AL_MAX_GAIN: *value = source->maxGain; return;
    case AL_CONE_OUTER_GAIN: *value = source->coneOuterGain; return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
}

void alSourceQueueBuffers(ALuint name, ALsizei n, const ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  MixerSource* source = RequireSource(context, name);
  if (!source) return;
  if (n < 0 || (n > 0 && !names)) return Raise(context, AL_INVALID_VALUE);
  // A buffer carries the links of its one queue: queuing it again would corrupt a queue (or
  // make one loop on itself), so such a call queues nothing.
  for (ALsizei i = 0; i < n; ++i) {
    MixerBuffer* buffer = FindBuffer(context, names[i]);
    // Both tests run over the whole list before anything is linked, so a refused call leaves the
    // queue unchanged. For names 5, 7, 5 the third is found among the first two and the call is
    // refused. Unknown names pass here and are skipped in the second loop.
    if (buffer && (InAnyQueue(context, buffer) || Listed(names[i], i, names))) return Raise(context, AL_INVALID_VALUE);
  }
  for (ALsizei i = 0; i < n; ++i) {
    MixerBuffer* buffer = FindBuffer(context, names[i]);
    if (!buffer) continue;
    buffer->queueNext = nullptr;
    buffer->queuePrev = source->queueTail;
    if (source->queueTail) source->queueTail->queueNext = buffer;
    else source->queueHead = buffer;
    source->queueTail = buffer;
    source->buffersQueued += 1;
  }
  // A source that already has a current buffer keeps it, so queuing more does not disturb what is
  // playing.
  if (!source->currentBuffer) source->currentBuffer = source->queueHead;
}

void alSourceUnqueueBuffers(ALuint name, ALsizei n, ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  MixerSource* source = RequireSource(context, name);
  if (!source) return;
  // No more buffers can be taken than are processed: with three queued and one processed, asking
  // for two raises an error and removes nothing.
  if (n < 0 || source->buffersProcessed < n || source->buffersQueued < n || (n > 0 && !names))
    return Raise(context, AL_INVALID_VALUE);
  for (ALsizei i = 0; i < n && source->queueHead; ++i) {
    MixerBuffer* buffer = source->queueHead;
    UnlinkFromQueue(source, buffer);
    // The caller may refill or delete the buffer once it has the name back, so the source must let
    // go of it.
    if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
    source->buffersQueued -= 1;
    source->buffersProcessed -= 1;
    names[i] = buffer->name;
  }
}

void alSetPlayMask(ALuint mask) {
  CContextLock lock;
  // Affects later alSourcePlay calls; sources already playing keep the mask they started with.
  if (lock.context) lock.context->playMask = mask;
}

void alSourceMask(ALuint name, ALuint mask) {
  CContextLock lock;
  if (!lock.context) return;
  // Lasts until the next alSourcePlay, which overwrites it with the context's play mask.
  if (MixerSource* source = RequireSource(lock.context, name)) source->mask = mask;
}

// --- buffers ----------------------------------------------------------------------------

void alGenBuffers(ALsizei n, ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  if (n < 0 || (n > 0 && !names)) return Raise(context, AL_INVALID_VALUE);
  for (ALsizei i = 0; i < n; ++i) {
    MixerBuffer* buffer = new MixerBuffer;
    // Buffer records are really freed, unlike sources, and names come from a rising counter, so a
    // new buffer does not take over a deleted one's name unless the counter wraps.
    buffer->name = context->nextBufferName++;
    buffer->label = kDefaultLabel;
    ListAppend(&context->buffersHead, &context->buffersTail, buffer);
    names[i] = buffer->name;
  }
}

void alDeleteBuffers(ALsizei n, const ALuint* names) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context || n <= 0 || !names) return;
  for (MixerBuffer* buffer = context->buffersHead; buffer;) {
    MixerBuffer* next = buffer->next;
    if (Listed(buffer->name, n, names)) {
      // The order matters: sources drop the buffer first, then it leaves the context's list, and
      // only then is its memory freed. Reversed, the mixer's records would point at freed memory.
      DetachBuffer(context, buffer);
      ListUnlink(&context->buffersHead, &context->buffersTail, buffer);
      FreeBufferRecord(buffer);
    }
    buffer = next;
  }
}

// Keeps the pointer and copies nothing: the samples must stay alive until the data is replaced or
// the buffer deleted. All checks come before the first change, so a refused call leaves the buffer
// as it was.
void alBufferData(ALuint name, ALenum format, const void* data, ALsizei size, ALsizei frequency) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  MixerBuffer* buffer = FindBuffer(context, name);
  if (!buffer) return Raise(context, AL_INVALID_NAME);
  if (size < 1) return Raise(context, AL_INVALID_VALUE);
  // Stereo 16-bit gives 4 bytes a frame: 4096 bytes make 1024 frames, while 4098 bytes leave a
  // remainder of 2 and are refused.
  uint32_t frameBytes = (uint32_t)(FormatChannels(format) * FormatBytesPerSample(format));
  if (frameBytes == 0) return Raise(context, AL_INVALID_ENUM);
  // The mixer reads size bytes from data: no data with a size would be read from nowhere.
  if ((uint32_t)size % frameBytes != 0 || !data) return Raise(context, AL_INVALID_VALUE);
  // At no rate a source would never move on.
  if (frequency < 1) return Raise(context, AL_INVALID_VALUE);
  // Data the buffer owned goes when other data replaces it; the new data is the caller's.
  if ((buffer->ownsData & 1) && buffer->data != data) {
    MemoryManager::Free((void*)buffer->data);
    // Ownership does not pass to the new data, so the caller has to call alBufferOwnsData again
    // for it. Giving the same pointer again keeps the ownership.
    buffer->ownsData &= ~1u;
  }
  buffer->data = data;
  buffer->size = size;
  buffer->format = format;
  buffer->frequency = frequency;
  buffer->frameBytes = frameBytes;
  buffer->frames = (uint32_t)size / frameBytes;
}

void alGetBufferi(ALuint name, ALenum param, ALint* value) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  if (!value) return Raise(context, AL_INVALID_VALUE);
  MixerBuffer* buffer = FindBuffer(context, name);
  if (!buffer) return Raise(context, AL_INVALID_NAME);
  switch (param) {
    case AL_FREQUENCY: *value = buffer->frequency; return;
    // Bits of one sample, not of a frame: mono and stereo 16-bit both give 16.
    case AL_BITS: *value = FormatBytesPerSample(buffer->format) * 8; return;
    case AL_CHANNELS: *value = FormatChannels(buffer->format); return;
    case AL_SIZE: *value = buffer->size; return;
    default: return Raise(context, AL_INVALID_ENUM);
  }
}

// Answers 0 for an unknown name without raising an error, so it can be used as a plain test.
ALboolean alIsBuffer(ALuint name) {
  CContextLock lock;
  if (!lock.context || name == 0) return 0;
  return FindBuffer(lock.context, name) ? 1 : 0;
}

// Call this after alBufferData, which clears the mark when it replaces the data. The memory must
// come from MemoryManager, as that is what frees it.
void alBufferOwnsData(ALuint name) {
  CContextLock lock;
  if (!lock.context) return;
  if (MixerBuffer* buffer = FindBuffer(lock.context, name)) buffer->ownsData |= 1;
}

void alBufferLabel(ALuint name, const char* text) {
  CContextLock lock;
  if (!lock.context || !text) return;
  MixerBuffer* buffer = FindBuffer(lock.context, name);
  if (!buffer) return;
  // The old label is freed unless it is the shared default, which was never allocated. The buffer
  // then owns a duplicate, so the caller may discard its text.
  if (buffer->label != kDefaultLabel) MemoryManager::Free((void*)buffer->label);
  buffer->label = String_Duplicate(text);
}
