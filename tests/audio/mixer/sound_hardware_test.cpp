// The legacy sound interface: the WAV reader over sox-made and hand-made images (and every
// prefix of one), start-up with and without audio, the legacy sound operations on a test
// device, and the streamed music player decoding a sox-made Ogg Vorbis file.
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/mixer/mixer_fixture.h"
#include "audio/mixer/music_stream.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/mixer/system_openal.h"
#include "audio/mixer/wav_image.h"
#include "platform/clock.h"
#include "platform/run_options.h"
#include "support/temp_dir.h"

namespace sound_hardware_test {

namespace {

using namespace WavImage;

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes in host order, which equals the little-endian order of RIFF on a little-endian
// machine. memcpy is used because a chunk field may lie at an unaligned offset; at + 4 must not
// pass the end.
uint32_t Bytes32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  memcpy(&v, &bytes[at], 4);
  return v;
}

// Runs sox with the given arguments; false when it failed.
bool Sox(const std::string& arguments) { return system(("sox " + arguments + " 2>/dev/null").c_str()) == 0; }

// As 16-bit mono the same 16 bytes make eight frames, so the expected data size is 16 for either
// layout.
const std::string kFourFrames(16, '\x11');  // four frames of 16-bit stereo

// Linux lists one numeric entry per thread of the process in this directory; skipping names that
// start with a dot leaves out "." and "..".
int ThreadCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

// Looks past the AL calls into the mixer's own buffer list, so that a test can check both where a
// buffer's data lies and that a refused image left no buffer behind.
class WavTest : public MixerTest {
 protected:
  TestSupport::TempDir dir;
  int BufferCount() {
    int count = 0;
    for (MixerBuffer* buffer = context->buffersHead; buffer; buffer = buffer->next) ++count;
    return count;
  }
  // Finds the mixer's record behind an AL name, or null when no listed buffer has it, as for the
  // name 0 of a refused image.
  MixerBuffer* BufferRecord(ALuint name) {
    for (MixerBuffer* buffer = context->buffersHead; buffer; buffer = buffer->next)
      if (buffer->name == name) return buffer;
    return nullptr;
  }
};

TEST_F(WavTest, SoxImagesLoadWithTheirFormatRateAndDataInsideTheImage) {
  const struct {
    int channels, bits;
    ALenum format;  // 0: refused
  } cases[] = {{1, 8, AL_FORMAT_MONO8},
               {1, 16, AL_FORMAT_MONO16},
               {2, 8, AL_FORMAT_STEREO8},
               {2, 16, AL_FORMAT_STEREO16},
               {2, 24, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    // Each case overwrites the same file, which is read back into its own image before the next
    // case runs.
    std::string path = dir.Join("sound.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " " + path +
                    " synth 0.01 sine 440"));
    std::vector<uint8_t> image = ReadFile(path);
    ALuint buffer = LoadWavToBuffer(image.data(), (int)image.size());
    if (c.format == 0) {
      EXPECT_EQ(buffer, 0u);
      EXPECT_EQ(BufferCount(), 0);  // refused before a buffer was made
      continue;
    }
    MixerBuffer* record = BufferRecord(buffer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, c.format);
    EXPECT_EQ(record->frequency, 44100);
    std::string text(image.begin(), image.end());
    size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    // The address itself is compared, not the contents: the buffer points into the image and holds
    // no copy. The 8 skips the chunk's tag and size field.
    EXPECT_EQ(record->data, image.data() + data + 8);
    EXPECT_EQ(record->size, (int32_t)Bytes32(image, data + 4));
    // The buffer goes while its image still exists. This also empties the list for the 24-bit
    // case, which comes last and expects a count of 0.
    alDeleteBuffers(1, &buffer);
  }
}

TEST_F(WavTest, HandMadeImagesAcceptedOrRefused) {
  std::string list = Chunk("LIST", "odd");  // three bytes and a pad byte
  std::string datum = Chunk("data", kFourFrames);
  // Claims 17 bytes where only 16 follow, so the chunk runs one byte past the image.
  std::string tooLong = "data";
  Put32(&tooLong, 17);
  tooLong += kFourFrames;
  // A size that breaks careless 32-bit arithmetic: 8 + 0xFFFFFFF0 is 0xFFFFFFF8, which is -8 as a
  // signed number, so a reader adding it to its position would step backwards instead of seeing
  // the end.
  std::string hugeList = "LIST";
  Put32(&hugeList, 0xFFFFFFF0u);
  // For accepted images, dataAt sums what comes before the samples: 12 bytes of RIFF header, the
  // fmt chunk (8 + 16, or 8 + 18 with the extra field), any LIST chunk (8 + 3 + 1 pad) and the
  // 8-byte header of "data". The odd LIST case gives 12 + 24 + 12 + 8 = 56, which is right only if
  // the reader steps over the pad byte.
  const struct {
    const char* name;
    std::string image;
    ALenum format;  // 0: refused
    size_t dataAt;  // where the body of "data" lies in the image
  } cases[] = {
      {"plain", Riff(Fmt(1, 2, 44100, 16) + datum), AL_FORMAT_STEREO16, 12 + 24 + 8},
      {"18-byte fmt", Riff(Fmt(1, 2, 44100, 16, 2) + datum), AL_FORMAT_STEREO16, 12 + 26 + 8},
      {"odd LIST before data", Riff(Fmt(1, 1, 44100, 16) + list + datum), AL_FORMAT_MONO16, 12 + 24 + 12 + 8},
      {"float", Riff(Fmt(3, 2, 44100, 32) + datum), 0, 0},
      {"extensible 24-bit", Riff(Fmt(0xFFFE, 2, 44100, 24, 24) + datum), 0, 0},
      {"PCM 24-bit", Riff(Fmt(1, 2, 44100, 24) + datum), 0, 0},
      {"three channels", Riff(Fmt(1, 3, 44100, 16) + datum), 0, 0},
      {"rate 0", Riff(Fmt(1, 2, 0, 16) + datum), 0, 0},
      {"rate past 31 bits", Riff(Fmt(1, 2, 0x80000000u, 16) + datum), 0, 0},
      {"data before fmt", Riff(datum + Fmt(1, 2, 44100, 16)), 0, 0},
      {"short fmt", Riff(Chunk("fmt ", std::string(14, '\1')) + datum), 0, 0},
      {"data longer than what remains", Riff(Fmt(1, 2, 44100, 16) + tooLong), 0, 0},
      {"chunk size past the end", Riff(Fmt(1, 2, 44100, 16) + hugeList + datum), 0, 0},
      {"no data", Riff(Fmt(1, 2, 44100, 16)), 0, 0},
      {"not WAVE", "RIFF\x10\0\0\0AVI " + Fmt(1, 2, 44100, 16) + datum, 0, 0},
      {"eleven bytes", "RIFF\x04\0\0\0WAV", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image(c.image.begin(), c.image.end());
    ALuint buffer = LoadWavToBuffer(image.data(), (int)image.size());
    if (c.format == 0) {
      EXPECT_EQ(buffer, 0u);
      // The list must be empty after each refusal, so accepted cases delete their buffer before
      // the next one runs.
      EXPECT_EQ(BufferCount(), 0);
      continue;
    }
    MixerBuffer* record = BufferRecord(buffer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, c.format);
    EXPECT_EQ(record->frequency, 44100);
    EXPECT_EQ(record->data, image.data() + c.dataAt);
    EXPECT_EQ(record->size, 16);
    alDeleteBuffers(1, &buffer);
  }
}

TEST_F(WavTest, EveryPrefixIsRefusedOrReadInsideItself) {
  // The image is 12 + 26 + 12 + 24 = 74 bytes with "data" as its last chunk, so even the 73-byte
  // prefix lacks a byte that the data size promises.
  std::string whole = Riff(Fmt(1, 2, 44100, 16, 2) + Chunk("LIST", "odd") + Chunk("data", kFourFrames));
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact-size copy: the address sanitizer sees any read past it.
    std::vector<uint8_t> image(whole.begin(), whole.begin() + length);
    ALuint buffer = LoadWavToBuffer(image.data(), (int)length);
    EXPECT_EQ(buffer != 0, length == whole.size());
    // For a refused prefix the name is 0, which alDeleteBuffers ignores.
    alDeleteBuffers(1, &buffer);
  }
  EXPECT_EQ(BufferCount(), 0);
}

TEST(SoundHardwareTest, NoAudioOpensNoDeviceAndNoThread) {
  bool saved = g_CmdOptions.noAudio;
  g_CmdOptions.noAudio = true;
  // Counted before the hardware exists, so a thread started by its constructor or by Init would
  // show.
  int threads = ThreadCount();
  SoundHardware hardware;
  EXPECT_EQ(hardware.Init(), 0);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // The option is global and would otherwise carry over to later tests. The checks above are
  // EXPECTs, which do not return early, so this line is reached even when one fails.
  g_CmdOptions.noAudio = saved;
}

TEST(SoundHardwareTest, InitOpensTheDefaultDeviceWithItsThreadAndQuitClosesIt) {
  // OpenAL Soft reads this variable to choose its backend; "null" needs no sound card, so the test
  // also runs on a machine without one.
  setenv("ALSOFT_DRIVERS", "null", 1);
  ReleaseCapture log;
  int threads = ThreadCount();
  SoundHardware hardware;
  EXPECT_EQ(hardware.Init(), 0);
  EXPECT_NE(alcGetCurrentContext(), nullptr);
  EXPECT_GT(ThreadCount(), threads);
  int count = 0;
  EXPECT_FALSE(MixerOpenDefaultDevice(&count, ""));  // once only
  hardware.Quit();
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // Quit has already closed the device, so a second close finds nothing and reports false.
  EXPECT_FALSE(MixerCloseDefaultDevice());
  unsetenv("ALSOFT_DRIVERS");
}

// A default device that fell back to the null device still holds the system library until it
// is closed: unloaded, the library would strand what it and ALSA keep in their globals.
TEST(SoundHardwareTest, AFallenBackDefaultDeviceHoldsTheLibraryUntilClosed) {
  // No backend has this name, so the system library cannot open a device and Init has to fall
  // back.
  setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
  ReleaseCapture log;
  SoundHardware hardware;
  hardware.Init();
  EXPECT_NE(log.text.find("Falling back to use dummy output"), std::string::npos) << log.text;
  EXPECT_TRUE(SystemAL_Loaded());
  hardware.Quit();
  EXPECT_FALSE(SystemAL_Loaded());
  unsetenv("ALSOFT_DRIVERS");
}

// One loaded sound for the legacy operations: 48000 mono 16-bit frames, a full second at 48000 Hz,
// of a constant non-zero sample. The image is a member so that its bytes outlive the sound loaded
// from them.
class LegacyTest : public MixerTest {
 protected:
  SoundHardware hardware;
  std::string image = Riff(Fmt(1, 1, 48000, 16) + Chunk("data", std::string(48000 * 2, '\x20')));
  LegacySound* sound = nullptr;
  void SetUp() override {
    MixerTest::SetUp();
    sound = hardware.Load(image.data(), (int)image.size());
    ASSERT_NE(sound, nullptr);
  }
  // The source names are stored in the sound, so they are deleted before it, and the music player
  // is shut down before the base fixture ends.
  void TearDown() override {
    alDeleteSources(kLegacySources, sound->sources);
    delete sound;
    OpenAL_ShutdownMusic();
    MixerTest::TearDown();
  }
  // The states in the order of the sound's source array, so that one comparison covers all four.
  std::vector<ALint> States() {
    std::vector<ALint> states;
    for (ALuint source : sound->sources) states.push_back(SourceInt(source, AL_SOURCE_STATE));
    return states;
  }
};

TEST_F(LegacyTest, PlayCyclesTheFourSourcesAtSoundTimesMasterVolume) {
  hardware.SetMasterVolume(0.5f);
  sound->volume = 0.8f;
  for (int i = 0; i < kLegacySources; ++i) {
    hardware.Play(sound, i == 2);
    std::vector<ALint> states = States();
    for (int j = 0; j < kLegacySources; ++j) EXPECT_EQ(states[j], j <= i ? AL_PLAYING : AL_INITIAL) << i << j;
    // The gain is the product of the two volumes: 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(Record(sound->sources[i])->gain, 0.4f);
    EXPECT_EQ(Record(sound->sources[i])->looping, i == 2 ? 1 : 0);
  }
  hardware.Play(sound, false);  // round again to the first
  // Four plays bring the index back to 0; the fifth uses source 0 and leaves 1 as the next.
  EXPECT_EQ(sound->next, 1);
  EXPECT_EQ(hardware.GetMasterVolume(), 0.5f);
}

TEST_F(LegacyTest, StopPauseResumeAndPlayingActOnAllFourSources) {
  hardware.Play(sound, false);
  hardware.Play(sound, false);
  EXPECT_TRUE(hardware.Playing(sound));
  hardware.Pause(sound);
  // Two plays started only two sources, yet the two unplayed ones are expected to be paused as
  // well, and the resume then starts all four.
  EXPECT_EQ(States(), std::vector<ALint>(4, AL_PAUSED));
  EXPECT_FALSE(hardware.Playing(sound));
  hardware.Resume(sound);
  EXPECT_EQ(States(), std::vector<ALint>(4, AL_PLAYING));
  hardware.Stop(sound);
  EXPECT_EQ(States(), std::vector<ALint>(4, AL_STOPPED));
  EXPECT_FALSE(hardware.Playing(sound));
  hardware.Pause(sound);  // nothing playing: nothing paused
  EXPECT_EQ(States(), std::vector<ALint>(4, AL_STOPPED));
  EXPECT_EQ(hardware.FindDataChunk(), 0);
  EXPECT_EQ(hardware.FindSampleStart(), 8);
}

TEST_F(LegacyTest, SetVolumeOverASecondAtThirtyFramesTakesThirtyTicks) {
  GameClock saved = g_GameClock;
  GameClock_SetFps(&g_GameClock, 30.0);
  hardware.SetVolume(sound, 0.0f, 1000);
  // 1000 ms at 30 frames a second is 30 ticks, and going from volume 1 to 0 makes each step -1/30.
  EXPECT_EQ(sound->fadeTicks, 30);
  EXPECT_FLOAT_EQ(sound->fadeStep, -1.0f / 30);
  // The music fade is a global, so it is reset here to start from known values and again at the
  // end for later tests.
  g_MusicFade = MusicFade{};
  hardware.SetVolume(kLegacyMusic, 0.4f, 1000);
  for (int tick = 0; tick < 30; ++tick) {
    EXPECT_EQ(g_MusicFade.ticksLeft, 30 - tick);
    hardware.Tick();
  }
  EXPECT_EQ(g_MusicFade.ticksLeft, 0);
  // Thirty float steps may not add up to exactly 0.4, hence the tolerance.
  EXPECT_NEAR(g_MusicFade.volume, 0.4f, 1e-5);
  // 10 ms at 30 frames a second is 0.3 of a tick, which must become 1 and not 0.
  hardware.SetVolume(sound, 1.0f, 10);  // shorter than a frame: one tick
  EXPECT_EQ(sound->fadeTicks, 1);
  g_MusicFade = MusicFade{};
  g_GameClock = saved;
}

// Adds a music file in the bundle directory and a log capture, so that tests can check which file
// the player chose as well as what it played.
class MusicTest : public LegacyTest {
 protected:
  TestSupport::SaveAreaScope area;
  ReleaseCapture log;
  void SetUp() override {
    LegacyTest::SetUp();
    // Half a second at 22050 Hz mono: 22050 bytes, less than one of the player's buffers.
    std::filesystem::create_directories(area.Bundle());
    ASSERT_TRUE(Sox("-n -r 22050 -c 1 " + area.Bundle() + "/music.ogg synth 0.5 sine 440"));
  }
  // Takes the newest source in the context's list. This holds only once music has been started,
  // and only while no other source is made after it.
  ALuint MusicSource() { return context->sourcesTail->name; }
  // Blocks with a tick after each until the music stops or the count is reached; the blocks
  // that held sound.
  int Play(int blocks) {
    int loud = 0;
    // The limit keeps a stream that never ends from hanging the test.
    for (int i = 0; i < blocks && hardware.PlayingMP3(); ++i) {
      std::vector<int16_t> block = Block();
      bool any = false;
      for (int16_t sample : block) any = any || sample != 0;
      loud += any;
      // The tick follows each mixed block so that the player can refill what the block used up.
      hardware.Tick();
    }
    return loud;
  }
};

TEST_F(MusicTest, PlaysTheBundlesOggToItsEndThenStops) {
  // The game's name differs in case and extension from the file on disk; the log shows that it was
  // mapped to music.ogg.
  hardware.PlayMP3("Music.mp3", false);
  EXPECT_NE(log.text.find("playing assets/music.ogg"), std::string::npos) << log.text;
  ASSERT_TRUE(hardware.PlayingMP3());
  EXPECT_EQ(SourceInt(MusicSource(), AL_SOURCE_STATE), AL_PLAYING);
  // Half a second is 30 blocks of 800 frames at 48000 Hz.
  int loud = Play(200);
  EXPECT_FALSE(hardware.PlayingMP3());
  // The two blocks of slack either way allow for partly filled blocks at the ends and for small
  // differences in decoded length.
  EXPECT_GE(loud, 28);
  EXPECT_LE(loud, 32);
}

TEST_F(MusicTest, LoopsPausesResumesAndStops) {
  hardware.PlayMIDI("Music.mid", true);
  EXPECT_NE(log.text.find("playing assets/music.ogg"), std::string::npos) << log.text;
  // Four times the file's length, each block with sound: the buffers were refilled in time.
  EXPECT_EQ(Play(120), 120);
  EXPECT_TRUE(hardware.PlayingMP3());
  hardware.PauseMusic();
  EXPECT_EQ(SourceInt(MusicSource(), AL_SOURCE_STATE), AL_PAUSED);
  // Zero holds whether paused music counts as not playing, which ends the loop at once, or the
  // blocks are mixed and come out silent.
  EXPECT_EQ(Play(5), 0);
  hardware.ResumeMusic();
  EXPECT_EQ(SourceInt(MusicSource(), AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(Play(5), 5);
  hardware.StopMusic();
  EXPECT_FALSE(hardware.PlayingMP3());
  EXPECT_EQ(SourceInt(MusicSource(), AL_SOURCE_STATE), AL_STOPPED);
  // Stopping must also take the buffers off the source, not just halt it.
  EXPECT_EQ(SourceInt(MusicSource(), AL_BUFFERS_QUEUED), 0);
}

TEST_F(MusicTest, AMissingFileIsLoggedAndNothingPlays) {
  // Looping is requested, so the missing file must not leave a stream that keeps retrying as if it
  // were playing.
  hardware.PlayMP3("absent.mp3", true);
  EXPECT_NE(log.text.find("Could not open Ogg stream: Error"), std::string::npos) << log.text;
  EXPECT_FALSE(hardware.PlayingMP3());
}

}  // namespace

}  // namespace sound_hardware_test
