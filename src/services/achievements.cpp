/*
 * Achievement posts wait here in a doubly linked list until the platform's send hooks have taken
 * them one by one. AchievementQueue_Add builds an entry, appends it and rewrites the cache file,
 * and AchievementCache_Load fills the list from that file through the same append.
 * AchievementQueue_Tick is a small state machine that starts a send and later acts on the result
 * left by AchievementQueue_SetState. Both of these take the lock, so AchievementQueue_Init has to
 * come first. The script built-ins stand apart: they check or read their arguments and give fixed
 * answers, except for the availability query, which reads the queue's flag.
 */
#include "services/achievements.h"

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/threads.h"
#include "services/service_hooks.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/error.h"

namespace {

const char* const kTag = "Files/Function/Ruvo_Functions";
const char* const kCacheFileSuffix = "achievementcache.dat";
// The size of an entry with an empty name; a name's characters come on top, so "abc" makes 9 + 3 =
// 12 bytes.
constexpr size_t kEntryFixedBytes = 4 + 1 + 4;  // kind, the name's NUL, value

// The list owns its entries. current only points at the one handed to the platform, and wait
// counts ticks, not time.
struct AchievementQueue {
  AchievementEntry* head = nullptr;
  AchievementEntry* tail = nullptr;
  int32_t count = 0;
  int32_t state = ACHQ_IDLE;
  AchievementEntry* current = nullptr;
  int32_t wait = 0;
  bool available = false;
};
AchievementQueue s_Queue;
CMutex s_Lock;  // "comsachievementcache"
bool s_LockMade = false;

// Holds the lock for a scope, so each early return in the tick releases it. Copying is deleted
// because a copy would unlock a second time.
class QueueHold {
 public:
  QueueHold() { MutexLock(&s_Lock); }
  ~QueueHold() { MutexUnlock(&s_Lock); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;
};

// The cache file's name, or "" when the platform names no user.
std::string CacheFileName() {
  auto userName = Services_Hooks().userName;
  char* user = userName ? userName() : nullptr;
  if (!user) return "";
  std::string name = std::string(user) + kCacheFileSuffix;
  // The hook's text is ours to release, after it has been copied into name.
  MemoryManager::Free(user);
  return name;
}

// Node and name share one block, so a single Free releases both and the name must never be freed
// by itself. The links are left to AchievementQueue_Append.
AchievementEntry* NewEntry(int32_t kind, const char* name, const uint8_t value[4]) {
  size_t length = strlen(name);
  auto* entry = (AchievementEntry*)MemoryManager::Alloc(sizeof(AchievementEntry) + length + 1, kTag, __LINE__, true);
  entry->kind = kind;
  memcpy(entry->value, value, 4);
  entry->name = (char*)(entry + 1);
  memcpy(entry->name, name, length + 1);
  return entry;
}

bool HasRoom() { return s_Queue.count < kAchievementQueueMax; }

void FreeAll() {
  for (AchievementEntry* e = s_Queue.head; e;) {
    // The link is read before the block that holds it is freed.
    AchievementEntry* next = e->next;
    MemoryManager::Free(e);
    e = next;
  }
  s_Queue.head = s_Queue.tail = s_Queue.current = nullptr;
  s_Queue.count = 0;
}

// The entries read from the cache file's bytes, appended in file order while there is room.
void ParseCache(const uint8_t* data, size_t size) {
  size_t at = 0;
  // The subtraction cannot wrap, since at only moves over bytes already found to be there. For a
  // 12-byte file holding "abc", the name starts at 4, its NUL is at 7, the value is at 8 and at
  // ends on 12, which stops the loop.
  while (size - at >= kEntryFixedBytes) {
    int32_t kind;
    // Copied rather than read through a pointer: names of varying length put later entries at
    // unaligned offsets.
    memcpy(&kind, data + at, 4);
    const uint8_t* name = data + at + 4;
    const void* end = memchr(name, 0, size - at - 4);
    if (!end) break;  // a name cut short
    size_t length = (size_t)((const uint8_t*)end - name);
    if (size - at - 4 - length - 1 < 4) break;  // a value cut short
    const uint8_t* value = name + length + 1;
    // With a full queue the entry is skipped, but the walk goes on to the end of the data.
    if (HasRoom()) AchievementQueue_Append(NewEntry(kind, (const char*)name, value));
    at += kEntryFixedBytes + length;
  }
}

// ---------------------------------------------------------------- built-ins

void SetReal(RValue& result, double value) { RValue_SetReal(&result, value); }

// (name, value): the count must be 2, the name a string and the value a real.
void CheckPostArguments(int32_t argc, RValue* args) {
  // The count is tested first, so args[1] is looked at only when it exists.
  if (argc != 2) return VM_Error("Illegal argument count");
  if (RValue_Kind(&args[0]) != VALUE_STRING || RValue_Kind(&args[1]) != VALUE_REAL) VM_Error("Illegal argument type");
}

void F_Available(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, Achievements_IsAvailable() ? 1 : 0);
}

// The platform's post, increment and score hooks do nothing on this platform.
void F_Post(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Set before the check, so the answer is already 0 if the check raises an error.
  SetReal(result, 0);
  CheckPostArguments(argc, args);
  KXGS(args, 0);
  KXGF(args, 1);
}

void F_PostScore(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0);
  CheckPostArguments(argc, args);
  KXGS(args, 0);
  KXGI32(args, 1);
}

void F_Event(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  g_pReleaseConsole->Output("Calling F_Ruvo_AchievementEvent\n");
  KXGS(args, 0);
  SetReal(result, 0);
}

// Leaves the result as it came in, as do F_ReadString and F_ChallengeNotifications.
void F_Show(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  KXGI32(args, 0);
  KXGS(args, 1);
}

void F_ReadString(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { KXGS(args, 0); }

void F_GetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  KXGS(args, 0);
  SetReal(result, 0);
}

void F_LoadLeaderboard(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  KXGS(args, 0);
  for (int i = 1; i <= 3; ++i) KXGI32(args, i);
  SetReal(result, 0);
}

void F_AnswerZero(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, 0); }

void F_SendChallenge(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  KXGS(args, 0);
  KXGS(args, 1);
  KXGI32(args, 2);
  KXGI32(args, 3);
  KXGS(args, 4);
  SetReal(result, 0);
}

void F_ChallengeNotifications(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  for (int i = 0; i < 3; ++i) KXGI32(args, i);
}

// The last column is the argument count. Handlers such as F_SendChallenge read a fixed number of
// arguments without testing argc, so a row's count must match the highest index read: 5 for
// args[0] to args[4].
const BuiltinRow kAchievementBuiltins[] = {
    {"Ruvo_LoginAchievements", Builtin_DoNothing, 0},
    {"achievement_login", Builtin_DoNothing, 0},
    {"Ruvo_LogoutAchievements", Builtin_DoNothing, 0},
    {"achievement_logout", Builtin_DoNothing, 0},
    {"Ruvo_PostAchievement", F_Post, 2},
    {"achievement_post", F_Post, 2},
    {"achievement_increment", F_Post, 2},
    {"Ruvo_PostScore", F_PostScore, 2},
    {"achievement_post_score", F_PostScore, 2},
    {"Ruvo_AchievementsAvailable", F_Available, 0},
    {"achievement_available", F_Available, 0},
    {"achievement_event", F_Event, 1},
    {"achievement_reset", Builtin_DoNothing, 0},
    {"achievement_show_achievements", Builtin_DoNothing, 0},
    {"achievement_show_leaderboards", Builtin_DoNothing, 0},
    {"achievement_load_friends", Builtin_DoNothing, 0},
    {"achievement_get_challenges", Builtin_DoNothing, 0},
    {"achievement_show", F_Show, 2},
    {"achievement_get_pic", F_ReadString, 1},
    {"achievement_get_info", F_GetInfo, 1},
    {"achievement_load_leaderboard", F_LoadLeaderboard, 4},
    {"achievement_load_progress", F_AnswerZero, 0},
    {"achievement_send_challenge", F_SendChallenge, 5},
    {"achievement_show_challenge_notifications", F_ChallengeNotifications, 3},
};

}  // namespace

void AchievementQueue_Init() {
  // The flag keeps a repeated call from initialising a mutex that may already be in use. The list
  // needs no work here, being empty from its static initialisers.
  if (!s_LockMade) MutexInitNamed(&s_Lock, "comsachievementcache");
  s_LockMade = true;
}

// Gates only the tick. Entries can be added while this is false; they stay in the list and the
// file until it becomes true.
void Achievements_SetAvailable(bool available) { s_Queue.available = available; }
bool Achievements_IsAvailable() { return s_Queue.available; }

void AchievementQueue_Add(int32_t kind, const char* name, const uint8_t value[4]) {
  // A full queue or a null name drops the post without touching the file.
  if (!HasRoom() || !name) return;
  AchievementQueue_Append(NewEntry(kind, name, value));
  AchievementCache_Write();
}

// Changes the state and nothing else, so the reporting thread never touches the list or the file;
// the next tick does that work.
void AchievementQueue_SetState(int32_t state) {
  QueueHold hold;
  s_Queue.state = state;
}

void AchievementQueue_Append(AchievementEntry* entry) {
  entry->next = nullptr;
  entry->prev = s_Queue.tail;
  if (s_Queue.tail)
    s_Queue.tail->next = entry;
  else
    s_Queue.head = entry;
  s_Queue.tail = entry;
  ++s_Queue.count;
}

// A missing neighbour means the entry was at that end, so the queue's own head or tail is updated
// instead; unlinking a sole entry sets both to null. The entry is not freed and belongs to the
// caller afterwards.
void AchievementQueue_Unlink(AchievementEntry* entry) {
  (entry->prev ? entry->prev->next : s_Queue.head) = entry->next;
  (entry->next ? entry->next->prev : s_Queue.tail) = entry->prev;
  entry->next = entry->prev = nullptr;
  // Keeps current from pointing at an entry that has left the list and may be freed next.
  if (s_Queue.current == entry) s_Queue.current = nullptr;
  --s_Queue.count;
}

void AchievementQueue_Remove(AchievementEntry* entry) {
  AchievementQueue_Unlink(entry);
  MemoryManager::Free(entry);
  AchievementCache_Write();
}

void AchievementQueue_Tick() {
  // With an empty list nothing below runs, so a pending wait counts down only while there are
  // entries.
  if (!s_Queue.available || s_Queue.count == 0) return;
  QueueHold hold;
  AchievementQueue& q = s_Queue;
  switch (q.state) {
    case ACHQ_IDLE: {
      AchievementEntry* e = q.head;
      if (!e) return;
      q.current = e;
      // State and current are set before the hook is called, so no later line of this step
      // overwrites a reported state.
      q.state = ACHQ_SENT;
      const ServiceHooks& hooks = Services_Hooks();
      if (e->kind == ACHIEVEMENT_PROGRESS || e->kind == ACHIEVEMENT_PROGRESS_ALT) {
        float percent;
        // The four bytes are the float's bits, not a number to convert: 00 00 48 42 on a
        // little-endian machine is 50.0.
        memcpy(&percent, e->value, 4);
        if (hooks.sendAchievement) hooks.sendAchievement(e->kind, e->name, percent);
      } else if (e->kind == ACHIEVEMENT_SCORE) {
        int32_t score;
        memcpy(&score, e->value, 4);
        if (hooks.sendScore) hooks.sendScore(ACHIEVEMENT_SCORE, e->name, score);
      } else {
        // A kind that no hook takes would otherwise stay at the head and block the entries behind
        // it. After this call e is freed and current is null.
        AchievementQueue_Remove(e);
        q.wait = kAchievementRetryTicks;
        q.state = ACHQ_WAITING;
      }
      return;
    }
    case ACHQ_SUCCESS:
      // current is null if the entry was removed after it was sent; then only the state changes.
      if (q.current) AchievementQueue_Remove(q.current);
      q.state = ACHQ_IDLE;
      return;
    case ACHQ_FAILURE:
      q.wait = kAchievementRetryTicks;
      q.state = ACHQ_WAITING;
      if (AchievementEntry* e = q.current) {
        // Moving the entry to the tail lets the others have their turn: A, B, C becomes B, C, A.
        // The count ends unchanged, but the file must follow the new order. Unlinking clears
        // current, so e keeps the pointer.
        AchievementQueue_Unlink(e);
        AchievementQueue_Append(e);
        AchievementCache_Write();
      }
      q.current = nullptr;
      return;
    case ACHQ_WAITING:
      // From 600, this takes 600 ticks to reach 0, one more to go idle, and the tick after that
      // sends.
      if (q.wait > 0)
        --q.wait;
      else
        q.state = ACHQ_IDLE;
      return;
    // ACHQ_SENT ends here: the entry stays put until a report changes the state.
    default: return;
  }
}

void AchievementCache_Load() {
  // Entries already listed are in the file as well, so reading it now would queue them twice.
  if (s_Queue.count != 0) return;
  std::string name = CacheFileName();
  if (name.empty()) return;
  int size = 0;
  void* data = LoadSave_ReadSaveFile(name.c_str(), &size);
  if (!data) return;
  // A negative size becomes 0 instead of a huge unsigned length.
  ParseCache((const uint8_t*)data, size > 0 ? (size_t)size : 0);
  MemoryManager::Free(data);
  // Brings the file in line with what was accepted, leaving out cut-short data and entries beyond
  // the limit.
  AchievementCache_Write();
}

// An empty queue empties an existing file: entries already sent must not be sent again by
// the next run. Without a file nothing is made.
void AchievementCache_Write() {
  std::string name = CacheFileName();
  if (name.empty()) return;
  if (s_Queue.count == 0) {
    if (LoadSave_SaveFileExists(name.c_str()) && !LoadSave_ReplaceFile(name.c_str(), "", 0))
      LoadSave_ReportUnwritten("Achievement cache save", name.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  for (const AchievementEntry* e = s_Queue.head; e; e = e->next) {
    const uint8_t* kind = (const uint8_t*)&e->kind;
    bytes.insert(bytes.end(), kind, kind + 4);
    // The NUL is written too, because ParseCache finds the end of a name by it.
    bytes.insert(bytes.end(), e->name, e->name + strlen(e->name) + 1);
    bytes.insert(bytes.end(), e->value, e->value + 4);
  }
  if (!LoadSave_ReplaceFile(name.c_str(), bytes.data(), (int)bytes.size()))
    LoadSave_ReportUnwritten("Achievement cache save", name.c_str());
}

// Takes no lock and copies no entries; the pointers are good only until those entries are freed.
AchievementQueueView AchievementQueue_View() {
  return {s_Queue.head, s_Queue.count, s_Queue.state, s_Queue.wait, s_Queue.current};
}

// The file keeps its entries, so a later AchievementCache_Load brings them back. The availability
// flag is kept as well.
void AchievementQueue_Clear() {
  FreeAll();
  s_Queue.state = ACHQ_IDLE;
  s_Queue.wait = 0;
}

void Achievements_AddBuiltins() { BuiltinTable_AddRows(kAchievementBuiltins); }
