// The window record and the dialog record, shared by the X11 sources of linux/ only
// (window.cpp, dialog.cpp). Xlib's macros (None, Bool, Status, Success ...) must not leak
// into the rest of the runner: no other header includes this one.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

struct X11Dialog;

struct WindowRecord {
  Display* display;  // one connection for GL and for events
  int screen;
  Window window;
  Window dialogWindow;
  XSetWindowAttributes attributes;
  GLXContext context;
  bool doubleBuffered;
  int x, y;
  unsigned width, height, depth;
  Atom wmDeleteWindow;
  X11Dialog* dialog;
  // The server sends a held key's repeats as presses alone (XKB's detectable auto-repeat);
  // keyHeld marks the key codes whose press the game window has had and whose release it has not.
  bool detectableRepeat;
  bool keyHeld[256];
};

extern WindowRecord g_Window;

constexpr long kWindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask | ExposureMask | StructureNotifyMask | FocusChangeMask;

constexpr int kDialogMaxControls = 10;
constexpr int kDialogTextSize = 8194;     // a default of up to 8,193 bytes and its 0
constexpr int kDialogPasswordSize = 1024;
constexpr int kDialogTypingLimit = 1022;
constexpr int kDialogCharWidth = 9;

enum DialogControlKind { kControlButton = 0, kControlTextBox = 1, kControlLabel = 2 };

struct DialogControl {
  int x, y, width, height;
  int kind;
  int result;
  char* text;  // labels and buttons: an owned copy; text boxes: one of the dialog's buffers
  int scroll;
  uint8_t highlight, pressed, dirty, centred, masked;
};

using DialogCompletion = void (*)(int result);

struct X11Dialog {
  Display* display;  // null when dialogs are disabled
  Window window;
  GC gc;
  XFontStruct* font;
  DialogControl controls[kDialogMaxControls];
  int controlCount;
  DialogCompletion completion;
  DialogControl* focusedBox;
  int textLength;
  bool caretShown;
  int caretCountdown;
  bool hasFocus;
  bool open;
  int width, height;
  Atom wmDeleteWindow;

  void InitFont(Display* display, Window window, int width, int height);
  void ShowMessage(const char* caption, const char* text, DialogCompletion completion, bool modal);
  void ShowQuestion(const char* caption, const char* text, DialogCompletion completion, bool modal);
  void ShowTextEntry(const char* caption, const char* prompt, char* buffer, DialogCompletion completion, bool modal);
  void ShowLogin(char* user, char* password, DialogCompletion completion);
  void ShowError(const char* text, DialogCompletion completion, bool allowIgnore);
  void HandleEvent(XEvent* event);
  void Redraw();
  void Release();  // frees the GC, the font and the controls' texts

  // Helpers of the above.
  bool Begin(int w, int h);
  // Sizes the window for the dialog and centres it on the game window, inside the screen.
  void Place();
  void Open(const char* title, DialogCompletion completion, bool modal);
  void Close(int result);
  DialogControl* Add(int kind, int x, int y, int w, int h, const char* text, int result);
  void AddLabel(int x, int y, const char* text, bool centred);
  DialogControl* AddTextBox(int x, int y, int w, int h, char* buffer, bool masked);
  void FocusBox(DialogControl* box);
  void DrawControl(DialogControl* control);
  void DrawLabel(DialogControl* control);
  void DrawCaret(bool shown);
  void UpdateCaret();
  void DrawAll();
  DialogControl* ControlAt(int x, int y);
};

// One line of a wrapped label starting at p: *count characters are drawn, the return value
// is where the next line starts (a line break is skipped).
int DialogLabel_NextLine(const char* p, int limit, int* count);

// The dialog record of the current window, null when there is none.
X11Dialog* Dialog_Get();
void Dialog_Create(Display* display, Window window, Atom wmDeleteWindow);
void Dialog_Destroy();
