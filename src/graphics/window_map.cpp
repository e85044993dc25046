/*
 * Converts mouse and room positions by undoing, in order, the letterbox, the application-surface
 * scale, the port offset and the view or camera transform. Room drawing fills the view slots, and
 * the mapping functions read them together with the current room, the surface size and the window
 * layer's services. All of that lives in one static map, so a result is only as fresh as the slots
 * last registered. Room-wide lookups try the views from the top down and fall back to scaling over
 * the whole room. Several mappings can return without writing their outputs, so callers put a
 * usable value there first.
 */
#include "graphics/window_map.h"

#include <cmath>
#include <cstdint>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/input_frame.h"
#include "runner/room.h"
#include "value/game_header.h"

namespace {

// The alpha byte: set when a colour is stored and masked off when it is read back.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int32_t kDefaultGameWidth = 640, kDefaultGameHeight = 480;
constexpr int32_t kNoLimit = -1;
constexpr float kPi = 3.1415927f;
// Below these angles a view maps without turning; the two directions differ.
constexpr float kIntoRoomStraight = 0.0001f;
// An angle between the two limits, say 0.005 degrees, is turned on the way into the room but
// treated as straight on the way out.
constexpr float kOutOfRoomStraight = 0.01f;

struct WindowMap {
  WindowViewSlot slots[kWindowViewSlots];
  int32_t gameWidth = kDefaultGameWidth, gameHeight = kDefaultGameHeight;
  int32_t minWidth = kNoLimit, maxWidth = kNoLimit, minHeight = kNoLimit, maxHeight = kNoLimit;
  uint32_t colour = kOpaque;  // black
  // Owned: allocated by String_Duplicate and released through MemoryManager.
  char* caption = nullptr;
  WindowServices services;
};

WindowMap s_Map;

// Float to int toward zero; values out of range saturate and NaN reads as 0, since a
// degenerate matrix or size must not make the conversion undefined.
int32_t Truncate(float v) {
  // Compared as a double because a float cannot hold 2147483647 exactly. NaN is tested first,
  // since it would fail both range tests and reach the cast.
  const double d = v;
  if (std::isnan(d)) return 0;
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return (int32_t)d;
}

// Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(float v) { return Truncate(rintf(v)); }

// The unsigned cast turns a negative slot into a huge number, so one comparison rejects both ends.
// An unused slot also gives null, unlike in Window_GetViewSlot.
const WindowViewSlot* UsedSlot(int32_t slot) {
  if ((uint32_t)slot >= (uint32_t)kWindowViewSlots || !s_Map.slots[slot].used) return nullptr;
  return &s_Map.slots[slot];
}

struct Bars {
  int32_t x = 0, y = 0;
};

// Whether the application surface is letterboxed into the back buffer.
bool Boxed(float aw, float ah) { return g_GLDevice.keepAspectFlag && g_AppSurfaceInUse && aw > 0 && ah > 0; }

// The width of one bar on each axis, in whole pixels; both are zero when the surface is not boxed.
// A 400 x 400 surface in a 1000 x 800 window is shown 800 wide, so x is 100 and y is 0.
Bars LetterBars() {
  Bars b;
  const float aw = (float)g_AppSurfaceWidth, ah = (float)g_AppSurfaceHeight;
  if (!Boxed(aw, ah)) return b;
  const LetterboxRect r = Window_Letterbox(aw, ah, (float)GR_GetWindowWidth(), (float)GR_GetWindowHeight());
  b.x = Truncate(r.x);
  b.y = Truncate(r.y);
  return b;
}

// The client extent between the bars; a client area no wider than its bars maps as if it
// were the surface's own size.
float Unboxed(int32_t client, int32_t bar, float surfaceSize) {
  const int32_t inside = client - 2 * bar;
  return inside > 0 ? (float)inside : surfaceSize;
}

// A window point in application-surface pixels, before the port offset.
void SurfacePixel(int32_t wx, int32_t wy, int32_t* px, int32_t* py) {
  // With a 400-wide surface, a 1000-wide client area and bars of 100, window x 500 gives 400 / 800
  // * (500 - 100) = 200. Points over a bar are not clamped and land outside the surface.
  const Bars b = LetterBars();
  const float aw = (float)g_AppSurfaceWidth, ah = (float)g_AppSurfaceHeight;
  *px = Truncate(aw / Unboxed(s_Map.services.clientWidth(), b.x, aw) * (float)(wx - b.x));
  *py = Truncate(ah / Unboxed(s_Map.services.clientHeight(), b.y, ah) * (float)(wy - b.y));
}

// Guards the divisions by port size in Window_ToRoomCoords.
bool HasPort(const WindowViewSlot& s) { return s.portWidth != 0 && s.portHeight != 0; }

// The surface test reads the room's view, not the slot: a view drawn to a surface of its own is
// not directly under the mouse.
bool Candidate(const CRoom* room, int32_t j) {
  const RoomView& v = room->views[j];
  return UsedSlot(j) && v.visible && v.surfaceId == -1;
}

// The right and bottom edges are excluded, so views side by side never both claim a pixel: a view
// at 0 with width 320 holds 319 but not 320.
bool Inside(float x, float y, float left, float top, float w, float h) {
  return x >= left && x < left + w && y >= top && y < top + h;
}

// Whether the window point, mapped through slot j to (x, y), falls in that view.
bool Hit(int32_t j, int32_t wx, int32_t wy, int32_t x, int32_t y) {
  const WindowViewSlot& s = s_Map.slots[j];
  // The older format tests the mapped room position against the view's rectangle; the newer one
  // tests the surface pixel against the port, because a camera's view need not be that rectangle.
  if (!g_GameHeader.newFormat) return Inside((float)x, (float)y, s.viewX, s.viewY, s.viewWidth, s.viewHeight);
  int32_t px, py;
  SurfacePixel(wx, wy, &px, &py);
  return Inside((float)px, (float)py, s.portX, s.portY, s.portWidth, s.portHeight);
}

// The topmost candidate holding the point, its mapping in the outputs; -1 when none.
int32_t MapThroughViews(int32_t wx, int32_t wy, int32_t* x, int32_t* y) {
  const Bars b = LetterBars();
  const CRoom* room = g_RunRoom;
  if (!room) {
    *x = wx - b.x;
    *y = wy - b.y;
    return -1;
  }
  bool any = false;
  for (int32_t j = kRoomViews - 1; j >= 0; --j) {  // the view drawn last is on top
    if (!Candidate(room, j)) continue;
    any = true;
    // Writes the outputs even when the hit test then fails. A point outside all candidates
    // therefore keeps the mapping of the last one tried that has a port, the lowest-numbered,
    // while the function returns -1.
    Window_ToRoomCoords(j, wx, wy, x, y);
    if (Hit(j, wx, wy, *x, *y)) return j;
  }
  if (!any) {
    // Reached only when no view qualified. With bars of 100, a 1000-wide client area and a
    // 1600-wide room, window x 500 gives 400 * 1600 / 800 = 800.
    const float rw = (float)room->width, rh = (float)room->height;
    *x = Truncate((float)(wx - b.x) * rw / Unboxed(s_Map.services.clientWidth(), b.x, rw));
    *y = Truncate((float)(wy - b.y) * rh / Unboxed(s_Map.services.clientHeight(), b.y, rh));
  }
  return -1;
}

}  // namespace

int g_ClientWidth = 0, g_ClientHeight = 0;

void Window_InstallServices(const WindowServices& services) { s_Map.services = services; }
const WindowServices& Window_Services() { return s_Map.services; }

void Window_InitViews() {
  g_AppSurfaceEnabled = g_AppSurfaceInUse = true;
  Window_ClearAllViewSlots();
}

void Window_ClearAllViewSlots() {
  // Only the flag is cleared; the old rectangles stay readable through Window_GetViewSlot.
  for (WindowViewSlot& s : s_Map.slots) s.used = false;
}

void Window_SetViewSlot(int32_t slot, int32_t surfaceId, int32_t cameraId, float portX, float portY, float portWidth,
                        float portHeight, float viewX, float viewY, float viewWidth, float viewHeight, float angle) {
  if ((uint32_t)slot >= (uint32_t)kWindowViewSlots) return;
  WindowViewSlot& s = s_Map.slots[slot];
  s.used = true;
  s.surfaceId = surfaceId;
  s.cameraId = cameraId;
  s.portX = portX;
  s.portY = portY;
  s.portWidth = portWidth;
  s.portHeight = portHeight;
  s.viewX = viewX;
  s.viewY = viewY;
  s.viewWidth = viewWidth;
  s.viewHeight = viewHeight;
  s.angle = angle;
}

void Window_ClearViewSlot(int32_t slot) {
  if ((uint32_t)slot < (uint32_t)kWindowViewSlots) s_Map.slots[slot].used = false;
}

const WindowViewSlot* Window_GetViewSlot(int32_t slot) {
  return (uint32_t)slot < (uint32_t)kWindowViewSlots ? &s_Map.slots[slot] : nullptr;
}

void Window_SetGameSize(int32_t width, int32_t height) {
  s_Map.gameWidth = width;
  s_Map.gameHeight = height;
}

int32_t Window_GetWidth() { return s_Map.gameWidth; }
int32_t Window_GetHeight() { return s_Map.gameHeight; }
void Window_SetMinWidth(int32_t width) { s_Map.minWidth = width; }
void Window_SetMaxWidth(int32_t width) { s_Map.maxWidth = width; }
void Window_SetMinHeight(int32_t height) { s_Map.minHeight = height; }
void Window_SetMaxHeight(int32_t height) { s_Map.maxHeight = height; }

LetterboxRect Window_Letterbox(float sw, float sh, float W, float H) {
  LetterboxRect r;
  r.width = W, r.height = H;
  // Written as negated comparisons so that NaN is rejected along with zero and negative sizes.
  if (!(sw > 0) || !(sh > 0)) return r;
  const float a = sw / sh;
  // W / a is the height the picture needs at full width. An 800 x 400 picture in a 1000 x 1000
  // window needs 500, so the bars above and below are 250 each.
  if (H > W / a) {
    r.height = sh / sw * W;
    r.y = (H - r.height) * 0.5f;
  } else if (H < W / a) {
    r.width = a * H;
    r.x = (W - r.width) * 0.5f;
  }
  return r;
}

void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const float aw = (float)g_AppSurfaceWidth, ah = (float)g_AppSurfaceHeight;
  const float W = (float)GR_GetWindowWidth(), H = (float)GR_GetWindowHeight();
  *left = *top = 0;
  *right = Truncate(W);
  *bottom = Truncate(H);
  // The whole back buffer, already written above, is the answer when there is no letterbox.
  if (!Boxed(aw, ah)) return;
  const LetterboxRect r = Window_Letterbox(aw, ah, W, H);
  *left = Truncate(r.x);
  *top = Truncate(r.y);
  *right = Truncate((float)*left + r.width);
  *bottom = Truncate((float)*top + r.height);
}

void Window_ToRoomCoords(int32_t slot, int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) {
  const WindowViewSlot* s = UsedSlot(slot);
  if (!s || !HasPort(*s)) return;
  int32_t px, py;
  SurfacePixel(windowX, windowY, &px, &py);
  px -= Truncate(s->portX);
  py -= Truncate(s->portY);
  if (g_GameHeader.newFormat) {
    CCamera* camera = g_CameraManager.FindCamera(s->cameraId);
    if (!camera) {
      *x = px;
      *y = py;
      return;
    }
    // The inverse matrix is read next, so a camera changed since its last build must be rebuilt
    // first.
    if (camera->IsViewDirty()) camera->Rebuild();
    const float* m = camera->inverseViewProjection.m;
    // Port pixels become -1..1 across the port: 0 gives -1 and half the width gives 0.
    const float nx = (float)px / s->portWidth * 2 - 1, ny = (float)py / s->portHeight * 2 - 1;
    *x = Truncate(m[4] * ny + m[0] * nx + m[12] + 0.5f);
    *y = Truncate(m[5] * ny + m[1] * nx + m[13] + 0.5f);
    return;
  }
  const float c = (float)px * s->viewWidth / s->portWidth, d = (float)py * s->viewHeight / s->portHeight;
  if (fabsf(s->angle) < kIntoRoomStraight) {
    *x = Round(c + s->viewX);
    *y = Round(d + s->viewY);
    return;
  }
  // Turns about the view's centre, with the angle's sign opposite to Window_FromRoomCoords so that
  // the two undo each other. For a 200 x 100 view at the origin with an equal port and an angle of
  // 90, port point (100, 0) maps to (150, 50).
  const float a = s->angle * -kPi / 180, hw = s->viewWidth / 2, hh = s->viewHeight / 2;
  *x = Round(hw + s->viewX + cosf(a) * (c - hw) + sinf(a) * (d - hh));
  *y = Round(hh + s->viewY - sinf(a) * (c - hw) + cosf(a) * (d - hh));
}

void Window_FromRoomCoords(int32_t slot, int32_t* windowX, int32_t* windowY, float x, float y) {
  *windowX = Round(x);
  *windowY = Round(y);
  const WindowViewSlot* s = UsedSlot(slot);
  if (!s || s->viewWidth == 0 || s->viewHeight == 0) return;
  if (g_GameHeader.newFormat) {
    CCamera* camera = g_CameraManager.FindCamera(s->cameraId);
    if (!camera) return;
    const float* m = camera->viewProjection.m;
    // The homogeneous divisor, needed before the result can be read as -1..1 and scaled to the
    // port.
    const float w = m[3] * x + m[7] * y + m[15];
    const float X = (m[0] * x + m[4] * y + m[12]) / w, Y = (m[1] * x + m[5] * y + m[13]) / w;
    *windowX = Truncate((X * 0.5f + 0.5f) * s->portWidth + s->portX);
    *windowY = Truncate((Y * 0.5f + 0.5f) * s->portHeight + s->portY);
    return;
  }
  const float a = (x - s->viewX) * s->portWidth / s->viewWidth, m = (y - s->viewY) * s->portHeight / s->viewHeight;
  if (fabsf(s->angle) < kOutOfRoomStraight) {
    *windowX = Round(a + s->portX);
    *windowY = Round(m + s->portY);
    return;
  }
  const float t = s->angle * kPi / 180, hw = s->portWidth / 2, mc = m - s->portHeight / 2;
  *windowX = Round(hw + s->portX + cosf(t) * (a - hw) + sinf(t) * mc);
  *windowY = Round(s->portHeight / 2 + s->portY - sinf(t) * (a - hw) + cosf(t) * mc);
}

int32_t Window_FindViewAtPoint(int32_t windowX, int32_t windowY) {
  // Zeroed because a candidate with an empty port leaves them unwritten while the hit test still
  // reads them.
  int32_t x = 0, y = 0;
  return MapThroughViews(windowX, windowY, &x, &y);
}

void Window_ToRoomCoordsAll(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) {
  MapThroughViews(windowX, windowY, x, y);
}

int32_t Window_GetMouseX() { return IO_GetDeviceX(0); }
int32_t Window_GetMouseY() { return IO_GetDeviceY(0); }

namespace {

// Both coordinates of a device in the room; 0, 0 for a device outside 0..9.
void DeviceInRoom(int32_t device, int32_t* x, int32_t* y) {
  *x = IO_GetDeviceX(device);
  *y = IO_GetDeviceY(device);
  // Without a room or a valid device the values from the input layer stand as they are.
  if (device < 0 || device >= kMouseDevices || !g_RunRoom) return;
  Window_ToRoomCoordsAll(*x, *y, x, y);
}

}  // namespace

int32_t Window_GetDeviceMouseX(int32_t device) {
  int32_t x, y;
  DeviceInRoom(device, &x, &y);
  return x;
}

int32_t Window_GetDeviceMouseY(int32_t device) {
  int32_t x, y;
  DeviceInRoom(device, &x, &y);
  return y;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
  s_Map.services.setPosition(x, y);
  s_Map.services.setSize(w, h);
}

// A stored 0x112233 becomes 0xFF112233 and reads back as 0x112233.
void Window_SetColour(uint32_t colour) { s_Map.colour = colour | kOpaque; }
uint32_t Window_GetColour() { return s_Map.colour & ~kOpaque; }

void Window_SetCaption(const char* text) {
  MemoryManager::Free(s_Map.caption);
  s_Map.caption = String_Duplicate(text ? text : "");
  // Passes the stored copy, not the caller's text, so the pointer outlives this call.
  s_Map.services.setTitle(s_Map.caption);
}

// The pointer holds only until the next Window_SetCaption or Window_FreeCaption, both of which
// free it.
const char* Window_GetCaption() { return s_Map.caption; }

void Window_FreeCaption() {
  MemoryManager::Free(s_Map.caption);
  s_Map.caption = nullptr;
}
