#include "layer/room_draw.h"

#include <cmath>
#include <vector>

#include "graphics/camera.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "instance/instance.h"
#include "runner/event.h"
#include "runner/object.h"
#include "runner/room.h"

int32_t g_RoomDrawView = 0;
bool g_InGUIPass = false;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kPerspectiveNear = 1.0f;
constexpr float kPerspectiveFar = 32000.0f;

// Draw event subtypes in the order a frame runs them: pre-draw, begin, draw, end,
// post-draw, then the GUI begin, GUI and GUI end.
constexpr int32_t kDrawOrder[] = {76, 72, 0, 73, 77, 74, 64, 75};
constexpr int32_t kDrawPasses = sizeof kDrawOrder / sizeof kDrawOrder[0];
constexpr uint16_t kMaskKnown = 1u << kDrawPasses;
constexpr int32_t kFirstGUIPass = 5;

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
  for (int32_t pass = 0; pass < kFirstGUIPass; ++pass)
    if (present & (1u << pass)) DrawPass(room, pass);
  if (!(present >> kFirstGUIPass)) return;
  g_InGUIPass = true;
  Room_SetGUIProjection();
  for (int32_t pass = kFirstGUIPass; pass < kDrawPasses; ++pass)
    if (present & (1u << pass)) DrawPass(room, pass);
  g_InGUIPass = false;
}

void Room_SetCameraView(CCamera* camera, float x, float y, float w, float h, float angle) {
  if (!camera) return;
  const float cx = x + w / 2, cy = y + h / 2;
  if (camera->Is2D()) {
    camera->viewX = x, camera->viewY = y, camera->viewWidth = w, camera->viewHeight = h, camera->angle = angle;
    camera->BuildViewProjection(cx, cy);
    camera->Apply();
    return;
  }
  // The eye one width in front of the plane with a frustum one wide at distance one: the
  // plane z = 0 shows exactly the rectangle, y down.
  const float a = angle * -kDegToRad;
  Matrix44 view, projection;
  Matrix_LookAt(&view, {cx, cy, -w}, {cx, cy, 0.0f}, {sinf(a), cosf(a), 0.0f});
  Matrix_Perspective(&projection, 1.0f, -(h / w), kPerspectiveNear, kPerspectiveFar);
  camera->SetViewMatrix(view);
  camera->SetProjMatrix(projection);
  camera->Apply();
  GR_SetViewRect(x, y, w, h, angle);
  GR_SetCullRectFromView(x, y, w, h, angle);
}

void Room_SetDefaultCameraView(float x, float y, float w, float h, float angle) {
  Room_SetCameraView(g_CameraManager.FindCamera(g_DefaultCameraId), x, y, w, h, angle);
  g_CameraManager.SetActiveCamera(g_DefaultCameraId);
}

void Room_SetGUIProjection() {
  const int w = GL_GetBackBufferWidth(), h = GL_GetBackBufferHeight();
  GR_SetViewport(0, 0, w, h);
  GR_SetOrthoView(0, 0, (float)w, (float)h, 0);
  GR_SetViewRect(0, 0, (float)w, (float)h, 0);
  GR_SetCullRectFromView(0, 0, (float)w, (float)h, 0);
}
