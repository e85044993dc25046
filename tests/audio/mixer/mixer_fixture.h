// A fresh mixer context on a device record without a thread (panning set up), made current
// for one test and freed after it; the error word starts and ends clear.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/mixing.h"
#include "platform/console.h"

class MixerTest : public ::testing::Test {
 protected:
  ALCdevice_struct device{};  // zeroed: the fixture may reuse another test's memory
  ALCcontext* context = nullptr;

  void SetUp() override {
    // A tick begun where the last mix ended: a source played now starts at the block's first
    // frame, whatever stamps an earlier test's ticks and mixes left.
    Mixer_BeginTick(Mixer_GetLastMixStamp());
    SetupPanning(&device);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    alGetError();
  }
  void TearDown() override {
    alcDestroyContext(context);
    alGetError();
  }

  ALuint NewSource() {
    ALuint name = 0;
    alGenSources(1, &name);
    return name;
  }
  ALuint NewBuffer(ALenum format, const void* data, int bytes, int frequency = 48000) {
    ALuint name = 0;
    alGenBuffers(1, &name);
    alBufferData(name, format, data, bytes, frequency);
    return name;
  }
  MixerSource* Record(ALuint name) {
    for (MixerSource* source = context->sourcesHead; source; source = source->next)
      if (source->name == name) return source;
    return nullptr;
  }
  ALint SourceInt(ALuint source, ALenum param) {
    ALint value = -12345;
    alGetSourcei(source, param, &value);
    return value;
  }
  float SourceFloat(ALuint source, ALenum param) {
    float value = -12345.0f;
    alGetSourcef(source, param, &value);
    return value;
  }
  // One block of interleaved stereo, then every source moved on by it.
  std::vector<int16_t> Block(int frames = 800) {
    std::vector<int16_t> out(2 * frames, 0x5555);
    MixSources(&device, out.data(), frames);
    AdvanceSources(&device, frames);
    return out;
  }
};

// Collects what the release console is given while in scope.
class ReleaseCapture final : public tagIConsole {
 public:
  std::string text;
  ReleaseCapture() : saved_(g_pReleaseConsole) { g_pReleaseConsole = this; }
  ~ReleaseCapture() override { g_pReleaseConsole = saved_; }
  void OutputV(const char* format, va_list args) override {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    text += line;
  }

 private:
  tagIConsole* saved_;
};
