// The SOND, AUDO and AGRP readers, the sound kinds and the preparation of sounds: names,
// groups, WAV buffers, streamed sounds, and entries that do not fit the image.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/sound.h"

namespace sound_assets_test {

namespace {

using namespace WavImage;

// Builds small game images in memory, loads them and checks what each sound ended up with. Tests
// append audio entries and sound records to the fixture's image, keep the offsets they get back,
// and hand both lists to Load, where a place in the first list is the sound id and a place in the
// second the audio index. Load also prepares the sounds, so mixer buffers can be checked straight
// after it. The group and count tests build their chunk with Table and call the loaders directly
// once UseImage has run.
class SoundAssetsTest : public AudioTest {};

// Four 16-bit samples, 8 bytes in all; the buffer size and the PCM length used further down depend
// on that.
const std::vector<int16_t> kRamp = {0, 1000, 2000, 3000};

TEST_F(SoundAssetsTest, EmptySondGivesNoSoundsAndNoName) {
  Load({}, {});
  EXPECT_EQ(Audio_SoundCount(), 0);
  EXPECT_EQ(Audio_FindSoundByName("snd_any"), -1);
  EXPECT_EQ(Audio_GetSound(0), nullptr);
}

TEST_F(SoundAssetsTest, NamesFileNamesAndTheLastOfTwoEqualNames) {
  uint32_t wav = image.Entry(Wav16(kRamp));
  // The values after the name are kind, gain, group and audio index.
  uint32_t a = image.Sound("snd_a", 0, 0.5f, 0, 0), b = image.Sound("snd_b", 0, 1.0f, 0, 0);
  uint32_t a2 = image.Sound("snd_a", 0, 0.25f, 0, 0);
  // The zero offset makes a hole that still uses up id 1, so snd_b is 2 and the second snd_a is 3,
  // the id its name then resolves to.
  Load({a, 0, b, a2}, {wav});
  ASSERT_EQ(Audio_SoundCount(), 4);
  EXPECT_EQ(Audio_FindSoundByName("snd_a"), 3);
  EXPECT_EQ(Audio_FindSoundByName("snd_b"), 2);
  EXPECT_EQ(Audio_FindSoundByName("snd_c"), -1);
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_EQ(Audio_SoundName(1), nullptr);
  // The name field holds the file name, while lookups go by the asset name without its extension.
  EXPECT_STREQ(Audio_GetSound(0)->name, "snd_a.wav");
  EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetSound(0)->length, -1.0f);
  EXPECT_EQ(Audio_GetSound(4), nullptr) << "an id equal to the sound count is no sound";
}

TEST_F(SoundAssetsTest, WithoutAgrpEverySoundIsGroupZeroAndPreparedFromTheMainAudo) {
  uint32_t wav = image.Entry(Wav16(kRamp));
  uint32_t s = image.Sound("snd_g", 0, 1.0f, 3, 0);
  Load({s}, {wav});
  CSound* sound = Audio_GetSound(0);
  EXPECT_EQ(sound->group, 0);
  // The data is not copied: it points into the image, at the start of the entry with its length
  // field.
  EXPECT_EQ(sound->data, g_GameData.base + wav);
  ASSERT_NE(sound->alBuffer, 0u);
  ALint size = 0;
  alGetBufferi(sound->alBuffer, AL_SIZE, &size);
  EXPECT_EQ(size, 8);
}

// Another game read by the same run replaces the sounds: the old ones' buffers go with them.
TEST_F(SoundAssetsTest, ReplacedSoundsFreeTheirMixerBuffers) {
  auto buffers = [this] {
    int count = 0;
    // Walks the mixer's own list, so a buffer that no sound refers to any more is still counted.
    for (MixerBuffer* buffer = context->buffersHead; buffer; buffer = buffer->next) ++count;
    return count;
  };
  uint32_t wav = image.Entry(Wav16(kRamp));
  uint32_t s = image.Sound("snd_w", 0, 1.0f, 0, 0);
  Load({s, s}, {wav});
  EXPECT_EQ(buffers(), 2);
  // Three here would mean that the two buffers of the first load were left behind.
  Load({s}, {wav});
  EXPECT_EQ(buffers(), 1);
  Audio_FreeSounds();
  EXPECT_EQ(buffers(), 0);
}

TEST_F(SoundAssetsTest, WithGroupsOnlyTheSoundsOfTheReadGroupTakeData) {
  uint32_t wav = image.Entry(Wav16(kRamp));
  uint32_t s0 = image.Sound("snd_0", 0, 1.0f, 0, 0), s1 = image.Sound("snd_1", 0, 1.0f, 1, 0);
  uint32_t g0 = image.Text("audiogroup_default"), g1 = image.Text("music");
  // A group record is just the 4-byte offset of its name, and the table built below lists the
  // offsets of these records.
  uint32_t e0 = image.Append(&g0, 4), e1 = image.Append(&g1, 4);
  UseImage();
  std::vector<uint8_t> agrp = Table({e0, e1});
  AudioGroup_Load(agrp.data(), (uint32_t)agrp.size(), g_GameData.base);
  Load({s0, s1}, {wav});
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"audiogroup_default", "music"}));
  EXPECT_NE(Audio_GetSound(0)->alBuffer, 0u);
  // Both sounds use audio index 0, so without the group check this one would wrongly take the data
  // of snd_0.
  EXPECT_EQ(Audio_GetSound(1)->data, nullptr);
  EXPECT_EQ(Audio_GetSound(1)->group, 1);
}

TEST_F(SoundAssetsTest, RefusedWavsGetNoBuffer) {
  std::string pcm((const char*)kRamp.data(), 8);
  // Each case breaks one thing. The second holds 12 bytes, four whole 24-bit samples, so only its
  // sample width can be the reason for refusal.
  const std::string cases[] = {
      Riff(Chunk("data", pcm) + Fmt(1, 1, 48000, 16)),  // data before fmt
      Riff(Fmt(1, 1, 48000, 24) + Chunk("data", std::string(12, '\1'))),
      "not a wave",
  };
  std::vector<uint32_t> sounds, entries;
  for (const std::string& wav : cases) {
    entries.push_back(image.Entry(wav));
    sounds.push_back(image.Sound("snd", 0, 1.0f, 0, (int32_t)sounds.size()));
  }
  Load(sounds, entries);
  for (int i = 0; i < (int)std::size(cases); ++i) {
    // Data without a buffer tells a refused WAV from a sound whose entry was never found.
    EXPECT_NE(Audio_GetSound(i)->data, nullptr) << i;
    EXPECT_EQ(Audio_GetSound(i)->alBuffer, 0u) << i;
    EXPECT_TRUE(Audio_GetSound(i)->undecodable) << i << ": a play of it fails";
  }
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(SoundAssetsTest, KindsSetTheThreeFlags) {
  struct Case {
    int32_t kind;
    bool stream, compressed, decompress;
  };
  // Kinds 1 and 99 act like 100, while other numbers without a meaning of their own, such as -7,
  // 104 and 500, give a plain sound.
  const Case cases[] = {{1, true, true, false},    {99, true, true, false},    {0, false, false, false},
                        {-7, false, false, false}, {100, true, true, false},   {101, false, false, false},
                        {102, false, true, false}, {103, false, false, true},  {104, false, false, false},
                        {500, false, false, false}};
  for (const Case& c : cases) {
    CSound sound;
    // Starts out true so that the expected false has to be written by the call.
    sound.decompressOnLoad = true;
    Sound_ApplyKind(&sound, c.kind);
    EXPECT_EQ(sound.streamFromFile, c.stream) << c.kind;
    EXPECT_EQ(sound.compressed, c.compressed) << c.kind;
    EXPECT_EQ(sound.decompressOnLoad, c.decompress) << c.kind;
  }
}

TEST_F(SoundAssetsTest, StreamedAndCompressedSoundsKeepNoBuffer) {
  uint32_t ogg = image.Entry("OggS-not-decoded-here");
  uint32_t streamed = image.Sound("snd_stream", 100, 1.0f, 0, 0), packed = image.Sound("snd_ogg", 102, 1.0f, 0, 0);
  Load({streamed, packed}, {ogg});
  CSound* s = Audio_GetSound(0);
  EXPECT_EQ(s->path, nullptr);
  EXPECT_EQ(s->oggData, nullptr);
  EXPECT_EQ(s->alBuffer, 0u);
  CSound* c = Audio_GetSound(1);
  // Unlike the data pointer of a WAV, this one skips the 4-byte length, and oggLength is the 21
  // characters after it.
  EXPECT_EQ(c->oggData, g_GameData.base + ogg + 4);
  EXPECT_EQ(c->oggLength, 21);
  EXPECT_EQ(c->alBuffer, 0u);
}

TEST_F(SoundAssetsTest, EntriesOutsideTheImageOrTheTableLeaveTheSoundWithoutData) {
  ReleaseCapture log;
  uint32_t wav = image.Entry(Wav16(kRamp));
  uint32_t tooLong = image.Entry("abcd");
  // Sets the top byte of the little-endian length, turning 4 into 0x7F000004.
  image.bytes[tooLong + 3] = 0x7F;  // claims about 2 GB
  uint32_t inside = image.Sound("snd_ok", 0, 1.0f, 0, 0);
  uint32_t pastTable = image.Sound("snd_index", 0, 1.0f, 0, 4);
  uint32_t negative = image.Sound("snd_negative", 0, 1.0f, 0, -1);
  uint32_t badLength = image.Sound("snd_length", 0, 1.0f, 0, 1);
  uint32_t badOffset = image.Sound("snd_offset", 0, 1.0f, 0, 2);
  uint32_t zero = image.Sound("snd_zero", 0, 1.0f, 0, 3);
  // Taken after the last append, so size - 8 starts inside the image but has no room for a whole
  // record, and the audio offset size - 2 cannot even hold a length.
  uint32_t size = (uint32_t)image.bytes.size();
  Load({inside, pastTable, negative, badLength, badOffset, zero, size - 8, size + 100},
       {wav, tooLong, size - 2, 0});
  EXPECT_NE(Audio_GetSound(0)->alBuffer, 0u);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(Audio_GetSound(i)->data, nullptr) << i;
    EXPECT_EQ(Audio_GetSound(i)->alBuffer, 0u) << i;
  }
  EXPECT_EQ(Audio_GetSound(6), nullptr);
  EXPECT_EQ(Audio_GetSound(7), nullptr);
  EXPECT_NE(log.text.find("Sound 1: audio index 4 is outside the table of 4\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Sound 3: its audio data lies outside the file\n"), std::string::npos);
  EXPECT_NE(log.text.find("Sound 7 lies outside the file, skipped\n"), std::string::npos);
}

TEST_F(SoundAssetsTest, CountsBeyondTheChunkAreCutToIt) {
  ReleaseCapture log;
  uint32_t s = image.Sound("snd", 0, 1.0f, 0, 0);
  UseImage();
  std::vector<uint8_t> sond = Table({s});
  // Changes the low byte of the count from 1 to 50, while the chunk still holds a single offset.
  sond[0] = 50;
  Audio_Load(sond.data(), (uint32_t)sond.size(), g_GameData.base);
  EXPECT_EQ(Audio_SoundCount(), 1);
  EXPECT_NE(log.text.find("SOND: count 50 does not fit the chunk, 1 read\n"), std::string::npos);
  // Two bytes cannot hold the 4-byte count, so nothing is read and the sound loaded before is gone
  // too.
  Audio_Load(sond.data(), 2, g_GameData.base);
  EXPECT_EQ(Audio_SoundCount(), 0);
}

}  // namespace

}  // namespace sound_assets_test
