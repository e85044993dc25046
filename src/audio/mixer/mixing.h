// The mixer's signal path: one block of output from the playing sources of the current
// context (MixSources), then every playing source moved on by that block (AdvanceSources).
// Both run on the device's thread and hold the context's mutex for their whole pass; the mix
// buffer and the fetch scratch belong to that thread and only grow, so a warm mixer allocates
// nothing per block.
//
// Play positions are fixed point: offset whole frames plus fraction/16384. The per-output-frame
// step is truncate(buffer frequency x pitchFactor x pitch / output frequency x 16384).
#pragma once

#include <cstdint>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"

// What ComputeSourceGains gives one source for one block.
struct MixerGains {
  float gains[kMixerMaxChannels];  // per output channel
  float pitchFactor;               // doppler
};

// The fetch kernels turn a source's samples into floats at the output rate, from the source's
// position at the start of the block (never written back); they give the frames produced.
using FetchKernel = int (*)(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source,
                            ALCdevice_struct* device);
int FetchMono8(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device);
int FetchMono16(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device);
int FetchMonoFloat(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device);
int FetchStereo8(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device);
int FetchStereo16(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source, ALCdevice_struct* device);
int FetchStereoFloat(float* scratch, int frames, MixerBuffer* buffer, MixerSource* source,
                     ALCdevice_struct* device);
// The kernel for a channel count and sample size, or null (the double formats have none).
FetchKernel Mixer_FindKernel(int channels, int bytesPerSample);

// The source's step for this buffer at its stored pitch factor.
uint32_t Mixer_SourceStep(const MixerSource* source, const MixerBuffer* buffer, const ALCdevice_struct* device);

void SetupPanning(ALCdevice_struct* device);
void ComputeSourceGains(MixerSource* source, ALCcontext* context, ALCdevice_struct* device, MixerGains* target,
                        float gain);
// Adds frames of scratch into out from frame start on, gliding from last to target over ramp
// frames; a channel whose gain ends at 0.001 or less adds nothing after the ramp.
void MixWithGainRamp(int sourceChannels, const float* scratch, int outputChannels, float* out, const float* last,
                     const float* target, int ramp, int start, int frames);
void MixSources(ALCdevice_struct* device, void* out, int frames);
void AdvanceSources(ALCdevice_struct* device, int frames);

// The audio tick's stamps (microseconds). The tick writes its start time, which alSourcePlay
// copies into the source, and gives the last-mix stamp its first value; MixSources sets the
// last-mix stamp at the end of every block.
void Mixer_BeginTick(int64_t now);
int64_t Mixer_GetTickStamp();
int64_t Mixer_GetLastMixStamp();
