#include "linux/window.h"

bool CreateDesktopWindow(int, int) { return false; }
void DestroyGLWindow() {}
bool Window_IsOpen() { return false; }
void Window_DrainEvents() {}
void Window_SwapIfPresented() {}
