// The maps between the three spaces of a running game: window pixels (where the mouse is
// reported), application-surface pixels (letterboxed into the back buffer under the
// keep-aspect option) and room coordinates (through the view that shows them); the 32
// window-view slots that room drawing registers its views in; the window's colour, caption
// copy and size limits; and the window and display services of the platform's window layer.
//
// Invariants:
// - a slot holds the view last registered in it; `used` says it was drawn in the last frame;
//   only slots 0..7 take part in the room-wide mapping;
// - no mapping divides by a zero size: a zero port leaves the outputs unwritten, a zero view
//   leaves the rounded input, and a client area no wider than its bars maps at scale 1;
// - every service entry is callable: one not installed does nothing and answers 0.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kWindowViewSlots = 32;

struct WindowViewSlot {
  bool used = false;
  float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // the view's room rectangle
  float portX = 0, portY = 0, portWidth = 0, portHeight = 0;  // in application-surface pixels
  float angle = 0;                                             // degrees
  int32_t surfaceId = -1;  // -1: drawn to the application surface or the screen
  int32_t cameraId = -1;
};

// What the mapping and the display and window built-ins ask of the window layer; it installs
// the table when it makes its window.
struct WindowServices {
  int (*displayWidth)() = [] { return 0; };
  int (*displayHeight)() = [] { return 0; };
  int (*displayMouseX)() = [] { return 0; };  // the pointer on the screen
  int (*displayMouseY)() = [] { return 0; };
  void (*setDisplayMouse)(int x, int y) = [](int, int) {};
  int (*windowX)() = [] { return 0; };  // the window's position on the screen
  int (*windowY)() = [] { return 0; };
  int (*clientWidth)() = [] { return 0; };
  int (*clientHeight)() = [] { return 0; };
  void (*setPosition)(int x, int y) = [](int, int) {};
  void (*setSize)(int w, int h) = [](int, int) {};
  void (*centre)() = [] {};
  void (*setFullscreen)(bool on) = [](bool) {};
  bool (*fullscreen)() = [] { return false; };
  int (*setCursor)(int cursor) = [](int) { return 0; };
  int (*cursor)() = [] { return 0; };
  void (*setMouse)(int x, int y) = [](int, int) {};  // inside the window
  void (*setTitle)(const char* text) = [](const char*) {};
  void (*setSwapInterval)(bool vsync) = [](bool) {};
  bool (*visible)() = [] { return false; };
  unsigned long (*handle)() = [] { return 0ul; };  // the platform's id of the game window
  int (*orientation)() = [] { return 0; };         // 0: landscape
  // What the GL device takes from the window: its context and the context's entry points,
  // the screen buffer made and freed with the device, the pending window size taken at a
  // device reset, and the end of each presented frame.
  bool (*hasContext)() = [] { return false; };
  void* (*glProcAddress)(const char* name) = [](const char*) -> void* { return nullptr; };
  bool (*createScreen)(int w, int h) = [](int, int) { return false; };
  void (*freeScreen)() = [] {};
  void (*resetScreen)() = [] {};
  void (*framePresented)() = [] {};
};

void Window_InstallServices(const WindowServices& services);
const WindowServices& Window_Services();

// The client area in pixels, the back buffer the device draws into: set by the window layer
// when it makes, resizes or resets its window.
extern int g_ClientWidth, g_ClientHeight;

// Start-up: the application surface enabled and in use, every slot free.
void Window_InitViews();
void Window_ClearAllViewSlots();
// Slots above 31 are ignored.
void Window_SetViewSlot(int32_t slot, int32_t surfaceId, int32_t cameraId, float portX, float portY, float portWidth,
                        float portHeight, float viewX, float viewY, float viewWidth, float viewHeight, float angle);
void Window_ClearViewSlot(int32_t slot);
const WindowViewSlot* Window_GetViewSlot(int32_t slot);  // null above 31

// The size the runner asks for (initially 640 x 480): set by the window layer when it makes
// or resets the window, and by room drawing when it makes the application surface.
void Window_SetGameSize(int32_t width, int32_t height);
int32_t Window_GetWidth();
int32_t Window_GetHeight();
// Stored only: nothing reads them.
void Window_SetMinWidth(int32_t width);
void Window_SetMaxWidth(int32_t width);
void Window_SetMinHeight(int32_t height);
void Window_SetMaxHeight(int32_t height);

// A sw x sh picture fitted into a W x H window keeping its aspect: centred, with bars above
// and below or left and right; none when the aspects are equal or a size is not positive.
struct LetterboxRect {
  float x = 0, y = 0, width = 0, height = 0;
};
LetterboxRect Window_Letterbox(float sw, float sh, float W, float H);
// Where the application surface is shown in the back buffer: left, top, right, bottom.
void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// A window point through one slot's view; the outputs stay unwritten when the slot is above
// 31, unused or has a zero port.
void Window_ToRoomCoords(int32_t slot, int32_t windowX, int32_t windowY, int32_t* x, int32_t* y);
// A room point to the port pixels of a slot's view (the space of the surface it is drawn
// into); the rounded room point when the slot is above 31, unused or has a zero view.
void Window_FromRoomCoords(int32_t slot, int32_t* windowX, int32_t* windowY, float x, float y);
// The topmost drawn view (slots 0..7) whose port holds the window point; -1 when none.
int32_t Window_FindViewAtPoint(int32_t windowX, int32_t windowY);
// A window point through that view; without one, scaled to the room (or only unboxed when
// there is no room).
void Window_ToRoomCoordsAll(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y);

// Device 0's raw position in window pixels.
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
// A mouse device's position in room coordinates (devices 0..9; another device reads as 0);
// the raw position while there is no room.
int32_t Window_GetDeviceMouseX(int32_t device);
int32_t Window_GetDeviceMouseY(int32_t device);

// Moves and resizes the game window (the position first).
void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h);
// The window's background colour: kept with alpha 0xFF, read back without it.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// Keeps a copy of the text (null as "") and shows it as the window title.
void Window_SetCaption(const char* text);
const char* Window_GetCaption();  // null before the first caption
void Window_FreeCaption();
