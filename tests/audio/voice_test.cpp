// The voice pool against a test device: start-up and rebuilds, allocation with reclaiming
// and priority stealing, plays that fail, soft and hard stops, pause and resume.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/voice.h"
#include "platform/run_options.h"

namespace {

// Two kinds of number go through the same calls here: ids above kVoiceIdBase name one voice, while
// small ones such as 0 name a sound and stand for its voices.
class VoiceTest : public AudioTest {
 protected:
  // Sound 0: a short 16-bit WAV; sound 1: a WAV that cannot be decoded; sound 2: group 1.
  void SetUp() override {
    AudioTest::SetUp();
    uint32_t wav = image.Entry(Wav16({100, 200, 300, 400}));
    uint32_t bad = image.Entry("no wave");
    // The last two arguments are the audio group and the index into the entry list given to Load,
    // so snd_music sits in group 1 but shares the good WAV, entry 0, with snd_ok.
    uint32_t s0 = image.Sound("snd_ok", 0, 0.5f, 0, 0), s1 = image.Sound("snd_bad", 0, 1.0f, 0, 1);
    uint32_t s2 = image.Sound("snd_music", 0, 1.0f, 1, 0);
    Load({s0, s1, s2}, {wav, bad});
    Audio_GetSound(2)->group = 1;  // as a group file would leave it
  }
  CAudioVoice* VoiceOf(int voiceId) { return Audio_FindVoice(voiceId); }
  // Fills every one of the 128 voices with a play of sound 0 at that priority.
  void FillPool(double priority) {
    // ASSERT_GE also catches the -1 of a failed play. A fatal failure only leaves this helper, so
    // the calling test would still run on with a partly filled pool.
    for (int i = 0; i < 128; ++i) ASSERT_GE(Audio_PlaySimple(0, 0, priority), kVoiceIdBase + 1);
    ASSERT_EQ(g_Audio.voices.size(), 128u);
  }
};

TEST_F(VoiceTest, APlayTakesTheNextVoiceIdAndPlaysTheBufferWithTheSoundsGain) {
  int id = Audio_PlaySimple(0, 1, 3);
  // Ids count up from kVoiceIdBase, so this exact value needs a counter that starts afresh for the
  // test.
  EXPECT_EQ(id, 400001);
  CAudioVoice* voice = VoiceOf(id);
  ASSERT_NE(voice, nullptr);
  uint32_t source = g_Audio.sources[voice->sourceIndex];
  EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(SourceInt(source, AL_BUFFER), (ALint)Audio_GetSound(0)->alBuffer);
  EXPECT_EQ(SourceInt(source, AL_LOOPING), 1);
  // A simple play has no place in the world, so its source is positioned relative to the listener;
  // a play at a position expects 0 here.
  EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 1);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.5f);
  EXPECT_FLOAT_EQ(voice->priority, 3.0f);
  EXPECT_TRUE(Audio_IsPlaying(id));
  EXPECT_TRUE(Audio_IsPlaying(0));
  EXPECT_EQ(Audio_PlaySimple(0, 0, 0), 400002);
}

TEST_F(VoiceTest, FailedPlaysAnswerMinusOneWithTheirMessages) {
  ReleaseCapture log;
  EXPECT_EQ(Audio_PlaySimple(3, 0, 0), -1) << "0 would name sound 0";
  EXPECT_EQ(Audio_PlaySimple(-1, 0, 0), -1);
  EXPECT_EQ(Audio_PlaySimple(2, 0, 0), -1);
  EXPECT_EQ(log.text,
            "Error: no sound exists for soundid 3\n"
            "Error: no sound exists for soundid -1\n"
            "snd_music: Audio Group 1 is not loaded\n");
  // A sound whose data could not be decoded (named when it was prepared) plays as a missing one.
  EXPECT_EQ(Audio_PlaySimple(1, 0, 0), -1);
  EXPECT_FALSE(Audio_IsPlaying(1));
  EXPECT_EQ(Audio_PlaySimple(0, 0, 0), 400001) << "it took no voice id";
  // Emptied so that the text compared at the end holds only the messages of the positional and
  // emitter plays.
  log.text.clear();
  EXPECT_EQ(Audio_PlayAt(3, 0, 1, 2, 3, 10, 100, 1, 0), -1) << "0 would name sound 0";
  EXPECT_EQ(Audio_PlayAt(2, 0, 1, 2, 3, 10, 100, 1, 0), -1) << "an unloaded group too";
  int emitter = Audio_CreateEmitter();
  EXPECT_EQ(Audio_PlaySound(emitter, 3, 0, 0), -1);
  EXPECT_EQ(Audio_PlaySound(emitter, 2, 0, 0), -1);
  EXPECT_EQ(log.text,
            "Error: no sound exists for soundid 3\n"
            "snd_music: Audio Group 1 is not loaded\n"
            "Error: no sound exists for soundid 3\n"
            "snd_music: Audio Group 1 is not loaded\n");
}

TEST_F(VoiceTest, APlayAtAPositionSetsTheFalloffAndKeepsTheVoicesListenerMask) {
  int first = Audio_PlaySimple(0, 0, 0);
  Audio_SetVoiceListenerMask(first, 6);
  // The hard stop frees the voice, so the plays below can take it over with mask 6 still set on
  // it.
  Audio_StopVoice(VoiceOf(first), true);
  ReleaseCapture log;
  struct Case {
    int model;
    ALint distanceModel;
  };
  // A known model becomes 0xD000 plus its number, so 3 gives 0xD003, and 0 gives AL_NONE. Model 9
  // is unknown: the play still goes through, the source reports -1, and the one message checked
  // after the loop is logged.
  for (Case c : {Case{0, AL_NONE}, Case{3, 0xD003}, Case{6, 0xD006}, Case{9, -1}}) {
    g_Audio.falloffModel = c.model;
    int id = Audio_PlayAt(0, 1, 10, -2, 0.5, 20, 300, 1.5, 4);
    CAudioVoice* voice = VoiceOf(id);
    ASSERT_NE(voice, nullptr) << c.model;
    uint32_t source = g_Audio.sources[voice->sourceIndex];
    EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), c.distanceModel) << c.model;
    EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 0);
    EXPECT_EQ(SourceInt(source, AL_LOOPING), 1);
    EXPECT_FLOAT_EQ(SourceFloat(source, AL_MAX_DISTANCE), 300.0f);
    EXPECT_FLOAT_EQ(SourceFloat(source, AL_REFERENCE_DISTANCE), 20.0f);
    EXPECT_FLOAT_EQ(SourceFloat(source, AL_ROLLOFF_FACTOR), 1.5f);
    EXPECT_FLOAT_EQ(Record(source)->position[0], 10.0f);
    EXPECT_FLOAT_EQ(Record(source)->position[1], -2.0f);
    EXPECT_FLOAT_EQ(Record(source)->gain, 0.5f);
    EXPECT_FLOAT_EQ(voice->priority, 4.0f);
    EXPECT_EQ(voice->listenerMask, 6) << "a positional play keeps the voice's mask";
    Audio_StopVoice(voice, true);
  }
  EXPECT_EQ(log.text, "Audio falloff is an unknown model\n");
}

TEST_F(VoiceTest, AFullPoolStealsOnlyForAHigherPriorityAndTakesTheFirstLowest) {
  FillPool(5);
  // An equal priority is not enough to steal: 5 against a pool full of 5s fails.
  EXPECT_EQ(Audio_PlaySimple(0, 0, 5), -1);
  CAudioVoice* first = g_Audio.voices[0];
  int oldId = first->voiceId;
  int id = Audio_PlaySimple(0, 0, 6);
  ASSERT_GT(id, 0);
  // All voices tie at 5, so the first in the list gives way. The voice object is reused under a
  // new id, which is why the old id no longer finds anything.
  EXPECT_EQ(VoiceOf(id), first);
  EXPECT_EQ(VoiceOf(oldId), nullptr);
  EXPECT_FLOAT_EQ(first->priority, 6.0f);
  // The 128 fills and the steal at priority 6 took 129 ids and the refused play took none, so this
  // one is 400130.
  EXPECT_EQ(Audio_PlaySimple(0, 0, 5.5), 400000 + 128 + 2) << "voice 1 is now the first of the lowest";
  EXPECT_EQ(VoiceOf(400000 + 128 + 2), g_Audio.voices[1]);
}

TEST_F(VoiceTest, ASoftStoppedVoiceIsTheFirstVictim) {
  FillPool(5);
  CAudioVoice* victim = g_Audio.voices[50];
  Audio_StopSound(victim->voiceId);
  // At -100 this play is far below the 5 of the other voices, so only the stopping one can give
  // way to it.
  int id = Audio_PlaySimple(0, 0, -100);
  EXPECT_EQ(VoiceOf(id), victim);
  // The mark has to be cleared on reuse, since a stopping voice does not count as playing.
  EXPECT_EQ(victim->stopping, 0);
}

TEST_F(VoiceTest, AStoppedSourceIsReclaimedBeforeAnyStealing) {
  FillPool(5);
  // The source is stopped behind the pool's back, so the pool has to learn it from the source's
  // state. The play below has priority 0 and could not steal from a 5, so its success shows
  // reclaiming.
  alSourceStop(g_Audio.sources[77]);
  int id = Audio_PlaySimple(0, 0, 0);
  EXPECT_EQ(VoiceOf(id), g_Audio.voices[77]);
}

TEST_F(VoiceTest, ANonStreamedSoundNeverEvictsAStreamedVoice) {
  FillPool(5);
  for (CAudioVoice* voice : g_Audio.voices) voice->streamed = true;
  g_Audio.voices[9]->streamed = false;
  g_Audio.voices[9]->priority = 8;
  g_Audio.voices[3]->priority = -50;  // lower, but streamed
  // Voice 9 is the only one not streamed, so 9 is weighed against its 8 and the -50 of voice 3 is
  // passed over.
  EXPECT_EQ(Audio_PlaySimple(0, 0, 9), 400000 + 129);
  EXPECT_EQ(VoiceOf(400000 + 129), g_Audio.voices[9]);
  g_Audio.voices[9]->streamed = true;
  EXPECT_EQ(Audio_PlaySimple(0, 0, 1000), -1);
}

TEST_F(VoiceTest, ASoftStopSilencesAtOnceAndASecondStopChangesNothing) {
  int id = Audio_PlaySimple(0, 0, 2);
  CAudioVoice* voice = VoiceOf(id);
  uint32_t source = g_Audio.sources[voice->sourceIndex];
  Audio_StopSound(id);
  EXPECT_EQ(voice->stopping, 1);
  EXPECT_FLOAT_EQ(voice->gain, 0.0f);
  EXPECT_FLOAT_EQ(voice->priority, kSoftStopPriority);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.0f);
  // A soft stop leaves the voice in use and merely silent; a hard stop frees it at once.
  EXPECT_TRUE(voice->active);
  EXPECT_FALSE(Audio_IsPlaying(id)) << "a stopping voice no longer counts";
  EXPECT_FALSE(Audio_IsPlaying(0));
  // Values a first stop would not leave: if the second stop did its work again, they would go back
  // to 1 and a gain of 0.
  voice->stopping = 2;
  alSourcef(source, AL_GAIN, 0.25f);
  Audio_StopVoice(voice, false);
  EXPECT_EQ(voice->stopping, 2);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.25f);
}

TEST_F(VoiceTest, HardStopAllFreesEveryVoiceAndItsSource) {
  int a = Audio_PlaySimple(0, 1, 0), b = Audio_PlaySimple(0, 0, 0);
  Audio_StopAll(true);
  for (int id : {a, b}) EXPECT_EQ(VoiceOf(id), nullptr);
  for (CAudioVoice* voice : g_Audio.voices) {
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(SourceInt(g_Audio.sources[voice->sourceIndex], AL_SOURCE_STATE), AL_STOPPED);
    // The buffer must be detached as well as the source stopped, because OpenAL refuses to delete
    // a buffer still attached to a source.
    EXPECT_EQ(SourceInt(g_Audio.sources[voice->sourceIndex], AL_BUFFER), 0);
  }
}

TEST_F(VoiceTest, PauseAndResumeByVoiceAndBySound) {
  int a = Audio_PlaySimple(0, 0, 0), b = Audio_PlaySimple(0, 0, 0);
  Audio_PauseSound(a);
  EXPECT_TRUE(Audio_IsPaused(a));
  EXPECT_FALSE(Audio_IsPaused(b));
  EXPECT_TRUE(Audio_IsPlaying(a)) << "a paused voice still counts as playing";
  // One paused voice is enough for the sound to count as paused, although b still plays.
  EXPECT_TRUE(Audio_IsPaused(0));
  Audio_PauseSound(0);
  EXPECT_TRUE(Audio_IsPaused(b));
  Audio_ResumeSound(0);
  EXPECT_FALSE(Audio_IsPaused(0));
  EXPECT_EQ(SourceInt(g_Audio.sources[VoiceOf(a)->sourceIndex], AL_SOURCE_STATE), AL_PLAYING);
  Audio_PauseAll();
  EXPECT_TRUE(Audio_IsPaused(a) && Audio_IsPaused(b));
  Audio_ResumeAll();
  EXPECT_FALSE(Audio_IsPaused(a) || Audio_IsPaused(b));
}

TEST_F(VoiceTest, GroupsStopAndReportIdle) {
  // Group 1 is not loaded, so the sound is moved to group 0 just long enough to start. Moving it
  // back shows that the group calls read the sound's present group, not the one it was started
  // under.
  Audio_GetSound(2)->group = 0;
  int music = Audio_PlaySimple(2, 1, 0);
  Audio_GetSound(2)->group = 1;
  EXPECT_FALSE(AudioGroup_IsIdle(1));
  EXPECT_TRUE(AudioGroup_IsIdle(0));
  AudioGroup_StopAll(1);
  EXPECT_FALSE(Audio_IsPlaying(music));
  EXPECT_EQ(VoiceOf(music), nullptr);
}

TEST_F(VoiceTest, ChannelCountsRebuildThePoolAndVoiceIdsKeepRising) {
  ReleaseCapture log;
  struct Case {
    int request, sources;
  };
  // The order matters: -5 follows 1 and also comes to 4 sources, so nothing is rebuilt or logged,
  // and six requests leave four messages.
  for (Case c : {Case{128, 128}, Case{1, 4}, Case{-5, 4}, Case{7, 10}, Case{3, 6}, Case{8, 8}}) {
    Audio_SetChannelCount(c.request);
    EXPECT_EQ(g_Audio.sourceCount, c.sources) << c.request;
    EXPECT_EQ((int)g_Audio.sources.size(), c.sources);
    EXPECT_EQ(g_Audio.voiceLimit, c.sources);
  }
  EXPECT_EQ(log.text.find("128"), std::string::npos) << "128 right after start does nothing";
  EXPECT_EQ(log.text,
            "Audio setting channel count to 4\n"
            "Audio setting channel count to 10\n"
            "Audio setting channel count to 6\n"
            "Audio setting channel count to 8\n");
  int before = Audio_PlaySimple(0, 0, 0);
  Audio_SetChannelCount(12);
  EXPECT_TRUE(g_Audio.voices.empty());
  // The rebuild dropped every voice but not the id counter, so an id kept from before cannot name
  // a new voice.
  EXPECT_EQ(Audio_PlaySimple(0, 0, 0), before + 1);
  for (int i = 0; i < 20; ++i) Audio_PlaySimple(0, 0, 0);
  // Voices are made as plays need them, up to the limit: 21 plays of equal priority leave 12
  // voices, and the rest find nothing to steal.
  EXPECT_EQ(g_Audio.voices.size(), 12u);
}

// This test runs without the fixture, so it sets the option and the global state itself and has to
// put them back at the end.
TEST(AudioStartTest, NoAudioMakesNoSourceAndClearsAudioEnabled) {
  bool saved = g_CmdOptions.noAudio;
  g_CmdOptions.noAudio = true;
  // Set to true first, so that the false below can only come from Audio_Init.
  g_AudioEnabled = true;
  Audio_Init();
  EXPECT_FALSE(g_AudioEnabled);
  EXPECT_TRUE(g_Audio.sources.empty());
  EXPECT_EQ(Audio_PlaySimple(0, 0, 0), -1);
  EXPECT_FALSE(Audio_IsPlaying(0));
  Audio_SetChannelCount(7);
  EXPECT_TRUE(g_Audio.sources.empty());
  g_CmdOptions.noAudio = saved;
  g_Audio = AudioState{};
}

}  // namespace
