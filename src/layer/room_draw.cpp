#include "layer/room_draw.h"

#include "instance/instance.h"
#include "runner/event.h"
#include "runner/object.h"
#include "runner/room.h"

int32_t g_RoomDrawView = 0;

namespace {

// Draw event subtypes in the order a frame runs them: pre-draw, begin, draw, end,
// post-draw, then the GUI begin, GUI and GUI end.
constexpr int32_t kDrawOrder[] = {76, 72, 0, 73, 77, 74, 64, 75};

void DrawPass(CRoom* room, int32_t subtype) {
  for (CInstance *i = room->lastActive, *previous; i && g_RunRoom == room; i = previous) {
    previous = i->roomPrev;
    if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || !(i->flags & INSTFLAG_VISIBLE)) continue;
    if (Object_HasEvent(i->objectDef, EVENT_DRAW, subtype)) Instance_PerformEventSafe(i, i, EVENT_DRAW, subtype);
  }
}

}  // namespace

void Room_DrawFrame() {
  CRoom* room = g_RunRoom;
  if (!room) return;
  g_RoomDrawView = 0;
  for (int32_t subtype : kDrawOrder) DrawPass(room, subtype);
}
