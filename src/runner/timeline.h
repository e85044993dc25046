// Timelines: moments (step positions) mapped to actions, the timeline table and its chunk.
//
// Invariants: a timeline's times, actions and joined arrays have the same length; times are
// kept in the file's order and ascend strictly for every timeline the game makes, so one
// step has at most one moment. An action is a CEvent* (owned by the timeline, freed with its
// moment) or a script reference stored as the odd value 2 * script + 1. A moment runs its
// action, then the scripts that joined it later, in the order they joined. Deleting a
// timeline empties its slot and never moves the others, so indices stay stable.
#pragma once

#include <cstdint>

struct CEvent;

using TimeLineAction = uintptr_t;

inline bool TimeLineAction_IsScript(TimeLineAction a) { return (a & 1) != 0; }
inline int32_t TimeLineAction_Script(TimeLineAction a) { return (int32_t)(a >> 1); }
inline CEvent* TimeLineAction_Event(TimeLineAction a) { return (a & 1) ? nullptr : (CEvent*)a; }

// The script references added to a moment after its action, each 2 * script + 1.
struct TimeLineJoined {
  TimeLineAction* scripts = nullptr;
  int32_t count = 0;
};

class CTimeLine {
 public:
  CTimeLine();
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  // Frees every event record and joined list and empties the arrays.
  void ClearMoments();

  CTimeLine* owner;
  TimeLineAction* actions = nullptr;
  TimeLineJoined* joined = nullptr;
  int32_t* times = nullptr;
  int32_t momentCount = 0;
  int32_t capacity = 0;
};

// --- The table ----------------------------------------------------------------------------
bool TimeLine_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
void TimeLine_Reset();
void TimeLine_FreeAll();
void TimeLine_Shutdown();
int32_t TimeLine_Count();
int32_t TimeLine_CountLive();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);  // null when none; pinned for the running call (value/args.h)
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_FindByName(const char* name);
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
bool TimeLine_Prepare();

// --- Moments ------------------------------------------------------------------------------
int32_t TimeLine_GetMomentCount(const CTimeLine* tl);
int32_t TimeLine_GetMomentTime(const CTimeLine* tl, int32_t i);
TimeLineAction TimeLine_GetMomentAction(const CTimeLine* tl, int32_t i);
// What moment i runs, in order: its action, then the joined scripts. A bad i has no actions;
// a k outside 0..count-1 gives 0.
int32_t TimeLine_GetMomentActionCount(const CTimeLine* tl, int32_t i);
TimeLineAction TimeLine_GetMomentActionAt(const CTimeLine* tl, int32_t i, int32_t k);
int32_t TimeLine_FindMoment(const CTimeLine* tl, int32_t time);
int32_t TimeLine_FirstMomentFrom(const CTimeLine* tl, double pos);
int32_t TimeLine_LastMomentUpTo(const CTimeLine* tl, double pos);
void TimeLine_InsertScriptMoment(CTimeLine* tl, int32_t time, int32_t script);
// The moment at that time runs the script alone from now on.
void TimeLine_SetMomentScript(CTimeLine* tl, int32_t time, int32_t script);
void TimeLine_DeleteMoment(CTimeLine* tl, int32_t time);
// A script for the step: it joins the moment at that step (running after what the moment
// ran before), else a new moment is inserted in step order.
void TimeLine_AddMomentScript(CTimeLine* tl, int32_t time, int32_t script);
// Appends a moment at the end (loading and tests); the caller keeps the times ascending.
void TimeLine_AppendMoment(CTimeLine* tl, int32_t time, TimeLineAction action);
