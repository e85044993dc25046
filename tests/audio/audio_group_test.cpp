// Audio groups: group 0, group files and their faults, the loader thread and event 72, unloading
// while sounds play and loading again. The files lie in a scratch bundle folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "audio/audio_fixture.h"
#include "audio/audio_group.h"
#include "audio/ogg_test_support.h"
#include "audio/voice.h"
#include "instance/object.h"

namespace {

// "audiogroup<n>.dat": the container header, then an AUDO chunk whose offsets count from the
// start of the file.
std::vector<uint8_t> GroupFile(const std::vector<std::string>& entries) {
  // The first 16 bytes are two tags, each followed by a length. The lengths stay zero until the
  // end, when the sizes are known.
  std::vector<uint8_t> file(16, 0);
  memcpy(file.data(), "FORM", 4);
  memcpy(file.data() + 8, "AUDO", 4);
  // Appending may move the bytes, so the code below keeps offsets and asks for file.data() anew at
  // each write.
  auto u32 = [&](uint32_t v) { file.insert(file.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
  u32((uint32_t)entries.size());
  size_t table = file.size();
  // Reserves the offset table with zeros; each slot is filled once the place of its entry is
  // known.
  for (size_t i = 0; i < entries.size(); ++i) u32(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // With one entry, the count lies at 16, the table at 20 and the entry at 24, so the slot holds
    // 24.
    uint32_t at = (uint32_t)file.size();
    memcpy(file.data() + table + 4 * i, &at, 4);
    u32((uint32_t)entries[i].size());
    file.insert(file.end(), entries[i].begin(), entries[i].end());
  }
  // The chunk length leaves out all 16 header bytes, the whole length only the first 8. For the
  // single entry "x" the file has 29 bytes, giving 13 and 21.
  uint32_t chunk = (uint32_t)(file.size() - 16), whole = (uint32_t)(file.size() - 8);
  memcpy(file.data() + 12, &chunk, 4);
  memcpy(file.data() + 4, &whole, 4);
  return file;
}

// Works inside a scratch folder, because the group files are written under the relative path
// "assets". The image holds three groups and three sounds, but wave data for sound 0 only; sounds
// 1 and 2 get theirs from the file a test writes.
class AudioGroupTest : public AudioTest {
 protected:
  OggScratch scratch;
  std::string oldDir;

  void SetUp() override {
    AudioTest::SetUp();
    char here[4096];
    // Remembers the folder to return to, or "." if it cannot be read.
    oldDir = getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(chdir(scratch.dir.c_str()), 0);
    ASSERT_EQ(mkdir("assets", 0755), 0);
    // Sound 0 in the default group, sounds 1 and 2 in group 1 ("music"), group 2 has none.
    uint32_t wav = image.Entry(Wav16({1, 2, 3, 4}));
    // The last argument counts within the sound's own group, so snd_main and snd_one both have
    // index 0, in groups 0 and 1.
    uint32_t s0 = image.Sound("snd_main", 0, 1.0f, 0, 0);
    uint32_t s1 = image.Sound("snd_one", 0, 1.0f, 1, 0), s2 = image.Sound("snd_two", 0, 1.0f, 1, 1);
    std::vector<uint32_t> names;
    for (const char* name : {"audiogroup_default", "music", "empty"}) {
      uint32_t text = image.Text(name);
      // A table entry leads to a word in the image, and that word holds the offset of the name.
      names.push_back(image.Append(&text, 4));
    }
    // Comes after the last append, since growing the image could move its bytes away from the base
    // pointer.
    UseImage();
    std::vector<uint8_t> agrp = Table(names);
    // The groups are made before the sounds that refer to them by index.
    AudioGroup_Load(agrp.data(), (uint32_t)agrp.size(), g_GameData.base);
    Load({s0, s1, s2}, {wav});
  }
  void TearDown() override {
    AudioTest::TearDown();
    // Leaves the scratch folder before the fixture's members, and with them the scratch object,
    // are destroyed.
    EXPECT_EQ(chdir(oldDir.c_str()), 0);
  }
  void WriteGroup(int index, const std::vector<uint8_t>& bytes) {
    WriteBytes("assets/audiogroup" + std::to_string(index) + ".dat", bytes);
  }
  // Waits only for the thread to end; the group becomes loaded in the Audio_Tick that follows. A
  // timeout fails the test but returns from this helper alone, so the caller goes on.
  void WaitForLoader(int index) {
    CAudioGroup* group = AudioGroupList_Get(index);
    ASSERT_TRUE(WaitUntil([&] { return !group->thread || !group->thread->m_Running.load(); }));
  }
  // The size is in bytes, two for each 16-bit sample.
  ALint BufferSize(int sound) {
    ALint size = 0;
    alGetBufferi(Audio_GetSound(sound)->alBuffer, AL_SIZE, &size);
    return size;
  }
};

TEST_F(AudioGroupTest, GroupZeroIsAlwaysLoadedAndOthersOutsideTheListAreNot) {
  // Loading group 0 is refused although it counts as loaded, with progress 100.
  EXPECT_FALSE(AudioGroup_LoadFile(0));
  EXPECT_TRUE(AudioGroupList_IsLoaded(0));
  EXPECT_EQ(AudioGroupList_GetProgress(0), 100.0);
  EXPECT_STREQ(AudioGroupList_GetName(1), "music");
  // The list holds groups 0 to 2, so these lie just outside either end.
  for (int index : {-1, 3}) {
    EXPECT_FALSE(AudioGroup_LoadFile(index));
    EXPECT_FALSE(AudioGroupList_Unload(index));
    EXPECT_FALSE(AudioGroupList_IsLoaded(index));
    EXPECT_EQ(AudioGroupList_GetProgress(index), 0.0);
    EXPECT_STREQ(AudioGroupList_GetName(index), "<undefined>");
  }
  ReleaseCapture log;
  // No file exists for group 2 either, yet nothing is logged: the refusal comes before the file is
  // looked for.
  EXPECT_FALSE(AudioGroup_LoadFile(2)) << "a group without sounds";
  EXPECT_FALSE(AudioGroupList_Unload(1)) << "a group that is not loaded";
  EXPECT_EQ(log.text, "");
}

TEST_F(AudioGroupTest, BadGroupFilesAreRefusedAndTheGroupStaysUnloaded) {
  std::vector<uint8_t> zeroLength = GroupFile({"x"});
  // Clears only the chunk length at byte 12; the entry behind it stays whole.
  memset(zeroLength.data() + 12, 0, 4);
  std::vector<uint8_t> wrongTag = GroupFile({"x"});
  memcpy(wrongTag.data() + 8, "SOND", 4);
  // Has the right tag at byte 8 but ends at byte 12, where the chunk length should begin.
  std::vector<uint8_t> tooShort(12, 0);
  memcpy(tooShort.data() + 8, "AUDO", 4);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* bytes;  // null: no file
    const char* line;
  };
  const Case cases[] = {{"missing", nullptr, "Failed to load audiogroup1.dat\n"},
                        {"zero length", &zeroLength, "Format error loading audiogroup1.dat\n"},
                        {"wrong tag", &wrongTag, "Format error loading audiogroup1.dat\n"},
                        {"too short", &tooShort, "Format error loading audiogroup1.dat\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file of the case before; on the first pass there is none, and the result is
    // ignored.
    unlink("assets/audiogroup1.dat");
    if (c.bytes) WriteGroup(1, *c.bytes);
    ReleaseCapture log;
    EXPECT_FALSE(AudioGroup_LoadFile(1));
    EXPECT_EQ(log.text, c.line);
    // The group must be unloaded again after each failure, as the next case loads the same group.
    EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupUnloaded);
    EXPECT_EQ(AudioGroupList_Get(1)->image, nullptr);
  }
}

TEST_F(AudioGroupTest, EventSeventyTwoArrivesInTheFrameAfterTheLoaderEnded) {
  // Two and three samples, so the mixer buffers checked below have 4 and 6 bytes.
  WriteGroup(1, GroupFile({Wav16({5, 6}), Wav16({7, 8, 9})}));
  ReleaseCapture log;
  EXPECT_EQ(Audio_PlaySimple(1, 0, 1.0), -1) << "not loaded yet";
  ASSERT_TRUE(AudioGroup_LoadFile(1));
  EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupLoading);
  std::string before = log.text;
  EXPECT_FALSE(AudioGroup_LoadFile(1)) << "loading";
  EXPECT_EQ(log.text, before) << "a refused load logs nothing";
  WaitForLoader(1);
  // The thread has ended, but the event and the loaded state wait for the tick.
  EXPECT_TRUE(TakePostedEvents().empty()) << "nothing is posted before the tick notices the end";
  EXPECT_FALSE(AudioGroupList_IsLoaded(1));
  Audio_Tick();
  EXPECT_TRUE(AudioGroupList_IsLoaded(1));
  EXPECT_EQ(AudioGroupList_GetProgress(1), 100.0);
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, EVENT_OTHER_ASYNC_AUDIO_GROUP_LOAD);
  EXPECT_EQ(events[0].texts["type"], "audiogroup_load");
  EXPECT_EQ(events[0].numbers["group_id"], 1.0);
  EXPECT_EQ(BufferSize(1), 4);
  EXPECT_EQ(BufferSize(2), 6);
  EXPECT_GT(Audio_PlaySimple(2, 0, 1.0), 0);
  Audio_Tick();
  EXPECT_TRUE(TakePostedEvents().empty()) << "one load, one event";
  before = log.text;
  EXPECT_FALSE(AudioGroup_LoadFile(1)) << "loaded";
  // Looks only at text logged since the snapshot, and only for group lines.
  EXPECT_EQ(log.text.substr(before.size()).find("Audio group"), std::string::npos);
}

TEST_F(AudioGroupTest, ALoaderThreadThatCannotStartLeavesTheGroupUnloaded) {
  WriteGroup(1, GroupFile({Wav16({5, 6}), Wav16({7, 8, 9})}));
  // Makes just the next thread start fail, so the second load below can succeed.
  Threads_FailStartsForTest(1);
  EXPECT_FALSE(AudioGroup_LoadFile(1));
  Audio_Tick();
  EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupUnloaded);
  EXPECT_EQ(AudioGroupList_Get(1)->image, nullptr);
  EXPECT_FALSE(AudioGroupList_IsLoaded(1));
  EXPECT_TRUE(TakePostedEvents().empty());
  EXPECT_TRUE(AudioGroup_LoadFile(1)) << "a later load may start it";
  WaitForLoader(1);
  Audio_Tick();
  EXPECT_TRUE(AudioGroupList_IsLoaded(1));
}

TEST_F(AudioGroupTest, UnloadWaitsForThePlayingSoundsThenAReloadReadsTheFileAgain) {
  WriteGroup(1, GroupFile({Wav16({5, 6}), Wav16({7, 8, 9})}));
  ReleaseCapture log;
  ASSERT_TRUE(AudioGroup_LoadFile(1));
  WaitForLoader(1);
  Audio_Tick();
  // Takes the event of the first load, so that the check at the end counts the second load alone.
  TakePostedEvents();
  int voiceId = Audio_PlaySimple(1, 1, 1.0);
  ASSERT_TRUE(Audio_IsPlaying(voiceId));
  // Success means only that unloading has begun: the voice is being stopped and the group waits
  // for it.
  ASSERT_TRUE(AudioGroupList_Unload(1));
  EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupUnloading);
  EXPECT_FALSE(Audio_IsPlaying(voiceId)) << "soft-stopping";
  Audio_Tick();
  EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupUnloading) << "the voice still fades";
  // At most five more ticks, so a group that never finishes fails the next check instead of
  // hanging the test.
  for (int frame = 0; frame < 5 && AudioGroupList_Get(1)->state != kGroupUnloaded; ++frame) Audio_Tick();
  EXPECT_EQ(AudioGroupList_Get(1)->state, kGroupUnloaded);
  EXPECT_EQ(AudioGroupList_Get(1)->image, nullptr);
  EXPECT_EQ(Audio_GetSound(1)->alBuffer, kNoMixerBuffer);
  EXPECT_EQ(log.text,
            "Audio group 1 -> Loading...\nAudio group 1 -> Loaded\nAudio group 1 -> Unloading...\n"
            "Audio group 1 -> Unloaded\n");

  // The file changed meanwhile: the reload reads it again. The thread cannot write the progress
  // while the test holds its lock, so the previous load's value shows.
  WriteGroup(1, GroupFile({Wav16({1, 2, 3, 4}), Wav16({7})}));
  CAudioGroup* group = AudioGroupList_Get(1);
  MutexLock(&group->progressLock);
  ASSERT_TRUE(AudioGroup_LoadFile(1));
  EXPECT_EQ(AudioGroupList_GetProgress(1), 100.0);
  // Must be unlocked before the wait, or the loader would stay blocked on the lock and never end.
  MutexUnlock(&group->progressLock);
  WaitForLoader(1);
  Audio_Tick();
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].numbers["group_id"], 1.0);
  // Four samples and one sample give 8 and 2 bytes, where the first file gave 4 and 6, so data
  // kept from the first load cannot pass.
  EXPECT_EQ(BufferSize(1), 8);
  EXPECT_EQ(BufferSize(2), 2);
}

}  // namespace
