// Saved games in a played game: save, change, load, and the next frame shows the saved state
// with no event run by the load; the load queue's rules; saves that are cut short, carry a
// huge count or have bytes flipped are refused and leave the running game as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <sstream>

#include "app/game_loop.h"
#include "app/game_save.h"
#include "buffer/buffer_table.h"
#include "graphics/camera.h"
#include "input/virtual_buttons.h"
#include "io/saved_globals.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "layer/layer.h"
#include "platform/save_area.h"
#include "runner/activation.h"
#include "runner/commands.h"
#include "runner/game_builtins.h"
#include "runner/game_run_support.h"
#include "runner/room_order.h"
#include "support/console_capture.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object.h"

namespace game_save_play_test {

namespace {

using game_run_test::GameRun;
using Lines = std::vector<std::string>;

// Two rooms with layers; b is persistent; r1 is a persistent room.
const char kGame[] = R"(.game name=saves format=2 speed=0
.sprite spr w=16 h=16 frames=-1
.object a
.event create
    push.v global.g
    popz.v
.event step
.event other roomstart
.object b persistent=1
.event create
.room r0
.layer Main kind=instances depth=0
.instance a x=0 y=0 id=100001
.instance a x=10 y=0 id=100002
.layer Art kind=assets depth=50
.spriteelem s1 index=0 x=4 y=4
.layer Back kind=background depth=100 sprite=-1 colour=0xFF603020
.room r1 persistent=1
.layer Main kind=instances depth=0
.instance a x=5 y=5 id=100003
)";

class SavedGamePlay : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    Game_InstallSaveHooks();
    IO_AllocVirtualButtons();
    // The test's name table declares no globals: one global, g, is this game's.
    savedCounts[0] = VariableNames_GlobalCount(), savedCounts[1] = VariableNames_InstanceCount();
    VariableNames_Init(1, savedCounts[1]);
  }

  void TearDown() override {
    Game_ApplyQueuedLoad();  // nothing stays queued into the next test
    GameRun::TearDown();
    VariableNames_Init(savedCounts[0], savedCounts[1]);
    Buffer_FreeAll();
    IO_FreeVirtualButtons();
    Game_SetSaveHooks({});
  }

  void Start() {
    ASSERT_TRUE(Load(kGame));
    Run_Start();
    Frames(1);
  }

  int32_t savedCounts[2] = {};

  static RValue* Global() { return KXObjectBase_GetCell(GlobalObject, VARID_NAMED_BASE); }

  // A new buffer holding a save of the running game.
  static int32_t SaveNow() {
    int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
    EXPECT_TRUE(Game_SaveToBuffer(id));
    return id;
  }

  static std::vector<uint8_t> Bytes(int32_t id) {
    IBuffer* b = Buffer_GetByIndex(id);
    return std::vector<uint8_t>(b->m_data, b->m_data + b->m_position);
  }

  // Queues exactly these bytes and applies them at once.
  static bool LoadBytes(const std::vector<uint8_t>& bytes) {
    int32_t id = Buffer_Create((int32_t)bytes.size(), BUFFER_FIXED, 1);
    IBuffer* b = Buffer_GetByIndex(id);
    if (!bytes.empty()) memcpy(b->m_data, bytes.data(), bytes.size());
    EXPECT_TRUE(Game_QueueLoadFromBuffer(id));
    bool ok = false;
    try {
      ok = Game_ApplyQueuedLoad();
    } catch (const KXVLLException&) {  // a changed global count is a runtime error
    }
    Buffer_Free(id);
    return ok;
  }

  // What a load replaces, by identity: the rooms and instances themselves, not copies.
  static std::string Snapshot() {
    std::ostringstream out;
    out << "room " << g_RoomIndex << " " << g_RunRoom << " pending " << g_PendingRoom << " score "
        << g_RunState.score << " global " << RValue_AsReal(Global()) << " ids " << Room_GetLastInstanceId()
        << " map " << InstanceMap_Count() << "\n";
    for (int32_t i = 0; i < Room_LiveCount(); ++i) {
      CRoom* room = Room_GetLive(i);
      out << "slot " << i << " " << room;
      if (!room) continue;
      out << " layers " << room->layerCount << ":";
      for (CInstance* head : {room->firstActive, room->firstDeactivated})
        for (CInstance* n = head; n; n = n->roomNext) out << " " << n << "/" << n->id << "@" << n->x;
      out << "\n";
    }
    return out.str();
  }
};

TEST_F(SavedGamePlay, TheFrameAfterALoadShowsTheSavedStateAndRunsNoEventOfTheLoad) {
  Start();
  g_RunState.score = 77;
  RValue_SetReal(Global(), 5);
  InstanceMap_Find(100001)->x = 42;
  RValue_Release(&g_RunState.captionScore);
  RValue_InitString(&g_RunState.captionScore, "");
  RValue_Release(&g_RunState.captionLives);
  RValue_InitString(&g_RunState.captionLives, "\xc3\xa9t\xc3\xa9 \x7f!");
  int32_t saved = SaveNow();

  g_RunState.score = 1;
  RValue_SetReal(Global(), 9);
  InstanceMap_Find(100001)->x = 1;
  CInstance* extra = g_RunRoom->AddInstance(3, 3, InstanceMap_Find(100002)->objectIndex);
  int32_t extraId = extra->id;
  RValue_Release(&g_RunState.captionScore);
  RValue_InitString(&g_RunState.captionScore, "changed");
  ASSERT_TRUE(Game_QueueLoadFromBuffer(saved));
  ClearTrace();
  Frames(1);

  // Only the frame's own events, on the saved instances.
  EXPECT_EQ(Trace(), (Lines{"Object_a_Step_0 100001", "Object_a_Step_0 100002"}));
  EXPECT_EQ(g_RunState.score, 77);
  EXPECT_EQ(RValue_AsReal(Global()), 5);
  ASSERT_NE(InstanceMap_Find(100001), nullptr);
  EXPECT_EQ(InstanceMap_Find(100001)->x, 42);
  EXPECT_EQ(InstanceMap_Find(extraId), nullptr);
  EXPECT_EQ(g_RunRoom->activeCount, 2);
  EXPECT_STREQ(RValue_Text(&g_RunState.captionScore), "");
  EXPECT_STREQ(RValue_Text(&g_RunState.captionLives), "\xc3\xa9t\xc3\xa9 \x7f!");
  EXPECT_STREQ(RValue_Text(&g_RunState.captionHealth), "Health: ");
  // The loaded room is played on: its instances take part in the next frames.
  ClearTrace();
  Frames(1);
  EXPECT_EQ(Trace().size(), 2u);
}

TEST_F(SavedGamePlay, TwoSavesInOneBufferLoadTheFirst) {
  Start();
  int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
  g_RunState.score = 1;
  ASSERT_TRUE(Game_SaveToBuffer(id));
  g_RunState.score = 2;
  ASSERT_TRUE(Game_SaveToBuffer(id));  // appended after the first
  g_RunState.score = 3;
  ASSERT_TRUE(Game_QueueLoadFromBuffer(id));
  Frames(1);
  EXPECT_EQ(g_RunState.score, 1);
}

TEST_F(SavedGamePlay, FileLoadsQueueOnceAndTakePrecedenceOverABufferLoad) {
  TestSupport::SaveAreaScope area;
  Start();
  g_RunState.score = 10;
  Game_SaveToFile("one.sav");
  g_RunState.score = 20;
  Game_SaveToFile("two.sav");
  g_RunState.score = 30;
  int32_t buffer = SaveNow();
  g_RunState.score = 0;
  {
    CaptureLog log;
    Game_LoadFromFile("one.sav");
    Game_LoadFromFile("two.sav");
    EXPECT_EQ(log.lines, (Lines{"WARNING: Load game being ignored due to load game already queued\n"}));
    EXPECT_FALSE(Game_QueueLoadFromBuffer(buffer));  // a file load is queued
  }
  Frames(1);
  EXPECT_EQ(g_RunState.score, 10);
  // A buffer load first, then a file load in the same step: the file is loaded.
  ASSERT_TRUE(Game_QueueLoadFromBuffer(buffer));
  Game_LoadFromFile("two.sav");
  Frames(1);
  EXPECT_EQ(g_RunState.score, 20);
}

TEST_F(SavedGamePlay, ARestartForgetsALoadQueuedBeforeItButNotOneAskedForAfter) {
  TestSupport::SaveAreaScope area;
  Start();
  g_RunState.score = 10;
  Game_SaveToFile("slot.sav");
  g_RunState.score = 20;
  int32_t buffer = SaveNow();
  for (bool fromFile : {true, false}) {
    if (fromFile)
      Game_LoadFromFile("slot.sav");
    else
      ASSERT_TRUE(Game_QueueLoadFromBuffer(buffer));
    g_RunState.score = 0;  // a restart keeps the score; a load would bring 10 or 20
    Game_Restart();
    Frames(2);  // the restart, then the first frame of the new run
    EXPECT_EQ(g_RunState.score, 0) << fromFile;
    EXPECT_EQ(g_RoomIndex, 0) << fromFile;
  }
  // A load asked for after the restart is kept, and applied in the restarted game.
  Game_Restart();
  Game_LoadFromFile("slot.sav");
  Frames(2);
  EXPECT_EQ(g_RunState.score, 10);
}

TEST_F(SavedGamePlay, ASaveThatCannotBeWrittenWarnsAndKeepsThePreviousSave) {
  TestSupport::SaveAreaScope area;
  Start();
  g_RunState.score = 10;
  Game_SaveToFile("slot.sav");
  char path[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(path, sizeof path, "slot.sav"), 0);
  std::string before = TestSupport::ReadTextFile(path);
  ASSERT_FALSE(before.empty());
  // A file-size limit: the new save cannot be written whole.
  g_RunState.score = 20;
  CaptureLog log;
  {
    TestSupport::FileSizeLimit limit;
    Game_SaveToFile("slot.sav");
  }
  Game_SaveToFile("../outside.sav");  // a name the save area refuses
  EXPECT_EQ(log.lines, (Lines{"WARNING: Game save failed, slot.sav could not be written\n",
                              "WARNING: Game save failed, ../outside.sav could not be written\n"}));
  EXPECT_EQ(TestSupport::ReadTextFile(path), before);
}

TEST_F(SavedGamePlay, LoadRequestsThatFindNothingWarn) {
  TestSupport::SaveAreaScope area;
  Start();
  std::string before = Snapshot();
  char path[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(path, sizeof path, "missing.sav"), 0);
  CaptureLog log;
  Game_LoadFromFile("missing.sav");
  Game_LoadFromFile(nullptr);
  EXPECT_FALSE(Game_QueueLoadFromBuffer(4000));
  EXPECT_EQ(log.lines, (Lines{"WARNING: Game load failed, " + std::string(path) + " not found\n",
                              "WARNING: Game load failed, null filename passed\n",
                              "WARNING: No buffer available for 4000\n"}));
  EXPECT_FALSE(Game_ApplyQueuedLoad());
  // A buffer freed between the request and the frame is looked for again and not found.
  int32_t saved = SaveNow();
  ASSERT_TRUE(Game_QueueLoadFromBuffer(saved));
  Buffer_Free(saved);
  EXPECT_FALSE(Game_ApplyQueuedLoad());
  EXPECT_EQ(log.lines.back(), "WARNING: No buffer available for " + std::to_string(saved) + "\n");
  EXPECT_EQ(Snapshot(), before);
}

// A save made before structs were stored holds a bare struct kind where a struct was: it loads
// as such saves always did (the kind with no struct), and what follows it loads whole. A save
// made now brings the struct back with its members.
TEST_F(SavedGamePlay, ASaveFromBeforeStructsWereStoredStillLoads) {
  Start();
  RValue_SetReal(Global(), 5);
  g_RunState.score = 77;
  std::vector<uint8_t> bytes = Bytes(SaveNow());
  // The global's record, after the run state and the global count: kind 0 and the double 5.
  size_t record = 4 * 14 + 8 + 1 + 1 + sizeof "Health: " + 4;
  const uint8_t five[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x40};
  ASSERT_EQ(memcmp(&bytes[record], five, sizeof five), 0);
  std::vector<uint8_t> older(bytes.begin(), bytes.begin() + (long)record);
  older.insert(older.end(), {VALUE_OBJECT, 0, 0, 0});
  older.insert(older.end(), bytes.begin() + (long)(record + sizeof five), bytes.end());
  g_RunState.score = 1;
  ASSERT_TRUE(LoadBytes(older));
  EXPECT_EQ(g_RunState.score, 77);
  EXPECT_EQ(Global()->kind, (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(Global()->obj, nullptr);
  EXPECT_EQ(InstanceMap_Count(), 2);

  KXObjectBase* s = JS_NewLiteralStruct();
  KXObjectBase_AddReal(s, "hp", 30, JS_FLAGS_ALL);
  RValue value = JS_ObjectValue(s);
  RValue_Assign(Global(), &value);
  bytes = Bytes(SaveNow());
  RValue_SetReal(Global(), 0);
  ASSERT_TRUE(LoadBytes(bytes));
  ASSERT_EQ(RValue_Kind(Global()), (uint32_t)VALUE_OBJECT);
  ASSERT_NE(Global()->obj, nullptr);
  EXPECT_NE(Global()->obj, s);
  EXPECT_EQ(RValue_AsReal(KXObjectBase_FindProperty(Global()->obj, "hp")), 30);
}

TEST_F(SavedGamePlay, PersistentInstancesAndRoomsMadeAfterTheSaveDoNotSurvive) {
  Start();
  int32_t saved = SaveNow();  // r1 has not been entered: its slot is empty
  CInstance* traveller = g_RunRoom->AddInstance(0, 0, Object_Find("b"));
  int32_t travellerId = traveller->id;
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  ASSERT_NE(InstanceMap_Find(travellerId), nullptr);
  Command_RoomGoto(0);
  Frames(1);
  ASSERT_NE(Room_GetLive(1), nullptr);  // kept: r1 is persistent
  ASSERT_TRUE(Game_QueueLoadFromBuffer(saved));
  ClearTrace();
  Frames(1);
  EXPECT_EQ(g_RoomIndex, 0);
  EXPECT_EQ(Room_GetLive(1), nullptr);
  EXPECT_EQ(InstanceMap_Find(travellerId), nullptr);
  EXPECT_EQ(InstanceMap_Find(100003), nullptr);
  EXPECT_EQ(InstanceMap_Count(), 2);
}

// A save with something in every block: both rooms live, an instance asleep, one holding
// instances as values (itself, the one asleep, one in the other room and one the save does
// not hold), no cameras and no virtual buttons (theirs are their owners' blocks, and they
// make the save long).
class DamagedSaves : public SavedGamePlay {
 protected:
  void SetUp() override {
    SavedGamePlay::SetUp();
    Start();
    Command_RoomGoto(1);
    Frames(1);
    Command_RoomGoto(0);
    Frames(1);
    Activation_DeactivateObject(100002, nullptr, nullptr);
    Frames(1);
    CInstance* gone = CInstance_New(99999, Object_InternalIndex(), false, 0.0f, 0.0f);
    gone->flags |= INSTFLAG_DESTROYED;
    HoldInstances({g_RunRoom->firstActive, g_RunRoom->firstDeactivated, Room_GetLive(1)->firstActive, gone});
    RValue_SetReal(Global(), 3);
    g_CameraManager.Clear();
    std::vector<uint8_t> none = {0x54, 0x03, 0, 0, 0, 0, 0, 0};
    IBuffer block;
    block.InitFromMemory(none.data(), (int32_t)none.size(), BUFFER_FIXED, 1, false);
    ASSERT_TRUE(IO_ReadVirtualButtons(&block));
    save = Bytes(SaveNow());
    ASSERT_TRUE(LoadBytes(save));
    baseline = Snapshot();
  }

  // A refused load changes nothing; one that passes leaves a sound game, the next baseline.
  void Try(const std::vector<uint8_t>& damaged, const std::string& what) {
    bool loaded = LoadBytes(damaged);
    char fault[256];
    ASSERT_EQ(Room_ValidateInstanceLists(g_RunRoom, fault, sizeof fault), 0) << what << ": " << fault;
    for (int32_t i = 0; i < Room_LiveCount(); ++i)
      ASSERT_EQ(Layer_ValidateRoom(Room_GetLive(i), fault, sizeof fault), 0) << what << ": " << fault;
    if (!loaded) {
      ASSERT_EQ(Snapshot(), baseline) << what;
      return;
    }
    baseline = Snapshot();
  }

  static constexpr int32_t kHeld = VARID_NAMED_BASE + 1;  // instance 100001's variable

  static void HoldInstances(std::initializer_list<CInstance*> instances) {
    CInstance* holder = InstanceMap_Find(100001);
    RefDynamicArrayOfRValue* array = RefArray_New();
    RefArray_SetLength(array, (int32_t)instances.size());
    int32_t k = 0;
    for (CInstance* i : instances) {
      array->m_items[k++] = JS_ObjectValue(i);
      GC_WriteBarrier(array, i);
    }
    RValue value;
    RValue_SetArray(&value, array);
    RValue* cell = KXObjectBase_GetCell(holder, kHeld);
    RValue_Release(cell);
    *cell = value;
    GC_WriteBarrier(holder, (KXObjectBase*)array);
  }

  static const RValue& Held(int32_t k) { return KXObjectBase_GetCell(InstanceMap_Find(100001), kHeld)->arr->m_items[k]; }

  std::vector<uint8_t> save;
  std::string baseline;
};

// The instances held come back as the loaded ones; the one the save does not hold as a
// destroyed instance that no id names.
TEST_F(DamagedSaves, InstancesHeldAsValuesComeBackAsTheLoadedInstances) {
  ASSERT_NE(InstanceMap_Find(100001), nullptr);
  const CInstance* expected[] = {g_RunRoom->firstActive, g_RunRoom->firstDeactivated, Room_GetLive(1)->firstActive};
  for (int32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(Held(k).kind, (uint32_t)VALUE_OBJECT) << k;
    EXPECT_EQ(Held(k).obj, expected[k]) << k;
  }
  EXPECT_EQ(((const CInstance*)expected[1])->id, 100002);
  EXPECT_EQ(((const CInstance*)expected[2])->id, 100003);
  ASSERT_EQ(Held(3).kind, (uint32_t)VALUE_OBJECT);
  const CInstance* gone = (const CInstance*)Held(3).obj;
  ASSERT_TRUE(KXObjectBase_IsInstance(gone));
  EXPECT_EQ(gone->id, 99999);
  EXPECT_TRUE(gone->flags & INSTFLAG_DESTROYED);
  EXPECT_EQ(InstanceMap_Find(99999), nullptr);
}

// Two instance records under one id are damage, whether or not a value names the id.
TEST_F(DamagedSaves, ASecondInstanceUnderOneIdIsRefused) {
  CaptureLog quiet;
  const int32_t first = 100001, second = 100002;
  // The sleeping instance's record is the last place its id is written.
  size_t at = save.size();
  for (size_t k = 0; k + 4 <= save.size(); ++k)
    if (memcmp(&save[k], &second, 4) == 0) at = k;
  ASSERT_LT(at, save.size());
  std::vector<uint8_t> damaged = save;
  memcpy(&damaged[at], &first, 4);
  EXPECT_FALSE(LoadBytes(damaged));
  EXPECT_EQ(Snapshot(), baseline);
}

TEST_F(DamagedSaves, ASaveCutAtAnyByteIsRefusedAndTheGameGoesOn) {
  CaptureLog log;
  for (size_t cut = 0; cut < save.size(); ++cut) {
    ASSERT_FALSE(LoadBytes(std::vector<uint8_t>(save.begin(), save.begin() + (long)cut))) << cut;
    ASSERT_EQ(Snapshot(), baseline) << cut;
  }
  EXPECT_EQ(log.lines.back(), "WARNING: Game load failed, the saved game is damaged or incomplete\n");
  ClearTrace();
  Frames(1);
  EXPECT_EQ(Trace(), (Lines{"Object_a_Step_0 100001"}));
}

// A game runs only in a live room and steps only while its pending change is one it can carry
// out: a save naming another room or change is as damaged as a cut one, and the game goes on.
TEST_F(DamagedSaves, ARoomOrRoomChangeTheGameCannotRunIsRefused) {
  constexpr size_t kRoom = 8, kPending = 12;  // items 3 and 4, after the version and the game id
  struct Row {
    const char* what;
    size_t at;
    int32_t value;
    bool loads;
  } rows[] = {
      {"the current room past the slots", kRoom, Room_LiveCount(), false},
      {"no current room", kRoom, -1, false},
      {"the current room far past", kRoom, INT32_MAX, false},
      {"a change to a room past the game's", kPending, Room_Count(), false},
      {"a change between the commands", kPending, -2, false},
      {"a change far below them", kPending, INT32_MIN, false},
      {"the other live room", kRoom, 1, true},
      {"a change to a room", kPending, 0, true},
  };
  for (const Row& r : rows) {
    CaptureLog log;
    std::vector<uint8_t> damaged = save;
    memcpy(&damaged[r.at], &r.value, 4);
    ASSERT_EQ(LoadBytes(damaged), r.loads) << r.what;
    if (r.loads) continue;
    ASSERT_EQ(Snapshot(), baseline) << r.what;
    EXPECT_EQ(log.lines.back(), "WARNING: Game load failed, the saved game is damaged or incomplete\n") << r.what;
  }
  ASSERT_TRUE(LoadBytes(save));
  ClearTrace();
  Frames(1);
  EXPECT_EQ(Trace(), (Lines{"Object_a_Step_0 100001"}));
}

TEST_F(DamagedSaves, HugeCountsAndFlippedBytesNeverReadPastTheSave) {
  CaptureLog quiet;
  // The live slot count, right after the run state, the globals and the cameras.
  IBuffer head(64, BUFFER_GROW, 1);
  GlobalVars_Save(&head);
  g_CameraManager.WriteToBuffer(head);
  // Fourteen words, the health double, the captions "", "" and "Health: ".
  size_t runState = 4 * 14 + 8 + 1 + 1 + sizeof "Health: ";
  size_t slots = runState + (size_t)head.m_position;
  int32_t live = Room_LiveCount(), huge = 0x7fffffff;
  ASSERT_EQ(memcmp(&save[slots], &live, 4), 0);
  std::vector<uint8_t> damaged = save;
  memcpy(&damaged[slots], &huge, 4);
  ASSERT_FALSE(LoadBytes(damaged));
  ASSERT_EQ(Snapshot(), baseline);
  // Every four bytes that could be a count (0 to 16) made huge in turn, then bytes flipped
  // at random.
  for (size_t at = 0; at + 4 <= save.size(); ++at) {
    int32_t word;
    memcpy(&word, &save[at], 4);
    if (word < 0 || word > 16) continue;
    damaged = save;
    memcpy(&damaged[at], &huge, 4);
    Try(damaged, "huge at " + std::to_string(at));
  }
  std::mt19937 random(852);
  for (int round = 0; round < 150; ++round) {
    damaged = save;
    int flips = 1 + (int)(random() % 4);
    std::string what = "round " + std::to_string(round) + ":";
    for (int k = 0; k < flips; ++k) {
      size_t at = random() % damaged.size();
      damaged[at] ^= (uint8_t)(1 + random() % 255);
      what += " " + std::to_string(at);
    }
    Try(damaged, what);
  }
}

}  // namespace

}  // namespace game_save_play_test
