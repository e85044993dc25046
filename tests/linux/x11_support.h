// Helpers for the X11 tests: shell commands against the test display, a temporary bundle
// folder as the working directory, PNG files, and a window made the way the runner makes it.
#pragma once

#include <functional>
#include <string>

namespace X11Test {

// Runs a shell command; returns its standard output (and sets *status when given).
std::string Shell(const std::string& command, int* status = nullptr);
// Polls until the condition holds or the seconds run out, draining the window's events.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 5.0);
// Writes a width x height RGBA image (rows top-down) as a PNG file.
bool WritePng(const std::string& path, int width, int height, const unsigned char* rgba);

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
// Sends WM_DELETE_WINDOW to the window as a window manager does.
void SendDelete(const std::string& windowId);
// Pointer over the game window at (x, y) so that keys and buttons go to it.
void PointAt(const std::string& windowId, int x, int y);
// Drains the events, then runs the input layer's frame start.
void Frame();

}  // namespace X11Test
