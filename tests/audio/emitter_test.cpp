// Emitters, the listener and the falloff model against a test device: slots and their reuse,
// plays on an emitter, what setters push at once and what waits for the tick, listener index
// checks, the default listener mask.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/emitter.h"
#include "audio/voice.h"

namespace {

// Plays one sound on emitters and reads the result back from the test device's source records, the
// context and mixed samples. An emitter hands its settings to a voice when the play starts; later
// changes of falloff and pitch reach that voice immediately, while position and gain are applied
// by Audio_Tick. A voice's gain and pitch are the sound's value times the emitter's, which is why
// the fixture gives the sound a gain of 0.5 and a pitch of 1.5. Listener position, velocity and
// orientation also wait for the tick, but the master gain does not.
class EmitterTest : public AudioTest {
 protected:
  // Sound 0: a short looping-friendly WAV at gain 0.5, pitch 1.5.
  void SetUp() override {
    AudioTest::SetUp();
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 1000)));
    Load({image.Sound("snd_hum", 0, 0.5f, 0, 0)}, {wav});
    Audio_GetSound(0)->pitch = 1.5f;
  }
  // The id must belong to a live voice, as the looked-up pointer is used without a check.
  uint32_t SourceOfVoice(int voiceId) { return g_Audio.sources[Audio_FindVoice(voiceId)->sourceIndex]; }
};

TEST_F(EmitterTest, AFreedSlotIsReusedAndTheNinthActiveEmitterGrowsTheArrayByEight) {
  EXPECT_EQ(Audio_CreateEmitter(), 0);
  EXPECT_EQ(Audio_CreateEmitter(), 1);
  EXPECT_EQ(Audio_CreateEmitter(), 2);
  EXPECT_EQ(g_Audio.emitters.size(), 8u);
  Audio_SetEmitterGain(1, 0.25);
  Audio_FreeEmitter(1);
  EXPECT_FALSE(Audio_EmitterExists(1));
  EXPECT_EQ(Audio_CreateEmitter(), 1);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(1), 1.0f) << "a reused slot starts from the defaults";
  // Ids 3 to 7 fill the first block of eight, so the next emitter is the one that makes the array
  // grow to 16.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
  EXPECT_EQ(Audio_CreateEmitter(), 8);
  EXPECT_EQ(g_Audio.emitters.size(), 16u);
  Audio_FreeEmitter(4);
  // Ids 0 to 8 have records, and the freed one, 4, is still among these nine; the seven new slots
  // hold none.
  EXPECT_EQ(Audio_CountEmitters(), 9) << "inactive records count, empty slots do not";

  g_AudioEnabled = false;
  EXPECT_EQ(Audio_CreateEmitter(), -1);
}

TEST_F(EmitterTest, InvalidEmittersGiveTheNoneValuesAndNegativeGainOrPitchIsIgnored) {
  int e = Audio_CreateEmitter();
  // Filled with 7 so that the zeros checked below must have been written by the getter.
  float v[3] = {7, 7, 7};
  // One id below the array, the first one past its eight slots, and one far outside.
  for (int bad : {-1, 8, 100}) {
    Audio_SetEmitterGain(bad, 0.5);
    EXPECT_FALSE(Audio_EmitterExists(bad));
    EXPECT_FLOAT_EQ(Audio_GetEmitterGain(bad), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterPitch(bad), 1.0f);
    EXPECT_EQ(Audio_GetEmitterListenerMask(bad), 1);
    Audio_GetEmitterPosition(bad, v);
    EXPECT_FLOAT_EQ(v[0] + v[1] + v[2], 0.0f);
  }
  // Negative values are dropped, not clamped to 0: both settings keep their default of 1.
  Audio_SetEmitterGain(e, -1);
  Audio_SetEmitterPitch(e, -2);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(e), 1.0f);
  EXPECT_FLOAT_EQ(Audio_GetEmitterPitch(e), 1.0f);
}

TEST_F(EmitterTest, APlayOnAnEmitterTakesItsPlaceFalloffMaskGainAndPitch) {
  int e = Audio_CreateEmitter();
  Audio_SetEmitterPosition(e, 5, 6, 7);
  Audio_SetEmitterVelocity(e, 1, 0, 0);
  Audio_SetEmitterFalloff(e, 20, 400, 2);
  Audio_SetEmitterGain(e, 0.5);
  Audio_SetEmitterListenerMask(e, 4);
  // Written straight into the state, so it is the play that has to translate model 2 into the
  // source's distance model.
  g_Audio.falloffModel = 2;
  int id = Audio_PlaySound(e, 0, 1, 3);
  ASSERT_GT(id, kVoiceIdBase);
  CAudioVoice* voice = Audio_FindVoice(id);
  uint32_t source = SourceOfVoice(id);
  EXPECT_EQ(voice->emitter, g_Audio.emitters[e]);
  EXPECT_EQ(voice->listenerMask, 4);
  EXPECT_EQ(Record(source)->mask, 4u);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 0);
  EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_REFERENCE_DISTANCE), 20.0f);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_MAX_DISTANCE), 400.0f);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_ROLLOFF_FACTOR), 2.0f);
  // The sound's 0.5 times the emitter's 0.5.
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.25f);
  EXPECT_FLOAT_EQ(Record(source)->pitch, 1.5f);
  EXPECT_FLOAT_EQ(Record(source)->position[2], 7.0f);
  EXPECT_FLOAT_EQ(Record(source)->velocity[0], 1.0f);

  Audio_SetEmitterFalloff(e, 30, 500, 3);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_REFERENCE_DISTANCE), 30.0f) << "falloff reaches playing voices at once";
  Audio_SetEmitterPitch(e, 2);
  EXPECT_FLOAT_EQ(Record(source)->pitch, 3.0f) << "the sound's pitch 1.5 times the emitter's 2";
  // Changing the sound's pitch recomputes the voice as 1.25 x 2 = 2.5; writing 1.25 alone would
  // lose the emitter's part.
  Audio_SetPitch(0, 1.25f);
  EXPECT_FLOAT_EQ(Record(source)->pitch, 2.5f) << "a sound's pitch keeps the emitter's factor";
}

TEST_F(EmitterTest, PlaysOnMissingOrFreedEmittersFail) {
  ReleaseCapture log;
  // No emitter was made yet, so there is no slot 3 to look at. Once the array has eight slots, the
  // empty slot 5 is refused with a message, just like the freed emitter 0.
  EXPECT_EQ(Audio_PlaySound(3, 0, 0, 0), -1);
  EXPECT_EQ(log.text, "") << "outside the array: silent";
  int e = Audio_CreateEmitter();
  Audio_FreeEmitter(e);
  EXPECT_EQ(Audio_PlaySound(e, 0, 0, 0), -1);
  EXPECT_EQ(Audio_PlaySound(5, 0, 0, 0), -1);
  // The new emitter takes slot 0 again and is active, so the play gets as far as the sound check
  // and fails on sound 7.
  EXPECT_EQ(Audio_PlaySound(Audio_CreateEmitter(), 7, 0, 0), -1) << "0 would name sound 0";
  EXPECT_EQ(log.text,
            "Audio_PlaySound Attempting to play sound on inactive emitter 0\n"
            "Audio_PlaySound Attempting to play sound on inactive emitter 5\n"
            "Error: no sound exists for soundid 7\n");
}

TEST_F(EmitterTest, FreeingAnEmitterSoftStopsItsVoicesWhichKeepItsGainUntilReleased) {
  int e = Audio_CreateEmitter();
  int id = Audio_PlaySound(e, 0, 1, 0);
  CAudioVoice* voice = Audio_FindVoice(id);
  Audio_FreeEmitter(e);
  EXPECT_EQ(voice->stopping, 1);
  // The link has to last while the voice is stopping, because the voice's gain still includes the
  // emitter's.
  EXPECT_EQ(voice->emitter, g_Audio.emitters[e]) << "linked until the hard stop";
  // The first tick leaves the voice stopping and the second releases it, clearing the link on both
  // sides.
  Audio_Tick();
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(voice->emitter, nullptr);
  EXPECT_EQ(g_Audio.emitters[e]->voices[0], nullptr);
}

TEST_F(EmitterTest, PositionAndGainWaitForTheTickAndALaterPlayStartsAtTheNewPosition) {
  int e = Audio_CreateEmitter();
  int first = Audio_PlaySound(e, 0, 1, 0);
  uint32_t source = SourceOfVoice(first);
  Audio_SetEmitterPosition(e, 40, 0, 0);
  Audio_SetEmitterGain(e, 0);
  EXPECT_FLOAT_EQ(Record(source)->position[0], 0.0f);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.5f);
  // A new play reads the emitter's present position, so the two voices differ until the tick
  // brings the first one to 40 as well.
  int second = Audio_PlaySound(e, 0, 1, 0);
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(second))->position[0], 40.0f);
  Audio_Tick();
  EXPECT_FLOAT_EQ(Record(source)->position[0], 40.0f);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.0f);
  EXPECT_FLOAT_EQ(Record(SourceOfVoice(second))->gain, 0.0f);
}

// Through the mixer: a gain given to the emitter of a playing voice is heard once the next tick
// has applied it, after one block's glide; until then the voice keeps the gain it started with.
TEST_F(EmitterTest, AGainSetWhileAVoicePlaysIsHeardAfterTheTick) {
  int e = Audio_CreateEmitter();
  // At pitch 1 the samples are mixed without resampling, and as they are all 1000, any frame can
  // be compared with any other.
  Audio_GetSound(0)->pitch = 1.0f;
  ASSERT_GT(Audio_PlaySound(e, 0, 1, 0), kVoiceIdBase);
  Audio_Tick();
  // This block is thrown away: a gain change glides over one block, so the next block is the first
  // with a steady level.
  Block();
  int16_t full = Block()[0];
  EXPECT_NEAR(full, 1000 * 0.5 * 0.70710678, 2) << "the sound's gain 0.5, centred";
  Audio_SetEmitterGain(e, 0.25);
  EXPECT_EQ(Block()[0], full) << "not before the tick";
  Audio_Tick();
  Block();
  std::vector<int16_t> after = Block();
  // 1000 x 0.5 x 0.7071 is about 354 before the change, and a quarter of it, about 88, is expected
  // on both sides after it.
  EXPECT_NEAR(after[0], full * 0.25, 2);
  EXPECT_NEAR(after[1], full * 0.25, 2);
}

TEST_F(EmitterTest, AnUnknownFalloffModelIsStoredLoggedAndGivesPositionalSourcesMinusOne) {
  ReleaseCapture log;
  Audio_SetFalloffModel(3);
  EXPECT_EQ(context->distanceModel, AL_LINEAR_DISTANCE);
  Audio_SetFalloffModel(9);
  EXPECT_EQ(g_Audio.falloffModel, 9);
  // The unknown number is stored on the audio side alone. The context stays linear from model 3,
  // while a positional source started afterwards gets -1 and logs a second message.
  EXPECT_EQ(context->distanceModel, AL_LINEAR_DISTANCE) << "the mixer keeps its model";
  EXPECT_EQ(log.text, "Attempting to set audio falloff to unknown model\n");
  int id = Audio_PlayAt(0, 0, 1, 2, 3, 10, 100, 1, 0);
  EXPECT_EQ(SourceInt(SourceOfVoice(id), AL_DISTANCE_MODEL), -1);
  EXPECT_EQ(log.text,
            "Attempting to set audio falloff to unknown model\n"
            "Audio falloff is an unknown model\n");
  g_AudioEnabled = false;
  Audio_SetFalloffModel(0);
  EXPECT_EQ(g_Audio.falloffModel, 0) << "the model is stored without audio enabled";
}

TEST_F(EmitterTest, OnlyListenerZeroExistsAndItReachesTheMixerAtTheTick) {
  Audio_SetListenerPosition(1, 9, 9, 9);
  Audio_SetMasterGain(1, 0.5);
  EXPECT_EQ(Audio_GetListenerData(1), -1);
  EXPECT_EQ(Audio_GetListenerInfo(1), -1);
  EXPECT_FLOAT_EQ(Audio_GetMasterGain(1), 0.0f);
  EXPECT_FLOAT_EQ(g_Audio.listener->position[0], 0.0f);
  EXPECT_EQ(Audio_GetListenerCount(), 1);

  Audio_SetListenerPosition(0, 3, 4, 5);
  Audio_SetListenerVelocity(0, 1, 1, 1);
  Audio_SetListenerOrientation(0, 0, 0, -1, 0, 1, 0);
  // The setters above wrote to the audio state; the mixer's context still has the old position
  // until the tick copies it.
  EXPECT_FLOAT_EQ(context->listenerPosition[0], 0.0f);
  Audio_Tick();
  EXPECT_FLOAT_EQ(context->listenerPosition[0], 3.0f);
  EXPECT_FLOAT_EQ(context->listenerVelocity[2], 1.0f);
  EXPECT_FLOAT_EQ(context->listenerAt[2], -1.0f);

  Audio_SetMasterGain(0, -2);
  // The clamp comes before the mixer sees the value: OpenAL rejects a negative gain, and the error
  // check below would show it.
  EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.0f) << "clamped at 0";
  EXPECT_FLOAT_EQ(context->listenerGain, 0.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(EmitterTest, TheDefaultListenerMaskGoesToLaterPlainPlaysAndEmitters) {
  int before = Audio_CreateEmitter();
  Audio_SetListenerMask(2);
  EXPECT_EQ(Audio_GetListenerMask(), 2);
  int id = Audio_PlaySimple(0, 0, 0);
  EXPECT_EQ(Audio_GetVoiceListenerMask(id), 2);
  EXPECT_EQ(Record(SourceOfVoice(id))->mask, 2u);
  // The default mask is copied when an emitter is made, so the earlier one keeps 1 and the new one
  // gets 2.
  EXPECT_EQ(Audio_GetEmitterListenerMask(before), 1);
  EXPECT_EQ(Audio_GetEmitterListenerMask(Audio_CreateEmitter()), 2);
}

}  // namespace
