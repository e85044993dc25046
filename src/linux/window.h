// The X11 game window and its GLX context. Created by the start-up sequence after the game
// header is read; the main loop drains its events and swaps its buffers.
#pragma once

// False when the window could not be made.
bool CreateDesktopWindow(int width, int height);
void DestroyGLWindow();
bool Window_IsOpen();
// Drains every pending X event into the input layer (the main loop's event table).
void Window_DrainEvents();
// Swaps the game window's buffers when it is double-buffered and no room change waits.
void Window_SwapIfPresented();
