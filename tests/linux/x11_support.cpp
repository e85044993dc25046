/*
 * Drives a real X server from two sides: shell tools act as other clients, and this process then
 * reads the effects from its own event queue. WaitUntil, Settle and Frame share one order, a sync
 * followed by a drain, so window and input globals are current when a test looks at them. The
 * focus helpers build on this by sending a request through Shell and polling until the game
 * window's own state confirms it. OtherWindow stands apart, with a display connection of its own.
 */
#include "linux/x11_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "input/input_state.h"
#include "linux/window.h"
#include "linux/x11_private.h"
#include "value/game_header.h"

namespace X11Test {

// Reading goes on until every holder of the pipe has closed it, so a command that leaves a
// background child must redirect that child's output or this call waits for it. If popen fails,
// the result is empty and *status is left untouched.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  // A normal exit gives its code, so "exit 3" sets 3; a shell ended by a signal gives -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The condition may have side effects: tests call IO_StartFrame in it, so each poll is one frame
// and a flag lasting one frame is tested in the frame that shows it.
bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Window_Sync();
    Window_DrainEvents();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last test after the deadline, without a new drain; with 0 seconds it is the only one.
  return condition();
}

void Settle() {
  Window_Sync();
  Window_DrainEvents();
}

std::string EndCapture() {
  std::string text = testing::internal::GetCapturedStdout();
  // The capture has already ended here, so the echo reaches the real output.
  if (testing::Test::HasFailure()) fputs(text.c_str(), stdout);
  return text;
}

StdoutCapture::StdoutCapture() {
  testing::internal::CaptureStdout();
  m_On = true;
}

StdoutCapture::~StdoutCapture() { End(); }

std::string StdoutCapture::End() {
  // Makes a second End harmless: the destructor calls it again after an explicit one, when no
  // capture is left to fetch.
  if (!m_On) return "";
  m_On = false;
  return EndCapture();
}

TempBundle::TempBundle() {
  char templ[] = "/tmp/x11testXXXXXX";
  // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
  m_Root = mkdtemp(templ);
  Shell("mkdir -p " + m_Root + "/assets");
  char cwd[4096];
  m_OldDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(m_Root.c_str()) != 0) m_Root.clear();
}

TempBundle::~TempBundle() {
  // Steps out of the folder before deleting it. The empty check below keeps a cleared root from
  // reaching rm.
  if (chdir(m_OldDir.c_str()) != 0) return;
  if (!m_Root.empty()) Shell("rm -rf " + m_Root);
}


GameWindow::GameWindow(int width, int height, unsigned flags, const char* title) {
  g_GameHeader.windowFlags = flags;
  g_GameHeader.displayName = title;
  CreateDesktopWindow(width, height);
  Window_Sync();
}

GameWindow::~GameWindow() {
  DestroyGLWindow();
  // Resets the whole header, including values a test set itself while the window lived.
  g_GameHeader = GameHeaderValues();
}

unsigned long GameWindow::Id() const { return Window_GetHandle(); }

std::string GameWindow::IdText() const { return std::to_string(Id()); }

std::string DialogIdText() { return std::to_string(g_Window.dialogWindow); }

bool DialogHasFocus() { return Dialog_Get() && Dialog_Get()->hasFocus; }

// The script sits in single quotes, so its Python uses double quotes only; a caller nesting it in
// another quoted script must escape it. With an event mask of 0 the server delivers the event to
// the client that created the window.
std::string SendDeleteCommand(const std::string& windowId) {
  return "/usr/bin/python3 -c '\n"
         "import sys\n"
         "from Xlib import display, X, protocol\n"
         "d = display.Display()\n"
         "w = d.create_resource_object(\"window\", int(sys.argv[1]))\n"
         "atom = d.intern_atom(\"WM_DELETE_WINDOW\")\n"
         "ev = protocol.event.ClientMessage(window=w, client_type=d.intern_atom(\"WM_PROTOCOLS\"),\n"
         "                                  data=(32, [atom, X.CurrentTime, 0, 0, 0]))\n"
         "w.send_event(ev, event_mask=0)\n"
         "d.sync()\n"
         "' " +
         windowId;
}

void SendDelete(const std::string& windowId) { Shell(SendDeleteCommand(windowId)); }

void PointAt(const std::string& windowId, int x, int y) {
  Shell("xdotool mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(y));
}

bool WindowIsViewable(const std::string& windowId) {
  // A window that does not exist leaves the output empty and so counts as not viewable.
  return Shell("xwininfo -id " + windowId + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

// Under a window manager the map waits for the manager; focus given to an unmapped window
// is refused. Any FocusIn counts: with the focus on the root, the pointer's window has it.
bool FocusGameWindow(const std::string& windowId) {
  // A manager that has only just started can drop the map request it was sent: ask again.
  bool viewable = false;
  for (int attempt = 0; attempt < 5 && !viewable; ++attempt) {
    if (attempt > 0) Shell("xdotool windowmap " + windowId);
    viewable = WaitUntil([&] { return WindowIsViewable(windowId); }, 2.0);
  }
  if (!viewable) return false;
  // A window manager that is still adopting the window can drop the request: ask again
  // until the focus arrives.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // The --sync option waits for the focus change, which may never come; the timeout bounds each
    // attempt.
    Shell("timeout 3 xdotool windowfocus --sync " + windowId);
    if (WaitUntil([] { return Window_HasFocus(); }, 1.0)) return true;
  }
  return false;
}

OtherWindow::OtherWindow() {
  m_Display = XOpenDisplay(nullptr);
  if (!m_Display) return;
  m_Window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 60, 40, 0, 0, 0);
  XMapWindow(m_Display, m_Window);
  // The window must exist on the server before its id is handed to tools on other connections.
  XSync(m_Display, False);
}

OtherWindow::~OtherWindow() {
  if (!m_Display) return;
  XDestroyWindow(m_Display, m_Window);
  XCloseDisplay(m_Display);
}

bool OtherWindow::TakeFocus() {
  if (!m_Display) return false;
  const std::string id = std::to_string(m_Window);
  if (!WaitUntil([&] { return WindowIsViewable(id); })) return false;
  // As for the game window: a window manager still adopting the window can drop the request.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Shell("timeout 3 xdotool windowfocus --sync " + id);
    // Success is judged by the game window losing the focus, so it must have had the focus
    // beforehand for the result to mean anything.
    if (WaitUntil([] { return !Window_HasFocus(); }, 1.0)) return true;
  }
  return false;
}

void ReleaseHeldInput() {
  Display* d = g_Window.display;
  if (!d) return;
  char keys[32];
  XQueryKeymap(d, keys);
  Window root, child;
  int rootX, rootY, x, y;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask);
  bool held = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
  // The keymap has one bit per keycode: keycode 38 is bit 6 of byte 4. The script below decodes it
  // the same way, as 4 * 8 + 6.
  for (char byte : keys) held = held || byte != 0;
  if (!held) return;
  Shell("/usr/bin/python3 -c '\n"
        "from Xlib import display, X\n"
        "from Xlib.ext import xtest\n"
        "d = display.Display()\n"
        "for i, byte in enumerate(d.query_keymap()):\n"
        "    for bit in range(8):\n"
        "        if byte & (1 << bit): xtest.fake_input(d, X.KeyRelease, i * 8 + bit)\n"
        "mask = d.screen().root.query_pointer().mask\n"
        "for button, held in ((1, X.Button1Mask), (2, X.Button2Mask), (3, X.Button3Mask)):\n"
        "    if mask & held: xtest.fake_input(d, X.ButtonRelease, button)\n"
        "d.sync()\n"
        "'");
  Settle();
}

void ExposeGameWindow() {
  // Zero width and height extend the area to the window's far edges, and True asks for the Expose
  // event.
  XClearArea(g_Window.display, g_Window.window, 0, 0, 0, 0, True);
  XFlush(g_Window.display);
}

void Frame() {
  // Events are drained before the frame starts, so input already sent shows in this frame.
  Window_Sync();
  Window_DrainEvents();
  IO_StartFrame();
}

}  // namespace X11Test
