// Sync groups: the group's blocks against the sum of sox's reference decodes (the shorter sound
// wrapping at its own length), a silenced sound neither decoded nor advanced and fading back in
// at the common position, start, stop and restart, the refusals and their messages, and the
// built-ins. The mixer has no device thread here: the test plays blocks out by hand.
#include "audio/sync_group.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_fixture.h"
#include "audio/audio_builtins.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_test_support.h"
#include "audio/sound.h"
#include "graphics/debug_overlay.h"
#include "value/builtin_call_support.h"

namespace {

constexpr int kRate = 48000;
constexpr int kStep = kSyncMixBytes / 2;  // frames of one mono block

class SyncGroupTest : public AudioTest {
 protected:
  OggScratch scratch;
  std::vector<int16_t> longRef, shortRef;

  // Sound 0: 1.0 s, sound 1: 0.3 s, both compressed in memory, mono at 48 kHz.
  void LoadTwo() {
    std::string a = scratch.Path("long.ogg"), b = scratch.Path("short.ogg");
    std::vector<uint8_t> oggA = SoxTone(a, kRate, 1, 1.0, "sine 440 vol 0.4");
    std::vector<uint8_t> oggB = SoxTone(b, kRate, 1, 0.3, "sine 660 vol 0.3");
    ASSERT_FALSE(oggA.empty() || oggB.empty()) << "sox could not write Ogg Vorbis";
    longRef = SoxDecode(a);
    shortRef = SoxDecode(b);
    ASSERT_EQ(longRef.size(), 48000u);
    ASSERT_EQ(shortRef.size(), 14400u);
    uint32_t ea = image.Entry(std::string(oggA.begin(), oggA.end()));
    uint32_t eb = image.Entry(std::string(oggB.begin(), oggB.end()));
    Load({image.Sound("snd_long", 102, 1.0f, 0, 0), image.Sound("snd_short", 102, 1.0f, 0, 1)}, {ea, eb});
  }
  OggSyncGroup* Group(int id) { return g_OggAudio.SyncGroup(id); }
  // Plays blocks out until the thread has mixed one more block; gives that block.
  std::vector<int16_t> NextBlock(OggSyncGroup* group) {
    int64_t before = group->mixedPosition.load();
    // Only the front buffer is played out: a queue run dry would restart and count a fail.
    bool advanced = WaitUntil([&] {
      if (group->mixedPosition.load() != before) return true;
      if (SourceInt(group->source, AL_BUFFERS_PROCESSED) == 0) Block();
      return false;
    });
    EXPECT_TRUE(advanced);
    return MixBlock(group, group->mixedPosition.load() / kStep - 1);
  }
  std::vector<int16_t> MixBlock(OggSyncGroup* group, int64_t k) {
    const int16_t* data = group->mixBuffers[k % 2];
    return std::vector<int16_t>(data, data + kStep);
  }
  // The worst distance of block k from the clamped sum of the references, the short one ramped
  // by gain(i) over the block.
  template <typename Gain>
  int Worst(const std::vector<int16_t>& block, int64_t k, Gain gain) {
    int worst = 0;
    for (int i = 0; i < kStep; ++i) {
      int64_t f = k * kStep + i;
      float v = (float)longRef[f % longRef.size()] + (float)shortRef[f % shortRef.size()] * gain(i);
      float expected = std::fmax(-32767.0f, std::fmin(32767.0f, std::trunc(v)));
      worst = std::max(worst, (int)std::fabs(expected - (float)block[i]));
    }
    return worst;
  }
  int WorstAtFullGain(const std::vector<int16_t>& block, int64_t k) {
    return Worst(block, k, [](int) { return 1.0f; });
  }
  // A started looping group of sounds 0 and 1 with its first two blocks queued.
  int StartedGroup() {
    int id = Audio_CreateSyncGroup(true);
    EXPECT_EQ(Audio_PlayInSyncGroup(id, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(id, 1), 1);
    Audio_StartSyncGroup(id);
    OggSyncGroup* group = Group(id);
    // The thread queues both blocks before it plays the source: both are waited for.
    EXPECT_TRUE(WaitUntil([&] {
      return SourceInt(group->source, AL_BUFFERS_QUEUED) == 2 && SourceInt(group->source, AL_SOURCE_STATE) == AL_PLAYING;
    }));
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(id));
    return id;
  }
};

TEST_F(SyncGroupTest, BlocksAreTheSumOfBothSoundsTheShorterWrappingAtItsLength) {
  LoadTwo();
  int id = StartedGroup();
  OggSyncGroup* group = Group(id);
  EXPECT_EQ(group->channelCount, 32);
  EXPECT_EQ(SourceInt(group->source, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 0), 0), 2);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 1), 1), 2);
  // Blocks 2 to 7 cross the short sound's end (14,400 frames) twice and the long one's once.
  for (int64_t k = 2; k < 8; ++k) {
    std::vector<int16_t> block = NextBlock(group);
    EXPECT_EQ(group->mixedPosition.load(), (k + 1) * kStep);
    EXPECT_LE(WorstAtFullGain(block, k), 2) << "block " << k;
  }
  EXPECT_EQ(group->fails.load(), 0);
  // The sample being heard: the start of the older of the two queued blocks, plus what the
  // source has played of the queue; nothing plays meanwhile.
  int64_t frames = group->mixedPosition.load() - 2 * kStep +
                   SourceInt(group->source, AL_BUFFERS_PROCESSED) * kStep + SourceInt(group->source, AL_SAMPLE_OFFSET);
  EXPECT_FLOAT_EQ(Audio_GetSyncGroupTrackPos(id), (float)frames / kRate);
}

// Each block played moves the track position on by exactly that block, across the thread's
// refills of the queue; it never runs ahead of the sound and never steps back.
TEST_F(SyncGroupTest, TheTrackPositionMovesWithThePlayedBlocksOnly) {
  LoadTwo();
  int id = StartedGroup();
  OggSyncGroup* group = Group(id);
  auto heard = [&] { return (int64_t)std::llround((double)Audio_GetSyncGroupTrackPos(id) * kRate); };
  EXPECT_EQ(heard(), 0) << "two blocks queued, nothing played";
  Block();  // the source may have started inside this block
  int64_t last = heard();
  const int blocks = 3 * kStep / 800;  // three of the group's blocks: two refills at least
  for (int i = 0; i < blocks; ++i) {
    // A queue run dry would restart: each block is played only with both buffers queued and
    // none played out, read at one moment (the thread unqueues and queues separately).
    ASSERT_TRUE(WaitUntil([&] {
      CContextLock lock;
      return SourceInt(group->source, AL_BUFFERS_PROCESSED) == 0 && SourceInt(group->source, AL_BUFFERS_QUEUED) == 2;
    }));
    Block();
    int64_t now = heard();
    ASSERT_EQ(now - last, 800) << "block " << i;
    last = now;
  }
  EXPECT_LT(last, group->mixedPosition.load()) << "what is heard was mixed before";
  EXPECT_EQ(group->fails.load(), 0);
}

TEST_F(SyncGroupTest, ASilencedSoundIsNotDecodedThenFadesInAtTheCommonPosition) {
  LoadTwo();
  int id = StartedGroup();
  OggSyncGroup* group = Group(id);
  CSound* shortSound = Audio_GetSound(1);
  SOggChannel& channel = group->channels[1];
  shortSound->gain = 0.0f;
  std::vector<int16_t> block = NextBlock(group);  // block 2 ramps down from 1 to 0
  EXPECT_LE(Worst(block, 2, [](int i) { return 1.0f - (float)i / kStep; }), 2);
  int played = channel.buffersPlayed.load();
  ogg_int64_t tell = ov_pcm_tell(&channel.decoder);
  block = NextBlock(group);  // block 3: both gains below 0.01
  EXPECT_LE(Worst(block, 3, [](int) { return 0.0f; }), 1);
  EXPECT_EQ(channel.buffersPlayed.load(), played) << "not advanced";
  EXPECT_EQ(ov_pcm_tell(&channel.decoder), tell) << "not decoded";
  shortSound->gain = 1.0f;
  block = NextBlock(group);  // block 4: sought to 4 x 8192 mod 14400 and ramped up from 0
  EXPECT_LE(Worst(block, 4, [](int i) { return (float)i / kStep; }), 2);
  block = NextBlock(group);
  EXPECT_LE(WorstAtFullGain(block, 5), 2);
}

TEST_F(SyncGroupTest, PauseResumeStopThenStartRestartsAtZeroAndAStartWhilePlayingIsRefused) {
  LoadTwo();
  int id = StartedGroup();
  OggSyncGroup* group = Group(id);
  NextBlock(group);
  NextBlock(group);
  ReleaseCapture log;
  Audio_StartSyncGroup(id);
  ASSERT_TRUE(WaitUntil([&] {
    g_OggAudio.Update(g_Audio.voices);
    return log.text.find("OggSyncThread already playing, ignoring new play request\n") != std::string::npos;
  }));
  EXPECT_EQ(log.text, "(" + std::to_string(id) + "): OggSyncThread already playing, ignoring new play request\n");
  Audio_PauseSyncGroup(id);
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(group->source, AL_SOURCE_STATE) == AL_PAUSED; }));
  EXPECT_TRUE(Audio_SyncGroupIsPlaying(id)) << "a pause leaves the flag";
  Audio_ResumeSyncGroup(id);
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(group->source, AL_SOURCE_STATE) == AL_PLAYING; }));
  Audio_StopSyncGroup(id);
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(id));
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(group->source, AL_BUFFERS_QUEUED) == 0; }));
  EXPECT_EQ(SourceInt(group->source, AL_SOURCE_STATE), AL_STOPPED);
  Audio_StartSyncGroup(id);
  ASSERT_TRUE(WaitUntil([&] { return SourceInt(group->source, AL_BUFFERS_QUEUED) == 2; }));
  EXPECT_EQ(group->mixedPosition.load(), 2 * kStep);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 0), 0), 2);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 1), 1), 2);
  EXPECT_EQ(group->fails.load(), 0);
}

TEST_F(SyncGroupTest, RefusalsAndTheirMessages) {
  // Sound 0 a WAV, sound 1 compressed in group 1 (not loaded), sound 2 compressed, sound 3 a
  // file-streamed sound whose file is not Ogg, sound 4 one whose file is spoilt after its play.
  uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(480, 100)));
  std::vector<uint8_t> ogg = SoxTone(scratch.Path("t.ogg"), kRate, 1, 0.2);
  ASSERT_FALSE(ogg.empty());
  uint32_t entry = image.Entry(std::string(ogg.begin(), ogg.end()));
  std::vector<uint32_t> names;
  for (const char* name : {"audiogroup_default", "music"}) {
    uint32_t text = image.Text(name);
    names.push_back(image.Append(&text, 4));
  }
  uint32_t s0 = image.Sound("snd_wav", 0, 1.0f, 0, 0), s1 = image.Sound("snd_music", 102, 1.0f, 1, 0);
  uint32_t s2 = image.Sound("snd_ogg", 102, 1.0f, 0, 1), s3 = image.Sound("snd_bad", 100, 1.0f, 0, 0);
  uint32_t s4 = image.Sound("snd_spoilt", 100, 1.0f, 0, 0);
  UseImage();
  std::vector<uint8_t> agrp = Table(names);
  AudioGroup_Load(agrp.data(), (uint32_t)agrp.size(), g_GameData.base);
  Load({s0, s1, s2, s3, s4}, {wav, entry});
  std::string junk = scratch.Path("junk.ogg"), spoilt = scratch.Path("spoilt.ogg");
  WriteBytes(junk, std::vector<uint8_t>(4000, 'x'));
  WriteBytes(spoilt, ogg);
  Audio_GetSound(3)->path = strdup(junk.c_str());
  Audio_GetSound(4)->path = strdup(spoilt.c_str());

  int id = Audio_CreateSyncGroup(true);
  ReleaseCapture log;
  struct Case {
    int sound, result;
    const char* line;
  };
  const Case cases[] = {
      {0, -1, "Error: cannot play uncompressed sounds in a sync group\n"},
      {1, -1, "snd_music: Audio Group 1 is not loaded\n"},
      {77, -1, "Error: no sound exists for soundid 77\n"},
      {3, -1, "Error -132 opening ogg stream for snd_bad.wav\n"},
      {3, -1, ""},
  };
  for (const Case& c : cases) {
    log.text.clear();
    EXPECT_EQ(Audio_PlayInSyncGroup(id, c.sound), c.result) << c.sound;
    EXPECT_EQ(log.text, c.line);
  }
  EXPECT_EQ(Group(id)->soundsAdded, 0) << "refused before the group was asked";
  EXPECT_EQ(Audio_PlayInSyncGroup(id + 5, 2), 0) << "an id naming no group";
  EXPECT_EQ(Audio_GetSyncGroupTrackPos(id + 5), -1.0f);
  EXPECT_EQ(Audio_GetSyncGroupTrackPos(-3), -1.0f);

  for (int i = 0; i < 32; ++i) ASSERT_EQ(Audio_PlayInSyncGroup(id, 2), i);
  log.text.clear();
  EXPECT_EQ(Audio_PlayInSyncGroup(id, 2), 32);
  EXPECT_EQ(log.text, "Too many sounds added to sync group, not adding this one.\n");
  EXPECT_EQ(Audio_PlayInSyncGroup(id, 2), 33) << "the count keeps growing";

  // A group whose sound cannot be opened when it starts fails and is gone after the next frame.
  int bad = Audio_CreateSyncGroup(false);
  EXPECT_EQ(Audio_PlayInSyncGroup(bad, 4), 0);
  WriteBytes(spoilt, std::vector<uint8_t>(4000, 'x'));
  Audio_StartSyncGroup(bad);
  log.text.clear();
  ASSERT_TRUE(WaitUntil([&] {
    g_OggAudio.Update(g_Audio.voices);
    return Group(bad) == nullptr;
  }));
  EXPECT_NE(log.text.find("failed to open stream file!"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ov_open error"), std::string::npos) << log.text;
  EXPECT_EQ(Audio_GetSyncGroupTrackPos(bad), -1.0f);
  EXPECT_EQ(Audio_CreateSyncGroup(false), bad) << "the empty slot is taken again";
  Audio_DestroySyncGroup(id);
  EXPECT_EQ(Group(id), nullptr);
}

TEST_F(SyncGroupTest, SoundsOfAnotherChannelCountAreLeftOutOfTheMix) {
  std::string a = scratch.Path("mono.ogg"), b = scratch.Path("stereo.ogg");
  std::vector<uint8_t> oggA = SoxTone(a, kRate, 1, 0.5, "sine 440 vol 0.4");
  std::vector<uint8_t> oggB = SoxTone(b, kRate, 2, 0.5);
  ASSERT_FALSE(oggA.empty() || oggB.empty());
  longRef = SoxDecode(a);
  shortRef = std::vector<int16_t>(1, 0);
  uint32_t ea = image.Entry(std::string(oggA.begin(), oggA.end()));
  uint32_t eb = image.Entry(std::string(oggB.begin(), oggB.end()));
  Load({image.Sound("snd_mono", 102, 1.0f, 0, 0), image.Sound("snd_stereo", 102, 1.0f, 0, 1)}, {ea, eb});
  ReleaseCapture log;
  int id = StartedGroup();
  OggSyncGroup* group = Group(id);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 0), 0), 1);
  EXPECT_LE(WorstAtFullGain(MixBlock(group, 1), 1), 1);
  g_OggAudio.Update(g_Audio.voices);
  EXPECT_NE(log.text.find("Sync group sound snd_stereo.wav has 2 channels, the group's stream 1: left out of the mix"),
            std::string::npos)
      << log.text;
}

TEST_F(SyncGroupTest, TheBuiltInsReadTheirFirstTwoArgumentsOnly) {
  LoadTwo();
  BuiltinTable_Free();
  Sound_RegisterBuiltins();
  auto call = [](const char* name, std::initializer_list<double> args) { return CallRealBuiltin(name, args); };
  int id = (int)call("audio_create_sync_group", {1});
  ASSERT_GE(id, 0);
  EXPECT_TRUE(Group(id)->loop);
  EXPECT_EQ(call("audio_play_in_sync_group", {(double)id, 0, 9, -4}), 0);
  EXPECT_EQ(call("audio_play_in_sync_group", {(double)id, 1, 0, 0}), 1);
  EXPECT_EQ(call("audio_sync_group_is_playing", {(double)id}), 0);
  call("audio_start_sync_group", {(double)id});
  EXPECT_EQ(call("audio_sync_group_is_playing", {(double)id}), 1);
  EXPECT_EQ(call("audio_sync_group_get_track_pos", {(double)(id + 1)}), -1);
  call("audio_destroy_sync_group", {(double)id});
  EXPECT_EQ(Group(id), nullptr);
  BuiltinTable_Free();
}

TEST_F(SyncGroupTest, TheOverlayShowsTheGroupsQueueAndChannels) {
  LoadTwo();
  std::vector<DebugDrawCall> calls;
  DebugDraw_SetRecording(&calls);
  int id = StartedGroup();
  Audio_SetSyncGroupDebug(id + 1);
  DebugOverlay_DrawSyncGroup();
  ASSERT_EQ(calls.size(), 1u) << "an index naming no group";
  EXPECT_EQ(calls[0].text, "Audio Sync Count 1");
  EXPECT_EQ(calls[0].outlineColour, 0xFF000000u);

  calls.clear();
  Audio_SetSyncGroupDebug(id);
  DebugOverlay_DrawSyncGroup();
  const float lh = DebugText_LineHeight();
  std::vector<std::string> texts;
  std::vector<DebugDrawCall> rects;
  for (const DebugDrawCall& c : calls) {
    if (c.kind == DebugDrawCall::TEXT) texts.push_back(c.text);
    else rects.push_back(c);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Audio Sync Count 1 Debug 0, 2 channels, 0 fails",
                       "2 buffers queued",
                       "Channel 0 : snd_long.wav : 48000 bytes 1 channels 48000 hz synclen 48000 (16384)",
                       "Channel 1 : snd_short.wav : 14400 bytes 1 channels 48000 hz synclen 14400 (1984)",
                   }));
  EXPECT_EQ(calls.back().colour, 0xFF00FF00u) << "audible";
  EXPECT_EQ(calls.back().y, 100 + 5 * lh);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].x, 10);
  EXPECT_EQ(rects[1].colour, 0xFF0000FFu);
  EXPECT_EQ(rects[1].x, 10) << "nothing played yet";
  EXPECT_EQ(rects[2].x, 115);
  DebugDraw_SetRecording(nullptr);
  Audio_SetSyncGroupDebug(-1);
}

}  // namespace
