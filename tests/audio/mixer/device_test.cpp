// The output and capture devices over the real system OpenAL library (its wave, null and ALSA
// backends chosen per test), the fall-back to the null device, and the device-level ALC calls.
// Times are loose bounds only: the machine may be loaded.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "audio/mixer/mixer_fixture.h"
#include "audio/mixer/system_openal.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets (or, with null, removes) an environment variable for the life of the scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Library names that cannot load or that lack the entry points, through the one seam.
class SeamScope {
 public:
  explicit SeamScope(const SystemALSeam& seam) { SystemAL_SetSeamForTest(&seam); }
  ~SeamScope() { SystemAL_SetSeamForTest(nullptr); }
};

std::vector<int16_t> Pattern(int samples, int seed) {
  std::vector<int16_t> pcm(samples);
  for (int i = 0; i < samples; ++i) pcm[i] = (int16_t)((i * 7919 + seed) % 30000 - 15000);
  return pcm;
}

// A context on the given device, current while the scope lasts; destroyed with what it holds.
class ContextScope {
 public:
  explicit ContextScope(ALCdevice_struct* device) : context(alcCreateContext(device, nullptr)) {
    alcMakeContextCurrent(context);
    alGetError();
  }
  ~ContextScope() { alcDestroyContext(context); }
  ALCcontext* const context;
};

struct PlayedSource {
  ALuint source;
  ALuint buffer;
};

PlayedSource PlayOnce(const std::vector<int16_t>& pcm, ALenum format) {
  PlayedSource played = {};
  alGenBuffers(1, &played.buffer);
  alBufferData(played.buffer, format, pcm.data(), (ALsizei)(pcm.size() * 2), 48000);
  alGenSources(1, &played.source);
  alSourcei(played.source, AL_SOURCE_RELATIVE, 1);
  alSourcei(played.source, AL_BUFFER, (ALint)played.buffer);
  alSourcePlay(played.source);
  return played;
}

ALint State(ALuint source) {
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

// Seconds until the source stops, or a negative number after the limit.
double SecondsUntilStopped(ALuint source, double limit = 10.0) {
  Clock::time_point start = Clock::now();
  for (;;) {
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (State(source) == AL_STOPPED) return seconds;
    if (seconds > limit) return -1.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The samples of a WAV file's "data" chunk, by its own walk: a device that was never closed
// leaves the sizes unwritten, so the data runs to the end of the file.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    memcpy(&size, &bytes[at + 4], 4);
    if (memcmp(&bytes[at], "data", 4) == 0) {
      size_t begin = at + 8, end = bytes.size();
      if (size != 0 && size <= end - begin) end = begin + size;
      std::vector<int16_t> samples((end - begin) / 2);
      memcpy(samples.data(), &bytes[begin], samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class DeviceTest : public ::testing::Test {
 protected:
  TestSupport::TempDir dir;
  ReleaseCapture log;
  void SetUp() override { alGetError(); }
  void TearDown() override { alGetError(); }
  // An OpenAL Soft configuration file for this test.
  std::string WriteConfig(const std::string& body) {
    std::string path = dir.Join("alsoft.conf");
    TestSupport::WriteTextFile(path, body);
    return path;
  }
};

TEST_F(DeviceTest, WaveBackendRecordsExactlyTheInProcessRender) {
  std::string wav = dir.Join("out.wav");
  std::string conf = WriteConfig("[general]\ndrivers = wave\nfrequency = 48000\nsample-type = int16\n"
                                 "channels = stereo\ndither = false\n[wave]\nfile = " + wav + "\n");
  EnvScope config("ALSOFT_CONF", conf.c_str());
  EnvScope drivers("ALSOFT_DRIVERS", nullptr);
  Mixer_BeginTick(0);
  const int frames = 4000;
  std::vector<int16_t> pcm = Pattern(frames * 2, 11);

  ALCdevice_struct* device = alcOpenDevice(nullptr);
  ASSERT_NE(dynamic_cast<ALCdevice_openal*>(device), nullptr) << log.text;
  {
    ContextScope scope(device);
    PlayedSource played = PlayOnce(pcm, AL_FORMAT_STEREO16);
    ASSERT_GT(SecondsUntilStopped(played.source), 0.0);
    // The four queued blocks ahead of it reach the file after it stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  alcCloseDevice(device);

  // The same blocks rendered in-process on a device without a thread.
  ALCdevice_struct test;
  SetupPanning(&test);
  std::vector<int16_t> render;
  {
    ContextScope scope(&test);
    PlayedSource played = PlayOnce(pcm, AL_FORMAT_STEREO16);
    while (State(played.source) == AL_PLAYING) {
      std::vector<int16_t> block(kSystemBlockFrames * 2);
      MixSources(&test, block.data(), kSystemBlockFrames);
      AdvanceSources(&test, kSystemBlockFrames);
      render.insert(render.end(), block.begin(), block.end());
    }
  }

  // The file holds silence until the source began (the library's own leading silence, then
  // the silent blocks the device queued first), then exactly the render.
  std::vector<int16_t> recorded = WavSamples(wav);
  size_t first = 0;
  while (first < recorded.size() && recorded[first] == 0) ++first;
  ASSERT_LT(first + render.size(), recorded.size());
  const size_t kLeadingSilenceFrames = 48;
  EXPECT_GE(first / 2, kLeadingSilenceFrames);
  for (size_t i = 0; i < render.size(); ++i) ASSERT_EQ(recorded[first + i], render[i]) << i;
}

}  // namespace
