// Gains and fades against an injected microsecond clock, pitch limits, sound lengths from
// their buffers, track positions and voice listener masks.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/voice.h"
#include "platform/clock.h"

namespace sound_control_test {

namespace {

// Checks the controls of a single half-second sound against a clock that stands still unless a
// test moves it, so fade times can be compared exactly. The same functions take a sound id, here
// 0, or the voice id that Audio_PlaySimple returns; a sound's gain and pitch reach its playing
// voices, while a voice's own stay with it. Results are read back through the getters, from the
// sound and voice fields, and from the mixer's source.
int64_t s_Now = 0;
int64_t FakeClock() { return s_Now; }
void NoSleep(int64_t) {}

class SoundControlTest : public AudioTest {
 protected:
  TimingSource clock{FakeClock, NoSleep};
  // Sound 0: 0.5 s of 16-bit mono at 48 kHz.
  void SetUp() override {
    AudioTest::SetUp();
    s_Now = 0;
    Timing_SetSourceForTest(&clock);
    Timing_Init();  // the clock reads from 0 whatever base an earlier clock left
    // Moves the time off zero, in microseconds, so a fade's start and end cannot be mistaken for
    // the 0 that marks no fade.
    s_Now = 5'000'000;
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(24000, 500)));
    Load({image.Sound("snd_half", 0, 0.8f, 0, 0)}, {wav});
  }
  void TearDown() override {
    // The timing code holds a pointer to a member of this fixture, so it must let go before the
    // fixture is destroyed.
    Timing_SetSourceForTest(nullptr);
    AudioTest::TearDown();
  }
  // The voice must still exist, as the lookup result is used without a null check.
  uint32_t SourceOfVoice(int voiceId) { return g_Audio.sources[Audio_FindVoice(voiceId)->sourceIndex]; }
};

TEST_F(SoundControlTest, SoundGainSetTwiceChangesNothingTheSecondTimeAndCutsAFade) {
  int voice = Audio_PlaySimple(0, 1, 0);
  CSound* sound = Audio_GetSound(0);
  Audio_SetGain(0, 0, 0.5f);
  EXPECT_FLOAT_EQ(sound->gain, 0.5f);
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(voice))->gain, 0.5f);
  // Changes the source behind the sound's back: if the second set wrote the gain again, 0.5 would
  // return.
  alSourcef(SourceOfVoice(voice), AL_GAIN, 0.125f);
  Audio_SetGain(0, 0, 0.5f);
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(voice))->gain, 0.125f) << "the second set does nothing";

  Audio_SetGain(0, 1000, 0.0f);
  EXPECT_FLOAT_EQ(sound->fadeStartGain, 0.5f);
  EXPECT_FLOAT_EQ(sound->fadeTargetGain, 0.0f);
  EXPECT_EQ(sound->fadeEndTime - sound->fadeStartTime, 1'000'000);
  Audio_SetGain(0, 0, 0.5f);
  EXPECT_EQ(sound->fadeEndTime, 0) << "the same gain still cuts a running fade";
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(voice))->gain, 0.5f);

  Audio_SetGain(0, 3'000'000, 1.0f);
  // 3,000,000 ms would be 3,000,000,000 microseconds, past the 32-bit limit of 2,147,483,647; the
  // fade is cut to the last whole millisecond below it.
  EXPECT_EQ(sound->fadeEndTime - sound->fadeStartTime, 2'147'483'000LL) << "clamped to 32 bits of microseconds";
  Audio_SetGain(0, 0, -3.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.0f);
}

TEST_F(SoundControlTest, VoiceGainMultipliesTheSoundGainAndFadesOnTheVoice) {
  int voice = Audio_PlaySimple(0, 1, 0);
  Audio_SetGain(voice, 0, 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetGain(voice), 0.5f);
  // The sound's 0.8 times the voice's 0.5.
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(voice))->gain, 0.4f);
  Audio_SetGain(voice, 250, 0.0f);
  EXPECT_EQ(Audio_FindVoice(voice)->fadeEndTime - Audio_FindVoice(voice)->fadeStartTime, 250'000);
  EXPECT_FLOAT_EQ(Audio_GetGain(400999), 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(7), 0.0f);
}

TEST_F(SoundControlTest, PitchIsClampedAndAppliedToThePlayingVoices) {
  int voice = Audio_PlaySimple(0, 1, 0);
  struct Case {
    float asked, stored;
  };
  // The lower limit is 0.0039 itself; 1/256 is 0.00390625 and would fail this comparison.
  for (Case c : {Case{1000, 256}, Case{0, 0.0039f}, Case{-2, 0.0039f}, Case{1.5f, 1.5f}}) {
    Audio_SetPitch(0, c.asked);
    EXPECT_FLOAT_EQ(Audio_GetPitch(0), c.stored) << c.asked;
    EXPECT_FLOAT_EQ(SourceFloat(SourceOfVoice(voice), AL_PITCH), c.stored);
  }
  Audio_SetPitch(voice, 2.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(voice), 2.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(0), 1.5f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(12345), 1.0f);
}

TEST_F(SoundControlTest, LengthComesFromTheBufferAndBoundsTheStartPosition) {
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(9), -1.0f);
  int voice = Audio_PlaySimple(0, 0, 0);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(voice), 0.5f);
  Audio_SetTrackPos(0, 0.25f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.25f);
  // The sound is 24000 / 48000 = 0.5 s long, and a position equal to the length is already
  // refused.
  Audio_SetTrackPos(0, 0.5f);
  Audio_SetTrackPos(0, 9.0f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.25f) << "at or past the length leaves it alone";
  Audio_SetTrackPos(voice, 0.125f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), 0.125f);
}

TEST_F(SoundControlTest, APlayStartsAtTheSoundsStartPosition) {
  Audio_SetTrackPos(0, 0.25f);
  int voice = Audio_PlaySimple(0, 0, 0);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), 0.25f) << "playing must not rewind it";
  // 0.25 s at 48000 Hz is 12000 frames.
  EXPECT_EQ(Record(SourceOfVoice(voice))->offset, 12000u);
  Audio_SetTrackPos(0, 0.0f);
  int again = Audio_PlaySimple(0, 0, 0);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(again), 0.0f);
}

TEST_F(SoundControlTest, VoiceListenerMasks) {
  int voice = Audio_PlaySimple(0, 0, 0);
  EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 1);
  Audio_SetVoiceListenerMask(voice, 6);
  EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 6);
  // A sound id, like the unknown voice below, gives the default mask of 1 rather than an error.
  EXPECT_EQ(Audio_GetVoiceListenerMask(0), 1);
  EXPECT_EQ(Audio_GetVoiceListenerMask(401234), 1);
}

}  // namespace

}  // namespace sound_control_test
