// The offline achievement queue on a temporary save area: the cache file read in order and
// written back unchanged, the capacity, the send state machine with its waits, failures,
// an unavailable service, a cut-short file, and the posting built-ins' argument checks.
#include "services/achievements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/save_area.h"
#include "platform/strings.h"
#include "services/platform_frame.h"
#include "services/ruvo_builtins.h"
#include "services/service_hooks.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/late_binding.h"

using TestSupport::ReadTextFile;
using TestSupport::SaveAreaScope;
using TestSupport::WriteTextFile;

namespace {

// Each test writes a cache file byte by byte, loads it, steps the queue with ticks and compares
// three things: the names in the queue, the file, and the sends recorded here. The queue is shared
// state outside the fixture, so it is cleared before and after each test. The send hooks only
// record the call; a test plays the service's answer by setting the state to success or failure,
// and the following tick acts on it. Nothing goes out until a test makes the service available.
std::vector<std::string> s_Sent;

// One record of the file: four bytes of kind, the name with its closing zero, four bytes of value,
// both numbers in the machine's byte order. Score("next", 5) takes 4 + 5 + 4 = 13 bytes.
std::string Entry(int32_t kind, const std::string& name, const void* value) {
  std::string bytes((const char*)&kind, 4);
  bytes += name;
  bytes.push_back('\0');
  bytes.append((const char*)value, 4);
  return bytes;
}
// Kind 1 carries its value as an integer and kind 2 as a float; the bytes themselves do not tell,
// so a reader must look at the kind first.
std::string Score(const std::string& name, int32_t score) { return Entry(1, name, &score); }
std::string Progress(const std::string& name, float percent) { return Entry(2, name, &percent); }

class AchievementQueue : public ::testing::Test {
 protected:
  // The hooks go in before the queue is initialised, and the queue is cleared after that, so a
  // test starts empty whatever ran before it.
  void SetUp() override {
    ServiceHooks hooks;
    hooks.userName = [] { return String_Duplicate("player"); };
    hooks.sendAchievement = [](int32_t kind, const char* name, float value) {
      // The cast drops the fraction, so a percentage of 50.5 would be recorded as 50.
      s_Sent.push_back("achievement " + std::to_string(kind) + " " + name + " " + std::to_string((int)value));
      // The return value does not settle the send: the entry stays queued until a test sets the
      // outcome.
      return 0;
    };
    hooks.sendScore = [](int32_t kind, const char* name, int32_t value) {
      s_Sent.push_back("score " + std::to_string(kind) + " " + name + " " + std::to_string(value));
      return 0;
    };
    Services_InstallHooks(hooks);
    s_Sent.clear();
    AchievementQueue_Init();
    AchievementQueue_Clear();
    Achievements_SetAvailable(false);
  }
  void TearDown() override {
    AchievementQueue_Clear();
    Achievements_SetAvailable(false);
    Services_InstallHooks(ServiceHooks{});
  }

  // "player" comes from the userName hook; another user name would mean another file.
  std::string CachePath() const { return std::string(GetSavePrePend()) + "playerachievementcache.dat"; }
  std::string Cache() const { return ReadTextFile(CachePath()); }
  void SetCache(const std::string& bytes) const { WriteTextFile(CachePath(), bytes); }

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const AchievementEntry* e = AchievementQueue_View().head; e; e = e->next) names.push_back(e->name);
    return names;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so whatever the queue
  // writes in either lands in the temporary area.
  SaveAreaScope m_Area;
};

TEST_F(AchievementQueue, AFileIsReadInOrderAndWrittenBackUnchanged) {
  // A negative score, a fraction and an empty name, the last a record of just 9 bytes.
  const std::string file = Score("high", -123456) + Progress("half", 50.5f) + Score("", 7);
  SetCache(file);
  AchievementCache_Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"high", "half", ""}));
  const AchievementEntry* second = AchievementQueue_View().head->next;
  float percent;
  // The value is four raw bytes, so it is copied into a float instead of being read as one.
  memcpy(&percent, second->value, 4);
  EXPECT_EQ(second->kind, 2);
  EXPECT_EQ(percent, 50.5f);
  EXPECT_EQ(Cache(), file);
  Platform_Update();  // unavailable: nothing is sent
  Platform_Shutdown();
  EXPECT_EQ(Cache(), file);
  EXPECT_TRUE(s_Sent.empty());
}

// The file holds one record too many, e0 to e2049. Loading keeps the first 2049, so e2048 is the
// last name, and the file ends up shorter by exactly the record of e2049. Adding to the full queue
// leaves it as it was.
TEST_F(AchievementQueue, HoldsAtMost2049Entries) {
  std::string file;
  for (int i = 0; i < kAchievementQueueMax + 1; ++i) file += Score("e" + std::to_string(i), i);
  SetCache(file);
  AchievementCache_Load();
  EXPECT_EQ(AchievementQueue_View().count, 2049);
  EXPECT_EQ(Names().back(), "e2048");
  const uint8_t value[4] = {1, 0, 0, 0};
  AchievementQueue_Add(1, "late", value);
  EXPECT_EQ(AchievementQueue_View().count, 2049);
  EXPECT_EQ(Cache().size(), file.size() - Score("e2049", 2049).size());
}

TEST_F(AchievementQueue, AForeignKindIsDroppedAndTheNextSendWaits600Ticks) {
  SetCache(Entry(7, "odd", "\0\0\0\0") + Score("next", 5));
  AchievementCache_Load();
  Achievements_SetAvailable(true);
  // Kind 7 has no hook to go to: this tick removes the entry, rewrites the file and starts the
  // wait, without sending the entry behind it.
  AchievementQueue_Tick();
  EXPECT_EQ(Names(), (std::vector<std::string>{"next"}));
  EXPECT_EQ(Cache(), Score("next", 5));
  EXPECT_EQ(AchievementQueue_View().state, ACHQ_WAITING);
  // These ticks all stay silent; the one after the loop sends.
  for (int tick = 0; tick < kAchievementRetryTicks + 1; ++tick) AchievementQueue_Tick();
  EXPECT_TRUE(s_Sent.empty());
  AchievementQueue_Tick();
  EXPECT_EQ(s_Sent, (std::vector<std::string>{"score 1 next 5"}));
}

TEST_F(AchievementQueue, ASuccessRemovesAndAFailureMovesBehindTheOthers) {
  SetCache(Progress("a", 10) + Score("b", 2) + Score("c", 3));
  AchievementCache_Load();
  Achievements_SetAvailable(true);
  AchievementQueue_Tick();
  EXPECT_EQ(s_Sent, (std::vector<std::string>{"achievement 2 a 10"}));
  AchievementQueue_Tick();  // awaiting the report
  EXPECT_EQ(s_Sent.size(), 1u);
  // Stands for the service's report; the next tick moves "a" from the head to the tail, in the
  // file too.
  AchievementQueue_SetState(ACHQ_FAILURE);
  AchievementQueue_Tick();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Cache(), Score("b", 2) + Score("c", 3) + Progress("a", 10));
  EXPECT_EQ(AchievementQueue_View().current, nullptr);
  // One tick more than the silent stretch, so the last one sends "b", the new head.
  for (int tick = 0; tick < kAchievementRetryTicks + 2; ++tick) AchievementQueue_Tick();
  EXPECT_EQ(s_Sent.back(), "score 1 b 2");
  AchievementQueue_SetState(ACHQ_SUCCESS);
  AchievementQueue_Tick();
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a"}));
  // A success brings no wait: one tick removed "b" and the very next sends "c".
  AchievementQueue_Tick();
  EXPECT_EQ(s_Sent.back(), "score 1 c 3");
}

TEST_F(AchievementQueue, TheLastEntrySentLeavesAnEmptyFile) {
  SetCache(Score("only", 1));
  AchievementCache_Load();
  Achievements_SetAvailable(true);
  AchievementQueue_Tick();
  AchievementQueue_SetState(ACHQ_SUCCESS);
  AchievementQueue_Tick();
  EXPECT_EQ(AchievementQueue_View().count, 0);
  EXPECT_EQ(Cache(), "");
}

TEST_F(AchievementQueue, ACutShortLastEntryIsDropped) {
  const std::string whole = Score("kept", 1);
  // The first tail stops inside the name, before its closing zero; its length is given because the
  // text would otherwise end at the first zero byte. The second has kind and name whole but only
  // one of the four value bytes: 4 + 4 + 1 = 9.
  for (const std::string& tail : {std::string("\x01\0\0\0nam", 7), Score("cut", 2).substr(0, 9)}) {
    // Without this the second round would still hold "kept" from the first.
    AchievementQueue_Clear();
    SetCache(whole + tail);
    AchievementCache_Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(Cache(), whole);
  }
}

// An empty queue creates no file at shutdown. Without a userName hook an added entry is still
// queued in memory, but no file is written for it.
TEST_F(AchievementQueue, NoFileNoUserNoWrite) {
  Platform_Shutdown();
  EXPECT_FALSE(LoadSave_SaveFileExists("playerachievementcache.dat"));
  Services_InstallHooks(ServiceHooks{});
  const uint8_t value[4] = {};
  AchievementQueue_Add(1, "x", value);
  EXPECT_EQ(AchievementQueue_View().count, 1);
  EXPECT_FALSE(LoadSave_SaveFileExists("playerachievementcache.dat"));
}

// An empty text from the helper means the call raised no error. achievement_post refuses an int32
// as its second argument, and a number where the name belongs.
TEST_F(AchievementQueue, PostingBuiltinsCheckTheirArguments) {
  Ruvo_RegisterBuiltins();
  RValue result;
  RValue_SetUndefined(&result);
  EXPECT_EQ(CallBuiltinCatching("achievement_post", {Str("a"), Kind(VALUE_INT32, 5)}, &result), "Illegal argument type");
  EXPECT_EQ(CallBuiltinCatching("achievement_post", {Real(1), Real(5)}, &result), "Illegal argument type");
  EXPECT_EQ(CallBuiltinCatching("achievement_post", {Str("a")}, &result), "Illegal argument count");
  EXPECT_EQ(CallBuiltinCatching("achievement_post_score", {Str("a"), Real(5)}, &result), "");
  EXPECT_EQ(result.real, 0);
  EXPECT_EQ(CallBuiltinCatching("achievement_available", {}, &result), "");
  EXPECT_EQ(result.real, 0);
  RValue_Release(&result);
  // The built-in table and the late binder are global, so they are taken down for the tests that
  // follow.
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
}

}  // namespace
