// Helpers for the X11 tests: shell commands against the test display, a temporary bundle
// folder as the working directory, and a window made the way the runner makes it.
// Input from xdotool is in this process's queue once xdotool has ended (it syncs on close):
// one Settle() then sees it, with no sleep. What the server must have done first (a map, a
// focus change) is waited for with a deadline before the input is sent.
#pragma once

#include <functional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace X11Test {

// Runs a shell command; returns its standard output (and sets *status when given).
std::string Shell(const std::string& command, int* status = nullptr);
// Polls until the condition holds or the seconds run out, draining the window's events.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 10.0);
// Makes the server process every request made so far, then drains the events it sent.
void Settle();
// Ends capturing standard output and returns the text; when the test has failed, echoes it,
// since gtest's failure messages went into the capture too.
std::string EndCapture();

// Captures standard output until End() or, should an assertion return first, the scope's end.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string End();

 private:
  bool m_On = false;
};

// A fresh folder with an "assets/" bundle inside, made the working directory for the
// test's lifetime.
class TempBundle {
 public:
  TempBundle();
  ~TempBundle();
  std::string Asset(const std::string& name) const { return m_Root + "/assets/" + name; }

 private:
  std::string m_Root;
  std::string m_OldDir;
};

// Sets the header values, creates the window, and destroys it again at the end.
class GameWindow {
 public:
  GameWindow(int width, int height, unsigned flags, const char* title = "Test Game");
  ~GameWindow();
  unsigned long Id() const;
  std::string IdText() const;
};

std::string DialogIdText();
// Whether the dialog window has seen its FocusIn.
bool DialogHasFocus();
// Sends WM_DELETE_WINDOW to the window as a window manager does.
void SendDelete(const std::string& windowId);
// The shell command that does the same, for scripts run in the background.
std::string SendDeleteCommand(const std::string& windowId);
// Pointer over the game window at (x, y) so that keys and buttons go to it.
void PointAt(const std::string& windowId, int x, int y);
// Asks the server to send the game window an Expose, as when it is uncovered.
void ExposeGameWindow();
// Whether the server shows the window (mapped, and its parents too).
bool WindowIsViewable(const std::string& windowId);
// Waits until the game window is viewable, gives it the keyboard focus and waits until the
// window has seen its FocusIn. False when that does not happen in time.
bool FocusGameWindow(const std::string& windowId);
// A plain window of a client of its own, which can take the keyboard focus from the game
// window as another program's window does.
class OtherWindow {
 public:
  OtherWindow();
  ~OtherWindow();
  // Waits until the window is viewable, gives it the keyboard focus and waits until the game
  // window has seen its FocusOut. False when that does not happen in time.
  bool TakeFocus();

 private:
  _XDisplay* m_Display = nullptr;
  unsigned long m_Window = 0;
};
// Releases every key and button the server still holds down: a test that failed while one
// was down must not leave it auto-repeating into the next.
void ReleaseHeldInput();
// Drains the events, then runs the input layer's frame start.
void Frame();

}  // namespace X11Test
