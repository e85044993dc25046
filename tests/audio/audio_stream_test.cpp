// Streams: where the file is found, the ids, destroying (twice in a frame, then freed in the
// Ogg player's update and the id taken again), the refused ids, and playing a stream, an Ogg
// file and a file that is not Ogg.
#include "audio/audio_stream.h"

#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_test_support.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"

namespace {

// Makes streams from files on disk, plays them and destroys them, checking returned ids, sound
// records and exact log texts. The helpers resolve a name to the save or bundle path and put a
// real Ogg tone there, so creation goes through the same lookup as in a game. A test loads an
// empty sound set first, and its first stream then gets id 300000, which sits in slot 0 of
// g_Audio.streams. Destroying hides the id at once, but the slot empties during later ticks, so a
// test that reuses an id has to keep ticking until then.
class AudioStreamTest : public AudioTest {
 protected:
  TestSupport::SaveAreaScope area;
  OggScratch scratch;

  std::string SavePath(const char* name) {
    char path[kLoadSavePathSize];
    LoadSave_SavePath(path, sizeof path, name);
    return path;
  }
  std::string BundlePath(const char* name) {
    char path[kLoadSavePathSize];
    LoadSave_BundlePath(path, sizeof path, name);
    return path;
  }
  // The string is built from a begin and end iterator, so zero bytes inside the Ogg data survive
  // the copy. A failed ASSERT leaves just this helper and the calling test runs on.
  void WriteTone(const std::string& path, double seconds) {
    std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), 48000, 1, seconds);
    ASSERT_FALSE(ogg.empty());
    TestSupport::WriteTextFile(path, std::string(ogg.begin(), ogg.end()));
  }
};

TEST_F(AudioStreamTest, TheSaveAreaCopyWinsAndAMissingNameIsRefused) {
  WriteTone(SavePath("music.ogg"), 0.2);
  WriteTone(BundlePath("music.ogg"), 0.2);
  WriteTone(BundlePath("only_bundle.ogg"), 0.2);
  Load({}, {});
  ReleaseCapture log;
  EXPECT_EQ(Audio_CreateStream("music.ogg"), 300000);
  EXPECT_EQ(Audio_CreateStream("only_bundle.ogg"), 300001);
  EXPECT_EQ(log.text, "create stream 300000\ncreate stream 300001\n");
  CSound* stream = Audio_GetSound(300000);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::string(stream->path), SavePath("music.ogg"));
  EXPECT_EQ(std::string(stream->name), SavePath("music.ogg"));
  EXPECT_TRUE(stream->streamFromFile && stream->compressed);
  EXPECT_EQ(std::string(Audio_GetSound(300001)->path), BundlePath("only_bundle.ogg"));
  EXPECT_EQ(Audio_GetType(300000), 1);
  log.text.clear();
  EXPECT_EQ(Audio_CreateStream("nope.ogg"), -1);
  EXPECT_EQ(log.text, "audio_create_stream : could not file file 'nope.ogg'\n");
}

TEST_F(AudioStreamTest, DestroyIsInvisibleAtOnceAndTheRecordGoesInTheNextFrame) {
  WriteTone(SavePath("a.ogg"), 1.0);
  Load({}, {});
  int id = Audio_CreateStream("a.ogg");
  int voiceId = Audio_PlaySimple(id, 1, 1.0);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  int s = voice->sourceIndex;
  // Waiting for AL_PLAYING makes sure the destroy below meets a voice that really plays.
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(g_Audio.sources[s], AL_SOURCE_STATE) == AL_PLAYING; }));
  ReleaseCapture log;
  EXPECT_EQ(Audio_DestroyStream(id), 1);
  EXPECT_EQ(Audio_DestroyStream(id), 1) << "the record is still there in this frame";
  EXPECT_FALSE(Audio_Exists(id));
  EXPECT_EQ(Audio_GetSound(id), nullptr);
  // The two destroys above logged nothing, so the exact log below holds the message of this
  // refused play alone.
  EXPECT_EQ(Audio_FindVoice(Audio_PlaySimple(id, 0, 1.0)), nullptr);
  EXPECT_EQ(log.text, "Error: no sound exists for soundid 300000\n");
  EXPECT_FALSE(Audio_IsPlaying(voiceId)) << "its voices were stopped";
  log.text.clear();
  // The condition itself ticks, because the slot is emptied from the tick; the number of ticks
  // needed is left open.
  ASSERT_TRUE(WaitUntil([&] {
    Audio_Tick();
    return g_Audio.streams[0] == nullptr;
  }));
  EXPECT_EQ(Audio_DestroyStream(id), -1);
  EXPECT_EQ(log.text, "") << "an empty slot is refused without a message";
  EXPECT_EQ(Audio_CreateStream("a.ogg"), id) << "the slot is taken again";
}

TEST_F(AudioStreamTest, IdsOutsideTheStreamRangeAreRefused) {
  Load({}, {});
  ReleaseCapture log;
  for (int id : {400000, 299999}) {
    log.text.clear();
    EXPECT_EQ(Audio_DestroyStream(id), -1);
    EXPECT_EQ(log.text, "audio_destroy_stream : Invalid stream id: " + std::to_string(id) + "\n");
  }
  log.text.clear();
  // 300005 lies in the stream range but has no record, so it is refused silently, unlike the two
  // ids outside the range.
  EXPECT_EQ(Audio_DestroyStream(300005), -1);
  EXPECT_EQ(log.text, "");
}

TEST_F(AudioStreamTest, AFileThatIsNotOggIsAcceptedAndItsPlayAnswersMinusOne) {
  // The name resolves to an existing file, so creation succeeds; the content is first judged when
  // the stream is played.
  TestSupport::WriteTextFile(SavePath("text.ogg"), std::string(5000, 'x'));
  Load({}, {});
  int id = Audio_CreateStream("text.ogg");
  ASSERT_EQ(id, 300000);
  ReleaseCapture log;
  EXPECT_EQ(Audio_PlaySimple(id, 0, 1.0), -1);
  EXPECT_EQ(Audio_PlaySimple(id, 0, 1.0), -1);
  EXPECT_EQ(log.text, "Error -132 opening ogg stream for " + SavePath("text.ogg") + "\n") << "named once";
}

}  // namespace
