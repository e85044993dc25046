// The audio debug views through the debug draw recording: the switches' flag word, the audio
// view's columns, colours and queue bars, and the sources it leaves out.
#include <gtest/gtest.h>

#include "audio/audio_builtins.h"
#include "audio/audio_fixture.h"
#include "audio/ogg_audio.h"
#include "audio/voice.h"
#include "graphics/debug_overlay.h"
#include "value/builtin_call_support.h"

namespace {

// Records debug draw calls into a vector, so that a test can draw the audio view once and check
// texts by row and bars by kind against positions worked out from the debug font's own widths. The
// switch test needs no drawing and checks only the flag word and the sync group index. Both are
// globals, so TearDown clears them. The recording holds a pointer to the fixture's vector and must
// be detached before the fixture is destroyed.
class AudioDebugTest : public AudioTest {
 protected:
  std::vector<DebugDrawCall> calls;
  void SetUp() override {
    AudioTest::SetUp();
    DebugDraw_SetRecording(&calls);
  }
  void TearDown() override {
    DebugDraw_SetRecording(nullptr);
    g_DebugOverlayFlags = 0;
    g_OggAudio.syncDebugIndex = -1;
    AudioTest::TearDown();
  }
  // The texts drawn at y, in order.
  std::vector<std::pair<float, std::string>> Row(float y) {
    std::vector<std::pair<float, std::string>> row;
    // The match on y is exact, so a caller's y must come out as the same float as the one drawn.
    for (const DebugDrawCall& c : calls)
      if (c.kind == DebugDrawCall::TEXT && c.y == y) row.push_back({c.x, c.text});
    return row;
  }
};

TEST_F(AudioDebugTest, TheSwitchesOverwriteTheWholeFlagWord) {
  g_DebugOverlayFlags = DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_AUDIO;
  Audio_SetSyncGroupDebug(-1);
  EXPECT_EQ(g_DebugOverlayFlags, 0u) << "the audio view's bit too";
  EXPECT_EQ(g_OggAudio.syncDebugIndex, -1);
  Audio_SetSyncGroupDebug(3);
  EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)DEBUG_OVERLAY_SYNC_GROUP);
  EXPECT_EQ(g_OggAudio.syncDebugIndex, 3);
  BuiltinTable_Free();
  Sound_RegisterBuiltins();
  CallRealBuiltin("audio_debug", {1});
  EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)DEBUG_OVERLAY_AUDIO) << "the sync-group bit cleared";
  CallRealBuiltin("audio_debug", {0});
  EXPECT_EQ(g_DebugOverlayFlags, 0u);
  // Group 0 is a valid index and turns the view on; it was -1 that turned it off above.
  CallRealBuiltin("audio_sync_group_debug", {0});
  EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)DEBUG_OVERLAY_SYNC_GROUP);
  BuiltinTable_Free();
}

TEST_F(AudioDebugTest, TheAudioViewListsPlayingPausedAndStoppedSourcesInTheirColumns) {
  uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 700)));
  Load({image.Sound("snd_bell", 0, 1.0f, 0, 0)}, {wav});
  int playing = Audio_PlaySimple(0, 1, 1.0);
  int paused = Audio_PlaySimple(0, 1, 1.0);
  Audio_PauseSound(paused);
  ALuint playingSource = Audio_SourceOf(Audio_FindVoice(playing));
  ALuint pausedSource = Audio_SourceOf(Audio_FindVoice(paused));
  // Two sources without a voice: one playing a queue of two buffers, one stopped.
  ALuint queue = g_Audio.sources[100], stopped = g_Audio.sources[101];
  std::vector<int16_t> pcm(4800, 100);
  ALuint buffers[2] = {NewBuffer(AL_FORMAT_MONO16, pcm.data(), 9600), NewBuffer(AL_FORMAT_MONO16, pcm.data(), 9600)};
  alSourceQueueBuffers(queue, 2, buffers);
  alSourcePlay(queue);
  alSourcePlay(stopped);
  // Stopping a source in AL_INITIAL leaves it there, so it is played first to reach AL_STOPPED.
  alSourceStop(stopped);
  // Mixes one block, 800 frames here, which moves the play positions that the view shows.
  Block();
  DebugOverlay_DrawAudio();

  const float lh = DebugText_LineHeight();
  const float w3 = (float)DebugText_Width("MMM", -1), w5 = (float)DebugText_Width("MMMMM", -1);
  const float w8 = (float)DebugText_Width("MMMMMMMM", -1);
  // Text columns start at x 10: four of three characters, one of five, then widths of eight, two
  // for the name and one for the position, which puts the queue bars at c8.
  const float c5 = 10 + 4 * w3, c6 = c5 + w5, c7 = c6 + 2 * w8, c8 = c7 + w8;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "Audio Debug!");
  EXPECT_EQ(calls[0].outlineColour, 0x0FF00000u);
  EXPECT_EQ(calls[1].text, "Active Sources");
  EXPECT_EQ(calls[1].y, 100 + lh);

  MixerSource* p = Record(playingSource);
  ASSERT_NE(p->currentBuffer, nullptr);
  // The gain is shown as an integer scaled by 65536, and the position in hexadecimal: 0x320 is 3 *
  // 256 + 2 * 16 = 800.
  std::vector<std::pair<float, std::string>> expected = {
      {10, std::to_string(playingSource)},
      {10 + w3, std::to_string(p->currentBuffer->name)},
      {10 + 2 * w3, "0"},
      {10 + 3 * w3, "0"},  // a buffer set on the source is not queued
      {c5, std::to_string((int)(p->lastGain * 65536))},
      {c6, "snd_bell.wav"},
      {c7, "00000320"},  // 800 frames into the buffer
  };
  const float y0 = 100 + 2 * lh;
  EXPECT_EQ(Row(y0), expected);
  EXPECT_EQ(Row(y0 + lh)[0].second, std::to_string(pausedSource));
  std::vector<std::pair<float, std::string>> queueRow = Row(y0 + 2 * lh);
  // Seven columns, and one label for each of the two queued buffers.
  ASSERT_EQ(queueRow.size(), 9u);
  EXPECT_EQ(queueRow[1].second, "-1") << "no voice plays on it";
  EXPECT_EQ(queueRow[3].second, "2");
  EXPECT_EQ(queueRow[5].second, "none      ");
  EXPECT_EQ(queueRow[7], std::make_pair(c8 + 40, std::to_string(buffers[0])));
  // A bar is 100 wide with a gap of 5, so the second starts 105 further on; each label sits 40
  // into its bar.
  EXPECT_EQ(queueRow[8], std::make_pair(c8 + 105 + 40, std::to_string(buffers[1])));
  std::vector<std::pair<float, std::string>> stoppedRow = Row(y0 + 3 * lh);
  ASSERT_EQ(stoppedRow.size(), 7u) << "no buffer queued";
  EXPECT_EQ(stoppedRow[0].second, std::to_string(stopped));
  EXPECT_EQ(stoppedRow[1].second, "-1");
  EXPECT_EQ(stoppedRow[5].second, "none      ");
  EXPECT_TRUE(Row(y0 + 4 * lh).empty()) << "sources in their initial state are not listed";

  std::vector<uint32_t> colours;
  // Only the source's number is drawn at x 10 in a row, so this gives one colour a source:
  // playing, paused, playing, stopped.
  for (const DebugDrawCall& c : calls)
    if (c.kind == DebugDrawCall::TEXT && c.x == 10 && c.y >= y0) colours.push_back(c.colour);
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF0000FFu}));
  std::vector<DebugDrawCall> rects;
  for (const DebugDrawCall& c : calls)
    if (c.kind == DebugDrawCall::RECT) rects.push_back(c);
  ASSERT_EQ(rects.size(), 3u) << "two bars and the play mark in the first";
  EXPECT_EQ(rects[0].x, c8);
  EXPECT_EQ(rects[0].y, y0 + 2 * lh);
  EXPECT_EQ(rects[0].w, 100);
  EXPECT_EQ(rects[0].h, lh);
  EXPECT_EQ(rects[1].colour, 0xFFFF0000u);
  // The mark scales the position to the bar: 800 of 4800 frames is about 16.67 of 100 pixels.
  EXPECT_FLOAT_EQ(rects[1].x, c8 + 800.0f * 100 / 4800);
  EXPECT_EQ(rects[1].w, 1);
  EXPECT_EQ(rects[2].x, c8 + 105);
}

TEST_F(AudioDebugTest, NothingWithoutAMixerContext) {
  alcMakeContextCurrent(nullptr);
  DebugOverlay_DrawAudio();
  // The context is put back at once, so that the base fixture's TearDown runs with it current.
  alcMakeContextCurrent(context);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
