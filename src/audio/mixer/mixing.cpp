/*
 * Turns the sources of the current context into blocks of interleaved 16-bit samples for a device.
 * MixSources works out each selected source's gains and pitch, has a fetch kernel read its data as
 * floats, adds them to a float mix with the gains ramped, and clips the sum to 16 bits at the end.
 * It leaves the play positions alone: AdvanceSources has to follow with the same frame count, and
 * it repeats the kernel's step arithmetic so that the next block starts where this one ended.
 * SetupPanning must have filled the device's table before the first block. The mix buffers and two
 * time stamps are shared by the whole process.
 */
#include "audio/mixer/mixing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/assert.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

const char* const kTag = "Files/Sound/ZEVidoDI/ALu";

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRampEpsilon = 1.1920929e-7f;  // smallest per-frame gain change worth a ramp
constexpr float kSilentGain = 0.001f;          // a channel at or below this adds nothing
constexpr int64_t kMicrosPerSecond = 1000000;

// The mixing thread's buffers: they only grow, so a warm mixer allocates nothing per block.
struct MixBuffers {
  float* mix = nullptr;  // output channels x frames
  int64_t mixFloats = 0;
  float* scratch = nullptr;  // largest source channel count x frames
  int64_t scratchFloats = 0;
};
// One set for the process, touched by MixSources alone while its CContextLock is in scope. A
// second mixer running outside that lock would write over the same memory.
MixBuffers s_Buffers;

// Microseconds at which the last block was finished, 0 while unset. MixSources measures from it
// how far into a block a new source begins.
std::atomic<int64_t> s_LastMixStamp{0};
std::atomic<int64_t> s_TickStamp{0};

// Sizes are in floats. The old block is freed before the new one is taken, so its contents are
// lost and the caller must refill the buffer after each call.
void Grow(float** buffer, int64_t* floats, int64_t needed, int line) {
  if (*buffer && *floats >= needed) return;
  MemoryManager::Free(*buffer);
  *buffer = (float*)MemoryManager::Alloc((uint64_t)needed * sizeof(float), kTag, line, true);
  *floats = needed;
}

// --- samples ----------------------------------------------------------------------------

struct Unsigned8 {
  static constexpr int kBytes = 1;
  // 128 is silence: 0 reads as -1, 128 as 0 and 255 as 0.992.
  static float Read(const uint8_t* p) { return ((int)*p - 128) * (1.0f / 128.0f); }
};
struct Signed16 {
  static constexpr int kBytes = 2;
  static float Read(const uint8_t* p) {
    int16_t v;
    memcpy(&v, p, sizeof v);  // the caller's data need not be aligned
    return v * (1.0f / 32768.0f);
  }
};
struct Float32 {
  static constexpr int kBytes = 4;
  static float Read(const uint8_t* p) {
    float v;
    memcpy(&v, p, sizeof v);
    // Taken as it is, even beyond -1 to 1; clipping waits for ToSample16.
    return v;
  }
};

// Carries a position at or past the end of its buffer into the buffer it continues in: the
// same buffer when looping, else the queue's next one. False when the data ends there, or
// when the next buffer's samples are not of the kind the kernel reads (a queue that mixes
// formats stops at the change instead of reading past the end of a smaller buffer).
bool Carry(MixerBuffer** buffer, uint32_t* offset, bool looping, ALenum format) {
  // A loop, because one step can pass several short or empty buffers. With three queued buffers of
  // 100 frames, offset 250 becomes 150 in the second and 50 in the third.
  while (*offset >= (*buffer)->frames) {
    // Looping wraps by remainder, so offset 250 in 100 frames becomes 50. An empty buffer would
    // divide by zero here, so it falls through to the queue instead.
    if (looping && (*buffer)->frames > 0) {
      *offset %= (*buffer)->frames;
      return true;
    }
    MixerBuffer* next = (*buffer)->queueNext;
    if (!next || next->format != format) return false;
    *offset -= (*buffer)->frames;
    *buffer = next;
  }
  // On true the offset lies inside the buffer, which therefore has at least one frame. Fetch
  // relies on both.
  return true;
}

// Writes up to the asked number of interleaved frames to scratch and returns how many it wrote; a
// smaller count means the data ended, and the rest of scratch is not set. Position and fraction
// are local copies, so the source is unchanged and AdvanceSources can work from the same start.
template <class Sample, int Channels>
int Fetch(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device) {
  constexpr uint32_t kFrameBytes = Sample::kBytes * Channels;
  const ALenum format = buffer->format;
  const bool looping = source->looping != 0;
  // Taken once from the first buffer and kept for the whole block, as AdvanceSources does, so both
  // arrive at the same position.
  const uint32_t step = Mixer_SourceStep(source, buffer, device);
  uint32_t offset = source->offset;
  uint32_t fraction = source->fraction;
  // A position set past the end (an offset, or data made shorter) starts where it carries to.
  if (!Carry(&buffer, &offset, looping, format)) return 0;
  int k = 0;
  while (k < frames) {
    const uint8_t* data = (const uint8_t*)buffer->data;
    // Carry has just ensured at least one frame, so this cannot wrap below zero.
    const uint32_t last = buffer->frames - 1;
    if (step == kFractionOne && fraction == 0) {
      // Frame for frame: the interpolation weighs the next frame by 0, so the samples are
      // taken as they are.
      uint32_t run = (uint32_t)std::min<uint64_t>((uint64_t)(frames - k), buffer->frames - offset);
      const uint8_t* from = data + (uint64_t)offset * kFrameBytes;
      for (uint32_t i = 0; i < run * Channels; ++i) scratch[k * Channels + i] = Sample::Read(from + i * Sample::kBytes);
      k += (int)run;
      offset += run;
      if (k == frames) break;
      if (!Carry(&buffer, &offset, looping, format)) return k;
      continue;
    }
    // Inside the buffer the next frame is always the following one.
    for (; k < frames && offset < last; ++k) {
      const uint8_t* cur = data + (uint64_t)offset * kFrameBytes;
      // The weight of the following frame: a fraction of half kFractionOne mixes both frames
      // equally.
      float t = fraction * (1.0f / kFractionOne);
      for (int c = 0; c < Channels; ++c)
        scratch[k * Channels + c] =
            Sample::Read(cur + kFrameBytes + c * Sample::kBytes) * t + Sample::Read(cur + c * Sample::kBytes) * (1.0f - t);
      // The step is in fixed point: whole frames move from the fraction into the offset, and the
      // remainder is kept so that pitch does not drift.
      fraction += step;
      offset += fraction >> kFractionBits;
      fraction &= kFractionMask;
    }
    if (k == frames) break;
    // A step above one frame can jump over the last frame. This part is then skipped and Carry
    // takes the excess into the next buffer or round the loop.
    if (offset == last) {
      // On the last frame: a looping source leans on frame 0, except for the very first
      // frame of the block, which leans on itself; the end of data leans on itself.
      uint32_t nextIndex = looping && k > 0 ? 0 : last;
      const uint8_t* cur = data + (uint64_t)last * kFrameBytes;
      const uint8_t* next = data + (uint64_t)nextIndex * kFrameBytes;
      float t = fraction * (1.0f / kFractionOne);
      for (int c = 0; c < Channels; ++c)
        scratch[k * Channels + c] = Sample::Read(next + c * Sample::kBytes) * t + Sample::Read(cur + c * Sample::kBytes) * (1.0f - t);
      fraction += step;
      offset += fraction >> kFractionBits;
      fraction &= kFractionMask;
      ++k;
    }
    if (!Carry(&buffer, &offset, looping, format)) return k;
  }
  return frames;
}

// Indexed by channel count, then by bytes per sample. Null marks a layout without a kernel, such
// as three bytes per sample.
const FetchKernel kKernels[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, FetchMono8, FetchMono16, nullptr, FetchMonoFloat},
    {nullptr, FetchStereo8, FetchStereo16, nullptr, FetchStereoFloat},
};

// --- gains ------------------------------------------------------------------------------

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector stays zero rather than becoming NaN, so a source without a direction is still
// usable in Cone.
void Normalise(float* v) {
  float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

// A vector in listener space: along right, up and backwards.
void Turn(const float* v, const float* right, const float* up, const float* at, float* out) {
  out[0] = Dot(v, right);
  out[1] = Dot(v, up);
  out[2] = -Dot(v, at);
}

// With reference 1 and rolloff 1, distance 4 gives 1/4. A reference or divisor that is not
// positive gives full gain instead of an infinite or negative one.
float Inverse(float distance, float reference, float rolloff) {
  if (!(reference > 0.0f)) return 1.0f;
  float r = reference + rolloff * (distance - reference);
  return r > 0.0f ? reference / r : 1.0f;
}

// With reference 1, maximum 11 and rolloff 1, distance 6 gives 0.5. Beyond the maximum the value
// stays put. A rolloff above 1 can take it below zero, which ComputeSourceGains then raises to
// minGain.
float Linear(float distance, float reference, float maxDistance, float rolloff) {
  if (maxDistance == reference) return 1.0f;
  return 1.0f - rolloff * (std::min(distance, maxDistance) - reference) / (maxDistance - reference);
}

// With reference 2 and rolloff 1, distance 4 gives 0.5. Distance 0 would give infinity, so it
// counts as full gain.
float Exponent(float distance, float reference, float rolloff) {
  if (!(reference > 0.0f && distance > 0.0f)) return 1.0f;
  return (float)std::pow((double)distance / reference, -(double)rolloff);
}

float Attenuation(const MixerSource* source, float distance) {
  const float ref = source->referenceDistance;
  const float max = source->maxDistance;
  const float rolloff = source->rolloffFactor;
  // std::clamp needs its bounds in order. When the reference lies beyond the maximum, the clamped
  // models give full gain.
  const bool clampable = ref <= max;
  const float clamped = clampable ? std::clamp(distance, ref, max) : distance;
  switch (source->distanceModel) {
    case AL_INVERSE_DISTANCE: return Inverse(distance, ref, rolloff);
    case AL_INVERSE_DISTANCE_CLAMPED: return clampable ? Inverse(clamped, ref, rolloff) : 1.0f;
    case AL_LINEAR_DISTANCE: return Linear(distance, ref, max, rolloff);
    case AL_LINEAR_DISTANCE_CLAMPED: return clampable ? Linear(clamped, ref, max, rolloff) : 1.0f;
    case AL_EXPONENT_DISTANCE: return Exponent(distance, ref, rolloff);
    case AL_EXPONENT_DISTANCE_CLAMPED: return clampable ? Exponent(clamped, ref, rolloff) : 1.0f;
    default: return 1.0f;
  }
}

// Gain by the angle in degrees between the source's direction and the line to the listener: 1
// inside the inner angle, coneOuterGain outside the outer one, a straight blend between. With
// inner 30, outer 90 and outer gain 0.2, an angle of 60 gives 0.6. A zero direction or distance
// counts as 90 degrees.
float Cone(const MixerSource* source, const float* direction, const float* toListener) {
  // Rounding can take the cosine of two unit vectors just past 1.
  float cosine = std::clamp(Dot(direction, toListener), -1.0f, 1.0f);
  float angle = std::acos(cosine) * 180.0f / kPi;
  float inner = source->coneInnerAngle;
  float outer = source->coneOuterAngle;
  if (angle >= inner && angle <= outer) {
    // Equal angles leave no width to blend over, and the division below would be 0/0.
    if (outer == inner) return source->coneOuterGain;
    return 1.0f + (source->coneOuterGain - 1.0f) * (angle - inner) / (outer - inner);
  }
  return angle > outer ? source->coneOuterGain : 1.0f;
}

// Keeps a speed just inside the speed of sound, so the ratio stays finite and positive.
float ClampSpeed(float speed, float limit) {
  if (speed >= limit) return limit - 1.0f;
  if (speed <= -limit) return 1.0f - limit;
  return speed;
}

// The panning row of a direction in the horizontal plane (x right, z behind).
int PanningRow(float x, float z) {
  // The row is found for the quarter ahead and to the right, then mirrored for behind and for
  // left. Right and ahead equally gives 64, right and behind 192, left and ahead 448. Straight
  // ahead with a tiny negative x gives 512, which the final remainder brings back to 0.
  float ax = std::fabs(x), az = std::fabs(z);
  int p = 0;
  if (ax + az != 0.0f) {
    double v = (double)(128.0f * ax / (ax + az)) + 0.5;
    p = v >= 0.0 && v <= 128.5 ? (int)v : 0;  // a NaN position pans straight ahead
  }
  if (z > 0.0f) p = 256 - p;
  if (x < 0.0f) p = 512 - p;
  return p % kPanningRows;
}

// Undoes PanningRow: the angle of a row in radians, 0 ahead and positive to the right. Row 64
// gives a quarter of pi, row 192 three quarters, row 256 minus pi and row 448 minus a quarter.
// Each branch stops short of the row where its divisor would be zero.
float TableAngle(int p) {
  if (p < 128) return (float)std::atan((double)((float)p / (float)(128 - p)));
  if (p < 256) return (float)(kHalfPi + std::atan((double)((float)(p - 128) / (float)(256 - p))));
  if (p < 384) return (float)(std::atan((double)((float)(p - 256) / (float)(384 - p))) - kPi);
  return (float)(std::atan((double)((float)(p - 384) / (float)(512 - p))) - kHalfPi);
}

int16_t ToSample16(float value) {
  float v = value * 32768.0f;
  // NaN compares unequal to itself. It becomes silence, since converting it to an integer is
  // undefined.
  if (v != v) return 0;
  v = std::min(std::max(v, -32768.0f), 32767.0f);
  return (int16_t)v;
}

bool Selected(const MixerSource* source, const ALCdevice_struct* device) {
  return source->state == AL_PLAYING && source->currentBuffer && (source->mask & device->mask) != 0;
}

}  // namespace

int FetchMono8(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Unsigned8, 1>(s, f, b, src, d); }
int FetchMono16(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Signed16, 1>(s, f, b, src, d); }
int FetchMonoFloat(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Float32, 1>(s, f, b, src, d); }
int FetchStereo8(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Unsigned8, 2>(s, f, b, src, d); }
int FetchStereo16(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Signed16, 2>(s, f, b, src, d); }
int FetchStereoFloat(float* s, int f, MixerBuffer* b, MixerSource* src, ALCdevice_struct* d) { return Fetch<Float32, 2>(s, f, b, src, d); }

// Gives null for a layout without a kernel. The range check keeps odd formats from indexing
// outside the table.
FetchKernel Mixer_FindKernel(int channels, int bytesPerSample) {
  if (channels < 0 || channels > 2 || bytesPerSample < 0 || bytesPerSample > 4) return nullptr;
  return kKernels[channels][bytesPerSample];
}

// Source frames per output frame in fixed point: a 24000 Hz buffer on a 48000 Hz device at pitch 1
// steps by half of kFractionOne. Fetch and AdvanceSources both call this, so pitchFactor must not
// change between them within a block.
uint32_t Mixer_SourceStep(const MixerSource* source, const MixerBuffer* buffer, const ALCdevice_struct* device) {
  float step = (float)buffer->frequency * (source->pitchFactor * source->pitch) / (float)device->frequency *
               (float)kFractionOne;
  // Zero, negative and NaN pitches all stop the position from moving.
  if (!(step > 0.0f)) return 0;
  // Converting a larger float to a 32-bit integer would be undefined.
  if (step >= 2147483647.0f) return INT32_MAX;
  return (uint32_t)(int32_t)step;
}

void SetupPanning(ALCdevice_struct* device) {
  memset(device->speakerMap, 0, sizeof device->speakerMap);
  device->speakerMap[0] = 0;  // front left
  device->speakerMap[1] = 1;  // front right
  for (int p = 0; p < kPanningRows; ++p) {
    float* row = device->panningTable[p];
    memset(row, 0, sizeof device->panningTable[p]);
    float t = TableAngle(p);
    // The front half spreads left to right over a quarter circle, so the squares of both gains add
    // up to 1 and loudness stays even. Ahead gives 0.707 each, and full left gives 1 and 0.
    if (t >= -kHalfPi && t < kHalfPi) {
      float a = (t + kHalfPi) * kHalfPi / kPi;
      row[0] = std::cos(a);
      row[1] = std::sin(a);
    } else {
      // Brings the rear left angles after the rear right ones, so the rear half runs unbroken from
      // right through behind to left.
      if (t < -kHalfPi) t += kTwoPi;
      float a = (t - kHalfPi) * kHalfPi / kPi;
      row[1] = std::cos(a);
      row[0] = std::sin(a);
    }
  }
}

// Fills target with one gain per output channel and a Doppler pitch factor, and leaves the source
// unchanged. Work is done in listener space, where x is right and negative z is ahead; a relative
// source is already given there, so its listener counts as still.
void ComputeSourceGains(MixerSource* source, ALCcontext* context, ALCdevice_struct* device, MixerGains* target,
                        float gain) {
  float position[3], velocity[3], direction[3], listenerVelocity[3];
  if (!source->relative) {
    float at[3], up[3], right[3];
    memcpy(at, context->listenerAt, sizeof at);
    memcpy(up, context->listenerUp, sizeof up);
    Normalise(at);
    Normalise(up);
    // Right is the cross product of at and up: looking along -z with y up gives +x.
    right[0] = at[1] * up[2] - at[2] * up[1];
    right[1] = at[2] * up[0] - at[0] * up[2];
    right[2] = at[0] * up[1] - at[1] * up[0];
    Normalise(right);
    float relative[3];
    for (int i = 0; i < 3; ++i) relative[i] = source->position[i] - context->listenerPosition[i];
    Turn(relative, right, up, at, position);
    Turn(source->velocity, right, up, at, velocity);
    Turn(source->direction, right, up, at, direction);
    Turn(context->listenerVelocity, right, up, at, listenerVelocity);
  } else {
    memcpy(position, source->position, sizeof position);
    memcpy(velocity, source->velocity, sizeof velocity);
    memcpy(direction, source->direction, sizeof direction);
    memset(listenerVelocity, 0, sizeof listenerVelocity);
  }

  float distance = std::sqrt(Dot(position, position));
  float toListener[3];
  for (int i = 0; i < 3; ++i) toListener[i] = distance != 0.0f ? -position[i] / distance : -position[i];
  Normalise(direction);

  // The source's own limits apply before the listener's gain, and minGain wins if it exceeds
  // maxGain. An attenuated 0.25 with minGain 0.5 and listener gain 0.5 ends as 0.25.
  float attenuated = std::min(Attenuation(source, distance) * gain * Cone(source, direction, toListener), source->maxGain);
  float g = context->listenerGain * std::max(attenuated, source->minGain);

  const int channels = (int)device->channels;
  RUNNER_ASSERT(channels >= 1 && channels <= kMixerMaxChannels);
  memset(target->gains, 0, sizeof target->gains);
  // Such a source gets the whole gain in each channel, with neither panning nor Doppler.
  if (source->nonSpatial) {
    for (int i = 0; i < channels; ++i) target->gains[i] = g;
    target->pitchFactor = 1.0f;
    return;
  }

  float dopplerFactor = context->dopplerFactor * source->dopplerFactor;
  target->pitchFactor = 1.0f;
  if (dopplerFactor != 0.0f) {
    float c = context->dopplerVelocity * context->speedOfSound;
    float limit = c / dopplerFactor;
    float vs = ClampSpeed(Dot(velocity, toListener), limit);
    float vl = ClampSpeed(Dot(listenerVelocity, toListener), limit);
    // Speeds are measured along the line from source to listener, so an approaching source is
    // positive and raises the pitch. With c 343, factor 1 and a still listener, 34.3 towards it
    // gives 343 / 308.7, about 1.11.
    target->pitchFactor = (c - vl * dopplerFactor) / (c - vs * dopplerFactor);
  }

  // Inside the reference distance the direction vector is shorter than 1, and the missing part is
  // spread evenly over the channels, so a source passing through the listener does not jump from
  // side to side. With reference 4, a source 1 to the right gets 0.78 of g on the right and 0.53
  // on the left.
  float reach = std::max(distance, source->referenceDistance);
  float x = position[0], z = position[2];
  if (reach > 0.0f) {
    x /= reach;
    z /= reach;
  }
  const float* row = device->panningTable[PanningRow(x, z)];
  float directional = std::sqrt(x * x + z * z);
  float ambient = 1.0f / std::sqrt((float)channels);
  for (int i = 0; i < channels; ++i)
    target->gains[i] = g * (row[device->speakerMap[i]] * directional + ambient * (1.0f - directional));
}

// Adds to out, so the caller clears it first. Gains move from last to target over ramp frames, and
// a ramp of 0 holds last throughout. The start shifts the output alone: scratch is read from its
// first frame.
void MixWithGainRamp(int sourceChannels, const float* scratch, int outputChannels, float* out, const float* last,
                     const float* target, int ramp, int start, int frames) {
  RUNNER_ASSERT(sourceChannels >= 1 && sourceChannels <= 2);
  out += (int64_t)start * outputChannels;
  // Each pair of source and output channel ramps first, then holds a constant gain from
  // tailFrom on (no tail: from = frames).
  float tailGain[2][kMixerMaxChannels] = {};
  int tailFrom[2][kMixerMaxChannels] = {};
  for (int c = 0; c < sourceChannels; ++c) {
    for (int j = 0; j < outputChannels; ++j) {
      // Mono feeds every output channel; stereo feeds left to 0 and right to 1 only.
      float m = sourceChannels == 1 || c == j ? 1.0f : 0.0f;
      float cur = last[j] * m;
      float step = ramp >= 1 ? (target[j] * m - cur) / (float)ramp : 0.0f;
      float* o = out + j;
      const float* s = scratch + c;
      int k = 0;
      // A smaller step is not worth the loop: over 800 frames it would change the gain by less
      // than 0.0001, so the last gain is held.
      if (std::fabs(step) > kRampEpsilon) {
        for (; k < ramp && k < frames; ++k) {
          o[(int64_t)k * outputChannels] += cur * s[(int64_t)k * sourceChannels];
          cur += step;
        }
        // Drops the rounding gathered by the additions. The crossed stereo pairs have a step of 0
        // and never get here, so they cannot pick up the target gain.
        if (k == ramp) cur = target[j];
      }
      tailGain[c][j] = cur;
      tailFrom[c][j] = std::fabs(cur) > kSilentGain ? k : frames;
    }
  }
  // The constant tails. On a stereo device, when both sides hold from the same frame, one pass
  // does both: the same sums, in a loop the compiler can vectorise.
  if (outputChannels == 2) {
    int c1 = sourceChannels == 1 ? 0 : 1;
    int from = tailFrom[0][0];
    if (sourceChannels <= 2 && from == tailFrom[c1][1] && from < frames) {
      const float left = tailGain[0][0], right = tailGain[c1][1];
      const int stride = sourceChannels;
      for (int k = from; k < frames; ++k) {
        out[2 * k] += left * scratch[k * stride];
        out[2 * k + 1] += right * scratch[k * stride + c1];
      }
      // Marks both tails as done, or the general loop below would add them a second time.
      tailFrom[0][0] = tailFrom[c1][1] = frames;
    }
  }
  for (int c = 0; c < sourceChannels; ++c)
    for (int j = 0; j < outputChannels; ++j)
      for (int k = tailFrom[c][j]; k < frames; ++k)
        out[(int64_t)k * outputChannels + j] += tailGain[c][j] * scratch[(int64_t)k * sourceChannels + c];
}

// Writes frames of interleaved samples to out; without a context, or with no frames, out is left
// as it was.
void MixSources(ALCdevice_struct* device, void* out, int frames) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context || frames <= 0) return;
  const int outputChannels = (int)device->channels;
  RUNNER_ASSERT(outputChannels >= 1 && outputChannels <= kMixerMaxChannels);
  RUNNER_ASSERT(device->format == AL_FORMAT_STEREO16);

  // Selection is read twice rather than stored: mixing changes no source's selection.
  int widest = 0;
  for (MixerSource* source = context->sourcesHead; source; source = source->next)
    if (Selected(source, device)) widest = std::max(widest, FormatChannels(source->currentBuffer->format));
  Grow(&s_Buffers.mix, &s_Buffers.mixFloats, (int64_t)outputChannels * frames, __LINE__);
  // Sized for the widest source before the loop, so no kernel can outrun it. Fetch stops where the
  // format changes, so a source keeps its width within a block.
  if (widest > 0) Grow(&s_Buffers.scratch, &s_Buffers.scratchFloats, (int64_t)widest * frames, __LINE__);
  float* mix = s_Buffers.mix;
  memset(mix, 0, sizeof(float) * outputChannels * frames);

  const int64_t lastMix = s_LastMixStamp.load(std::memory_order_relaxed);
  for (MixerSource* source = context->sourcesHead; source; source = source->next) {
    if (!Selected(source, device)) continue;
    MixerBuffer* buffer = source->currentBuffer;
    const int channels = FormatChannels(buffer->format);
    const int bytes = FormatBytesPerSample(buffer->format);

    // A source started during the last tick begins at the frame of its start.
    int start = 0;
    // Cleared for each block, since AdvanceSources takes a positive value as the number of frames
    // this source really played.
    source->partialFrames = 0;
    if (source->offset == 0 && lastMix > 0) {
      // A source started 5000 microseconds after the last block, with a 48000 Hz buffer, begins at
      // frame 240 and plays 560 of a block of 800. A start before the last block, or a delay of a
      // whole block or more, begins at frame 0. The wide type keeps the product from overflowing.
      __int128 product = (__int128)(source->startStamp - lastMix) * buffer->frequency;
      if (product >= kMicrosPerSecond) {
        __int128 delay = product / kMicrosPerSecond;
        if (delay < frames) {
          start = (int)delay;
          source->partialFrames = frames - start;
        }
      }
    }
    const int length = frames - start;

    const bool reset = source->resetGains;
    // With no earlier block to ramp from, the last gains are set to the current ones and the ramp
    // is 0, so the sound begins at full strength instead of sliding from old gains.
    if (reset) {
      source->lastGain = source->gain;
      MixerGains first;
      ComputeSourceGains(source, context, device, &first, source->gain);
      memcpy(source->lastGains, first.gains, sizeof source->lastGains);
      source->resetGains = false;
    }
    MixerGains target;
    ComputeSourceGains(source, context, device, &target, source->gain);

    FetchKernel kernel = channels <= 2 && bytes <= 4 ? Mixer_FindKernel(channels, bytes) : nullptr;
    if (!kernel) {
      g_pReleaseConsole->Output("no mixing function for %d source channels %d source bytes\n", channels, bytes);
      // Only the mixing is skipped: the source stays playing and AdvanceSources still moves it to
      // its end.
      continue;
    }
    // Must come before the kernel, whose step is computed from it.
    source->pitchFactor = target.pitchFactor;
    int produced = kernel(s_Buffers.scratch, length, buffer, source, device);
    MixWithGainRamp(channels, s_Buffers.scratch, outputChannels, mix, source->lastGains, target.gains,
                    reset ? 0 : length, start, std::min(length, produced));
    memcpy(source->lastGains, target.gains, sizeof source->lastGains);
    source->lastGain = source->gain;
  }

  int16_t* samples = (int16_t*)out;
  // Clipped after the sum, so loud sources may pass 1 along the way as long as the total comes
  // back.
  for (int64_t i = 0; i < (int64_t)outputChannels * frames; ++i) samples[i] = ToSample16(mix[i]);
  s_LastMixStamp.store(GetTimeMicros(), std::memory_order_relaxed);
}

// Moves each playing source on by one block, including those the device's mask leaves out, and
// stops the ones whose data has run out.
void AdvanceSources(ALCdevice_struct* device, int frames) {
  CContextLock lock;
  ALCcontext* context = lock.context;
  if (!context) return;
  for (MixerSource* source = context->sourcesHead; source; source = source->next) {
    if (source->state != AL_PLAYING || !source->currentBuffer) continue;
    int64_t n = source->partialFrames > 0 ? source->partialFrames : std::max(frames, 0);
    // Widened to 64 bits, as a large step times a block of frames can pass 32.
    uint64_t advance = (uint64_t)Mixer_SourceStep(source, source->currentBuffer, device) * n + source->fraction;
    uint64_t offset = source->offset + (advance >> kFractionBits);
    source->fraction = (uint32_t)(advance & kFractionMask);
    // With queued buffers of 1000 and 500 frames, offset 1200 becomes 200 in the second and one
    // buffer counts as processed. Looping wraps within the current buffer and counts none.
    while (offset >= source->currentBuffer->frames) {
      uint32_t bufferFrames = source->currentBuffer->frames;
      if (source->looping && bufferFrames > 0) {
        offset %= bufferFrames;
      } else if (source->queueHead) {
        offset -= bufferFrames;
        // A buffer of another format, where Fetch stopped, is entered here, and the next block
        // reads it with its own kernel.
        source->currentBuffer = source->currentBuffer->queueNext;
        source->buffersProcessed += 1;
        if (!source->currentBuffer) {
          source->state = AL_STOPPED;
          offset = 0;
          break;
        }
      } else {
        // A source without a queue keeps its current buffer when it stops, with the position back
        // at the start.
        source->state = AL_STOPPED;
        offset = 0;
        break;
      }
    }
    source->offset = (uint32_t)offset;
  }
}

// Takes microseconds on the same clock as GetTimeMicros. The first call also sets the last mix
// stamp, so sources started before any block have a time to be measured from; a stamp already set
// by the mixing thread is kept.
void Mixer_BeginTick(int64_t now) {
  s_TickStamp.store(now, std::memory_order_relaxed);
  int64_t unset = 0;
  s_LastMixStamp.compare_exchange_strong(unset, now, std::memory_order_relaxed);
}

int64_t Mixer_GetTickStamp() { return s_TickStamp.load(std::memory_order_relaxed); }
int64_t Mixer_GetLastMixStamp() { return s_LastMixStamp.load(std::memory_order_relaxed); }
