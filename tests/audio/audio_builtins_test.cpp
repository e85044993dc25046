// The audio built-ins: the registration list against golden/audio_builtins.txt (a family whose
// back end is not built yet must be wholly absent), their arguments in order (buffer sounds and
// queues too), the id queries, the "-noaudio" exceptions, the deprecated music names and the
// audio-system status event.
#include "test_paths.h"
#include "audio/audio_builtins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/audio_fixture.h"
#include "audio/emitter.h"
#include "audio/voice.h"
#include "buffer/buffer_table.h"
#include "ds/ds_map.h"
#include "platform/run_options.h"
#include "value/builtin_call_support.h"

namespace {

// Calls the built-ins by name through the built-in table, so a check covers the registration, the
// order of the arguments and the state reached in g_Audio together. The list test reads the golden
// file into rows, registers the sound built-ins in an emptied table and compares names and counts
// position by position. The other tests share a fixture that loads two sounds and registers the
// same built-ins anew for each test. Its tear-down resets the table, the buffer sounds and the
// noAudio flag, since these are globals that would carry over into the next test.
constexpr size_t kAudioBuiltinCount = 96;

struct Row {
  std::string name;
  int32_t argc;
  std::string family;
};

// Splits each row at white space, so "some_name 3 core" becomes the name, the count 3 and the
// family "core"; blank lines and "#" lines are skipped. A file that cannot be opened gives no
// rows, which the caller's size check turns into a failure.
std::vector<Row> ReadGolden() {
  std::vector<Row> rows;
  std::ifstream file(RUNNER_SOURCE_DIR "/tests/audio/golden/audio_builtins.txt");
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row row;
    fields >> row.name >> row.argc >> row.family;
    rows.push_back(row);
  }
  return rows;
}

// Only the success of the lookup counts; the id it writes is dropped.
bool Registered(const std::string& name) {
  int32_t id = -1;
  return FunctionId_FromName(name.c_str(), &id);
}

TEST(AudioBuiltinList, EveryNameWithItsCountStandsInItsPlace) {
  const std::vector<Row> golden = ReadGolden();
  // Stops here on a missing or shortened golden, before the table is touched.
  ASSERT_EQ(golden.size(), kAudioBuiltinCount);
  // Empties the table first, so that the ids walked below belong to this registration alone.
  BuiltinTable_Free();
  Sound_RegisterBuiltins();
  // A family is entered once for each registered name; the repeats do no harm, since the list is
  // only searched. One registered name makes the whole family expected, so a family with two of
  // its three names registered fails the comparison below.
  std::vector<std::string> built;  // families with at least one name registered
  for (const Row& row : golden)
    if (Registered(row.name)) built.push_back(row.family);
  std::vector<std::string> listed, expected;
  // Walks the ids upwards from 0, so the rows stand in table order and two swapped names fail just
  // as a wrong count does.
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    listed.push_back(std::string(record->name) + " " + std::to_string(argc));
  }
  for (const Row& row : golden)
    if (std::find(built.begin(), built.end(), row.family) != built.end())
      expected.push_back(row.name + " " + std::to_string(row.argc));
  // The names were copied into strings above, so the table can go before the comparison.
  BuiltinTable_Free();
  EXPECT_EQ(listed, expected);
  // With nothing registered, both lists would be empty and equal; this check keeps that case from
  // passing.
  EXPECT_NE(std::find(built.begin(), built.end(), "core"), built.end());
}

class AudioBuiltinTest : public AudioTest {
 protected:
  // The base set-up runs first because it makes the listener and the sources that the loaded
  // sounds are played on.
  void SetUp() override {
    AudioTest::SetUp();
    // 4800 mono samples at 48 kHz last a tenth of a second. Both sounds use this one entry, index
    // 0.
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 700)));
    // The sounds are appended while the arguments are built, before Load takes the address of the
    // image bytes; a later append could move them. snd_bell gets id 0 and snd_wind id 1, and their
    // kinds 0 and 100 lead to the types 0 and 1 checked below.
    Load({image.Sound("snd_bell", 0, 1.0f, 0, 0), image.Sound("snd_wind", 100, 1.0f, 0, 0)}, {wav});
    BuiltinTable_Free();
    Sound_RegisterBuiltins();
  }
  void TearDown() override {
    BuiltinTable_Free();
    // The list owns its sounds here: each is deleted and the list cleared before the base
    // tear-down replaces g_Audio. Deleting a null slot does nothing.
    for (CSound* s : g_Audio.bufferSounds) delete s;
    g_Audio.bufferSounds.clear();
    g_CmdOptions.noAudio = false;
    AudioTest::TearDown();
  }
  // Calls a built-in with one real argument. A result of another kind gives a marker text instead
  // of being read as a string, and the text is copied before the result is released.
  std::string Text(const char* name, double arg) {
    RValue a;
    RValue_SetReal(&a, arg);
    RValue r = CallBuiltin(name, &a, 1);
    std::string text = RValue_Kind(&r) == VALUE_STRING ? RValue_Text(&r) : "(not a string)";
    RValue_Release(&r);
    return text;
  }
};

TEST_F(AudioBuiltinTest, PlayArgumentsComeInTheirOrder) {
  // Sound 0, priority 10, loop 1: the values differ, so a swapped pair would show in the voice.
  int voice = (int)CallRealBuiltin("audio_play_sound", {0, 10, 1});
  CAudioVoice* v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->priority, 10.0f);
  EXPECT_TRUE(v->loop);
  int e = (int)CallRealBuiltin("audio_emitter_create", {});
  // Six different numbers for position and velocity, so that 4 can only be the y of the position
  // and 8 only the z of the velocity.
  CallRealBuiltin("audio_emitter_position", {(double)e, 3, 4, 5});
  CallRealBuiltin("audio_emitter_velocity", {(double)e, 6, 7, 8});
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_y", {(double)e}), 4);
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_vz", {(double)e}), 8);
  // Here the emitter comes before the sound, and the loop flag before the priority 7.
  int on = (int)CallRealBuiltin("audio_play_sound_on", {(double)e, 0, 1, 7});
  EXPECT_EQ(Audio_FindVoice(on)->emitter, g_Audio.emitters[e]);
  EXPECT_FLOAT_EQ(Audio_FindVoice(on)->priority, 7.0f);
  // The third argument, 20, must arrive as the y of the position and the seventh, 3, as the
  // roll-off factor.
  int at = (int)CallRealBuiltin("audio_play_sound_at", {0, 10, 20, 30, 1, 2, 3, 1, 4});
  uint32_t source = g_Audio.sources[Audio_FindVoice(at)->sourceIndex];
  EXPECT_FLOAT_EQ(Record(source)->position[1], 20.0f);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_ROLLOFF_FACTOR), 3.0f);
  // Takes a listener index first, so the seventh argument, 6, is the z of the up vector. The name
  // called next has no index: its third argument, 1, is the z of the at vector.
  CallRealBuiltin("audio_listener_set_orientation", {0, 1, 2, 3, 4, 5, 6});
  EXPECT_FLOAT_EQ(g_Audio.listener->up[2], 6.0f);
  CallRealBuiltin("audio_listener_orientation", {0, 0, 1, 0, 1, 0});
  EXPECT_FLOAT_EQ(g_Audio.listener->at[2], 1.0f);
  CallRealBuiltin("audio_emitter_falloff", {(double)e, 5, 50, 0.5});
  EXPECT_FLOAT_EQ(g_Audio.emitters[e]->maxDistance, 50.0f);
}

TEST_F(AudioBuiltinTest, ExistsTypeAndNameAnswerByIdRange) {
  // A default-made CSound takes slot 0 of the buffer sounds, which is id 100000. The table below
  // expects it not to exist, yet to answer type 0.
  g_Audio.bufferSounds.push_back(new CSound);
  struct Case {
    double id;
    double exists;
    double type;
  };
  // Id 2 is one past the two loaded sounds. 250000 and 399999 exist but have type -1, while 400001
  // does not exist, as nothing has been played yet at this point.
  for (Case c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{2, 0, -1}, Case{-1, 0, -1}, Case{100000, 0, 0},
                 Case{250000, 1, -1}, Case{399999, 1, -1}, Case{400001, 0, -1}}) {
    EXPECT_EQ(CallRealBuiltin("audio_exists", {c.id}), c.exists) << c.id;
    EXPECT_EQ(CallRealBuiltin("audio_sound_is_playable", {c.id}), c.exists) << c.id;
    EXPECT_EQ(CallRealBuiltin("audio_get_type", {c.id}), c.type) << c.id;
  }
  // A voice id answers for the sound it plays, so the voice of sound 0 has the name snd_bell.
  int voice = Audio_PlaySimple(0, 0, 0);
  EXPECT_EQ(CallRealBuiltin("audio_exists", {(double)voice}), 1);
  EXPECT_EQ(Text("audio_get_name", voice), "snd_bell");
  EXPECT_EQ(Text("audio_get_name", 1), "snd_wind");
  for (double id : {2.0, -1.0, 100000.0, 400000.0 + 99})
    EXPECT_EQ(Text("audio_get_name", id), "<undefined>") << id;
  // Switching audio off hides even the name of sound 0, which is a valid id; the flag is set back
  // for the last check.
  g_AudioEnabled = false;
  EXPECT_EQ(Text("audio_get_name", 0), "<undefined>");
  EXPECT_EQ(CallRealBuiltin("audio_system", {}), 0);
  g_AudioEnabled = true;
  EXPECT_EQ(CallRealBuiltin("audio_system", {}), 1);
}

TEST_F(AudioBuiltinTest, UnderNoAudioOnlyTheFourExceptionsSetTheirResult) {
  g_CmdOptions.noAudio = true;
  // -99 in the checks below stands for a result the built-in left unset. This call, the two after
  // it and audio_stop_recording at the end do set theirs.
  EXPECT_EQ(CallRealBuiltin("audio_system_is_available", {}), 1);
  // Sound 0 is loaded and would answer 1 with audio on.
  EXPECT_EQ(CallRealBuiltin("audio_sound_is_playable", {0}), 0);
  EXPECT_EQ(Text("MCI_command", 0), "");
  for (const char* name : {"audio_exists", "audio_get_type", "audio_emitter_exists", "audio_emitter_get_pitch",
                           "audio_get_master_gain", "audio_is_playing"})
    EXPECT_EQ(CallRealBuiltin(name, {0}), -99) << name;
  EXPECT_EQ(CallRealBuiltin("audio_play_sound", {0, 1, 0}), -99);
  EXPECT_EQ(CallRealBuiltin("audio_system", {}), -99);
  EXPECT_EQ(CallRealBuiltin("audio_get_listener_count", {}), -99);
  EXPECT_EQ(CallRealBuiltin("audio_music_is_playing", {}), -99);
  // No string is set here, unlike MCI_command above, whose result is a real string of length zero.
  EXPECT_EQ(Text("audio_get_name", 0), "(not a string)");
  for (const char* name : {"audio_start_recording", "audio_get_recorder_info", "audio_free_buffer_sound"})
    EXPECT_EQ(CallRealBuiltin(name, {0}), -99) << name;
  EXPECT_EQ(CallRealBuiltin("audio_create_play_queue", {4, 8000, 0}), -99);
  EXPECT_EQ(CallRealBuiltin("audio_get_recorder_count", {}), -99);
  // The capture begins only now, so the exact comparison sees the line of the next call alone.
  ReleaseCapture log;
  EXPECT_EQ(CallRealBuiltin("audio_stop_recording", {3}), -1);
  EXPECT_EQ(log.text, "audio_stop_recording : recorder 3 is not currently recording\n");
}

TEST_F(AudioBuiltinTest, BufferAndQueueArgumentsComeInTheirOrder) {
  ReleaseCapture log;
  int32_t buffer = Buffer_Create(0, BUFFER_GROW, 1);
  const uint8_t bytes[16] = {};
  Buffer_GetByIndex(buffer)->WriteRaw(BUFFER_U8, bytes, (int32_t)sizeof bytes);
  // Offset 2 and length 8 stay within the 16 bytes written. The length comes back as the buffer
  // size, the last argument 1 as two channels, and the rate 500 as 1000.
  int sound = (int)CallRealBuiltin("audio_create_buffer_sound", {(double)buffer, 1, 500, 2, 8, 1});
  // The first buffer sound has id 100000. The test must stop on another answer, since the sound is
  // dereferenced next.
  ASSERT_EQ(sound, 100000);
  ALint frequency = 0, size = 0, channels = 0;
  alGetBufferi(Audio_GetSound(sound)->alBuffer, AL_FREQUENCY, &frequency);
  alGetBufferi(Audio_GetSound(sound)->alBuffer, AL_SIZE, &size);
  alGetBufferi(Audio_GetSound(sound)->alBuffer, AL_CHANNELS, &channels);
  EXPECT_EQ(frequency, 1000);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(CallRealBuiltin("audio_free_buffer_sound", {(double)sound}), 1);
  // The second call finds the sound gone and answers 0.
  EXPECT_EQ(CallRealBuiltin("audio_free_buffer_sound", {(double)sound}), 0);
  int queue = (int)CallRealBuiltin("audio_create_play_queue", {4, 22050, 1});
  EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 22050);
  EXPECT_EQ(Audio_GetSound(queue)->queueChannels, 1);
  // Queues 8 bytes from offset 4. The answer is the id of the queue's own voice, whose source then
  // holds one mixer buffer.
  int voice = (int)CallRealBuiltin("audio_queue_sound", {(double)queue, (double)buffer, 4, 8});
  EXPECT_EQ(Audio_GetSound(queue)->queueVoice->voiceId, voice);
  ALint queued = 0;
  alGetSourcei(g_Audio.sources[Audio_GetSound(queue)->queueVoice->sourceIndex], AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 1);
  // Registered with no argument count: without an argument it frees nothing.
  RValue r = CallBuiltin("audio_free_play_queue", nullptr, 0);
  EXPECT_EQ(RValue_AsReal(&r), 0);
  EXPECT_NE(Audio_GetSound(queue), nullptr);
  RValue arg;
  RValue_SetReal(&arg, queue);
  r = CallBuiltin("audio_free_play_queue", &arg, 1);
  EXPECT_EQ(RValue_AsReal(&r), 1);
  EXPECT_EQ(Audio_GetSound(queue), nullptr);
  TakePostedEvents();
  // The buffer goes last, after the sound and the queue that were fed from it.
  Buffer_FreeAll();
}

TEST_F(AudioBuiltinTest, TheMusicNamesOfTheOldInterfaceOnlyLogAndMciCommandIsEmpty) {
  ReleaseCapture log;
  CallRealBuiltin("audio_play_music", {0, 1});
  CallRealBuiltin("audio_stop_music", {});
  CallRealBuiltin("audio_pause_music", {});
  CallRealBuiltin("audio_resume_music", {});
  CallRealBuiltin("audio_music_gain", {1, 0});
  // Unlike the calls above, this one has its result checked: it must be a set 0, not the -99 seen
  // under noAudio.
  EXPECT_EQ(CallRealBuiltin("audio_music_is_playing", {}), 0);
  EXPECT_EQ(log.text,
            "audio_play_music :: deprecated function\n"
            "audio_stop_music :: deprecated function\n"
            "audio_pause_music :: deprecated function\n"
            "audio_resume_music :: deprecated function\n"
            "audio_music_gain :: deprecated function\n"
            "audio_music_is_playing :: deprecated function\n");
  RValue text;
  RValue_SetString(&text, "anything");
  // The argument text must not come back: the result is a string, but an empty one.
  RValue r = CallBuiltin("MCI_command", &text, 1);
  ASSERT_EQ(RValue_Kind(&r), VALUE_STRING);
  EXPECT_STREQ(RValue_Text(&r), "");
  RValue_Release(&r);
  RValue_Release(&text);
}

TEST_F(AudioBuiltinTest, ListenerAndEmitterGettersThroughTheBuiltins) {
  EXPECT_EQ(CallRealBuiltin("audio_get_listener_count", {}), 1);
  // Listener 0 is the only one, so index 1 is just past the end and gives -1 instead of a map.
  EXPECT_EQ(CallRealBuiltin("audio_listener_get_data", {1}), -1);
  EXPECT_EQ(CallRealBuiltin("audio_get_listener_info", {1}), -1);
  // The maps are ds_maps; the information reports mask 1 whatever the default mask is.
  CallRealBuiltin("audio_set_listener_mask", {6});
  // Looks a key up in the map with this id while holding the ds lock. The key is released once the
  // search is done, as only the found entry is read after it. A missing key gives -99, which
  // cannot pass for the expected 0 or 1.
  auto number = [](double id, const char* key) {
    DsMutexHold hold;
    RValue k;
    RValue_SetString(&k, key);
    const DsMapEntry* e = DsMap_GetById((int32_t)id)->Find(&k);
    RValue_Release(&k);
    return e ? e->value.real : -99.0;
  };
  const double data = CallRealBuiltin("audio_listener_get_data", {0});
  const double info = CallRealBuiltin("audio_get_listener_info", {0});
  // Stops on -1, which is no map id, before it is used as one.
  ASSERT_GE(data, 0);
  ASSERT_GE(info, 0);
  EXPECT_EQ(number(data, "x"), 0.0);
  EXPECT_EQ(number(info, "mask"), 1.0);
  EXPECT_EQ(number(info, "index"), 0.0);
  // The test destroys both maps itself once it has read them.
  DsMap_Destroy((int32_t)data);
  DsMap_Destroy((int32_t)info);
  // 0.5, and 0.25 and 2 further down, are exact in binary, so comparing for equality holds even
  // through a float.
  CallRealBuiltin("audio_master_gain", {0.5});
  EXPECT_EQ(CallRealBuiltin("audio_get_master_gain", {0}), 0.5);
  CallRealBuiltin("audio_set_listener_mask", {6});
  EXPECT_EQ(CallRealBuiltin("audio_get_listener_mask", {}), 6);
  // Made after the default mask was set to 6, the emitter starts with that mask; setting 3 then
  // changes it for the emitter.
  int e = (int)CallRealBuiltin("audio_emitter_create", {});
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_listener_mask", {(double)e}), 6);
  CallRealBuiltin("audio_emitter_set_listener_mask", {(double)e, 3});
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_listener_mask", {(double)e}), 3);
  CallRealBuiltin("audio_emitter_gain", {(double)e, 0.25});
  CallRealBuiltin("audio_emitter_pitch", {(double)e, 2});
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_gain", {(double)e}), 0.25);
  EXPECT_EQ(CallRealBuiltin("audio_emitter_get_pitch", {(double)e}), 2);
  EXPECT_EQ(CallRealBuiltin("audio_emitter_exists", {(double)e}), 1);
  CallRealBuiltin("audio_emitter_free", {(double)e});
  EXPECT_EQ(CallRealBuiltin("audio_emitter_exists", {(double)e}), 0);
}

TEST_F(AudioBuiltinTest, TheStatusEventIsOneSystemEventOfTwoTexts) {
  // Called directly, not through a built-in.
  Audio_PostSystemStatus();
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, 75);
  std::map<std::string, std::string> texts = {{"event_type", "audio_system_status"}, {"status", "available"}};
  // Compares the whole map, so an extra text fails as well as a missing or wrong one.
  EXPECT_EQ(events[0].texts, texts);
  EXPECT_TRUE(events[0].numbers.empty());
}

}  // namespace
