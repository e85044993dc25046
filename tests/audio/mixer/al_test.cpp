// The mixer's AL objects: source recycling, the property table and its ranges, buffers,
// queues, the error word, and what calls do with missing names or no context.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/mixer/mixer_fixture.h"
#include "platform/memory.h"

namespace {

using AlObjectsTest = MixerTest;

// The names are deleted as 4, 5, 3 and come back as 5, 4, 3, so reuse follows neither the order of
// deletion nor its reverse (3, 5, 4): the highest deleted name comes first.
TEST_F(AlObjectsTest, DeletedSourcesComeBackNewestFirstAsTheyWere) {
  ALuint names[5];
  alGenSources(5, names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[4], 5u);
  int16_t pcm[4] = {};
  // Buffers are counted apart from sources: five sources exist, yet this buffer is name 1, as the
  // AL_BUFFER read further down expects.
  ALuint buffer = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  alSourcef(4, AL_PITCH, 1.5f);
  alSourcei(4, AL_BUFFER, (ALint)buffer);
  alSourcePlay(4);

  const ALuint shuffled[3] = {4, 5, 3};
  alDeleteSources(3, shuffled);
  EXPECT_EQ(SourceInt(4, AL_SOURCE_STATE), -12345);  // gone from the list
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);

  ALuint again[4];
  alGenSources(4, again);
  EXPECT_EQ(again[0], 5u);
  EXPECT_EQ(again[1], 4u);
  EXPECT_EQ(again[2], 3u);
  EXPECT_EQ(again[3], 6u);  // the free list is empty: a new record
  // A recycled source is not reset. A caller of alGenSources may get one that is already playing,
  // with an old buffer and pitch, and has to set whatever it relies on. Source 6, made new, shows
  // the defaults beside it.
  EXPECT_EQ(SourceInt(4, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(SourceInt(4, AL_BUFFER), 1);
  EXPECT_EQ(SourceFloat(4, AL_PITCH), 1.5f);
  EXPECT_EQ(SourceInt(6, AL_SOURCE_STATE), AL_INITIAL);
  EXPECT_EQ(SourceFloat(6, AL_PITCH), 1.0f);
  // Creation order, then the order they were handed out.
  std::vector<ALuint> order;
  // The deletes left 1 and 2 in the list; 5, 4 and 3 joined again at the tail as they were handed
  // out, and the new 6 after them.
  for (MixerSource* s = context->sourcesHead; s; s = s->next) order.push_back(s->name);
  EXPECT_EQ(order, (std::vector<ALuint>{1, 2, 5, 4, 3, 6}));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

struct FloatPropertyCase {
  const char* what;
  ALenum param;
  float value;
  ALenum error;
  float readBack;  // through alGetSourcef right after the set
};

// Each row runs on a source of its own, so a refused value reads back as the property's default,
// such as 1 for pitch and 360 for the outer cone angle. The NaN row matters because ordered
// comparisons with a NaN are false: a check written as "value < 0" would let it in. An accepted
// value need not read back either: a gain of 0.5 reads 1.
const FloatPropertyCase kFloatProperties[] = {
    {"pitch 0 is stored as the least pitch", AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
    {"a negative pitch keeps the old one", AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
    {"a NaN pitch keeps the old one", AL_PITCH, NAN, AL_INVALID_VALUE, 1.0f},
    {"gain reads the gain applied until a block is mixed", AL_GAIN, 0.5f, AL_NO_ERROR, 1.0f},
    {"a negative gain", AL_GAIN, -0.1f, AL_INVALID_VALUE, 1.0f},
    {"outer cone angle past a full turn", AL_CONE_OUTER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
    {"inner cone angle of a full turn", AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR, 360.0f},
    {"maximum gain above 1", AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 1.0f},
    {"minimum gain", AL_MIN_GAIN, 0.25f, AL_NO_ERROR, 0.25f},
    {"outer cone gain above 1", AL_CONE_OUTER_GAIN, 1.01f, AL_INVALID_VALUE, 0.0f},
    {"a huge maximum distance", AL_MAX_DISTANCE, 1e30f, AL_NO_ERROR, 1e30f},
    {"a negative reference distance", AL_REFERENCE_DISTANCE, -1.0f, AL_INVALID_VALUE, 1.0f},
    {"rolloff", AL_ROLLOFF_FACTOR, 2.5f, AL_NO_ERROR, 2.5f},
    {"doppler factor above 1", AL_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE, 1.0f},
    {"a byte offset is taken and forgotten", AL_BYTE_OFFSET, 8.0f, AL_NO_ERROR, 0.0f},
    {"a negative sample offset", AL_SAMPLE_OFFSET, -1.0f, AL_INVALID_VALUE, 0.0f},
    {"position is no float property", AL_POSITION, 1.0f, AL_INVALID_ENUM, -12345.0f},
};

TEST_F(AlObjectsTest, FloatPropertiesAndTheirRanges) {
  for (const FloatPropertyCase& c : kFloatProperties) {
    SCOPED_TRACE(c.what);
    ALuint source = NewSource();
    alSourcef(source, c.param, c.value);
    EXPECT_EQ(alGetError(), c.error);
    EXPECT_FLOAT_EQ(SourceFloat(source, c.param), c.readBack);
    // Drops an error the read may leave, as for AL_POSITION, so that it is not taken for the next
    // row's.
    alGetError();
  }
}

TEST_F(AlObjectsTest, IntegerPropertiesAndTheIntegerReadsOfFloats) {
  ALuint source = NewSource();
  alSourcei(source, AL_LOOPING, 2);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSourcei(source, AL_LOOPING, 1);
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSourcei(source, AL_DISTANCE_MODEL, 0x1234);  // stored without a check
  alSourcei(source, AL_NONSPATIAL, 7);
  // An error stays pending until it is read, so this one check covers the four sets above it.
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(SourceInt(source, AL_LOOPING), 1);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 1);
  EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), 0x1234);
  EXPECT_TRUE(Record(source)->nonSpatial);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_TYPE), AL_UNDETERMINED);

  alSourcef(source, AL_CONE_INNER_ANGLE, 45.9f);
  // The integer read cuts the fraction off: 45.9 gives 45, where rounding would give 46.
  EXPECT_EQ(SourceInt(source, AL_CONE_INNER_ANGLE), 45);
  // The float default lies beyond the int range, and converting such a float to int is undefined
  // in C++, so it has to be clamped before the conversion.
  EXPECT_EQ(SourceInt(source, AL_MAX_DISTANCE), INT32_MAX);  // the default saturates
  EXPECT_EQ(alGetError(), AL_NO_ERROR);

  // Properties without an integer form, and integer sets of float properties.
  SourceInt(source, AL_PITCH);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alSourcei(source, AL_GAIN, 1);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alSourcef(source, AL_LOOPING, 1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alGetSourcei(source, AL_LOOPING, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSource3f(source, AL_GAIN, 1, 2, 3);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alSource3f(source, AL_DIRECTION, 1, 2, 3);
  // The vector is stored as given, not scaled to unit length: normalising (1, 2, 3) would leave
  // about 0.80 here.
  EXPECT_EQ(Record(source)->direction[2], 3.0f);
}

TEST_F(AlObjectsTest, BufferDataKeepsTheCallersBytes) {
  int16_t pcm[4] = {1, 2, 3, 4};
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // A stereo 16-bit frame takes 4 bytes, so 6 bytes make one and a half frames and are refused;
  // the 8 bytes used later give the 2 frames the record shows. Each bad argument here stands alone
  // among good ones, and its error is read at once because a later one would replace it.
  alBufferData(buffer, AL_FORMAT_STEREO16, pcm, 6, 48000);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alBufferData(buffer, 0x1234, pcm, 8, 48000);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alBufferData(buffer, AL_FORMAT_STEREO16, pcm, 0, 48000);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alBufferData(buffer, AL_FORMAT_STEREO16, nullptr, 8, 48000);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alBufferData(buffer + 1, AL_FORMAT_STEREO16, pcm, 8, 48000);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  for (ALsizei rate : {0, -8000}) {  // a source over it would never move on
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm, 8, rate);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << rate;
  }

  alBufferData(buffer, AL_FORMAT_STEREO16, pcm, 8, 22050);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  MixerBuffer* record = context->buffersHead;
  EXPECT_EQ(record->frames, 2u);
  // The record holds the caller's pointer, not a copy, so the array has to outlive the mixer's use
  // of the buffer.
  EXPECT_EQ(record->data, (const void*)pcm);
  EXPECT_STREQ(record->label, "test");
  ALint value = 0;
  alGetBufferi(buffer, AL_FREQUENCY, &value);
  EXPECT_EQ(value, 22050);
  alGetBufferi(buffer, AL_BITS, &value);
  EXPECT_EQ(value, 16);
  alGetBufferi(buffer, AL_CHANNELS, &value);
  EXPECT_EQ(value, 2);
  alGetBufferi(buffer, AL_SIZE, &value);
  EXPECT_EQ(value, 8);
  alGetBufferi(buffer, AL_PITCH, &value);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);

  EXPECT_FALSE(alIsBuffer(0));
  EXPECT_TRUE(alIsBuffer(buffer));
  alGetBufferi(0, AL_SIZE, &value);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(AlObjectsTest, OwnedDataAndLabelsGoWithTheBuffer) {
  // Taken before the buffer exists, so its record, its data and both labels have to be given back,
  // as far as they count as system blocks, for the totals to match at the end.
  MemoryManager::Stats before = MemoryManager::GetStats();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // The data comes from MemoryManager because alBufferOwnsData hands it to the buffer, whose
  // delete then frees it; a stack array could not be given away like this.
  void* pcm = MemoryManager::Alloc(64, "Tests/Mixer", __LINE__, true);
  alBufferData(buffer, AL_FORMAT_MONO8, pcm, 64, 8000);
  alBufferOwnsData(buffer);
  alBufferLabel(buffer, "first");
  alBufferLabel(buffer, "footsteps");
  alBufferLabel(0, "nothing");
  EXPECT_STREQ(context->buffersHead->label, "footsteps");
  alDeleteBuffers(1, &buffer);
  EXPECT_FALSE(alIsBuffer(buffer));
  MemoryManager::Stats after = MemoryManager::GetStats();
  EXPECT_EQ(after.systemBlocks, before.systemBlocks);
  EXPECT_EQ(after.systemBytes, before.systemBytes);
}

// New data in a buffer that owns its old data frees the old and stays the caller's; the same
// data again keeps it owned. Blocks of 1 KiB come from the system in every build, pools on or
// off, and the calls counted around allocate nothing else.
TEST_F(AlObjectsTest, NewDataFreesTheOwnedDataItReplaces) {
  constexpr int kBytes = 1024;
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  void* owned = MemoryManager::Alloc(kBytes, "Tests/Mixer", __LINE__, true);
  // Both blocks are allocated before the first count, so they are part of it and a release shows
  // as a drop.
  void* callers = MemoryManager::Alloc(kBytes, "Tests/Mixer", __LINE__, true);
  alBufferData(buffer, AL_FORMAT_MONO8, owned, kBytes, 8000);
  alBufferOwnsData(buffer);
  MemoryManager::Stats before = MemoryManager::GetStats();
  // The same pointer with a smaller size: ownership goes by the address, not the length. Freeing
  // the old data here would leave the buffer pointing at released memory.
  alBufferData(buffer, AL_FORMAT_MONO8, owned, 32, 8000);
  EXPECT_EQ(context->buffersHead->ownsData & 1, 1u);
  alBufferData(buffer, AL_FORMAT_MONO8, nullptr, 8, 8000);  // refused: nothing is freed
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // One count covers two calls, the same data again and the refused null. It holds only if the
  // arguments are checked before the old data is released.
  EXPECT_EQ(MemoryManager::GetStats().systemBlocks, before.systemBlocks);

  alBufferData(buffer, AL_FORMAT_MONO8, callers, kBytes, 8000);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  MemoryManager::Stats after = MemoryManager::GetStats();
  EXPECT_EQ(after.systemBlocks, before.systemBlocks - 1) << "the old data was freed";
  EXPECT_GE(before.systemBytes - after.systemBytes, (uint64_t)kBytes);
  // Ownership does not pass on to the new data. Were the bit still set, the delete below would
  // free the caller's block and the Free at the end would release it a second time.
  EXPECT_EQ(context->buffersHead->ownsData & 1, 0u);
  alDeleteBuffers(1, &buffer);
  EXPECT_TRUE(MemoryManager::IsAllocated(callers)) << "the caller's bytes stay the caller's";
  EXPECT_GE(MemoryManager::GetSize(callers), kBytes);
  MemoryManager::Free(callers);
}

TEST_F(AlObjectsTest, BufferPropertyOnlyOnAnIdleSource) {
  int16_t pcm[8] = {};
  ALuint a = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint b = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint source = NewSource();
  alSourceQueueBuffers(source, 1, &a);
  alSourcePlay(source);
  alSourcei(source, AL_BUFFER, (ALint)b);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(Record(source)->currentBuffer->name, a);

  alSourceStop(source);
  // Moves the source off the start first, so that the offset of 0 checked below can show that
  // setting a buffer rewinds.
  alSourcef(source, AL_SAMPLE_OFFSET, 3.0f);
  alSourcei(source, AL_BUFFER, (ALint)b);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(Record(source)->currentBuffer->name, b);
  EXPECT_EQ(Record(source)->offset, 0u);
  // Setting AL_BUFFER swaps the current buffer but leaves the queue alone: a is still queued and
  // still counts as processed from the stop. Setting 0 below clears the processed count, and even
  // then a stays queued.
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 1);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 1);

  alSourcei(source, AL_BUFFER, 0);
  EXPECT_EQ(SourceInt(source, AL_BUFFER), 0);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 0);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 1);
}

TEST_F(AlObjectsTest, StoppedQueueUnqueuesInQueueOrder) {
  int16_t pcm[8] = {};
  ALuint buffers[3];
  for (ALuint& b : buffers) b = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint source = NewSource();
  alSourceQueueBuffers(source, 3, buffers);
  EXPECT_EQ(Record(source)->currentBuffer->name, buffers[0]);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 0);
  // The source never played, yet the stop marks its whole queue as processed, which is what lets
  // the buffers be unqueued.
  alSourceStop(source);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 3);

  ALuint out[4] = {};
  // Asking for 4 when 3 are processed takes none of them: the call is all or nothing, and the
  // output array is not written.
  alSourceUnqueueBuffers(source, 4, out);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 3);
  EXPECT_EQ(out[0], 0u);

  alSourceUnqueueBuffers(source, 3, out);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(out[0], buffers[0]);
  EXPECT_EQ(out[1], buffers[1]);
  EXPECT_EQ(out[2], buffers[2]);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 0);
  EXPECT_EQ(SourceInt(source, AL_BUFFER), 0);
  EXPECT_EQ(Record(source)->queueHead, nullptr);

  // Unqueued buffers can be queued again, on another source too.
  ALuint other = NewSource();
  alSourceQueueBuffers(other, 2, buffers);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(SourceInt(other, AL_BUFFERS_QUEUED), 2);
}

TEST_F(AlObjectsTest, ABufferIsInOneQueueAtATime) {
  int16_t pcm[8] = {};
  ALuint a = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint b = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint first = NewSource(), second = NewSource();
  alSourceQueueBuffers(first, 1, &a);
  const ALuint both[2] = {b, a};
  // The links queueNext and queuePrev sit in the buffer record itself, so a buffer has room for
  // one queue only. Here b is free and comes first, but it must not stay behind in the queue when
  // a is refused.
  alSourceQueueBuffers(second, 2, both);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // b is in no queue yet, so this list fails only for naming it twice; linking a buffer after
  // itself would close the queue into a loop.
  const ALuint twice[2] = {b, b};
  alSourceQueueBuffers(second, 2, twice);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(SourceInt(second, AL_BUFFERS_QUEUED), 0);
  EXPECT_EQ(Record(first)->queueHead->queueNext, nullptr);
}

TEST_F(AlObjectsTest, DeletingABufferDetachesItFromEverySource) {
  int16_t pcm[8] = {};
  ALuint buffers[3];
  for (ALuint& b : buffers) b = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm);
  ALuint queued = NewSource(), direct = NewSource(), deleted = NewSource();
  alSourceQueueBuffers(queued, 3, buffers);
  alSourceStop(queued);  // all three processed
  alSourcei(direct, AL_BUFFER, (ALint)buffers[1]);
  // A deleted source keeps its record, buffer pointer included, and can be handed out again.
  // Deleting a buffer therefore has to clear the free list too, or a recycled source would point
  // at a buffer that is gone.
  alSourcei(deleted, AL_BUFFER, (ALint)buffers[1]);
  alSourcePlay(direct);
  alDeleteSources(1, &deleted);

  alDeleteBuffers(1, &buffers[1]);
  MixerSource* q = Record(queued);
  // The deleted buffer was in the middle and already processed, so both counts drop from 3 to 2
  // and its neighbours are joined in both directions.
  EXPECT_EQ(q->buffersQueued, 2);
  EXPECT_EQ(q->buffersProcessed, 2);
  EXPECT_EQ(q->queueHead->name, buffers[0]);
  EXPECT_EQ(q->queueHead->queueNext->name, buffers[2]);
  EXPECT_EQ(q->queueTail->queuePrev->name, buffers[0]);
  EXPECT_EQ(Record(direct)->currentBuffer, nullptr);
  EXPECT_EQ(context->freeSources->currentBuffer, nullptr);
  EXPECT_EQ(SourceInt(direct, AL_SOURCE_STATE), AL_PLAYING);  // silent until it gets a buffer
  Block();

  alDeleteBuffers(1, &buffers[0]);  // the current buffer and the queue head
  // The current buffer becomes null; it does not move on to buffers[2], although that is now the
  // queue head.
  EXPECT_EQ(q->currentBuffer, nullptr);
  EXPECT_EQ(q->queueHead->name, buffers[2]);
  EXPECT_EQ(q->queueHead->queuePrev, nullptr);
  EXPECT_EQ(q->buffersQueued, 1);
  EXPECT_EQ(q->buffersProcessed, 1);
}

TEST_F(AlObjectsTest, PlayPauseStopAndTheReportedOffset) {
  // 4000 samples at 8000 Hz last half a second, so the 0.25 s set below is sample 2000.
  int16_t pcm[4000] = {};
  ALuint buffer = NewBuffer(AL_FORMAT_MONO16, pcm, sizeof pcm, 8000);
  ALuint source = NewSource();
  alSourcei(source, AL_BUFFER, (ALint)buffer);
  alSourcef(source, AL_SAMPLE_OFFSET, 400.0f);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);  // initial: not playing
  alSourcePlay(source);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);  // play rewinds
  alSourcef(source, AL_SEC_OFFSET, 0.25f);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 2000);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_SEC_OFFSET), 0.25f);
  alSourcePause(source);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 2000);
  alSourcePlay(source);  // from the paused place
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 2000);
  alSourceStop(source);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);
  EXPECT_EQ(SourceInt(source, AL_SEC_OFFSET), 0);
  EXPECT_EQ(Record(source)->offset, 2000u);  // kept, only not reported

  // Without a current buffer seconds read 0 and a set is ignored.
  ALuint bare = NewSource();
  alSourcePlay(bare);
  // Seconds become samples through the buffer's rate (0.25 * 8000 above), and without a buffer
  // there is no rate to use.
  alSourcef(bare, AL_SEC_OFFSET, 1.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(SourceFloat(bare, AL_SEC_OFFSET), 0.0f);
  EXPECT_EQ(Record(bare)->offset, 0u);
}

TEST_F(AlObjectsTest, ListenerAndDistanceModel) {
  alListener3f(AL_POSITION, 1, 2, 3);
  alListener3f(AL_GAIN, 1, 2, 3);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  // The first three floats are the direction the listener faces and the last three its up vector.
  const float orientation[6] = {1, 0, 0, 0, 0, 1};
  alListenerfv(AL_ORIENTATION, orientation);
  alListenerf(AL_GAIN, -1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alListenerf(AL_GAIN, 0.5f);
  EXPECT_EQ(context->listenerPosition[2], 3.0f);
  EXPECT_EQ(context->listenerAt[0], 1.0f);
  EXPECT_EQ(context->listenerUp[2], 1.0f);
  EXPECT_EQ(context->listenerGain, 0.5f);

  alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED + 1);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(context->distanceModel, AL_NONE);
  // Linear is set first so that the 0 has something to undo: the model was AL_NONE already, and
  // AL_NONE is 0.
  alDistanceModel(AL_LINEAR_DISTANCE);
  alDistanceModel(0);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(context->distanceModel, AL_NONE);
}

TEST_F(AlObjectsTest, TheErrorWordIsReadOnceAndTheLatestWins) {
  alDistanceModel(1);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  // Two failing calls with no read between them: the second error replaces the first. Standard
  // OpenAL keeps the first until it is read, so here one check after several calls tells of the
  // last failure only.
  alDistanceModel(1);
  alSourcePlay(99);
  EXPECT_EQ(context->error, AL_INVALID_NAME);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlObjectsTest, MissingNamesAndNoContext) {
  ALuint source = NewSource();
  // Setters ignore a missing source; the calls that need one name it.
  alSourcef(42, AL_GAIN, 0.5f);
  alSourcei(42, AL_LOOPING, 1);
  alSource3f(42, AL_POSITION, 1, 2, 3);
  alBufferOwnsData(42);
  alBufferLabel(42, "x");
  const ALuint missing = 42;
  alDeleteSources(1, &missing);
  alDeleteBuffers(1, &missing);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  // The unary plus turns each captureless lambda into a plain function pointer; without it each
  // would have its own type and auto could not be deduced from the list. The queue calls pass a
  // count of 0 and null, so the name is checked even when there is nothing to move.
  for (auto call : {+[] { alSourcePlay(42); }, +[] { alSourcePause(42); }, +[] { alSourceStop(42); },
                    +[] { alSourceMask(42, 2); }, +[] { alSourceQueueBuffers(42, 0, nullptr); },
                    +[] { alSourceUnqueueBuffers(42, 0, nullptr); }, +[] { ALint v; alGetSourcei(42, AL_LOOPING, &v); }}) {
    call();
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  }
  const ALuint some[2] = {source, 42};
  // Unlike the queue calls this one is not all or nothing: the source that exists plays although
  // 42 is missing.
  alSourcePlayv(2, some);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);

  alcMakeContextCurrent(nullptr);
  ALuint name = 0;
  alGenSources(1, &name);
  alGenBuffers(1, &name);
  alSourcePlay(source);
  alDistanceModel(1);
  alSetPlayMask(4);
  EXPECT_EQ(name, 0u);
  EXPECT_FALSE(alIsBuffer(1));
  // alDistanceModel(1) is an error when a context is current; the error word belongs to the
  // context, so without one nothing is pending.
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  alcMakeContextCurrent(context);
  // The mask is still 1, so alSetPlayMask(4) did not reach the context while it was not current.
  EXPECT_EQ(context->playMask, 1u);
  EXPECT_EQ(alcGetCurrentContext(), context);
  EXPECT_EQ(alcGetContextsDevice(context), &device);
}

TEST_F(AlObjectsTest, PlayGivesThePlayMaskAndTheTickStamp) {
  ALuint source = NewSource();
  alSetPlayMask(6);
  // The tick has to begin before the play, which copies its time into the source's startStamp.
  Mixer_BeginTick(123456789);
  alSourcePlay(source);
  MixerSource* record = Record(source);
  // The source was made before the mask was set, so the 6 is taken at play, not at creation.
  // alSourceMask below then changes it for this source alone.
  EXPECT_EQ(record->mask, 6u);
  EXPECT_EQ(record->startStamp, 123456789);
  EXPECT_TRUE(record->resetGains);
  alSourceMask(source, 8);
  EXPECT_EQ(record->mask, 8u);
}

}  // namespace
