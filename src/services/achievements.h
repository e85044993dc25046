// The offline achievement queue and its cache file, and the achievement_* built-ins.
//
// Entries wait in order, head first; every change of the list is mirrored at once into the
// cache file in the save area ("<user>achievementcache.dat"): per entry, head to tail, the
// kind (s32 little-endian), the name with its NUL, the 4 value bytes. No header, no count.
// The tick hands the head to the platform's achievement layer, waits for its report, drops
// the entry on success and moves it to the tail after a failure, then waits 600 ticks.
//
// Invariants: count is the list's length and never above kAchievementQueueMax; the current
// entry, when set, is on the list; with count 0 the file holds nothing (or does not exist).
// The tick and the report hold the queue's lock; the other list operations run on the main
// thread.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

constexpr int32_t kAchievementQueueMax = 2049;   // an entry is added while count <= 2048
constexpr int32_t kAchievementRetryTicks = 600;  // the wait after a failure or a foreign kind

enum AchievementKind : int32_t { ACHIEVEMENT_SCORE = 1, ACHIEVEMENT_PROGRESS = 2, ACHIEVEMENT_PROGRESS_ALT = 3 };
enum AchievementState : int32_t {
  ACHQ_IDLE = 0,
  ACHQ_SENT = 1,     // awaiting the platform's report
  ACHQ_SUCCESS = 2,  // reported
  ACHQ_FAILURE = 3,  // reported
  ACHQ_WAITING = 4,
};

struct AchievementEntry {
  AchievementEntry* next;  // toward the tail
  AchievementEntry* prev;  // toward the head
  int32_t kind;
  uint8_t value[4];  // kind 1: an s32 score; 2 and 3: a float percentage; raw bits
  char* name;        // stored right after the node, in the same block
};

// Once per run, before anything else of the queue: its lock, an empty list.
void AchievementQueue_Init();
void Achievements_SetAvailable(bool available);
bool Achievements_IsAvailable();

void AchievementQueue_Add(int32_t kind, const char* name, const uint8_t value[4]);
// The platform layer's report on the current entry: ACHQ_SUCCESS or ACHQ_FAILURE; any thread.
void AchievementQueue_SetState(int32_t state);
void AchievementQueue_Append(AchievementEntry* entry);  // no capacity test, no write
void AchievementQueue_Unlink(AchievementEntry* entry);
void AchievementQueue_Remove(AchievementEntry* entry);  // unlinks, frees, rewrites the file
void AchievementQueue_Tick();
// Reads the cache file into an empty queue, then writes it once. A cut-short last entry is
// dropped.
void AchievementCache_Load();
void AchievementCache_Write();

// Read by tests.
struct AchievementQueueView {
  const AchievementEntry* head;
  int32_t count, state, wait;
  const AchievementEntry* current;
};
AchievementQueueView AchievementQueue_View();
void AchievementQueue_Clear();  // frees every entry, writes nothing; state idle

void Achievements_AddBuiltins();
