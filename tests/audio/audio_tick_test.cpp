// The audio tick against an injected microsecond clock: soft stops ending two ticks later,
// fades landing exactly on their target, emitter voices cleared when their sound ends, and
// play-queue buffers given back with one playback event each, never while audio is off.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/emitter.h"
#include "audio/voice.h"
#include "platform/clock.h"

namespace {

int64_t s_Now = 0;
int64_t FakeClock() { return s_Now; }
void NoSleep(int64_t) {}

constexpr int64_t kFrameMicros = 1'000'000 / 30;

class AudioTickTest : public AudioTest {
 protected:
  TimingSource clock{FakeClock, NoSleep};
  // Sound 0: 0.1 s of 16-bit mono at 48 kHz, gain 0.8.
  void SetUp() override {
    AudioTest::SetUp();
    s_Now = 0;
    Timing_SetSourceForTest(&clock);
    Timing_Init();  // the clock reads from 0 whatever base an earlier clock left
    s_Now = 7'000'000;
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 500)));
    Load({image.Sound("snd_tick", 0, 0.8f, 0, 0)}, {wav});
  }
  void TearDown() override {
    for (CSound* queue : g_Audio.queues) delete queue;
    g_Audio.queues.clear();
    Timing_SetSourceForTest(nullptr);
    AudioTest::TearDown();
  }
  // One frame: the clock moves on, then the tick.
  void Frame() {
    s_Now += kFrameMicros;
    Audio_Tick();
  }
  uint32_t SourceOf(CAudioVoice* voice) { return g_Audio.sources[voice->sourceIndex]; }
  // Play queue 0 with a voice whose source has played two queued buffers out.
  CAudioVoice* QueueWithTwoPlayedBuffers() {
    CSound* queue = new CSound;
    queue->isQueue = true;
    g_Audio.queues.push_back(queue);
    CAudioVoice* voice = Audio_AllocVoice(kQueueIdBase, 0);
    voice->soundId = kQueueIdBase;
    voice->active = true;
    std::vector<int16_t> samples(400, 100);
    ALuint buffers[2] = {NewBuffer(AL_FORMAT_MONO16, samples.data(), 800), NewBuffer(AL_FORMAT_MONO16, samples.data(), 800)};
    alSourceQueueBuffers(SourceOf(voice), 2, buffers);
    alSourcePlay(SourceOf(voice));
    Block();
    EXPECT_EQ(SourceInt(SourceOf(voice), AL_BUFFERS_PROCESSED), 2);
    return voice;
  }
};

TEST_F(AudioTickTest, ASoftStopSilencesAtOnceAndReleasesTheSourceInTheTickTwoFramesLater) {
  int id = Audio_PlaySimple(0, 1, 0);
  CAudioVoice* voice = Audio_FindVoice(id);
  Frame();  // frame f
  Audio_StopSound(id);
  EXPECT_FLOAT_EQ(Record(SourceOf(voice))->gain, 0.0f);
  Frame();  // f + 1
  EXPECT_TRUE(voice->active);
  EXPECT_FLOAT_EQ(Record(SourceOf(voice))->gain, 0.0f) << "the tick keeps a stopping voice silent";
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_SOURCE_STATE), AL_PLAYING);
  Frame();  // f + 2
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(voice->stopping, 0);
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_BUFFER), 0);
}

TEST_F(AudioTickTest, AOneSecondFadeAtThirtyFramesASecondLandsExactlyOnItsTargetPastOneSecond) {
  int id = Audio_PlaySimple(0, 1, 0);
  CAudioVoice* voice = Audio_FindVoice(id);
  Audio_SetGain(0, 1000, 0.2f);  // the sound from 0.8
  Audio_SetGain(id, 1000, 0.0f);  // the voice from 1
  int frames = 0;
  while (voice->fadeEndTime != 0 && frames < 100) {
    Frame();
    ++frames;
    if (voice->fadeEndTime != 0) {
      EXPECT_GT(voice->gain, 0.0f) << frames;
      EXPECT_GT(Audio_GetSound(0)->gain, 0.2f) << frames;
    }
  }
  EXPECT_EQ(frames, 31) << "30 frames are 999,990 us, the 31st is past the end";
  EXPECT_EQ(voice->gain, 0.0f);
  EXPECT_EQ(Audio_GetSound(0)->gain, 0.2f);
  EXPECT_EQ(Audio_GetSound(0)->fadeEndTime, 0);

  Audio_SetGain(id, 0, 0.5f);
  EXPECT_EQ(voice->fadeEndTime, 0) << "a fade of time 0 never reaches the tick";
  EXPECT_FLOAT_EQ(Record(SourceOf(voice))->gain, 0.2f * 0.5f);
}

TEST_F(AudioTickTest, HalfwayThroughAFadeTheGainIsInterpolated) {
  Audio_SetGain(0, 1000, 0.0f);
  s_Now += 500'000;
  Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.4f);
}

TEST_F(AudioTickTest, AnEmitterVoiceWhoseSoundEndedIsClearedInTheNextTickAndReused) {
  int e = Audio_CreateEmitter();
  int id = Audio_PlaySound(e, 0, 0, 0);
  CAudioVoice* voice = Audio_FindVoice(id);
  alSourceStop(SourceOf(voice));  // as the end of its data would leave it
  Frame();
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(voice->emitter, nullptr);
  EXPECT_EQ(g_Audio.emitters[e]->voices[0], nullptr);
  EXPECT_EQ(Audio_FindVoice(Audio_PlaySimple(0, 0, 0)), voice);
}

TEST_F(AudioTickTest, APlayQueuesFinishedBuffersPostOnePlaybackEventEachInQueueOrder) {
  CAudioVoice* voice = QueueWithTwoPlayedBuffers();
  Frame();
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 2u);
  for (const PostedEventSeen& event : events) {
    EXPECT_EQ(event.number, 74);
    std::map<std::string, double> numbers = {{"queue_id", kQueueIdBase}, {"buffer_id", -1}, {"queue_shutdown", 0}};
    EXPECT_EQ(event.numbers, numbers);
    EXPECT_TRUE(event.texts.empty());
  }
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_BUFFERS_QUEUED), 0);
  Frame();
  EXPECT_TRUE(TakePostedEvents().empty());
}

TEST_F(AudioTickTest, NoPlaybackEventWhileAudioIsSuspendedOrDisabled) {
  QueueWithTwoPlayedBuffers();
  g_Audio.suspended = true;
  Frame();
  g_Audio.suspended = false;
  g_AudioEnabled = false;
  Frame();
  EXPECT_TRUE(TakePostedEvents().empty());
  g_AudioEnabled = true;
  Frame();
  EXPECT_EQ(TakePostedEvents().size(), 2u);
}

}  // namespace
