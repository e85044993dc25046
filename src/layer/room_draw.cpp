#include "layer/room_draw.h"

#include <vector>

#include "instance/instance.h"
#include "runner/event.h"
#include "runner/object.h"
#include "runner/room.h"

int32_t g_RoomDrawView = 0;

namespace {

// Draw event subtypes in the order a frame runs them: pre-draw, begin, draw, end,
// post-draw, then the GUI begin, GUI and GUI end.
constexpr int32_t kDrawOrder[] = {76, 72, 0, 73, 77, 74, 64, 75};
constexpr int32_t kDrawPasses = sizeof kDrawOrder / sizeof kDrawOrder[0];
constexpr uint16_t kMaskKnown = 1u << kDrawPasses;

// Per object index, bit p set when the object has the draw event of pass p; found once per
// frame and object, so each pass tests a bit instead of looking the event up per instance.
// Found at the frame's start: an event added by a draw event runs from the next frame.
std::vector<uint16_t> s_DrawMasks;

uint16_t DrawMask(const CObject* object) {
  if (!object || object->index < 0) return 0;
  size_t at = (size_t)object->index;
  if (at >= s_DrawMasks.size()) s_DrawMasks.resize(at + 1, 0);
  uint16_t& mask = s_DrawMasks[at];
  if (!(mask & kMaskKnown)) {
    mask = kMaskKnown;
    for (int32_t p = 0; p < kDrawPasses; ++p)
      if (Object_HasEvent(object, EVENT_DRAW, kDrawOrder[p])) mask |= (uint16_t)(1u << p);
  }
  return mask;
}

void DrawPass(CRoom* room, int32_t pass) {
  int32_t subtype = kDrawOrder[pass];
  for (CInstance *i = room->lastActive, *previous; i && g_RunRoom == room; i = previous) {
    previous = i->roomPrev;
    if ((i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || !(i->flags & INSTFLAG_VISIBLE)) continue;
    if (DrawMask(i->objectDef) & (1u << pass)) Instance_PerformEventSafe(i, i, EVENT_DRAW, subtype);
  }
}

}  // namespace

void Room_DrawFrame() {
  CRoom* room = g_RunRoom;
  if (!room) return;
  g_RoomDrawView = 0;
  s_DrawMasks.assign(s_DrawMasks.size(), 0);
  // a pass no object has an event for is skipped: instances made or changed during the
  // frame belong to one of these objects too
  uint32_t present = 0;
  for (int32_t index = 0, count = Object_Count(); index < count; ++index) present |= DrawMask(Object_Get(index));
  for (int32_t pass = 0; pass < kDrawPasses; ++pass)
    if (present & (1u << pass)) DrawPass(room, pass);
}
