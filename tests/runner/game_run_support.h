// A game built from source text with the builder, loaded by the real loader and played by
// the real frame loop, with every code unit replaced by a native routine that records its
// name and the running instance and then runs the test's action for that name. The clock
// is the test's: it moves only when the runner sleeps (and by one microsecond per reading,
// so precise sleeps end).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game_file_support.h"
#include "gamebuild.h"
#include "app/game_loop.h"
#include "instance/instance_lists.h"
#include "lang/js_global.h"
#include "instance/instance.h"
#include "linux/startup.h"
#include "platform/clock.h"
#include "instance/collision_tree.h"
#include "value/game_header.h"
#include "runner/load_game.h"
#include "instance/object.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "sequence/sequence.h"
#include "sprite/sprite.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/error.h"

namespace game_run_test {

constexpr int kMaxCodes = 96;

struct State {
  std::vector<std::string> names;  // by code index, without the "vll_" prefix
  std::vector<std::string> trace;
  std::map<std::string, std::function<void(CInstance*)>> actions;
  int64_t now = 1000000;
  int64_t slept = 0;
};

inline State& S() {
  static State state;
  return state;
}

inline void Hook(int n, CInstance* self) {
  const std::string& name = S().names[(size_t)n];
  // Code run without an instance has the global object as self: -1 in the trace.
  const KXObjectBase* object = reinterpret_cast<const KXObjectBase*>(self);
  bool instance = object && object->m_objectKind == OBJECT_KIND_INSTANCE;
  S().trace.push_back(name + " " + std::to_string(instance ? self->id : -1));
  auto it = S().actions.find(name);
  if (it != S().actions.end()) it->second(self);
}

template <int N>
void Thunk(CInstance* self, CInstance*, RValue*, int32_t, RValue*) {
  Hook(N, self);
}

template <int... N>
constexpr std::array<void (*)(CInstance*, CInstance*, RValue*, int32_t, RValue*), sizeof...(N)> MakeThunks(
    std::integer_sequence<int, N...>) {
  return {&Thunk<N>...};
}

// The collector's thread reads the clock too while a game loads.
inline int64_t ReadClock() { return std::atomic_ref<int64_t>(S().now).fetch_add(1); }
inline void SleepClock(int64_t micros) {
  std::atomic_ref<int64_t>(S().now).fetch_add(micros);
  S().slept += micros;
}
inline const TimingSource kClock = {ReadClock, SleepClock};

class GameRun : public ::testing::Test {
 protected:
  std::vector<uint8_t> image;
  NativeCodeEntry natives[kMaxCodes] = {};

  void SetUp() override {
    S() = State();
    Timing_SetSourceForTest(&kClock);
    Timing_Init();
    Run_InitGlobals();
  }

  void TearDown() override {
    if (g_RunRoom || Room_LiveCount()) Game_End();
    Room_FreeAll();
    Run_FreeCarryOver();
    Sequences_Shutdown();  // as a game's end does: its prototypes go with the objects below
    GC_StopThread();
    CInstance_FreeAll();
    ObjectTable_FreeAll();  // instances the collector has not freed yet, the global object
    JS_ForgetStandardObjects();
    GlobalObject = nullptr;
    GC_ResetState();
    Pending_FreeAll();
    RTree_Clear();
    Object_FreeEventLists();
    Object_FreeAll();
    TimeLine_FreeAll();
    SpriteTable_Clear();  // the file's sprites point into its image
    Loader_SetNativeCode(nullptr, 0);
    GameData_Reset();
    Code_ClearSource();
    GameFile_SetNames(nullptr);
    Timing_SetSourceForTest(nullptr);
    Run_InitGlobals();
    g_GameHeader = GameHeaderValues();
    g_VMErrorSeen = g_VMErrorQuiet = false;
  }

  // Builds, loads and prepares the game; false when any step fails.
  bool Load(const std::string& source) {
    gamebuild::Output out;
    std::string error;
    if (!gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    image = out.game;
    InstallLoaderLinks();
    GameFile_SetNames(&game_file_test::kTestNames);
    if (!PrePassGameData(image.data(), (uint32_t)image.size())) return false;
    static const auto kThunks = MakeThunks(std::make_integer_sequence<int, kMaxCodes>());
    uint32_t count = g_GameData.codeCount;
    if (count > (uint32_t)kMaxCodes) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t entry, name;
      memcpy(&entry, g_GameData.codeTable + 4 * i, 4);
      memcpy(&name, image.data() + entry, 4);
      std::string text = (const char*)image.data() + name;
      S().names.push_back(text.rfind("vll_", 0) == 0 ? text.substr(4) : text);
    }
    for (uint32_t i = 0; i < count; ++i) natives[i] = {S().names[i].c_str(), kThunks[i]};
    Loader_SetNativeCode(natives, (int32_t)count);
    if (!ProcessChunks(image.data(), (uint32_t)image.size())) return false;
    GC_StopThread();  // the fake clock is the test's alone: the collector runs in the frames
    return PrepareGame();
  }

  static void On(const std::string& name, std::function<void(CInstance*)> action) { S().actions[name] = std::move(action); }
  static std::vector<std::string>& Trace() { return S().trace; }

  // The trace from here on only.
  static void ClearTrace() { S().trace.clear(); }

  // Each frame leaves the room's instance lists and the collector's marking sound.
  static void Frames(int n) {
    for (int i = 0; i < n && g_GameRunning; ++i) {
      MainLoopIteration();
      char fault[256];
      EXPECT_EQ(Room_ValidateInstanceLists(g_RunRoom, fault, sizeof fault), 0) << fault;
      EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
    }
  }
};

}  // namespace game_run_test
