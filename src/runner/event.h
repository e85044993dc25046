// Event dispatch: the one routine every event run goes through (PerformEvent), the gate
// that decides what still runs while a room change is pending, the exception-catching and
// all-instances variants, timeline moments, event and key names, and the event built-ins.
//
// Invariants: the current event's object, type and number (g_CurrentEvent) and the nesting
// counter are saved and restored around every event run, also when a script exception leaves
// it; at most 32 PerformEvent calls are active at once.
#pragma once

#include <cstdint>

#include "vm/error.h"  // EVENT_TYPE_TIMELINE and the other pseudo event types
#include "vm/exec.h"

class CInstance;
struct CEvent;

constexpr int32_t EVENT_MAX_NESTING = 32;

// Sets the current event record for a scope and restores it on every way out; a nested
// scope also gives back its level of the nesting counter.
class EventScope {
 public:
  EventScope(int32_t object, int32_t type, int32_t subtype, bool nested);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  int32_t m_object, m_type, m_number;
  bool m_nested;
};

void Event_Execute(CEvent* event, CInstance* self, CInstance* other);
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void Instance_PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void Instance_PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t subtype);
// The Clean Up event of an instance, once in its life: one that destroys its own instance does
// not run again (a change of object with events starts a new life). The Safe form reports a
// script exception as Instance_PerformEventSafe does.
void Instance_PerformCleanUp(CInstance* instance);
void Instance_PerformCleanUpSafe(CInstance* instance);

// An event run on each instance of a list (a pass over the instances listed for it), as
// Instance_PerformEventSafe(instance, instance, type, subtype) runs it: the event of the
// instance's object and the plan of its code are found once for that object, and kept while
// the instances are of that object and no object's events change.
class CListedEventRun {
 public:
  CListedEventRun(int32_t type, int32_t subtype) : m_type(type), m_subtype(subtype) {}
  CListedEventRun(const CListedEventRun&) = delete;
  CListedEventRun& operator=(const CListedEventRun&) = delete;
  void PerformOn(CInstance* instance);

 private:
  int32_t m_type, m_subtype;
  int32_t m_object = -1;  // what was found is for instances of this object
  uint32_t m_generation = 0;
  CEvent* m_event = nullptr;
  bool m_planned = false;
  VMRunPlan m_plan;
};

// Whether the gate lets an event of that type run on the instance now.
bool Event_GateAllows(const CInstance* instance, int32_t type);
int32_t Event_NestingDepth();

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);
void TimeLines_Step();

// Names for error reports; formatted texts stay valid until the next call.
const char* Event_GetName(int32_t type, int32_t subtype);
// Installs the runner's answers to the interpreter's error reports (start-up): where an error
// happened (the current event, its object or time line, the room), the game's abort option,
// the game's end, the string table; resetInput is the input module's reset.
void Event_InstallRunnerLink(void (*resetInput)());
const char* Event_GetKeyName(int32_t key);
const char* Event_GetMouseName(int32_t subtype);
const char* Event_GetOtherName(int32_t subtype);

// event_inherited, event_perform, event_user, event_perform_object, alarm_set, alarm_get,
// game_set_speed, game_get_speed.
void Event_RegisterBuiltins();
