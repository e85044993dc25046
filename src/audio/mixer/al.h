// The mixer's AL/ALC interface: the object records of a context and the calls the audio layer
// makes on them by their OpenAL 1.1 names, with the mixer's own additions (listener masks,
// AL_NONSPATIAL, buffers that own their data, buffer labels).
//
// These are the mixer's own functions with C++ linkage. No file of the mixer includes the
// system's AL headers and the runner never links the system library (the output device loads
// it at run time), so the two sets of names cannot meet.
//
// What stays true:
// - Every object of a context is guarded by the context's recursive mutex: every object call
//   and each of the two mixing passes hold it throughout, so no call sees a half-mixed block.
// - The current-context pointer and the error word are process-wide and lock-free: an error
//   raised on one thread can be read and reset by alGetError on another.
// - Name 0 never names an object. A live source is on its context's source list, a deleted
//   one on the free list, unchanged, until alGenSources hands it out again with its old name.
// - A buffer is in at most one source queue (it carries the queue links), and no source keeps
//   a deleted buffer: alDeleteBuffers detaches it from every source first.
// - Sample data stays the caller's unless alBufferOwnsData passed it to the buffer.
#pragma once

#include <cstdint>

class CMutex;
struct ALCdevice_struct;

using ALboolean = char;
using ALchar = char;
using ALint = int32_t;
using ALuint = uint32_t;
using ALsizei = int32_t;
using ALenum = int32_t;
using ALfloat = float;
using ALCint = int32_t;

constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_UNDETERMINED = 0x1030;
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr ALenum AL_NONSPATIAL = 0xE000;  // the mixer's own: same gain on every channel, no doppler

constexpr int kMixerMaxChannels = 9;  // per-output-channel gain slots of a source and a table row
constexpr int kFractionBits = 14;     // sub-frame play position: 1/16384 of a frame
constexpr uint32_t kFractionOne = 1u << kFractionBits;
constexpr uint32_t kFractionMask = kFractionOne - 1;

struct MixerBuffer {
  MixerBuffer* next = nullptr;  // the context's buffer list
  MixerBuffer* prev = nullptr;
  MixerBuffer* queueNext = nullptr;  // the one source queue the buffer is in
  MixerBuffer* queuePrev = nullptr;
  const void* data = nullptr;
  int32_t size = 0;  // bytes
  ALenum format = 0;
  int32_t frequency = 0;
  uint32_t frameBytes = 0;
  uint32_t frames = 0;
  uint32_t ownsData = 0;  // bit 0: alDeleteBuffers frees data through the memory manager
  ALuint name = 0;
  const char* label = nullptr;  // "test" until alBufferLabel gives it an own copy
};

struct MixerSource {
  MixerSource* next = nullptr;  // the source list, or the free list once deleted
  MixerSource* prev = nullptr;
  MixerBuffer* queueHead = nullptr;
  MixerBuffer* queueTail = nullptr;
  int32_t buffersQueued = 0;
  int32_t buffersProcessed = 0;  // the first buffersProcessed of the queue have played out
  uint32_t mask = 1;             // mixed only by a device whose mask shares a bit with it
  ALuint name = 0;
  ALenum state = AL_INITIAL;
  bool resetGains = false;  // the next block starts at the computed gains, without a ramp
  bool nonSpatial = false;
  float lastGains[kMixerMaxChannels] = {};  // gains reached at the end of the last block
  int64_t startStamp = 0;                   // tick stamp of the last alSourcePlay
  int32_t partialFrames = 0;                // frames mixed in a block the source started inside
  float pitch = 1.0f;
  float lastGain = 1.0f;  // the gain the mixer applied last: what AL_GAIN reads
  float gain = 1.0f;
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.4028235e38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};  // zero: omnidirectional
  uint8_t relative = 0;
  uint8_t looping = 0;
  ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t offset = 0;    // whole frames into the current buffer
  uint32_t fraction = 0;  // and kFractionBits of a frame
  float dopplerFactor = 1.0f;
  MixerBuffer* currentBuffer = nullptr;
  ALenum sourceType = AL_UNDETERMINED;
  float pitchFactor = 0.0f;  // doppler factor of the block being mixed; 0 until first mixed
};

struct ALCcontext {
  ALenum error = AL_NO_ERROR;  // written, never read: alGetError reads the process-wide word
  ALenum distanceModel = AL_NONE;  // recorded only: each source mixes by its own model
  float listenerPosition[3] = {};
  float listenerVelocity[3] = {};
  float listenerUp[3] = {0.0f, 1.0f, 0.0f};
  float listenerAt[3] = {0.0f, 0.0f, -1.0f};
  float listenerGain = 1.0f;
  float dopplerFactor = 1.0f;  // these three no call changes
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  uint32_t playMask = 1;  // given to every source alSourcePlay starts
  CMutex* mutex = nullptr;  // "ALC", recursive
  MixerSource* sourcesHead = nullptr;  // live sources in creation order
  MixerSource* sourcesTail = nullptr;
  ALuint nextSourceName = 1;
  MixerSource* freeSources = nullptr;  // most recently deleted first
  MixerBuffer* buffersHead = nullptr;
  MixerBuffer* buffersTail = nullptr;
  ALuint nextBufferName = 1;
  ALCdevice_struct* device = nullptr;
};

// 1 or 2 for the eight formats, else 0.
int FormatChannels(ALenum format);
// 1, 2, 4 or 8 for the eight formats, else 0.
int FormatBytesPerSample(ALenum format);

// Contexts.
ALCcontext* alcCreateContext(ALCdevice_struct* device, const ALCint* attributes);  // attributes ignored
ALboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice_struct* alcGetContextsDevice(ALCcontext* context);
// The context with everything it holds: sources, deleted ones too, buffers with their owned
// data and labels, the mutex. No device thread may be mixing it.
void alcDestroyContext(ALCcontext* context);

// Errors and the context's model.
ALenum alGetError();
void alDistanceModel(ALenum model);

// The listener.
void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alListenerfv(ALenum param, const ALfloat* values);
void alListenerf(ALenum param, ALfloat value);

// Sources.
void alGenSources(ALsizei n, ALuint* names);
void alDeleteSources(ALsizei n, const ALuint* names);
void alSourcePlay(ALuint source);
void alSourcePlayv(ALsizei n, const ALuint* names);
void alSourcePause(ALuint source);
void alSourceStop(ALuint source);
void alSourcei(ALuint source, ALenum param, ALint value);
void alSourcef(ALuint source, ALenum param, ALfloat value);
void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alGetSourcei(ALuint source, ALenum param, ALint* value);
void alGetSourcef(ALuint source, ALenum param, ALfloat* value);
void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers);
void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers);
void alSetPlayMask(ALuint mask);
void alSourceMask(ALuint source, ALuint mask);

// Buffers.
void alGenBuffers(ALsizei n, ALuint* names);
void alDeleteBuffers(ALsizei n, const ALuint* names);
void alBufferData(ALuint buffer, ALenum format, const void* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint buffer, ALenum param, ALint* value);
ALboolean alIsBuffer(ALuint buffer);
void alBufferOwnsData(ALuint buffer);
void alBufferLabel(ALuint buffer, const char* text);


// Holds the current context's mutex while in scope (every object call and each mixing pass);
// context is null when there is none, and then nothing is held.
class CContextLock {
 public:
  CContextLock();
  ~CContextLock();
  CContextLock(const CContextLock&) = delete;
  CContextLock& operator=(const CContextLock&) = delete;
  ALCcontext* const context;
};
