// The output and capture devices over the real system OpenAL library (its wave, null and ALSA
// backends chosen per test), the fall-back to the null device, and the device-level ALC calls.
// Times are loose bounds only: the machine may be loaded.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "audio/alsa_file_capture.h"
#include "audio/mixer/mixer_fixture.h"
#include "audio/mixer/system_openal.h"
#include "platform/clock.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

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

  // Through the system library, until the file holds the whole sound: the blocks queued ahead
  // of the last one reach it after the source stopped.
  ALCdevice_struct* device = alcOpenDevice(nullptr);
  ASSERT_NE(dynamic_cast<ALCdevice_openal*>(device), nullptr) << log.text;
  std::vector<int16_t> recorded;
  size_t first = 0;
  {
    ContextScope scope(device);
    PlayedSource played = PlayOnce(pcm, AL_FORMAT_STEREO16);
    EXPECT_GT(SecondsUntilStopped(played.source), 0.0);
    Clock::time_point start = Clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      recorded = WavSamples(wav);
      for (first = 0; first < recorded.size() && recorded[first] == 0;) ++first;
    } while (first + render.size() >= recorded.size() && Clock::now() - start < std::chrono::seconds(10));
  }
  alcCloseDevice(device);

  // The file holds silence until the source began (the library's own leading silence, then
  // the silent blocks the device queued first), then exactly the render.
  ASSERT_LT(first + render.size(), recorded.size());
  const size_t kLeadingSilenceFrames = 48;
  EXPECT_GE(first / 2, kLeadingSilenceFrames);
  for (size_t i = 0; i < render.size(); ++i) ASSERT_EQ(recorded[first + i], render[i]) << i;
}

// The samples that are not zero, in order: what remains of a recording once its silence is
// taken out.
std::vector<int16_t> Sounding(const std::vector<int16_t>& samples) {
  std::vector<int16_t> out;
  for (int16_t s : samples)
    if (s != 0) out.push_back(s);
  return out;
}

// The refill is held three times while a sound plays, until the system source has run dry:
// the recording is the render with silence inserted, nothing heard twice.
TEST_F(DeviceTest, ARunDryAddsSilenceAndNeverReplaysSound) {
  std::string wav = dir.Join("out.wav");
  std::string conf = WriteConfig("[general]\ndrivers = wave\nfrequency = 48000\nsample-type = int16\n"
                                 "channels = stereo\ndither = false\n[wave]\nfile = " + wav + "\n");
  EnvScope config("ALSOFT_CONF", conf.c_str());
  EnvScope drivers("ALSOFT_DRIVERS", nullptr);
  EnvScope runDry("RUNNER_TEST_RUN_DRY", "3");
  Mixer_BeginTick(0);
  const int frames = 48000;
  std::vector<int16_t> pcm = Pattern(frames * 2, 3);
  for (int16_t& s : pcm) s = s == 0 ? 1 : s;  // silence is only what the device adds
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
  const std::vector<int16_t> expected = Sounding(render);

  ALCdevice_struct* device = alcOpenDevice(nullptr);
  ASSERT_NE(dynamic_cast<ALCdevice_openal*>(device), nullptr) << log.text;
  {
    ContextScope scope(device);
    PlayedSource played = PlayOnce(pcm, AL_FORMAT_STEREO16);
    EXPECT_GT(SecondsUntilStopped(played.source), 0.0);
    Clock::time_point start = Clock::now();
    while (Sounding(WavSamples(wav)).size() < expected.size() && Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything played twice lands too
  }
  alcCloseDevice(device);

  std::vector<int16_t> sounding = Sounding(WavSamples(wav));
  ASSERT_EQ(sounding.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(sounding[i], expected[i]) << i;
  const std::string kRanDry = "The output ran dry, held for a test\n";
  int ranDry = 0;
  for (size_t at = log.text.find(kRanDry); at != std::string::npos; at = log.text.find(kRanDry, at + 1)) ++ranDry;
  EXPECT_EQ(ranDry, 3) << log.text;
}

// Collects what the debug console is given while in scope.
class DebugCapture final : public tagIConsole {
 public:
  std::string text;
  DebugCapture() : saved_(g_pDebugConsole) { g_pDebugConsole = this; }
  ~DebugCapture() override { g_pDebugConsole = saved_; }
  void OutputV(const char* format, va_list args) override {
    char line[2048];
    vsnprintf(line, sizeof line, format, args);
    text += line;
  }

 private:
  tagIConsole* saved_;
};

// Standard error sent to a file while in scope.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : saved_(dup(2)) {
    fflush(stderr);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// Everything the system library logs, at its most talkative, reaches the debug console by whole
// lines and nothing reaches standard error; the variable that named the log is gone after.
TEST_F(DeviceTest, TheSystemLibrarysLogGoesToTheDebugConsoleNotStandardError) {
  EnvScope drivers("ALSOFT_DRIVERS", "null");
  EnvScope level("ALSOFT_LOGLEVEL", "3");
  EnvScope file("ALSOFT_LOGFILE", nullptr);
  std::string errors = dir.Join("stderr.txt");
  DebugCapture debug;
  {
    StderrToFile redirect(errors);
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    ASSERT_NE(dynamic_cast<ALCdevice_openal*>(device), nullptr) << log.text;
    alcCloseDevice(device);
  }
  EXPECT_EQ(TestSupport::ReadTextFile(errors), "");
  ASSERT_NE(debug.text.find("AL lib: "), std::string::npos) << debug.text;
  EXPECT_EQ(debug.text.back(), '\n') << "whole lines only";
  EXPECT_EQ(getenv("ALSOFT_LOGFILE"), nullptr);
}

// A log file the user named keeps what the library says.
TEST_F(DeviceTest, AUsersOwnLogFileIsLeftAlone) {
  std::string own = dir.Join("own.log");
  EnvScope drivers("ALSOFT_DRIVERS", "null");
  EnvScope level("ALSOFT_LOGLEVEL", "3");
  EnvScope file("ALSOFT_LOGFILE", own.c_str());
  DebugCapture debug;
  ALCdevice_struct* device = alcOpenDevice(nullptr);
  alcCloseDevice(device);
  EXPECT_NE(TestSupport::ReadTextFile(own).find("AL lib: "), std::string::npos);
  EXPECT_EQ(debug.text.find("AL lib: "), std::string::npos);
  EXPECT_STREQ(getenv("ALSOFT_LOGFILE"), own.c_str());
}

// A one-second buffer plays through to its end on the device alcOpenDevice gives.
void PlaysASecondInAboutASecond(ALCdevice_struct* device) {
  std::vector<int16_t> pcm(48000, 1000);
  ContextScope scope(device);
  PlayedSource played = PlayOnce(pcm, AL_FORMAT_MONO16);
  double seconds = SecondsUntilStopped(played.source);
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 5.0);
}

TEST_F(DeviceTest, NullBackendOfTheSystemLibraryPlaysASecondInAboutASecond) {
  EnvScope drivers("ALSOFT_DRIVERS", "null");
  ALCdevice_struct* device = alcOpenDevice(nullptr);
  ASSERT_NE(dynamic_cast<ALCdevice_openal*>(device), nullptr) << log.text;
  EXPECT_NE(log.text.find("Opened libopenal.so...\n"), std::string::npos);
  EXPECT_NE(log.text.find("g_context is set as current\n"), std::string::npos);
  PlaysASecondInAboutASecond(device);
  EXPECT_TRUE(alcCloseDevice(device));
}

// Every way the system output can fail ends on the null device, which plays in real time.
TEST_F(DeviceTest, EveryFailureOfTheSystemOutputFallsBackToTheNullDevice) {
  const char* kDlopenFailed = "dlopen failed to open libopenal.so, there will be no sound!\n";
  const char* kFallBack = "Could not initialize audio output device.  Falling back to use dummy output.\n";
  const struct {
    const char* name;
    SystemALSeam seam;  // library names
    const char* drivers;
    bool pendingError;
    const char* expected;
    bool noLibrary;
  } cases[] = {
      {"no library", {{"libopenal-missing.so", "libopenal-missing.so.1"}}, "null", false, kDlopenFailed, true},
      {"an entry point missing", {{"libm.so.6", "libm.so.6"}}, "null", false, "alcCreateContext : (nil)\n", true},
      {"no system device", {{"libopenal.so", "libopenal.so.1"}}, "no-such-backend", false, "g_device is (nil)\n", false},
      {"a mixer error pending", {{"libopenal.so", "libopenal.so.1"}}, "null", true, "g_context is set as current\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.text.clear();
    SeamScope seam(c.seam);
    EnvScope drivers("ALSOFT_DRIVERS", c.drivers);
    ALCdevice_struct plain;
    std::optional<ContextScope> raiser;
    if (c.pendingError) {
      raiser.emplace(&plain);
      alSourcePlay(12345);  // no such source: AL_INVALID_NAME stays pending
      alcMakeContextCurrent(nullptr);
    }
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    raiser.reset();
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr) << log.text;
    EXPECT_NE(log.text.find(c.expected), std::string::npos) << log.text;
    EXPECT_NE(log.text.find(kFallBack), std::string::npos) << log.text;
    EXPECT_EQ(log.text.find(kDlopenFailed) != std::string::npos, c.noLibrary) << log.text;
    EXPECT_FALSE(SystemAL_Loaded());
    PlaysASecondInAboutASecond(device);
    EXPECT_TRUE(alcCloseDevice(device));
  }
}

TEST_F(DeviceTest, DeviceNameAndCaptureCountQueries) {
  ALCdevice_struct device;
  EXPECT_STREQ(alcGetString(&device, ALC_DEVICE_SPECIFIER), "ZEVidoDI Device");
  EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
  EXPECT_EQ(alcGetString(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
  EXPECT_NE(log.text.find("ZEVidoDi alcGetString currently does not support getting the name of a device\n"),
            std::string::npos);
  log.text.clear();
  EXPECT_EQ(alcGetString(&device, 0x1234), nullptr);
  EXPECT_EQ(log.text, "ZEVidoDi alcGetIntegerv currently does not support parameter 4660\n");

  ALCint out = -7;
  alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 0, &out);
  EXPECT_EQ(out, -7);  // size 0: nothing written
  alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &out);
  EXPECT_EQ(out, 0);
  log.text.clear();
  out = -7;
  alcGetIntegerv(&device, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER, 1, &out);
  EXPECT_EQ(out, -7);
  EXPECT_EQ(log.text, "ZEVidoDi alcGetIntegerv currently does not support parameter 785\n");
  EXPECT_EQ(alcGetError(&device), 0u);
}

// Capture through the library's ALSA backend reading a raw file of 16 kHz mono samples.
TEST_F(DeviceTest, CaptureDeliversTheFilesSamplesInOrder) {
  std::vector<int16_t> samples = Pattern(16000, 5);
  AlsaFileCapture capture(dir.Join("in.raw"), samples);
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  ASSERT_NE(list, nullptr) << log.text;
  ALCdevice_struct* device = alcCaptureOpenDevice(list, 44100, AL_FORMAT_STEREO16, 100);
  ASSERT_NE(device, nullptr) << log.text;
  alcCaptureStart(device);
  const int wanted = 8192;
  Clock::time_point start = Clock::now();
  ALCint available = 0;
  while (available < wanted && Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
  }
  ASSERT_GE(available, wanted);
  std::vector<int16_t> got(wanted);
  alcCaptureSamples(device, got.data(), wanted);
  alcCaptureStop(device);
  EXPECT_TRUE(alcCaptureCloseDevice(device));
  for (int i = 0; i < wanted; ++i) ASSERT_EQ(got[i], samples[i]) << i;
}

// The system capture calls replaced through the seam: a fake device with a settable count.
struct FakeCapture {
  int opened = 0, closed = 0;
  SysUint frequency = 0;
  SysEnum format = 0;
  SysInt size = 0;
  std::atomic<int> waiting{0};
  std::atomic<int> delivered{0};
  std::vector<SysALCdevice*> closedHandles;
  bool failOpen = false;
};
FakeCapture* s_Fake = nullptr;

SysALCdevice* FakeOpen(const char*, SysUint frequency, SysEnum format, SysInt size) {
  if (s_Fake->failOpen) return nullptr;
  s_Fake->frequency = frequency;
  s_Fake->format = format;
  s_Fake->size = size;
  return (SysALCdevice*)(uintptr_t)(0x1000 * ++s_Fake->opened);
}
char FakeClose(SysALCdevice* handle) {
  s_Fake->closedHandles.push_back(handle);
  return 1;
}
void FakeStartStop(SysALCdevice*) {}
void FakeCount(SysALCdevice*, SysEnum param, SysInt size, SysInt* out) {
  if (param == ALC_CAPTURE_SAMPLES && size > 0) *out = s_Fake->waiting.load();
}
void FakeSamples(SysALCdevice*, void* out, SysInt samples) {
  int16_t* pcm = (int16_t*)out;
  for (int i = 0; i < samples; ++i) pcm[i] = (int16_t)(s_Fake->delivered + i);
  s_Fake->delivered += samples;
  s_Fake->waiting -= samples;
}

class CaptureSeamTest : public DeviceTest {
 protected:
  FakeCapture fake;
  EnvScope drivers{"ALSOFT_DRIVERS", "null"};
  SystemALSeam seamRecord = {{"libopenal.so", "libopenal.so.1"}, FakeOpen, FakeClose, FakeStartStop,
                             FakeStartStop, FakeCount, FakeSamples};
  std::optional<SeamScope> seam;
  void SetUp() override {
    DeviceTest::SetUp();
    s_Fake = &fake;
    seam.emplace(seamRecord);
  }
  void TearDown() override {
    seam.reset();
    s_Fake = nullptr;
    DeviceTest::TearDown();
  }
  // What the ring holds once it holds at least the given count, or after the limit.
  int AvailableAfterWaiting(ALCdevice_struct* device, int atLeast, std::chrono::milliseconds limit) {
    Clock::time_point start = Clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (device->RecordedAvailable() < atLeast && Clock::now() - start < limit);
    return device->RecordedAvailable();
  }
};

TEST_F(CaptureSeamTest, ChunksOf1024MoveOnlyWhenThatManyWait) {
  ALCdevice_struct* device = alcCaptureOpenDevice("mic", 44100, AL_FORMAT_STEREO16, 100);
  ASSERT_NE(device, nullptr) << log.text;
  EXPECT_EQ(fake.frequency, 16000u);
  EXPECT_EQ(fake.format, AL_FORMAT_MONO16);
  EXPECT_EQ(fake.size, 65536);
  fake.waiting = 1023;
  alcCaptureStart(device);
  EXPECT_EQ(AvailableAfterWaiting(device, 1, std::chrono::milliseconds(150)), 0);  // passes, nothing moved
  fake.waiting = 1024;
  EXPECT_EQ(AvailableAfterWaiting(device, 1024, std::chrono::seconds(5)), 1024);
  std::vector<int16_t> got(1024);
  alcCaptureSamples(device, got.data(), 1024);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(device->RecordedAvailable(), 0);
  EXPECT_TRUE(alcCaptureCloseDevice(device));
}

TEST_F(CaptureSeamTest, EachRecorderKeepsItsOwnSystemDeviceAndAFailedOpenGivesNull) {
  ALCdevice_struct* first = alcCaptureOpenDevice("mic", 16000, AL_FORMAT_MONO16, 100);
  ALCdevice_struct* second = alcCaptureOpenDevice("mic", 16000, AL_FORMAT_MONO16, 100);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(alcCaptureCloseDevice(first));
  EXPECT_TRUE(alcCaptureCloseDevice(second));
  EXPECT_EQ(fake.closedHandles, (std::vector<SysALCdevice*>{(SysALCdevice*)0x1000, (SysALCdevice*)0x2000}));
  fake.failOpen = true;
  EXPECT_EQ(alcCaptureOpenDevice("mic", 16000, AL_FORMAT_MONO16, 100), nullptr);
  EXPECT_FALSE(SystemAL_Loaded());  // nothing holds the library
}

}  // namespace
