// The 2D camera cache, cameras set to a rectangle, and the per-frame update of the current
// room's views: following, window-view slots and port scales.
#include <algorithm>
#include <cmath>

#include "graphics/camera.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/window_map.h"
#include "instance/instance.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_header.h"
#include "vm/compare.h"

float g_PortScaleX = 1.0f, g_PortScaleY = 1.0f;
// The index of the view whose camera View_UpdateFollowing is updating; it goes back to 0 after
// each one.
int32_t g_CurrentView = 0;
bool g_InGUIPass = false;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kPerspectiveNear = 1.0f;
constexpr float kPerspectiveFar = 32000.0f;
// The port extent starts inside out, so the first visible port sets it.
constexpr float kExtentStart = 999999.0f;

CameraCacheSlot s_Cache[kCameraCacheSlots];

// The difference is taken in double and a NaN on either side never matches, so such a rectangle is
// always a miss.
bool Near(float a, float b) { return fabs((double)a - (double)b) <= MathEpsilon; }

}  // namespace

// A hit is stamped with the current frame, which moves the slot to the back of the queue for
// CameraCache_Store. The pointer leads into the cache itself and a later store may overwrite what
// it shows, so callers copy from it at once.
CCamera* CameraCache_Find(float x, float y, float w, float h, float angle) {
  for (CameraCacheSlot& slot : s_Cache) {
    if (slot.lastUsed == -1) continue;
    const CCamera& c = slot.camera;
    if (Near(h, c.viewHeight) && Near(w, c.viewWidth) && Near(x, c.viewX) && Near(y, c.viewY) && Near(angle, c.angle)) {
      slot.lastUsed = g_FrameCounter;
      return &slot.camera;
    }
  }
  return nullptr;
}

// Takes the first empty slot, otherwise the one with the oldest stamp: among stamps 7, 3 and 9 at
// frame 9 the slot stamped 3 is replaced. A stamp later than g_FrameCounter is passed over, and if
// all are later nothing is stored. No search for an equal rectangle is made here, so call it after
// a miss.
void CameraCache_Store(const CCamera& camera) {
  CameraCacheSlot* chosen = nullptr;
  for (CameraCacheSlot& slot : s_Cache)
    if (slot.lastUsed == -1) {
      chosen = &slot;
      break;
    }
  if (!chosen)
    for (CameraCacheSlot& slot : s_Cache)
      if (slot.lastUsed <= g_FrameCounter && (!chosen || slot.lastUsed < chosen->lastUsed)) chosen = &slot;
  if (!chosen) return;
  chosen->lastUsed = g_FrameCounter;
  chosen->camera.CopyFrom(camera);
}

void CameraCache_Reset() {
  // Only the stamps are cleared; the old cameras stay in the slots, out of reach of
  // CameraCache_Find.
  for (CameraCacheSlot& slot : s_Cache) slot.lastUsed = -1;
}

const CameraCacheSlot* CameraCache_GetSlot(int32_t slot) {
  // The unsigned cast turns a negative index into a huge one, so a single comparison covers both
  // ends.
  return (uint32_t)slot < (uint32_t)kCameraCacheSlots ? &s_Cache[slot] : nullptr;
}

void Camera_SetViewFromRect(CCamera* camera, float x, float y, float w, float h, float angle) {
  if (!camera) return;
  const float cx = x + w / 2, cy = y + h / 2;
  if (camera->Is2D()) {
    if (const CCamera* cached = CameraCache_Find(x, y, w, h, angle)) {
      camera->CopyFrom(*cached);
      camera->Apply();
      return;
    }
    camera->viewX = x, camera->viewY = y, camera->viewWidth = w, camera->viewHeight = h, camera->angle = angle;
    camera->BuildViewProjection(cx, cy);
    camera->Apply();
    // Stored after the build, because a hit copies the cached camera and applies it without
    // building anything.
    CameraCache_Store(*camera);
    return;
  }
  // The eye one width in front of the plane with a frustum one wide at distance one: the
  // plane z = 0 shows exactly the rectangle, y down.
  const float a = angle * -kDegToRad;
  Matrix44 view, projection;
  Matrix_LookAt(&view, {cx, cy, -w}, {cx, cy, 0.0f}, {sinf(a), cosf(a), 0.0f});
  // For a rectangle of 320 by 180 the eye stands at z = -320 and the frustum is 1 by 0.5625 at
  // distance one, so it has grown to 320 by 180 at z = 0. The negative height turns y downwards.
  Matrix_Perspective(&projection, 1.0f, -(h / w), kPerspectiveNear, kPerspectiveFar);
  camera->SetViewMatrix(view);
  camera->SetProjMatrix(projection);
  camera->Apply();
  GR_SetViewRect(x, y, w, h, angle);
  GR_SetCullRectFromView(x, y, w, h, angle);
}

void Camera_SetDefaultView(float x, float y, float w, float h, float angle) {
  Camera_SetViewFromRect(g_CameraManager.FindCamera(g_DefaultCameraId), x, y, w, h, angle);
  g_CameraManager.SetActiveCamera(g_DefaultCameraId);
}

void View_UpdateFollowing() {
  CRoom* room = g_RunRoom;
  if (!room) return;
  if (!room->viewsEnabled) {
    for (int32_t j = 0; j < kRoomViews; ++j) Window_ClearViewSlot(j);
    return;
  }
  for (int32_t i = 0; i < kRoomViews; ++i) {
    RoomView& v = room->views[i];
    if (!v.visible) continue;
    if (g_GameHeader.newFormat) {
      // The index is set only around the camera's own update. In the new format the camera does
      // the following, so the view's fields are left alone here.
      g_CurrentView = i;
      if (CCamera* camera = v.cameraId != -1 ? g_CameraManager.FindCamera(v.cameraId) : nullptr) camera->Update();
      g_CurrentView = 0;
      continue;
    }
    CInstance* target = Camera_FindFollowTarget(v.object);
    if (!target) continue;
    if (target->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(target, true);
    // The target's position is floored first, so x = 100.7 is followed as 100.
    v.xview = Camera_FollowAxis(v.xview, floorf(target->x), (float)v.hborder, v.wview, (float)room->width, (float)v.hspeed);
    v.yview = Camera_FollowAxis(v.yview, floorf(target->y), (float)v.vborder, v.hview, (float)room->height, (float)v.vspeed);
  }
  float left = kExtentStart, top = kExtentStart, right = -kExtentStart, bottom = -kExtentStart;
  for (int32_t j = 0; j < kRoomViews; ++j) {
    // Cleared before the visibility test, so a hidden view leaves no old slot behind. This loop
    // runs after the following and therefore passes on the moved positions.
    Window_ClearViewSlot(j);
    const RoomView& v = room->views[j];
    if (!v.visible) continue;
    Window_SetViewSlot(j, v.surfaceId, v.cameraId, (float)v.xport, (float)v.yport, (float)v.wport, (float)v.hport,
                       v.xview, v.yview, v.wview, v.hview, v.angle);
    // The visible ports are joined into one extent: ports at x 0 and 640, both 640 wide, span 0 to
    // 1280, and an application surface 2560 wide then gives a horizontal scale of 2.
    left = std::min(left, (float)v.xport);
    right = std::max(right, (float)(v.xport + v.wport));
    top = std::min(top, (float)v.yport);
    bottom = std::max(bottom, (float)(v.yport + v.hport));
  }
  // No visible port, or ports of no extent, give no scale: the last one stays.
  if (right > left) g_PortScaleX = (float)g_AppSurfaceWidth / (right - left);
  if (bottom > top) g_PortScaleY = (float)g_AppSurfaceHeight / (bottom - top);
}
