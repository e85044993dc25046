/*
 * Turns the frame's key, button, pointer and wheel state into events on the instances of the
 * objects listed for them. Keyboard dispatch goes through the key codes in order and closes with
 * an any-key or no-key pass for each kind of event. Mouse dispatch lets the gestures run first,
 * then fixes the pointer position that all its hit tests share, and sends button, enter and leave,
 * and wheel events in that order. Event code can change instances midway, so the mouse-over step
 * first gathers its changes without running events and checks each instance again before its turn.
 */
#include "input/input_events.h"

#include <algorithm>
#include <vector>

#include "graphics/window_map.h"
#include "input/gesture.h"
#include "input/input_state.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/room.h"
#include "value/game_data.h"

namespace {

constexpr int kFirstEventKey = 8;  // codes 2..7 fire no events of their own

// Device 0 in room coordinates, taken once per mouse stage.
struct {
  int32_t x = 0, y = 0;
} s_Mouse;

bool UnderMouse(CInstance* i) { return CInstance_CollidePoint(i, true, (float)s_Mouse.x, (float)s_Mouse.y); }

// Each pass takes a fresh stamp. The instance is passed as both parties of the event.
void Pass(int32_t type, int32_t subtype) {
  ForEachListed(type, subtype, Run_NewPass(), [=](CInstance* i) { Instance_PerformEventSafe(i, i, type, subtype); });
}

void PassUnderMouse(int32_t subtype) {
  ForEachListed(EVENT_MOUSE, subtype, Run_NewPass(), [=](CInstance* i) {
    // The hit test is made just before the instance's own event, so a move made by an earlier
    // event of the same pass counts.
    if (UnderMouse(i)) Instance_PerformEventSafe(i, i, EVENT_MOUSE, subtype);
  });
}

// Pressed is included so that a button already up again by the time of the check still gets its
// held events for that frame.
bool Held(int button) { return IO_MouseButtonDown(button, 0) || IO_MouseButtonPressed(button, 0); }

void HeldButtons() {
  bool any = false;
  for (int button = 1; button <= kMouseButtons; ++button) {
    if (Held(button)) {
      // Button numbers start at 1 and the event codes follow each other from the left button,
      // hence the minus 1.
      PassUnderMouse(EVENT_MOUSE_LEFT_BUTTON + button - 1);
      Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_LEFT_BUTTON + button - 1);
      any = true;
    }
  }
  if (!any) PassUnderMouse(EVENT_MOUSE_NO_BUTTON);
}

// An instance whose mouse-over state changed, and the listed object it was reached through.
struct MouseOverChange {
  int32_t object;
  CInstance* instance;
};
std::vector<MouseOverChange> s_Entered, s_Left;

void NoteChange(std::vector<MouseOverChange>* into, uint16_t wanted, int32_t object, CInstance* i) {
  // All wanted bits must be set; a partial match is no change of that kind.
  if ((i->mouseState & wanted) == wanted) into->push_back({object, i});
}

// Takes one stamp for both lists, so an instance on both is updated once; an object on both
// lists is walked once. The changes are gathered in list order for the two event passes.
void UpdateMouseOver() {
  uint64_t stamp = Run_NewPass();
  s_Entered.clear();
  s_Left.clear();
  for (int32_t subtype : {EVENT_MOUSE_ENTER, EVENT_MOUSE_LEAVE}) {
    for (int32_t k = 0; k < Object_EventListCount(EVENT_MOUSE, subtype); ++k) {
      int32_t index = Object_EventList(EVENT_MOUSE, subtype)[k];
      CObject* object = Object_Get(index);
      if (!object) continue;
      bool enters = subtype == EVENT_MOUSE_ENTER;
      // An object that also has the enter event was handled in the first round.
      if (!enters && Object_HasEvent(object, EVENT_MOUSE, EVENT_MOUSE_ENTER)) continue;
      bool leaves = !enters || Object_HasEvent(object, EVENT_MOUSE, EVENT_MOUSE_LEAVE);
      for (ObjectInstanceNode* node = object->ownInstances.head; node && node->instance; node = node->next) {
        CInstance* i = node->instance;
        if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || i->creationSerial >= stamp) continue;
        // The stamp marks the instance as done, so meeting it again through another listed object
        // does not compute its change a second time, which would wipe it.
        i->creationSerial = stamp;
        uint16_t now = UnderMouse(i) ? MOUSE_OVER_INSIDE : MOUSE_OVER_OUTSIDE;
        // The low two bits hold the present side, and the next two what differs from the former
        // one. If nothing changed those upper bits are 0.
        i->mouseState = (uint16_t)(now + 4 * ((i->mouseState & 3) ^ now));
        if (enters) NoteChange(&s_Entered, MOUSE_OVER_ENTERED, index, i);
        if (leaves) NoteChange(&s_Left, MOUSE_OVER_LEFT, index, i);
      }
    }
  }
  // Objects on both lists were reached first; the leave list is in object order.
  std::stable_sort(s_Left.begin(), s_Left.end(),
                   [](const MouseOverChange& a, const MouseOverChange& b) { return a.object < b.object; });
}

// The enter or leave pass over the gathered instances: an event of one may destroy or
// deactivate another before its turn.
void MouseOverPass(int32_t subtype, const std::vector<MouseOverChange>& changes) {
  // Gathered instances carry the earlier stamp of UpdateMouseOver; one stamped after this pass
  // began is left out.
  uint64_t stamp = Run_NewPass();
  uint16_t wanted = subtype == EVENT_MOUSE_ENTER ? MOUSE_OVER_ENTERED : MOUSE_OVER_LEFT;
  for (const MouseOverChange& c : changes) {
    CInstance* i = c.instance;
    if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || i->creationSerial > stamp) continue;
    // Tested again because an event may have altered the state since it was gathered.
    if ((i->mouseState & wanted) == wanted) Instance_PerformEventSafe(i, i, EVENT_MOUSE, subtype);
  }
}

}  // namespace

void IO_DispatchKeyboardEvents() {
  bool anyHeld = false, anyPressed = false, anyReleased = false;
  for (int key = kFirstEventKey; key < kKeyCodes; ++key) {
    // A key pressed this frame counts as held even if it is up again. Pressed and released within
    // one frame, it gets its keyboard, press and release events in that order.
    if (IO_KeyDown(key) || IO_KeyPressed(key)) {
      Pass(EVENT_KEYBOARD, key);
      anyHeld = true;
      if (IO_KeyPressed(key)) {
        Pass(EVENT_KEYPRESS, key);
        anyPressed = true;
      }
    }
    if (IO_KeyReleased(key)) {
      Pass(EVENT_KEYRELEASE, key);
      anyReleased = true;
    }
  }
  // These follow the single keys, once per kind. Codes below kFirstEventKey do not count as a key
  // here.
  Pass(EVENT_KEYBOARD, anyHeld ? kKeyAny : kKeyNone);
  Pass(EVENT_KEYPRESS, anyPressed ? kKeyAny : kKeyNone);
  Pass(EVENT_KEYRELEASE, anyReleased ? kKeyAny : kKeyNone);
}

void IO_DispatchMouseEvents() {
  Gesture_Process();
  s_Mouse.x = Window_GetDeviceMouseX(0);
  s_Mouse.y = Window_GetDeviceMouseY(0);
  // Read once, so the held events are sent exactly once per stage. On the frame of a press, the
  // old format sends held before press and the new one press before held; releases follow in both.
  bool newFormat = g_GameData.newFormat;
  if (!newFormat) HeldButtons();
  for (int button = 1; button <= kMouseButtons; ++button) {
    if (!IO_MouseButtonPressed(button, 0)) continue;
    PassUnderMouse(EVENT_MOUSE_LEFT_PRESS + button - 1);
    // Sent once for each pressed button, so two presses in a frame give it twice.
    Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_PRESS);
    Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_LEFT_PRESS + button - 1);
  }
  if (newFormat) HeldButtons();
  for (int button = 1; button <= kMouseButtons; ++button) {
    if (!IO_MouseButtonReleased(button, 0)) continue;
    PassUnderMouse(EVENT_MOUSE_LEFT_RELEASE + button - 1);
    Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_RELEASE);
    Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_LEFT_RELEASE + button - 1);
  }
  // Must run before the two passes, as it fills the lists they walk.
  UpdateMouseOver();
  MouseOverPass(EVENT_MOUSE_ENTER, s_Entered);
  MouseOverPass(EVENT_MOUSE_LEAVE, s_Left);
  if (IO_MouseWheelUp(0)) Pass(EVENT_MOUSE, EVENT_MOUSE_WHEEL_UP);
  if (IO_MouseWheelDown(0)) Pass(EVENT_MOUSE, EVENT_MOUSE_WHEEL_DOWN);
}
