// Buffer sounds and play queues: creation checks as one table, the slot arrays and ids, the
// use count of the script buffer, the mixer's own copy of the section (with a mixing thread
// running while the script buffer is resized, grown and freed), and the queues' events 74.
#include "audio/buffer_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/audio_fixture.h"
#include "audio/voice.h"
#include "buffer/buffer_table.h"
#include "value/value_test_support.h"

namespace {

// Turns sections of script buffers into buffer sounds and queued sections, and checks what reaches
// the mixer and what is given back afterwards. A script buffer's m_refCount rises by one for each
// sound made from it and falls when that sound is freed, whether directly, by the tick after a
// queued section has played, or by freeing the queue. Ids are a base plus a slot index: 100000 for
// buffer sounds, 200000 for queues. A queue gets its voice when a section is queued, starts on a
// play call, and reports finished sections as events during the tick.
class BufferSoundTest : public AudioTest {
 protected:
  ReleaseCapture log;
  void SetUp() override {
    AudioTest::SetUp();
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 700)));
    Load({image.Sound("snd_bell", 0, 1.0f, 0, 0)}, {wav});
  }
  void TearDown() override {
    // The audio side goes down first, while the script buffers on which its sounds count their
    // uses still exist.
    AudioTest::TearDown();
    Buffer_FreeAll();
  }
  // A grow buffer holding the samples as its used bytes.
  int32_t ScriptBuffer(const std::vector<int16_t>& samples) {
    // The buffer starts with size 0 and grows as it is written, so its used size is exactly two
    // bytes per sample: 50 samples give 100 bytes.
    int32_t id = Buffer_Create(0, BUFFER_GROW, 1);
    Buffer_GetByIndex(id)->WriteRaw(BUFFER_U8, (const uint8_t*)samples.data(), (int32_t)(samples.size() * 2));
    return id;
  }
  ALint BufferInt(int soundId, ALenum param) {
    // The -1 stays if the mixer call fails, and no expected rate or size equals it.
    ALint value = -1;
    alGetBufferi(Audio_GetSound(soundId)->alBuffer, param, &value);
    return value;
  }
  uint32_t SourceOf(const CAudioVoice* voice) { return g_Audio.sources[voice->sourceIndex]; }
  CAudioVoice* QueueVoiceOf(int queueId) { return Audio_GetSound(queueId)->queueVoice; }
};

// Neighbouring samples differ by 37, so a section that starts at a wrong offset gives different
// values. From 1 the ramp passes 32767 at index 886 (1 + 37 x 886 = 32783) and the cast wraps it;
// 800 samples from 100 end at 29663 and do not wrap.
std::vector<int16_t> Ramp(int n, int from = 1) {
  std::vector<int16_t> samples(n);
  for (int i = 0; i < n; ++i) samples[i] = (int16_t)(from + 37 * i);
  return samples;
}

TEST_F(BufferSoundTest, CreationChecksAsOneTable) {
  int32_t buffer = ScriptBuffer(Ramp(50));  // 100 used bytes
  // Type 1 is 8-bit and 4 is 16-bit, while 2 is refused; channels 0, 1 and 2 stand for mono,
  // stereo and 3D. Rates are clamped to 1000 and 48000. In the row with offset -5 and length 200
  // the message names offset 0, so the offset is clamped before the length is checked. With offset
  // 2147483000 and length 1000 the sum is past the largest 32-bit int, and the section must still
  // be refused instead of wrapping into range.
  struct Case {
    int type, rate, offset, length, channels;
    // Sizes are cut down to whole frames: 7 bytes of 16-bit mono give 6, 6 bytes of 16-bit stereo
    // give 4, and 3 bytes of 8-bit stereo give 2. Offset 100 with length 0 leaves no bytes at all,
    // which has a message of its own.
    int rateSeen, bytes;  // of the mixer buffer; bytes -1: refused
    std::string log, raised;
  } cases[] = {
      {4, 500, 0, 0, 0, 1000, 100, "", ""},
      {4, 96000, 0, 0, 0, 48000, 100, "", ""},
      {4, 8000, 10, 0, 0, 8000, 90, "", ""},   // length 0: the rest from the offset
      {4, 8000, -5, 0, 0, 8000, 100, "", ""},  // a negative offset counts as 0
      {4, 8000, 0, 7, 0, 8000, 6, "", ""},     // whole frames only
      {4, 8000, 0, 6, 1, 8000, 4, "", ""},     // stereo frames are 4 bytes
      {1, 8000, 1, 3, 1, 8000, 2, "", ""},
      {1, 8000, 0, 3, 2, 8000, 3, "", ""},  // 3D plays as mono
      {4, 8000, -5, 200, 0, 0, -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 0 length 200", ""},
      {4, 8000, 2147483000, 1000, 0, 0, -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 2147483000 length 1000", ""},
      {4, 8000, 0, -4, 0, 0, -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 0 length -4", ""},
      {4, 8000, 100, 0, 0, 0, -1,
       "audio_create_buffer_sound: can't create buffer from this data - please check the parameters", ""},
      {2, 8000, 0, 0, 0, 0, -1, "", "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
      {4, 8000, 0, 0, 3, 0, -1, "",
       "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
      {4, 8000, 0, 0, -1, 0, -1, "",
       "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " offset " << c.offset << " length " << c.length
                                    << " channels " << c.channels);
    log.text.clear();
    // Starts at a value no call returns, so a -1 seen below must have come from the call itself.
    int id = -2;
    std::string raised = RaisedMessage(
        [&] { id = Audio_CreateBufferSound(buffer, c.type, c.rate, c.offset, c.length, c.channels); });
    EXPECT_EQ(raised, c.raised);
    // A log text is searched for as a part of the output, while a raised message has to match in
    // full.
    if (c.log.empty()) EXPECT_EQ(log.text, "");
    else EXPECT_NE(log.text.find(c.log), std::string::npos) << log.text;
    // A raised error leaves the lambda before id is assigned, so there is no result to look at.
    if (!c.raised.empty()) continue;
    if (c.bytes < 0) {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GE(id, kBufferSoundIdBase);
    EXPECT_EQ(BufferInt(id, AL_FREQUENCY), c.rateSeen);
    EXPECT_EQ(BufferInt(id, AL_SIZE), c.bytes);
    EXPECT_TRUE(Audio_FreeBufferSound(id));
  }
  // Every sound made in the loop was freed there, so a count other than 0 would mean that a
  // refused creation had kept a use or a free had not given one back.
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 0);

  // The memory stays allocated and just the used size drops to 0, so emptiness is judged by the
  // used size.
  Buffer_GetByIndex(buffer)->m_usedSize = 0;
  log.text.clear();
  EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0), -1);
  EXPECT_EQ(log.text, "audio_create_buffer_sound: not queueing data, buffer " + std::to_string(buffer) + " is empty\n");
  log.text.clear();
  EXPECT_EQ(Audio_CreateBufferSound(77, 4, 8000, 0, 0, 0), -1);
  EXPECT_EQ(log.text, "audio_create_buffer_sound: Invalid buffer id: 77\n");
}

TEST_F(BufferSoundTest, TheSoundKnowsItsLengthInSecondsAndHoldsTheScriptBuffer) {
  int32_t buffer = ScriptBuffer(Ramp(2000));  // 4000 bytes
  int stereo = Audio_CreateBufferSound(buffer, 4, 1000, 0, 0, 1);
  int u8 = Audio_CreateBufferSound(buffer, 1, 2000, 0, 1000, 0);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(stereo), 1.0f);  // 4000 / (1000 x 2 x 2)
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(u8), 0.5f);      // 1000 / (2000 x 1 x 1)
  // This is the real number of channels, 2, and not the code 1 that was passed for stereo.
  EXPECT_EQ(Audio_GetSound(stereo)->channels, 2);
  EXPECT_EQ(Audio_GetSound(stereo)->bufferId, buffer);
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 2);
  EXPECT_TRUE(Audio_FreeBufferSound(stereo));
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 1);
  // The remaining sound would now take the count to -1. The free still succeeds and reports it in
  // the log.
  Buffer_GetByIndex(buffer)->m_refCount = 0;  // as if a script had lost count
  log.text.clear();
  EXPECT_TRUE(Audio_FreeBufferSound(u8));
  EXPECT_EQ(log.text, "Decrementing buffer ref count to less than zero\n");
}

// The table frees a used buffer too (a game's end, an asynchronous event's buffer), and the
// next buffer made takes its id: freeing the sound then leaves that other buffer's count alone.
TEST_F(BufferSoundTest, FreeingTheSoundGivesItsUseBackToItsOwnBufferOnly) {
  int32_t buffer = ScriptBuffer(Ramp(800));
  int id = Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0);
  ASSERT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 1);
  Buffer_Free(buffer);
  int32_t next = ScriptBuffer(Ramp(800));
  ASSERT_EQ(next, buffer) << "the id comes back";
  int other = Audio_CreateBufferSound(next, 4, 8000, 0, 0, 0);
  log.text.clear();
  // Both sounds carry the same buffer id by now. Were the use given back by id alone, the count
  // would fall to 0 here while the other sound still holds the new buffer.
  EXPECT_TRUE(Audio_FreeBufferSound(id));
  EXPECT_EQ(Buffer_GetByIndex(next)->m_refCount, 1) << "the new buffer's own sound still holds it";
  EXPECT_EQ(log.text, "");
  EXPECT_TRUE(Audio_FreeBufferSound(other));
  EXPECT_EQ(Buffer_GetByIndex(next)->m_refCount, 0);
}

TEST_F(BufferSoundTest, SlotsGrowBySixteenAndAFreedIdComesBack) {
  int32_t buffer = ScriptBuffer(Ramp(8));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0), kBufferSoundIdBase + i);
  EXPECT_EQ(g_Audio.bufferSounds.size(), 16u);
  EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0), kBufferSoundIdBase + 16);
  EXPECT_EQ(g_Audio.bufferSounds.size(), 32u);
  // Slots 17 to 31 are empty too, yet the next creation takes slot 3, so the lowest empty slot
  // wins. The count ends at 17 - 1 + 1 = 17.
  EXPECT_TRUE(Audio_FreeBufferSound(100003));
  EXPECT_EQ(Audio_GetSound(100003), nullptr);
  EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0), 100003);
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 17);
  // 100020 is inside the array of 32 but its slot is empty; the others lie outside the buffer
  // sound slots. None of them may touch the count.
  for (int notOne : {0, 99999, 100020, 200000, 400001})
    EXPECT_FALSE(Audio_FreeBufferSound(notOne)) << notOne;
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 17);
}

TEST_F(BufferSoundTest, WithoutAMixerContextNoSoundIsMade) {
  int32_t buffer = ScriptBuffer(Ramp(8));
  // Without a current context the mixer cannot make a buffer, so the creation has to back out
  // completely: no use counted and slot 0 left empty. The context is made current again before the
  // checks because the teardown follows on the same fixture.
  alcMakeContextCurrent(nullptr);
  EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0), -1);
  alcMakeContextCurrent(context);
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 0);
  EXPECT_EQ(g_Audio.bufferSounds[0], nullptr);
}

TEST_F(BufferSoundTest, FreeingAPlayingBufferSoundStopsItsVoices) {
  int32_t buffer = ScriptBuffer(Ramp(4800));
  int id = Audio_CreateBufferSound(buffer, 4, 48000, 0, 0, 0);
  CAudioVoice* voice = Audio_FindVoice(Audio_PlaySimple(id, 1, 0));
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(Audio_FreeBufferSound(id));
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_SOURCE_STATE), AL_STOPPED);
}

// The mixer reads its own copy: what the script does to its buffer afterwards is not heard.
TEST_F(BufferSoundTest, TheMixerPlaysItsOwnCopyOfTheSection) {
  std::vector<int16_t> samples = Ramp(800, 100);
  int32_t buffer = ScriptBuffer(samples);
  int id = Audio_CreateBufferSound(buffer, 4, 48000, 0, 0, 0);
  Audio_PlaySimple(id, 0, 0);
  // The voice is still playing when the script buffer is shrunk to nothing and freed, and the
  // block is mixed after that.
  Buffer_GetByIndex(buffer)->Resize(0);
  Buffer_Free(buffer);
  std::vector<int16_t> mixed = Block();
  // The output is interleaved stereo, so 2 * i is the left channel. A centred mono sound reaches
  // each side at 0.7071 of its value: the first sample, 100, comes out as about 70.
  for (int i = 0; i < 800; ++i) ASSERT_NEAR(mixed[2 * i], (int)(samples[i] * 0.70710678), 1) << i;
}

// Run under the address sanitizer: a mixing thread reads the queued sections while the main
// thread resizes, grows and at last frees the script buffer they came from.
TEST_F(BufferSoundTest, ChangingTheScriptBufferWhileTheMixerThreadPlaysItIsSafe) {
  int32_t buffer = ScriptBuffer(Ramp(48000));
  int queue = Audio_CreatePlayQueue(4, 48000, 0);
  // 48000 samples are 96000 bytes, and four sections of 24000 bytes cover them exactly.
  for (int i = 0; i < 4; ++i) ASSERT_GT(Audio_QueueBufferSound(queue, buffer, i * 24000, 24000), kVoiceIdBase);
  int single = Audio_CreateBufferSound(buffer, 4, 48000, 0, 0, 0);
  Audio_PlaySimple(queue, 0, 0);
  Audio_PlaySimple(single, 0, 0);
  std::atomic<bool> stop{false};
  // No ASSERT may stand between here and the join: its early return would destroy a thread that is
  // still joinable, which ends the process.
  std::thread mixer([&] {
    std::vector<int16_t> out(2 * 64);
    while (!stop.load()) {
      // Mixing and advancing use the same 64 frames, so the sources move on by just what was
      // mixed, and finished sections are passed as in real playback.
      MixSources(&device, out.data(), 64);
      AdvanceSources(&device, 64);
    }
  });
  IBuffer* b = Buffer_GetByIndex(buffer);
  for (int round = 0; round < 20; ++round) {
    // Even rounds grow the buffer to 200000 bytes and odd ones shrink it to 16, so its memory is
    // likely to move or be released while the other thread mixes.
    b->Resize(round % 2 ? 16 : 200000);
    b->WriteRaw(BUFFER_U8, (const uint8_t*)"grow", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Four queued sections and the single sound hold uses at this point; the count is cleared by
  // hand before the buffer is freed under them.
  b->m_refCount = 0;
  Buffer_Free(buffer);
  // The mixer goes on for a while after the free, so that a read of the released memory would
  // happen while the sanitizer watches.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  // The thread has to end before the queue and the sound are freed, since the frees below change
  // the sources it mixes.
  mixer.join();
  EXPECT_TRUE(Audio_FreePlayQueue(queue));
  EXPECT_TRUE(Audio_FreeBufferSound(single));  // its script buffer is gone: nothing to give back
}

TEST_F(BufferSoundTest, QueueCreationChecksAndIds) {
  EXPECT_EQ(RaisedMessage([] { Audio_CreatePlayQueue(4, 8000, 3); }),
            "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(RaisedMessage([] { Audio_CreatePlayQueue(8, 8000, 0); }),
            "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
  // Both bad calls raised before a queue was added, so the first good one still gets id 200000.
  EXPECT_TRUE(g_Audio.queues.empty());
  log.text.clear();
  EXPECT_EQ(Audio_CreatePlayQueue(4, 500, 1), 200000);
  EXPECT_EQ(Audio_CreatePlayQueue(1, 96000, 2), 200001);
  EXPECT_EQ(log.text, "create queue 200000\ncreate queue 200001\n");
  CSound* q = Audio_GetSound(200001);
  EXPECT_EQ(q->sampleRate, 48000);
  EXPECT_EQ(q->queueFormat, 1);
  // The queue keeps the codes it was given: 2 means 3D here, not two channels.
  EXPECT_EQ(q->queueChannels, 2);
  EXPECT_TRUE(q->isQueue);
  EXPECT_EQ(Audio_GetSound(200000)->sampleRate, 1000);
  EXPECT_TRUE(Audio_FreePlayQueue(200000));
  EXPECT_FALSE(Audio_FreePlayQueue(200000));
  // Slot 0 is taken again and the list stays at two entries, so the id of the other queue does not
  // shift.
  EXPECT_EQ(Audio_CreatePlayQueue(4, 8000, 0), 200000);
  EXPECT_EQ(g_Audio.queues.size(), 2u);
}

TEST_F(BufferSoundTest, QueueingOnAFreedQueueOrAFailedSectionReportsAndGivesMinusOne) {
  int32_t buffer = ScriptBuffer(Ramp(100));
  int queue = Audio_CreatePlayQueue(4, 8000, 0);
  Audio_FreePlayQueue(queue);
  log.text.clear();
  // The queue is checked before the section: the log has the queue message alone, and no sound is
  // made that would have to be freed.
  EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 0), -1);
  EXPECT_EQ(log.text, "audio_queue_buffer_sound : Invalid queue id: 200000\n");
  queue = Audio_CreatePlayQueue(4, 8000, 0);
  log.text.clear();
  // The buffer holds 200 bytes, so 1000 cannot be cut from it. The failed creation's -1 is then
  // reported by the queueing call, and because the first message has no line end, the two run
  // together in the log.
  EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 1000), -1);
  EXPECT_EQ(log.text,
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset 0 length 1000"
            "audio_queue_buffer_sound : Invalid buffer sound id: -1\n");
}

TEST_F(BufferSoundTest, TheQueueVoicePlaysRelativeWithoutFalloffAndAPlayWhilePlayingIsRefused) {
  int32_t buffer = ScriptBuffer(Ramp(4800));
  int queue = Audio_CreatePlayQueue(4, 48000, 0);
  int voiceId = Audio_QueueBufferSound(queue, buffer, 0, 0);
  CAudioVoice* voice = QueueVoiceOf(queue);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->voiceId, voiceId);
  EXPECT_EQ(voice->soundId, queue);
  EXPECT_FLOAT_EQ(voice->priority, 10.0f);
  uint32_t source = SourceOf(voice);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 1);
  EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), AL_NONE);
  EXPECT_EQ(SourceInt(source, AL_LOOPING), 0);
  EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 1);
  EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_INITIAL) << "queueing does not play";
  // A second section joins the same voice, so the same voice id comes back.
  EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 0), voiceId);
  EXPECT_GT(Audio_PlaySimple(queue, 0, 0), 0);
  // Mixing moves the offset away from 0; otherwise a restart by the refused play could not be told
  // from no restart.
  Block();
  ALint offset = SourceInt(source, AL_SAMPLE_OFFSET);
  EXPECT_EQ(Audio_PlaySimple(queue, 0, 0), -1);
  EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), offset) << "not restarted";
}

TEST_F(BufferSoundTest, TheTickPostsOneEventPerFinishedSectionInQueueOrder) {
  int32_t first = ScriptBuffer(Ramp(400)), second = ScriptBuffer(Ramp(400));
  int queue = Audio_CreatePlayQueue(4, 48000, 0);
  Audio_QueueBufferSound(queue, first, 0, 0);
  Audio_QueueBufferSound(queue, second, 0, 0);
  Audio_QueueBufferSound(queue, first, 0, 0);
  Audio_PlaySimple(queue, 0, 0);
  // At 48000 Hz mono each section lasts 400 frames, so 800 frames end exactly after the second one
  // and the third stays queued.
  Block(800);  // the first two sections
  Audio_Tick();
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].number, 74);
    std::map<std::string, double> numbers = {
        {"queue_id", queue}, {"buffer_id", i == 0 ? first : second}, {"queue_shutdown", 0}};
    EXPECT_EQ(events[i].numbers, numbers);
  }
  // This buffer was queued twice: one use went with the played section, and the other belongs to
  // the section still waiting.
  EXPECT_EQ(Buffer_GetByIndex(first)->m_refCount, 1) << "the played section's sound is freed";
  EXPECT_EQ(Buffer_GetByIndex(second)->m_refCount, 0);
  // Of the three sounds made for the sections one is left, so all slots but one are empty.
  EXPECT_EQ(std::count(g_Audio.bufferSounds.begin(), g_Audio.bufferSounds.end(), nullptr),
            (long)g_Audio.bufferSounds.size() - 1);
}

TEST_F(BufferSoundTest, FreeingAQueueGivesBackEverySectionWithShutdownAndTheQueueId) {
  int32_t buffer = ScriptBuffer(Ramp(4800));
  // Takes id 200000 so that the queue under test is 200001; events that named the first queue by
  // mistake would not pass.
  Audio_CreatePlayQueue(4, 8000, 0);
  int queue = Audio_CreatePlayQueue(4, 8000, 0);
  for (int i = 0; i < 3; ++i) Audio_QueueBufferSound(queue, buffer, i * 100, 100);
  // The voice is fetched now because the queue record that points to it is gone after the free.
  CAudioVoice* voice = QueueVoiceOf(queue);
  Audio_PlaySimple(queue, 0, 0);
  EXPECT_TRUE(Audio_FreePlayQueue(queue));
  // Neither a mix nor a tick ran since the play, so the free itself posted these events, for
  // sections that had not been played out.
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 3u);
  for (const PostedEventSeen& event : events) {
    std::map<std::string, double> numbers = {{"queue_id", queue}, {"buffer_id", buffer}, {"queue_shutdown", 1}};
    EXPECT_EQ(event.number, 74);
    EXPECT_EQ(event.numbers, numbers);
  }
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_refCount, 0);
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(SourceInt(SourceOf(voice), AL_BUFFERS_QUEUED), 0);
  EXPECT_EQ(Audio_GetSound(queue), nullptr);
}

// Once drained, the queue's voice may go to another sound; the next section then takes a
// voice of its own instead of being appended to that sound's source.
TEST_F(BufferSoundTest, ADrainedQueueWhoseVoiceWentToAnotherSoundTakesANewOne) {
  int32_t buffer = ScriptBuffer(Ramp(400));
  int queue = Audio_CreatePlayQueue(4, 48000, 0);
  Audio_QueueBufferSound(queue, buffer, 0, 0);
  CAudioVoice* old = QueueVoiceOf(queue);
  Audio_PlaySimple(queue, 0, 0);
  Block();
  Audio_Tick();
  TakePostedEvents();
  CAudioVoice* bell = Audio_FindVoice(Audio_PlaySimple(0, 0, 0));
  // The rest of the test means something only if the bell really got the queue's former voice, so
  // it stops here otherwise.
  ASSERT_EQ(bell, old);
  int voiceId = Audio_QueueBufferSound(queue, buffer, 0, 0);
  EXPECT_NE(QueueVoiceOf(queue), bell);
  // The id is returned at once, but looking it up finds a voice only after the queue is played.
  EXPECT_EQ(Audio_FindVoice(voiceId), nullptr) << "queued, not yet played";
  EXPECT_EQ(SourceInt(SourceOf(bell), AL_BUFFERS_QUEUED), 0);
  EXPECT_EQ(SourceInt(SourceOf(QueueVoiceOf(queue)), AL_BUFFERS_QUEUED), 1);
}

}  // namespace
