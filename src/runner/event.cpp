// Event dispatch, the gate, timeline moments, event names and the event built-ins.
#include "runner/event.h"

#include <cstdio>

#include "instance/instance.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/game_data.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/script.h"

namespace {

// Types that still run on persistent instances or in a persistent room while a room change
// is pending: create, destroy, alarm, other and pre-create.
constexpr uint32_t kPendingChangeTypes = 0x4087;

// Number of PerformFound runs in progress. PerformFound raises it and an EventScope built with
// nested = true lowers it, so an exception that unwinds an event keeps the count right. Timeline
// moments do not count.
int32_t s_Nesting = 0;

// Starts event code with the argument-relative flag off and puts the caller's setting back on
// every way out, exceptions included. Without it, an event performed from inside another could
// change how the outer one goes on. A copy would restore the flag a second time, so copying is
// deleted.
class ArgumentRelativeScope {
 public:
  ArgumentRelativeScope() : m_saved(ArgumentRelative_Get()) { ArgumentRelative_Set(0); }
  ~ArgumentRelativeScope() { ArgumentRelative_Set(m_saved ? 1 : 0); }
  ArgumentRelativeScope(const ArgumentRelativeScope&) = delete;
  ArgumentRelativeScope& operator=(const ArgumentRelativeScope&) = delete;

 private:
  bool m_saved;
};

// A persistent room is enough by itself, whatever the instance, even null.
bool Persistent(const CInstance* instance) {
  return (instance && (instance->flags & INSTFLAG_PERSISTENT)) || (g_RunRoom && g_RunRoom->persistent);
}

// --- names ---

char s_EventName[512];
// Kept apart from s_EventName because Event_GetName formats a key name into that buffer; with one
// shared buffer, source and target would overlap. The next formatted key name overwrites it.
char s_KeyName[64];

// One table for three ranges, filled on the first call: mouse subtypes at 0 to 61, other subtypes
// from 62, async subtypes 60 to 75 from 121. The last slot is 121 + 15 = 136, hence 137 entries.
const char* NameTable(int32_t index) {
  static const char* table[137];
  static bool built = false;
  if (!built) {
    static char joystick[2][8][40], user[16][32], outside[8][32], boundary[8][32];  // room for any int
    // Filled before anything else so that the gaps between the groups, such as 12 to 15, 20 and
    // 59, still hold a printable text.
    for (const char*& t : table) t = "<unknown>";
    const char* mouse[] = {"Left Button",    "Right Button",    "Middle Button",  "No Button",
                           "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                           "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
    for (int i = 0; i < 12; ++i) table[i] = mouse[i];
    const char* dirs[] = {"Left", "Right", "Up", "Down"};
    static char sticks[2][4][32];
    for (int j = 0; j < 2; ++j) {
      for (int d = 0; d < 4; ++d) {
        snprintf(sticks[j][d], sizeof sticks[j][d], "Joystick %d %s", j + 1, dirs[d]);
        // Each joystick takes a stride of 15: the directions of the first are at 16 to 19 and its
        // buttons at 21 to 28, those of the second at 31 to 34 and 36 to 43.
        table[16 + 15 * j + d] = sticks[j][d];
      }
      for (int b = 0; b < 8; ++b) {
        snprintf(joystick[j][b], sizeof joystick[j][b], "Joystick %d Button %d", j + 1, b + 1);
        table[21 + 15 * j + b] = joystick[j][b];
      }
    }
    const char* glob[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    for (int i = 0; i < 9; ++i) table[50 + i] = glob[i];
    table[60] = "Mouse Wheel Up", table[61] = "Mouse Wheel Down";
    const char* other[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",    "Room Start",
                           "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health"};
    for (int i = 0; i < 10; ++i) table[62 + i] = other[i];
    for (int i = 0; i < 16; ++i) {
      snprintf(user[i], sizeof user[i], "User Defined %d", i);
      // User event n is other subtype 10 + n, so these fill slots 72 to 87.
      table[62 + 10 + i] = user[i];
    }
    table[62 + 30] = "Close Button";
    for (int i = 0; i < 8; ++i) {
      snprintf(outside[i], sizeof outside[i], "Outside View %d", i);
      snprintf(boundary[i], sizeof boundary[i], "Boundary View %d", i);
      table[62 + 40 + i] = outside[i];
      table[62 + 50 + i] = boundary[i];
    }
    table[62 + 58] = "Animation Update";
    // The null entries are subtypes 64 and 65; the loop below skips them and they keep the default
    // text.
    const char* async[] = {"Image Loaded", "Sound Loaded", "HTTP",   "Dialog", nullptr,   nullptr,
                           "IAP",          "Cloud",        "Networking", "Steam", "Social", "Push",
                           "Save-Load",    "Audio Recording", "Audio Playback", "System Event"};
    for (int i = 0; i < 16; ++i)
      if (async[i]) table[121 + i] = async[i];
    built = true;
  }
  return index >= 0 && index < 137 ? table[index] : "<unknown>";
}

const char* AsyncName(int32_t subtype) { return subtype >= 60 && subtype <= 75 ? NameTable(121 + subtype - 60) : "<unknown>"; }

// --- built-ins ---

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int32_t, RValue*) {
  // Climbs from the object of the running event, not from the object of self. If an instance runs
  // an event whose record names its parent B, the next step is B's parent; starting from self's
  // object would perform B's event again. Without an existing parent nothing happens.
  CObject* object = Object_Get(g_CurrentEvent.object);
  if (!object || !Object_Exists(object->parentIndex)) return;
  Instance_PerformEvent(self, other, object->parentIndex, g_CurrentEvent.type, g_CurrentEvent.number);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args) {
  int32_t type = KXGIndex32(args, 0), subtype = KXGIndex32(args, 1);
  // Looks the event up from self's own object; an exception thrown in it is reported there and
  // does not reach the calling code.
  Instance_PerformEventSafe(self, other, type, subtype);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args) {
  // user event n is other event n + 10; past the int32 range (2^31 - 1 + 10) it names none
  int64_t number = (int64_t)KXGIndex32(args, 0) + 10;
  Instance_PerformEventSafe(self, other, EVENT_OTHER, number > INT32_MAX ? INT32_MAX : (int32_t)number);
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args) {
  int32_t object = KXGId(args, 0), type = KXGIndex32(args, 1), subtype = KXGIndex32(args, 2);
  // The object is the caller's choice and need not be related to self's. Unlike event_perform, an
  // exception from the event passes through to the caller.
  Instance_PerformEvent(self, other, object, type, subtype);
}

// A count of steps past the int32 range is its nearest end, as alarm[i] keeps it.
void F_AlarmSet(RValue&, CInstance* self, CInstance*, int32_t, RValue* args) {
  int32_t index = KXGIndex32(args, 0), value = KXGIndex32(args, 1);
  // Without an instance, or with an index outside the alarm array, the call does nothing.
  if (self && index >= 0 && index < INSTANCE_ALARM_COUNT) CInstance_SetAlarm(self, index, value);
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args) {
  int32_t index = KXGIndex32(args, 0);
  // -1 also answers for a missing instance or an index out of range.
  RValue_SetReal(&result, self && index >= 0 && index < INSTANCE_ALARM_COUNT ? CInstance_GetAlarm(self, index) : -1.0);
}

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  double value = KXGR(args, 0);
  int32_t type = KXGI32(args, 1);
  if (value < 0) {
    VM_Error("game_set_speed() - game time can't run backwards");
    return;
  }
  // Zero is taken first, for both types, since type 1 divides by the value. Type 0 is frames per
  // second, type 1 microseconds per frame: 20000 gives 1000000 / 20000 = 50 fps. Any other type
  // leaves the speed as it is.
  if (value == 0)
    GameClock_SetFps(&g_GameClock, 0);
  else if (type == 0)
    GameClock_SetFps(&g_GameClock, value);
  else if (type == 1)
    GameClock_SetFps(&g_GameClock, 1000000.0 / value);
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  int32_t type = KXGI32(args, 0);
  double fps = GameClock_GetFps(&g_GameClock);
  // Tested first to keep the division below away from zero. At 50 fps type 0 answers 50 and any
  // other type 20000.
  if (g_GameClock.fixedFps <= 0 || fps <= 0)
    RValue_SetReal(&result, 0);
  else
    RValue_SetReal(&result, type == 0 ? fps : 1000000.0 / fps);
}

const BuiltinRow kEventRows[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
};

}  // namespace

// The old event is saved by the initialisers before the body overwrites it, so scopes can be
// stacked and must end in reverse order. The flag nested only says that the destructor lowers
// s_Nesting; raising it is left to whoever builds the scope.
EventScope::EventScope(int32_t object, int32_t type, int32_t subtype, bool nested)
    : m_object(g_CurrentEvent.object), m_type(g_CurrentEvent.type), m_number(g_CurrentEvent.number), m_nested(nested) {
  g_CurrentEvent.object = object, g_CurrentEvent.type = type, g_CurrentEvent.number = subtype;
}

EventScope::~EventScope() {
  g_CurrentEvent.object = m_object, g_CurrentEvent.type = m_type, g_CurrentEvent.number = m_number;
  if (m_nested) --s_Nesting;
}

// --------------------------------------------------------------------------- running

namespace {

// An event's run, by the plan of its code when one is given.
void ExecuteEvent(CEvent* event, CInstance* self, CInstance* other, const VMRunPlan* plan) {
  if (!event || !event->code) return;  // an empty entry runs as a no-op
  ArgumentRelativeScope relative;
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  if (plan)
    CCode_RunPlannedEvent(*plan, self, other, &result);
  else
    CCode_RunEvent(self, other, event->code, &result, 0);
  // Nobody takes the return value of an event, so whatever it holds is let go here.
  RValue_Release(&result);
}

// Counts the nesting level, makes the event the current one and runs it. The current object
// becomes the index stored in the event, not the instance's own, and F_EventInherited relies on
// this.
void PerformFound(CEvent* event, CInstance* self, CInstance* other, int32_t type, int32_t subtype, const VMRunPlan* plan) {
  int32_t n = s_Nesting++;
  if (n >= EVENT_MAX_NESTING) {
    // The counter has already gone up, so this scope is here to lower it however VM_Error leaves.
    // It sets the current event to itself, so the error is reported at the event that made the
    // call too many.
    EventScope restoreCounter(g_CurrentEvent.object, g_CurrentEvent.type, g_CurrentEvent.number, true);
    VM_Error("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    return;
  }
  EventScope scope(event->objectIndex, type, subtype, true);
  ExecuteEvent(event, self, other, plan);
}

}  // namespace

// Runs the code without a gate, a nesting count or a change of the current event; the caller sets
// up its own EventScope, as TimeLine_PerformMoment does.
void Event_Execute(CEvent* event, CInstance* self, CInstance* other) { ExecuteEvent(event, self, other, nullptr); }

// The ungated path: callers test Event_GateAllows first and deal with exceptions. When the lookup
// finds no event, nothing runs.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  CEvent* event = CObject_GetEvent(Object_Get(objectIndex), type, subtype);
  if (event) PerformFound(event, self, other, type, subtype, nullptr);
}

// Performs one event on instance after instance, keeping the last lookup and run plan. Neighbours
// of the same object in a list then share a single lookup, and a lookup that found no event is
// remembered too.
void CListedEventRun::PerformOn(CInstance* instance) {
  if (!instance || !g_RunRoom || !Event_GateAllows(instance, m_type)) return;
  // The generation is compared as well as the object, so that a cached event or plan is not used
  // after the counter shows that object events have changed.
  if (instance->objectIndex != m_object || Object_EventsGeneration() != m_generation) {
    m_object = instance->objectIndex;
    m_generation = Object_EventsGeneration();
    m_event = CObject_GetEvent(Object_Get(m_object), m_type, m_subtype);
    // When no plan can be made the event still runs, through the ordinary CCode_RunEvent path.
    m_planned = m_event && m_event->code && CCode_PlanEventRuns(m_event->code, &m_plan);
  }
  if (!m_event) return;
  // Caught for each instance, so an exception in one event does not unwind the caller's walk over
  // the list.
  try {
    PerformFound(m_event, instance, instance, m_type, m_subtype, m_planned ? &m_plan : nullptr);
  } catch (const KXVLLException& e) {
    VM_ReportUnhandledException(&e.Value());
  }
}

// Decides whether an event may run now. Clean-up ignores a pending room change and is stopped only
// by an earlier VM error, or by there being no room. Other types run freely until a change is
// pending, then only for persistent instances or rooms and the types in the mask.
bool Event_GateAllows(const CInstance* instance, int32_t type) {
  if (!g_RunRoom) return false;
  if (type == EVENT_CLEANUP) return !g_VMErrorSeen;
  if (!Run_RoomChangePending()) return true;
  // The range test must come before the shift, which is undefined for a negative count or one of
  // 32 and more. The mask 0x4087 has bits 0, 1, 2, 7 and 14 set, so type 2 passes and type 3 does
  // not.
  return Persistent(instance) && type >= 0 && type < 32 && ((kPendingChangeTypes >> type) & 1);
}

int32_t Event_NestingDepth() { return s_Nesting; }

// The gate judges self, while the event is looked up from objectIndex, which may be another
// object. Exceptions go on to the caller.
void Instance_PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  if (Event_GateAllows(self, type)) PerformEvent(self, other, objectIndex, type, subtype);
}

void Instance_PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t subtype) {
  if (!instance || !g_RunRoom || !Event_GateAllows(instance, type)) return;
  try {
    PerformEvent(instance, other, instance->objectIndex, type, subtype);
  } catch (const KXVLLException& e) {
    // The scopes inside PerformEvent have unwound by now: s_Nesting is back at its earlier value
    // and g_CurrentEvent names the surrounding event again.
    VM_ReportUnhandledException(&e.Value());
  }
}

namespace {

// Marked before the run: the event may destroy its own instance.
bool TakeCleanUp(CInstance* instance) {
  // Answers true once per instance. The mark is set before the gate is asked, so a clean-up that
  // the gate then refuses is not tried again later.
  if (!instance || (instance->flags & INSTFLAG_CLEANED_UP)) return false;
  instance->flags |= INSTFLAG_CLEANED_UP;
  return true;
}

}  // namespace

// Shares its mark with the safe variant, so whichever is called first performs the clean-up. Here
// an exception from the event reaches the caller.
void Instance_PerformCleanUp(CInstance* instance) {
  if (TakeCleanUp(instance)) Instance_PerformEvent(instance, instance, instance->objectIndex, EVENT_CLEANUP, 0);
}

void Instance_PerformCleanUpSafe(CInstance* instance) {
  if (TakeCleanUp(instance)) Instance_PerformEventSafe(instance, instance, EVENT_CLEANUP, 0);
}

// Performs an event on the active instances of the current room in list order. Nothing catches
// exceptions here, so one thrown by an event ends the walk.
void PerformEventAll(int32_t type, int32_t subtype) {
  CRoom* room = g_RunRoom;
  if (Run_RoomChangePending() || !room || !room->firstActive) return;
  for (CInstance *inst = room->firstActive, *next; inst; inst = next) {
    next = inst->roomNext;  // the event may remove the instance
    if (inst->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    if (g_RunRoom != room) continue;  // keep walking, perform nothing more
    // No change was pending at the start, but an event may have asked for one since; from then on
    // the gate lets through only what may run during a pending change.
    bool run = type == EVENT_CLEANUP ? !g_VMErrorSeen : Event_GateAllows(inst, type);
    if (run) PerformEvent(inst, inst, inst->objectIndex, type, subtype);
  }
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
  CTimeLine* tl = TimeLine_Get(timeline);
  if (Run_RoomChangePending() || !tl || moment < 0 || moment >= tl->momentCount) return;
  // Copied because an action may edit the timeline; the time, not the index, identifies the moment
  // from here on. It also serves as the event number in the scope.
  const int32_t time = tl->times[moment];
  EventScope scope(timeline, EVENT_TYPE_TIMELINE, time, false);
  // An action may edit the timeline or delete it: the moment is looked up again for each,
  // where it was unless an edit moved it.
  for (int32_t k = 0;; ++k) {
    // Example: the moment at time 30 is at index 2 and its first action inserts an earlier moment.
    // Index 2 now holds another time, the search finds 30 at index 3, and k = 1 continues with the
    // second action.
    tl = TimeLine_Get(timeline);
    if (tl && (moment >= tl->momentCount || tl->times[moment] != time)) moment = TimeLine_FindMoment(tl, time);
    const TimeLineAction action = TimeLine_GetMomentActionAt(tl, moment, k);
    if (!action) return;
    if (TimeLineAction_IsScript(action)) {
      RValue result = {{0}, 0, VALUE_UNDEFINED};
      Script_RunByIndex(TimeLineAction_Script(action), self, other, 0, &result, nullptr);
      RValue_Release(&result);
    } else {
      // Run by Event_Execute and not PerformEvent, so the timeline stays the current event and an
      // error names it as the owner.
      Event_Execute(TimeLineAction_Event(action), self, other);
    }
  }
}

// --------------------------------------------------------------------------- names

const char* Event_GetMouseName(int32_t subtype) { return subtype >= 0 && subtype <= 61 ? NameTable(subtype) : "<unknown>"; }

// The limit 58 is slot 120, the last before the async names; 59 would already read slot 121.
const char* Event_GetOtherName(int32_t subtype) { return subtype >= 0 && subtype <= 58 ? NameTable(62 + subtype) : "<unknown>"; }

// Fixed names are literals, while letters, digits, keypad digits and function keys are formatted
// into s_KeyName and last until the next such call.
const char* Event_GetKeyName(int32_t key) {
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  // In these two ranges the key code is the ASCII code of the character: 65 gives "A-key". Further
  // down, 96 gives "Keypad-0" and 112 gives "F1".
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
    snprintf(s_KeyName, sizeof s_KeyName, "%c-key", (char)key);
  else if (key >= 96 && key <= 105)
    snprintf(s_KeyName, sizeof s_KeyName, "Keypad-%d", key - 96);
  else if (key >= 112 && key <= 123)
    snprintf(s_KeyName, sizeof s_KeyName, "F%d", key - 111);
  else
    return "<unknown>";
  return s_KeyName;
}

// Names with a subtype are built in s_EventName, which the next call overwrites; copy the text to
// keep it longer.
const char* Event_GetName(int32_t type, int32_t subtype) {
  char* out = s_EventName;
  size_t n = sizeof s_EventName;
  switch (type) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: snprintf(out, n, "Alarm Event for alarm %d", subtype); break;
    case EVENT_STEP: snprintf(out, n, " Step Event%d", subtype); break;
    case EVENT_COLLISION: snprintf(out, n, " Step Event%s", Object_GetName(subtype)); break;
    case EVENT_KEYBOARD: snprintf(out, n, "Keyboard Event for %s Key", Event_GetKeyName(subtype)); break;
    case EVENT_MOUSE: snprintf(out, n, "Mouse Event for %s", Event_GetMouseName(subtype)); break;
    case EVENT_OTHER:
      // Async events share the type with the other events and start at 60: 62 gives "Async Event:
      // HTTP", while 13 gives "Other Event: User Defined 3".
      if (subtype >= 60)
        snprintf(out, n, "Async Event: %s", AsyncName(subtype));
      else
        snprintf(out, n, "Other Event: %s", Event_GetOtherName(subtype));
      break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: snprintf(out, n, "Key Press Event for %s Key", Event_GetKeyName(subtype)); break;
    case EVENT_KEYRELEASE: snprintf(out, n, "Key Release Event for %s Key", Event_GetKeyName(subtype)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    default: return "<Unknown Event>";
  }
  return out;
}

void Event_RegisterBuiltins() { BuiltinTable_AddRows(kEventRows); }

namespace {

// Tells the VM where an error happened, read from g_CurrentEvent, so it is right only while the
// EventScope of the running code is alive. What the object field means depends on the type: a
// timeline index for timelines, an object index in the default case.
VMErrorPlace CurrentErrorPlace() {
  VMErrorPlace place;
  place.eventType = g_CurrentEvent.type;
  place.eventNumber = g_CurrentEvent.number;
  switch (g_CurrentEvent.type) {
    case EVENT_TYPE_TIMELINE: place.ownerName = TimeLine_GetName(g_CurrentEvent.object); break;
    case EVENT_TYPE_SHADER: break;
    // The room's name comes from g_RoomIndex; the object field is not used for this type.
    case EVENT_TYPE_ROOM_CREATION: place.roomName = Room_GetName(g_RoomIndex); break;
    case EVENT_TYPE_DISPOSE: place.eventName = "dispose method"; break;  // of no object
    default:
      place.eventName = Event_GetName(g_CurrentEvent.type, g_CurrentEvent.number);
      place.ownerName = Object_GetName(g_CurrentEvent.object);
      break;
  }
  return place;
}

bool AbortOnError() { return g_Options.abortOnError; }
// Only writes the pending room change; control returns to the VM, and the game does not end inside
// this call.
void EndGameOnError() { g_PendingRoom = kRoomChangeEndFailed; }

}  // namespace

// Hands the VM plain function pointers into the runner. They read the options and the current
// event when called, so a later change of either is seen without installing the link again.
void Event_InstallRunnerLink(void (*resetInput)()) {
  VMRunnerLink link;
  link.errorPlace = CurrentErrorPlace;
  link.abortOnError = AbortOnError;
  link.endGameOnError = EndGameOnError;
  link.resetInput = resetInput;
  link.gameText = GameData_TableText;
  VM_SetRunnerLink(link);
}
