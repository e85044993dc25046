// Timelines: the table, the timeline chunk, moment look-ups and edits, and the per-frame
// timeline step of the instances that run one.
#include "runner/timeline.h"

#include <cstdio>
#include <cstring>

#include "instance/instance.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "platform/strings.h"
#include "platform/value_restore.h"
#include "runner/event.h"
#include "runner/object_chunk.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/args.h"
#include "value/game_data.h"

namespace {

const char* const kTag = "Files/TimeLine/TimeLine_Main";

// These three arrays run in parallel by timeline index and s_Count is their common length, so they
// are resized only together, in Table_SetLength. A null entry in s_TimeLines marks an empty slot,
// which the look-ups treat as no timeline at that index.
CTimeLine** s_TimeLines = nullptr;
const char** s_Names = nullptr;
bool* s_NameOwned = nullptr;  // names made at run time are heap copies
int32_t s_Count = 0;

// The low bit tells a script from an event pointer, which has to be even. Script 5 is stored as 11
// and shifted back to 5. Going through uint32_t keeps a negative number from filling the upper
// bits before the shift.
TimeLineAction ScriptAction(int32_t script) { return ((TimeLineAction)(uint32_t)script << 1) | 1; }

// A script reference is only a number and owns nothing; only an event record goes back to
// CEvent_Free.
void FreeAction(TimeLineAction a) {
  if (!TimeLineAction_IsScript(a)) CEvent_Free(TimeLineAction_Event(a));
}

// A moment's action and the scripts that joined it.
void FreeMoment(CTimeLine* tl, int32_t i) {
  // The freed action stays in its slot, so the caller must overwrite it, close the gap over it or
  // drop the moment count.
  FreeAction(tl->actions[i]);
  MemoryManager::Free(tl->joined[i].scripts);
  // TimeLine_SetMomentScript keeps using the slot, so the joined list has to be empty and not
  // point at the freed block.
  tl->joined[i] = TimeLineJoined{};
}

// Capacity starts at 4 and doubles until it suffices, so 9 moments in an empty timeline give 16.
// All three arrays take the same capacity; the new entries hold no values until InsertAt fills
// them.
void Reserve(CTimeLine* tl, int32_t needed) {
  if (needed <= tl->capacity) return;
  int32_t capacity = tl->capacity ? tl->capacity * 2 : 4;
  while (capacity < needed) capacity *= 2;
  tl->actions = (TimeLineAction*)MemoryManager::Realloc(tl->actions, sizeof(TimeLineAction) * (uint64_t)capacity, kTag, __LINE__);
  tl->times = (int32_t*)MemoryManager::Realloc(tl->times, sizeof(int32_t) * (uint64_t)capacity, kTag, __LINE__);
  tl->joined = (TimeLineJoined*)MemoryManager::Realloc(tl->joined, sizeof(TimeLineJoined) * (uint64_t)capacity, kTag, __LINE__);
  tl->capacity = capacity;
}

// Expects at in 0..momentCount; at the upper end nothing moves and this is an append. The timeline
// owns the action from here on.
void InsertAt(CTimeLine* tl, int32_t at, int32_t time, TimeLineAction action) {
  Reserve(tl, tl->momentCount + 1);
  // The ranges overlap, hence memmove. With 3 moments and at 1, two entries move up in each of the
  // three arrays.
  memmove(tl->times + at + 1, tl->times + at, sizeof(int32_t) * (size_t)(tl->momentCount - at));
  memmove(tl->actions + at + 1, tl->actions + at, sizeof(TimeLineAction) * (size_t)(tl->momentCount - at));
  memmove(tl->joined + at + 1, tl->joined + at, sizeof(TimeLineJoined) * (size_t)(tl->momentCount - at));
  tl->times[at] = time;
  tl->actions[at] = action;
  // After the move this slot still holds a copy of the joined list now one place higher. Without
  // the reset two moments would own, and later free, the same block.
  tl->joined[at] = TimeLineJoined{};
  ++tl->momentCount;
}

// New slots start empty. A smaller count frees nothing, so the slots it cuts off must have been
// emptied first.
void Table_SetLength(int32_t count) {
  s_TimeLines = (CTimeLine**)MemoryManager::Realloc(s_TimeLines, sizeof(CTimeLine*) * (uint64_t)(count ? count : 1), kTag, __LINE__);
  s_Names = (const char**)MemoryManager::Realloc(s_Names, sizeof(char*) * (uint64_t)(count ? count : 1), kTag, __LINE__);
  s_NameOwned = (bool*)MemoryManager::Realloc(s_NameOwned, (uint64_t)(count ? count : 1), kTag, __LINE__);
  for (int32_t i = s_Count; i < count; ++i) s_TimeLines[i] = nullptr, s_Names[i] = nullptr, s_NameOwned[i] = false;
  s_Count = count;
}

// Names from the chunk point into the game image and must not be freed, which the owned flag
// decides. Deleting a null timeline does nothing, so an empty slot may be passed.
void FreeSlot(int32_t i) {
  delete s_TimeLines[i];
  if (s_NameOwned[i]) MemoryManager::Free((void*)s_Names[i]);
  s_TimeLines[i] = nullptr, s_Names[i] = nullptr, s_NameOwned[i] = false;
}

// After the name: a count of moments, then per moment its time and an event entry.
bool LoadTimeLine(CTimeLine* tl, GameDataCursor c) {
  // The cursor has already passed the 4-byte name reference, so this is where the entry starts,
  // for the error messages.
  const uint32_t at = c.at - 4;
  uint32_t m;
  if (!GameDataCursor_U32(&c, &m)) return false;
  // Each moment takes 8 bytes. The product is formed in 64 bits because 0x20000000 moments would
  // wrap to 0 in 32. Passing this check is also why the reads in the loop ignore their results.
  if (!GameDataCursor_Fits(c, c.at, 8 * (uint64_t)m))
    return GameFile_Fail("timeline at %u lists %u moments past the end of the file", at, m);
  tl->ClearMoments();
  Reserve(tl, (int32_t)m);
  for (uint32_t k = 0; k < m; ++k) {
    int32_t time, codeIndex;
    uint32_t entry;
    GameDataCursor_I32(&c, &time);
    GameDataCursor_U32(&c, &entry);
    if (!EventEntry_CodeIndex(entry, &codeIndex)) return GameFile_Fail("moment %u of the timeline at %u lies outside the file", k, at);
    CEvent* ev = CEvent_New(-1);
    // The timeline does not own the record until it is appended, so a failure here has to free it.
    // Moments appended earlier stay with the timeline and go when the table is reset.
    if (!CEvent_LoadCode(ev, codeIndex)) {
      CEvent_Free(ev);
      return GameFile_Fail("moment %u of the timeline at %u names code %d of %u", k, at, codeIndex, g_GameData.codeCount);
    }
    TimeLine_AppendMoment(tl, time, (TimeLineAction)ev);
  }
  return true;
}

// The moments one step of an instance's timeline passes, performed in their order.
void StepInstance(CInstance* inst, InstancePathState* s, int32_t index, CTimeLine* tl) {
  // Copied before any moment runs, since a moment may change the position or speed of its own
  // timeline.
  float p = s->timelinePosition, v = s->timelineSpeed, q = s->timelinePrevious;
  if (v > 0) {
    // A forward step covers [p, p + v): from 2 at speed 3 it performs moments 2, 3 and 4, and
    // leaves 5 to start the next step.
    int32_t end = TimeLine_FirstMomentFrom(tl, (double)(p + v));
    for (int32_t i = TimeLine_FirstMomentFrom(tl, p); i < end; ++i) TimeLine_PerformMoment(inst, inst, index, i);
  } else if (v == 0) {
    // At speed 0 only a position moved by other code passes moments: from 2 to 5 it performs 2, 3
    // and 4. Afterwards the previous position equals the current one, so nothing repeats until it
    // moves again.
    int32_t end = TimeLine_FirstMomentFrom(tl, p);
    for (int32_t i = TimeLine_FirstMomentFrom(tl, q); i < end; ++i) TimeLine_PerformMoment(inst, inst, index, i);
  } else {
    // The moments in (p + v, p], newest first: the mirror of a forward step.
    int32_t end = TimeLine_LastMomentUpTo(tl, (double)(p + v));
    // From 5 at speed -2 this performs 5 and 4 but not 3. When nothing lies at or before the
    // target, end is -1 and the loop runs down to index 0.
    for (int32_t i = TimeLine_LastMomentUpTo(tl, p); i > end; --i) TimeLine_PerformMoment(inst, inst, index, i);
  }
  // A moment may have destroyed the timeline or its moments: read them again.
  if (s->timelinePosition == p) s->timelinePosition = p + v;
  s->timelinePrevious = p;
  // The instance may have been given another timeline meanwhile, so the wrap below measures the
  // one it has now.
  tl = TimeLine_Get(s->timelineIndex);
  if (!(inst->flags & INSTFLAG_TIMELINE_LOOPS) || !tl || tl->momentCount == 0) return;
  float lastTime = (float)tl->times[tl->momentCount - 1];
  // The comparison is strict so that the last moment still runs. With it at 10 and speed 1,
  // position 10 is kept, the next step performs the moment, and 11 then wraps to 0.
  if (v >= 0 && s->timelinePosition > lastTime) s->timelinePosition = 0;
  if (v < 0 && s->timelinePosition < 0) s->timelinePosition = lastTime;
}

}  // namespace

CTimeLine::CTimeLine() : owner(this) {}

CTimeLine::~CTimeLine() {
  // This has to precede the frees, as it walks the arrays to release what each moment owns.
  ClearMoments();
  MemoryManager::Free(actions);
  MemoryManager::Free(joined);
  MemoryManager::Free(times);
}

void CTimeLine::ClearMoments() {
  for (int32_t i = 0; i < momentCount; ++i) FreeMoment(this, i);
  // The arrays and their capacity stay for refilling.
  momentCount = 0;
}

// --------------------------------------------------------------------------- the table

bool TimeLine_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  // The table is opened before the reset, so a chunk that fails here leaves the old timelines in
  // place.
  if (!GameData_OpenTable(body, length, "TMLN", &table)) return false;
  TimeLine_Reset();
  Table_SetLength((int32_t)table.count);
  // Entries lie anywhere in the image.
  return GameData_ForEachEntry(table, GameDataCursor_Image(0), [](uint32_t i, GameDataCursor entry) {
    // A zero offset is an empty slot; skipping it keeps the indices of the timelines after it.
    if (entry.at == 0) return true;
    if (!GameDataCursor_Fits(entry, entry.at, 8)) return GameFile_Fail("timeline %u lies outside the file", i);
    const char* name;
    if (!GameDataCursor_String(&entry, &name)) return false;
    // The timeline enters the table before its moments load, so one that fails halfway is still
    // freed by the next reset.
    s_TimeLines[i] = new CTimeLine();
    s_Names[i] = name;
    return LoadTimeLine(s_TimeLines[i], entry);
  });
}

void TimeLine_FreeAll() {
  for (int32_t i = 0; i < s_Count; ++i) FreeSlot(i);
  MemoryManager::Free(s_TimeLines);
  MemoryManager::Free(s_Names);
  MemoryManager::Free(s_NameOwned);
  // Nulling the pointers lets this run twice in a row and lets Table_SetLength allocate afresh.
  s_TimeLines = nullptr, s_Names = nullptr, s_NameOwned = nullptr;
  s_Count = 0;
}

void TimeLine_Reset() { TimeLine_FreeAll(); }
void TimeLine_Shutdown() {
  Reach_Note(REACH_TIMELINE_SHUTDOWN);
  TimeLine_FreeAll();
}

int32_t TimeLine_Count() { return s_Count; }

// Leaves out empty slots, so three slots with one deleted count 2 here but 3 in TimeLine_Count.
int32_t TimeLine_CountLive() {
  int32_t n = 0;
  for (int32_t i = 0; i < s_Count; ++i) n += s_TimeLines[i] != nullptr;
  return n;
}

bool TimeLine_Exists(int32_t index) { return index >= 0 && index < s_Count && s_TimeLines[index]; }
CTimeLine* TimeLine_Get(int32_t index) {
  if (!TimeLine_Exists(index)) return nullptr;
  Builtin_Pin(s_TimeLines[index]);
  return s_TimeLines[index];
}

// A missing timeline and an unnamed one answer differently: "<undefined>" against an empty text.
const char* TimeLine_GetName(int32_t index) {
  if (!TimeLine_Exists(index)) return "<undefined>";
  return s_Names[index] ? s_Names[index] : "";
}

int32_t TimeLine_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < s_Count; ++i)
    if (s_TimeLines[i] && s_Names[i] && strcmp(s_Names[i], name) == 0) return i;
  return -1;
}

// The new index is the old table length even if earlier slots are empty, so a deleted timeline's
// index is not taken over by the new one. With 3 slots the name is __newtimeline3.
int32_t TimeLine_Add() {
  int32_t index = s_Count;
  char name[64];
  snprintf(name, sizeof name, "__newtimeline%d", index);
  Table_SetLength(index + 1);
  s_TimeLines[index] = new CTimeLine();
  s_Names[index] = String_Duplicate(name);
  s_NameOwned[index] = true;
  return index;
}

bool TimeLine_Delete(int32_t index) {
  if (!TimeLine_Exists(index)) return false;
  Builtin_DeferDelete(s_TimeLines[index]);  // a built-in may still hold it
  // Cleared before FreeSlot, which would otherwise delete the object already handed over for
  // deferred deletion.
  s_TimeLines[index] = nullptr;
  FreeSlot(index);
  return true;
}

bool TimeLine_Prepare() {
  ValueRestore saved(g_CurrentEvent);
  for (int32_t i = 0; i < s_Count; ++i) {
    CTimeLine* tl = s_TimeLines[i];
    for (int32_t k = 0; tl && k < tl->momentCount; ++k) {
      // The error context a failing preparation would report.
      g_CurrentEvent.object = i, g_CurrentEvent.type = EVENT_TYPE_TIMELINE, g_CurrentEvent.number = tl->times[k];
    }
  }
  return true;
}

// --------------------------------------------------------------------------- moments

int32_t TimeLine_GetMomentCount(const CTimeLine* tl) { return tl ? tl->momentCount : 0; }

int32_t TimeLine_GetMomentTime(const CTimeLine* tl, int32_t i) {
  return tl && i >= 0 && i < tl->momentCount ? tl->times[i] : 0;
}

// 0 stands for no action, since a script reference is odd and so cannot be 0.
TimeLineAction TimeLine_GetMomentAction(const CTimeLine* tl, int32_t i) {
  return tl && i >= 0 && i < tl->momentCount ? tl->actions[i] : 0;
}

int32_t TimeLine_GetMomentActionCount(const CTimeLine* tl, int32_t i) {
  return tl && i >= 0 && i < tl->momentCount ? 1 + tl->joined[i].count : 0;
}

TimeLineAction TimeLine_GetMomentActionAt(const CTimeLine* tl, int32_t i, int32_t k) {
  // The count is 0 for a null timeline or a bad i, so this one test guards every index used below.
  if (k < 0 || k >= TimeLine_GetMomentActionCount(tl, i)) return 0;
  return k == 0 ? tl->actions[i] : tl->joined[i].scripts[k - 1];
}

// A null timeline gives -1, which the editing functions below rely on as their null check.
int32_t TimeLine_FindMoment(const CTimeLine* tl, int32_t time) {
  for (int32_t i = 0; tl && i < tl->momentCount; ++i)
    if (tl->times[i] == time) return i;
  return -1;
}

// The first index whose time is at least pos, or momentCount when all are earlier. For times 0, 10
// and 20, position 5 gives 1, 10 gives 1 and 21 gives 3. The test against the last time also
// bounds the loop.
int32_t TimeLine_FirstMomentFrom(const CTimeLine* tl, double pos) {
  if (!tl || tl->momentCount == 0) return 0;
  if (pos > tl->times[tl->momentCount - 1]) return tl->momentCount;
  int32_t i = 0;
  while (pos > tl->times[i]) ++i;
  return i;
}

// The last index whose time is at most pos, or -1. For times 0, 10 and 20, position 5 gives 0, 10
// gives 1 and -1 gives -1.
int32_t TimeLine_LastMomentUpTo(const CTimeLine* tl, double pos) {
  if (!tl || tl->momentCount == 0 || pos < tl->times[0]) return -1;
  int32_t i = tl->momentCount - 1;
  while (tl->times[i] > pos) --i;
  return i;
}

// Stops at the first time not below the new one, so the times stay ascending; an equal time would
// end up after the new moment.
void TimeLine_InsertScriptMoment(CTimeLine* tl, int32_t time, int32_t script) {
  if (!tl) return;
  int32_t at = 0;
  while (at < tl->momentCount && tl->times[at] < time) ++at;
  InsertAt(tl, at, time, ScriptAction(script));
}

void TimeLine_AddMomentScript(CTimeLine* tl, int32_t time, int32_t script) {
  const int32_t i = TimeLine_FindMoment(tl, time);
  if (i < 0) return TimeLine_InsertScriptMoment(tl, time, script);
  TimeLineJoined& joined = tl->joined[i];
  joined.scripts = (TimeLineAction*)MemoryManager::Realloc(joined.scripts, sizeof(TimeLineAction) * ((uint64_t)joined.count + 1),
                                                           kTag, __LINE__);
  joined.scripts[joined.count++] = ScriptAction(script);
}

// Unlike TimeLine_AddMomentScript, a time without a moment is ignored and none is inserted.
void TimeLine_SetMomentScript(CTimeLine* tl, int32_t time, int32_t script) {
  int32_t i = TimeLine_FindMoment(tl, time);
  if (i < 0) return;
  FreeMoment(tl, i);
  tl->actions[i] = ScriptAction(script);
}

void TimeLine_DeleteMoment(CTimeLine* tl, int32_t time) {
  int32_t i = TimeLine_FindMoment(tl, time);
  if (i < 0) return;
  FreeMoment(tl, i);
  // Closes the gap in all three arrays. The last slot keeps a stale copy, which is harmless
  // because it lies past the lowered count and InsertAt overwrites it.
  memmove(tl->times + i, tl->times + i + 1, sizeof(int32_t) * (size_t)(tl->momentCount - i - 1));
  memmove(tl->actions + i, tl->actions + i + 1, sizeof(TimeLineAction) * (size_t)(tl->momentCount - i - 1));
  memmove(tl->joined + i, tl->joined + i + 1, sizeof(TimeLineJoined) * (size_t)(tl->momentCount - i - 1));
  --tl->momentCount;
}

void TimeLine_AppendMoment(CTimeLine* tl, int32_t time, TimeLineAction action) {
  if (tl) InsertAt(tl, tl->momentCount, time, action);
}

// --------------------------------------------------------------------------- the step

void TimeLines_Step() {
  CRoom* room = g_RunRoom;
  if (!room) return;
  // Instances whose creation serial is later than this pass are skipped below, so one created by a
  // moment waits for a later step.
  uint64_t pass = Run_NewPass();
  // A moment may change the room; the walk then stops, as the remaining links belong to the old
  // one.
  for (CInstance *inst = room->firstActive, *next; inst && g_RunRoom == room; inst = next) {
    // Taken before the moments run, since they may take this instance out of the list.
    next = inst->roomNext;
    InstancePathState* s = inst->pathState;
    if ((inst->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || !(inst->flags & INSTFLAG_TIMELINE_RUNNING) ||
        inst->creationSerial > pass || !s || s->timelineIndex < 0)
      continue;
    CTimeLine* tl = TimeLine_Get(s->timelineIndex);
    // An empty timeline is not stepped at all, so the instance's position stands still.
    if (!tl || tl->momentCount == 0) continue;
    StepInstance(inst, s, s->timelineIndex, tl);
  }
}
