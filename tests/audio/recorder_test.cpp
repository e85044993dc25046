// Recording: the device list and its failures, recorder slots over the capture seam of the
// system library, the per-frame hand-over (event 73) over a device with a settable count,
// and a whole recording through OpenAL Soft's ALSA backend reading a file.
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/alsa_file_capture.h"
#include "audio/audio_fixture.h"
#include "audio/mixer/system_openal.h"
#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "value/conversions.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace recorder_test {

namespace {

// Exercises recording at three depths: the device list and its messages alone, starting and
// stopping over replaced capture calls, and Audio_Tick draining a device, first a counting fake
// and then OpenAL Soft's ALSA backend. The tests share g_Audio, whose device list and recorder
// slots some of them fill directly. A tick turns waiting samples into an event 73, which
// TakePostedEvents collects for checking. The live Buffers are freed after the base fixture has
// been torn down.
class RecorderTest : public AudioTest {
 protected:
  // Tests empty log.text just before the call under test, so an exact comparison covers that
  // call's messages alone.
  ReleaseCapture log;
  void TearDown() override {
    AudioTest::TearDown();
    Buffer_FreeAll();
  }
};

TEST_F(RecorderTest, BeforeAnyCountTheListIsEmpty) {
  // Device 0 gets other messages than 1 and -1 although the list is empty: it counts as in range
  // but not attached, while its neighbours fail the range check.
  struct Case {
    int device;
    std::string info, start;
  } cases[] = {
      {0, "audio_get_recorder_info: device 0 no longer attached\n", "audio_start_recording: device 0 not available\n"},
      {1, "audio_get_recorder_info: device 1 not available\n", "audio_start_recording: device 1 out of range\n"},
      {-1, "audio_get_recorder_info: device -1 not available\n", "audio_start_recording: device -1 out of range\n"},
  };
  for (const Case& c : cases) {
    log.text.clear();
    EXPECT_EQ(Audio_GetRecorderInfo(c.device), -1);
    EXPECT_EQ(log.text, c.info);
    log.text.clear();
    EXPECT_EQ(Audio_StartRecording(c.device), -1);
    EXPECT_EQ(log.text, c.start);
  }
  // An empty name keeps its place in the list but counts as unplugged, so index 1 is reported as
  // no longer attached rather than as not available.
  g_Audio.recorderDevices = {"mic", ""};
  log.text.clear();
  EXPECT_EQ(Audio_GetRecorderInfo(1), -1);
  EXPECT_EQ(log.text, "audio_get_recorder_info: device 1 no longer attached\n");
  log.text.clear();
  EXPECT_EQ(Audio_StopRecording(0), -1);
  EXPECT_EQ(log.text, "audio_stop_recording : recorder 0 is not currently recording\n");
}

// The system library's capture calls replaced: each open gives a new handle, or none.
bool s_FailOpen = false;
// Makes each handle non-null and different from the last (0x1000, 0x2000 and so on). The fakes
// never dereference them.
int s_Opened = 0;
SysALCdevice* FakeOpen(const char*, SysUint, SysEnum, SysInt) {
  return s_FailOpen ? nullptr : (SysALCdevice*)(uintptr_t)(0x1000 * ++s_Opened);
}
char FakeClose(SysALCdevice*) { return 1; }
void FakeStartStop(SysALCdevice*) {}
// Writes only when the caller has room for a value, and then reports nothing waiting.
void FakeCount(SysALCdevice*, SysEnum, SysInt size, SysInt* out) {
  if (size > 0) *out = 0;
}
void FakeSamples(SysALCdevice*, void*, SysInt) {}

TEST_F(RecorderTest, RecordersTakeTheFirstFreeSlotAndADeviceRecordsOnce) {
  EnvScope drivers("ALSOFT_DRIVERS", "null");
  // The seam is a local handed over by address, so it has to be taken out again before the test
  // returns. The checks here are all EXPECT, which do not leave early and skip that reset.
  SystemALSeam seam = {{"libopenal.so", "libopenal.so.1"}, FakeOpen, FakeClose, FakeStartStop,
                       FakeStartStop, FakeCount, FakeSamples};
  SystemAL_SetSeamForTest(&seam);
  s_FailOpen = false;
  g_Audio.recorderDevices = {"mic a", "mic b"};
  EXPECT_EQ(Audio_StartRecording(0), 0);
  EXPECT_EQ(Audio_StartRecording(1), 1);
  log.text.clear();
  EXPECT_EQ(Audio_StartRecording(1), -1);
  EXPECT_EQ(log.text, "audio_start_recording: device 1 already recording\n");
  EXPECT_EQ(Audio_StopRecording(0), 0);
  EXPECT_EQ(Audio_StopRecording(0), -1);
  // Slot 0 was just emptied while slot 1 still records, so the new recorder gets 0 and not 2.
  EXPECT_EQ(Audio_StartRecording(0), 0);
  const AudioRecorder* r = g_Audio.recorders[0];
  EXPECT_EQ(r->deviceName, "mic a");
  EXPECT_EQ(r->sampleRate, 16000u);
  EXPECT_EQ(r->format, (uint32_t)AL_FORMAT_MONO16);
  EXPECT_TRUE(r->recording);
  EXPECT_EQ(Audio_StopRecording(1), 0);
  // Device 1 was stopped one step earlier, so the refusal below can come only from the failed open
  // and not from the check for a device already recording.
  s_FailOpen = true;
  log.text.clear();
  EXPECT_EQ(Audio_StartRecording(1), -1);
  EXPECT_EQ(log.text, "audio_start_recording : Unable to open recording device 'mic b'\n");
  EXPECT_EQ(Audio_StopRecording(0), 0);
  SystemAL_SetSeamForTest(nullptr);
}

// A capture device whose waiting count the test sets; it hands out a rising count.
struct CountedCapture final : ALCdevice_struct {
  int waiting = 0;
  // Carries on from one read to the next, so a lost or repeated sample would show up as a break in
  // the count.
  int16_t next = 0;
  int RecordedAvailable() override { return waiting; }
  void ReadRecorded(void* out, int samples) override {
    for (int i = 0; i < samples; ++i) ((int16_t*)out)[i] = next++;
    waiting -= samples;
  }
};

TEST_F(RecorderTest, MoreThanATenthOfASecondWaitingIsHandedOverInOneBufferThatGoesWithItsEvent) {
  CountedCapture* capture = new CountedCapture;
  // Slot 0 stays null on purpose: channel_index must then come out as 1, and the tick has to step
  // over an empty slot.
  g_Audio.recorders = {nullptr, new AudioRecorder{16000, AL_FORMAT_MONO16, "mic", true, capture}};
  // A tenth of a second at 16000 Hz is 1600 samples, which is still held back; 1601 is the
  // smallest count handed over, as 1601 x 2 = 3202 bytes.
  capture->waiting = 1600;
  Audio_Tick();
  EXPECT_TRUE(TakePostedEvents().empty());
  capture->waiting = 1601;
  Audio_Tick();
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, 73);
  EXPECT_EQ(events[0].numbers.at("channel_index"), 1);
  EXPECT_EQ(events[0].numbers.at("data_len"), 3202);
  ASSERT_EQ(events[0].buffer.size(), 3202u);
  for (int i = 0; i < 1601; ++i) ASSERT_EQ(((const int16_t*)events[0].buffer.data())[i], i);
  EXPECT_EQ(capture->waiting, 0);
  EXPECT_EQ(Buffer_GetByIndex((int32_t)events[0].numbers.at("buffer_id")), nullptr) << "freed with its event";
  EXPECT_EQ(Buffer_CountLive(), 0);
  g_Audio.recorders[1]->recording = false;
  // Far above the 1600 limit, so only the cleared recording flag can hold these samples back.
  capture->waiting = 5000;
  Audio_Tick();
  EXPECT_TRUE(TakePostedEvents().empty()) << "only recording recorders hand over";
  // With the flag on again, shutdown meets one empty slot and one active recorder: it complains
  // about slot 0 and stops slot 1 silently.
  g_Audio.recorders[1]->recording = true;
  log.text.clear();
  Audio_Shutdown();
  EXPECT_EQ(log.text, "audio_stop_recording : recorder 0 is not currently recording\n");
  EXPECT_TRUE(g_Audio.recorders.empty());
}

// A whole recording through OpenAL Soft's ALSA backend, reading a file.
TEST_F(RecorderTest, ARecordingThroughAlsaHandsOverTheFilesSamplesInOrder) {
  TestSupport::TempDir dir;
  std::vector<int16_t> samples(64000);
  // The values stay within -15000 to 14999 and repeat only after 30000 samples (-14997, -7078, 841
  // and so on), so a shifted, dropped or doubled stretch cannot match by chance.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (int16_t)((i * 7919 + 3) % 30000 - 15000);
  AlsaFileCapture capture(dir.Join("in.raw"), samples);
  // The count has to come first, because it fills the device list that the info and start calls
  // look into.
  ASSERT_GE(Audio_GetRecorderCount(), 1) << log.text;
  int info = Audio_GetRecorderInfo(0);
  std::map<std::string, std::string> texts;
  std::map<std::string, double> numbers;
  {
    DsMutexHold hold;
    CDS_Map* map = DsMap_GetById(info);
    ASSERT_NE(map, nullptr);
    // Sorts the entries by whether the value is text. Comparing both maps whole afterwards also
    // catches a key that should not be there.
    map->ForEach([&](const DsMapEntry& entry) {
      if (const char* text = RValue_Text(&entry.value)) texts[RValue_Text(&entry.key)] = text;
      else numbers[RValue_Text(&entry.key)] = RValue_AsReal(&entry.value);
    });
  }
  DsMap_Destroy(info);
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"name", g_Audio.recorderDevices[0]}}));
  std::map<std::string, double> expected = {
      {"index", 0}, {"data_format", 4}, {"sample_rate", 16000}, {"channels", 0}};
  EXPECT_EQ(numbers, expected);
  ASSERT_EQ(Audio_StartRecording(0), 0) << log.text;
  log.text.clear();
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_EQ(log.text, "audio_start_recording: device 0 already recording\n");
  std::vector<uint8_t> recorded;
  const size_t wanted = 16000 * 2;
  auto start = std::chrono::steady_clock::now();
  // The ten seconds only end the loop when too little arrives; the size check after it then fails
  // the test instead of letting it hang.
  while (recorded.size() < wanted && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    Audio_Tick();
    for (const PostedEventSeen& event : TakePostedEvents()) {
      EXPECT_EQ(event.number, 73);
      EXPECT_EQ(event.numbers.at("data_len"), (double)event.buffer.size());
      recorded.insert(recorded.end(), event.buffer.begin(), event.buffer.end());
    }
  }
  EXPECT_EQ(Audio_StopRecording(0), 0);
  ASSERT_GE(recorded.size(), wanted);
  // Hand-overs come in uneven pieces and can overshoot the 32000 bytes wanted, so the comparison
  // takes all that came, up to the file's 128000 bytes.
  EXPECT_EQ(memcmp(recorded.data(), samples.data(), std::min(recorded.size(), samples.size() * 2)), 0);
}

}  // namespace

}  // namespace recorder_test
