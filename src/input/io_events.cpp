/*
 * Turns the frame copy of keys and mouse into object events. Each dispatcher walks the codes or
 * buttons in order and hands each event to a pass, either for all listed instances or for those
 * under the mouse. The flags are read again as the walk proceeds, so a handler that clears a key
 * or button can stop events still to come. The mouse stage must store its position before its
 * first pass, because the point tests read it from shared state.
 */
#include "input/io_events.h"

#include "graphics/graphics.h"
#include "input/input_state.h"
#include "input/io.h"
#include "instance/instance.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/game_file.h"
#include "runner/object.h"
#include "runner/room.h"

namespace {

constexpr int kFirstEventKey = 8;  // codes 2..7 fire no events of their own

// Device 0 in room coordinates, taken once per mouse stage.
struct {
  int32_t x = 0, y = 0;
} s_Mouse;

// Tested when the instance's turn comes, so one moved by an earlier handler is tested where it now
// stands.
bool UnderMouse(CInstance* i) { return CInstance_CollidePoint(i, true, (float)s_Mouse.x, (float)s_Mouse.y); }

void Pass(int32_t type, int32_t subtype) {
  ForEachListed(type, subtype, Run_NewPass(), [=](CInstance* i) { Instance_PerformEventSafe(i, i, type, subtype); });
}

void PassUnderMouse(int32_t subtype) {
  ForEachListed(EVENT_MOUSE, subtype, Run_NewPass(), [=](CInstance* i) {
    if (UnderMouse(i)) Instance_PerformEventSafe(i, i, EVENT_MOUSE, subtype);
  });
}

// A press counts as held even if the button is already up again, so a click shorter than a frame
// still gets its held event.
bool Held(int button) { return IO_MouseButtonDown(button, 0) || IO_MouseButtonPressed(button, 0); }

void HeldButtons() {
  bool any = false;
  for (int button = 1; button <= kMouseButtons; ++button) {
    if (Held(button)) {
      PassUnderMouse(EVENT_MOUSE_LEFT_BUTTON + button - 1);
      Pass(EVENT_MOUSE, EVENT_MOUSE_GLOBAL_LEFT_BUTTON + button - 1);
      any = true;
    }
  }
  if (!any) PassUnderMouse(EVENT_MOUSE_NO_BUTTON);
}

// Takes one stamp for both lists, so an instance on both is updated once.
void UpdateMouseOver() {
  uint64_t stamp = Run_NewPass();
  for (int32_t subtype : {EVENT_MOUSE_ENTER, EVENT_MOUSE_LEAVE}) {
    ForEachListed(EVENT_MOUSE, subtype, stamp, [=](CInstance* i) {
      if (i->creationSerial >= stamp) return;
      // Marks the instance as done. A second update would compare the new state with itself and
      // wipe the change bits, losing the enter or leave.
      i->creationSerial = stamp;
      uint16_t now = UnderMouse(i) ? MOUSE_OVER_INSIDE : MOUSE_OVER_OUTSIDE;
      // From outside (2) to inside (1): 2 ^ 1 = 3, so the state is 1 + 4 * 3 = 13, which contains
      // MOUSE_OVER_ENTERED (5) but not MOUSE_OVER_LEFT (10). Staying inside gives 1, which matches
      // neither.
      i->mouseState = (uint16_t)(now + 4 * ((i->mouseState & 3) ^ now));
    });
  }
  // A separate loop, so that all states are settled before a handler can move or change instances.
  for (int32_t subtype : {EVENT_MOUSE_ENTER, EVENT_MOUSE_LEAVE}) {
    uint16_t wanted = subtype == EVENT_MOUSE_ENTER ? MOUSE_OVER_ENTERED : MOUSE_OVER_LEFT;
    ForEachListed(EVENT_MOUSE, subtype, Run_NewPass(), [=](CInstance* i) {
      if ((i->mouseState & wanted) == wanted) Instance_PerformEventSafe(i, i, EVENT_MOUSE, subtype);
    });
  }
}

}  // namespace

void IO_DispatchKeyboardEvents() {
  bool anyHeld = false, anyPressed = false, anyReleased = false;
  for (int key = kFirstEventKey; key < kKeyCodes; ++key) {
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
  // The flags cover codes from 8 up, so holding just a code below that still runs the no-key
  // event.
  Pass(EVENT_KEYBOARD, anyHeld ? kKeyAny : kKeyNone);
  Pass(EVENT_KEYPRESS, anyPressed ? kKeyAny : kKeyNone);
  Pass(EVENT_KEYRELEASE, anyReleased ? kKeyAny : kKeyNone);
}

void IO_DispatchMouseEvents() {
  Gesture_Process();
  s_Mouse.x = Window_GetDeviceMouseX(0);
  s_Mouse.y = Window_GetDeviceMouseY(0);
  bool newFormat = g_GameData.newFormat;
  if (!newFormat) HeldButtons();
  for (int button = 1; button <= kMouseButtons; ++button) {
    if (!IO_MouseButtonPressed(button, 0)) continue;
    PassUnderMouse(EVENT_MOUSE_LEFT_PRESS + button - 1);
    // Runs once per pressed button: left and right in the same frame run it twice.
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
  UpdateMouseOver();
  if (IO_MouseWheelUp(0)) Pass(EVENT_MOUSE, EVENT_MOUSE_WHEEL_UP);
  if (IO_MouseWheelDown(0)) Pass(EVENT_MOUSE, EVENT_MOUSE_WHEEL_DOWN);
}
