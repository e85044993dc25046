// The X11 game window, its GLX context, the hidden dialog window and the display. Created
// by the start-up sequence after the game header is read, destroyed at the end of every
// pass; the main loop drains its events and swaps its buffers. X11 types stay out of this
// header: the window record lives in linux/x11_private.h, for the X11 sources only.
#pragma once

#include <cstdint>

// Sizes (main thread); the client area's is graphics/window_map.h's g_ClientWidth/Height.
// g_NewWindowWidth/Height hold a pending size, -1 when none.
extern int g_WindowWidth, g_WindowHeight;
extern int g_DeviceWidth, g_DeviceHeight;
extern int g_RealDeviceWidth, g_RealDeviceHeight;
extern int g_NewWindowWidth, g_NewWindowHeight;

// Opens the display and creates both windows and the context. Without a display, ends the
// process with status 1 ("Cannot open X Display" on standard error).
bool CreateDesktopWindow(int width, int height);
bool CreateGLWindow(const char* title, int width, int height);
void SetSwapInterval(bool on);
void DestroyGLWindow();
bool Window_IsOpen();
bool Window_HasContext();
// The address of a GL entry point of the context's driver, null when it has none.
void* Window_GetGLProcAddress(const char* name);
unsigned long Window_GetHandle();  // the platform window handle, 0 without a window

// Drains every pending X event into the input layer (the main loop's event table), then
// redraws an open dialog.
void Window_DrainEvents();
// Handles what is queued as the drain does, then waits up to micros for the X connection.
// True when something arrived (call again to handle it); false after the full wait, without a
// display, inside the drain (an exposure's iteration), or when an exposure heads the queue (it
// is left for the drain).
bool Window_WaitForEvents(int64_t micros);
// Swaps the game window's buffers when it is double-buffered and no room change waits.
void Window_SwapIfPresented();
// Round trip to the X server: every event it has sent so far is then in the queue.
void Window_Sync();

void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
bool Window_HasFocus();
void WindowCentre();
void Window_Recentre();
void Window_SetPosition(int x, int y);
void Window_SetSize(int w, int h);
int Window_GetX();
int Window_GetY();
int GetWindowWidth();
int GetWindowHeight();
void Window_SetMousePosition(int x, int y);
void Display_SetMousePosition(int x, int y);
int Display_GetMouseX();
int Display_GetMouseY();
int GetDisplayWidth();
int GetDisplayHeight();
float GetDisplayDpiX();
float GetDisplayDpiY();
int Window_SetCursor(int cursor);
int Window_GetCursor();
void Window_FreeCursors();
// The options chunk's show-cursor byte; while false every cursor is the blank one.
void Window_SetShowCursorOption(bool show);
void GraphicsResetM();
// Makes the screen buffer, the render target the size of the client area; a buffer that
// cannot be made ends the process (status 255).
bool Window_CreateScreen(int w, int h);
void Window_FreeScreen();
void Window_NotePresent();
void Platform_SetVSync(bool on);
class IniFile;
// Takes the [Linux] "DisplayName" of options.ini as the title of later windows.
void Platform_ReadIniOptions(IniFile* ini);
// Shows the text as the window title.
void Window_SetTitle(const char* title);
