#include "linux/x11_support.h"

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "input/input_state.h"
#include "linux/window.h"
#include "linux/x11_private.h"
#include "runner/game_header.h"

namespace X11Test {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Window_Sync();
    Window_DrainEvents();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool WritePng(const std::string& path, int width, int height, const unsigned char* rgba) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = (png_uint_32)width;
  image.height = (png_uint_32)height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
}

TempBundle::TempBundle() {
  char templ[] = "/tmp/x11testXXXXXX";
  m_Root = mkdtemp(templ);
  Shell("mkdir -p " + m_Root + "/assets");
  char cwd[4096];
  m_OldDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(m_Root.c_str()) != 0) m_Root.clear();
}

TempBundle::~TempBundle() {
  if (chdir(m_OldDir.c_str()) != 0) return;
  if (!m_Root.empty()) Shell("rm -rf " + m_Root);
}

namespace {
// The GL driver keeps one-time allocations in its own globals; unloaded when the display
// closes, it would leave them looking leaked. Pinning it keeps the sanitiser's view true.
void PinGLDriver() {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return;
  char line[4096];
  while (fgets(line, sizeof line, maps)) {
    char* path = strchr(line, '/');
    if (!path || (!strstr(path, "_dri.so") && !strstr(path, "libgallium"))) continue;
    path[strcspn(path, "\n")] = 0;
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  fclose(maps);
}
}  // namespace

GameWindow::GameWindow(int width, int height, unsigned flags, const char* title) {
  g_GameHeader.windowFlags = flags;
  g_GameHeader.displayName = title;
  CreateDesktopWindow(width, height);
  PinGLDriver();
  Window_Sync();
}

GameWindow::~GameWindow() {
  DestroyGLWindow();
  g_GameHeader = GameHeaderValues();
}

unsigned long GameWindow::Id() const { return Window_GetHandle(); }

std::string GameWindow::IdText() const { return std::to_string(Id()); }

std::string DialogIdText() { return std::to_string(g_Window.dialogWindow); }

void SendDelete(const std::string& windowId) {
  Shell("/usr/bin/python3 - " + windowId + " <<'EOF'\n"
      "import sys\n"
      "from Xlib import display, X, protocol\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "atom = d.intern_atom('WM_DELETE_WINDOW')\n"
      "ev = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),\n"
      "                                  data=(32, [atom, X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(ev, event_mask=0)\n"
      "d.sync()\n"
      "EOF");
}

void PointAt(const std::string& windowId, int x, int y) {
  Shell("xdotool mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(y));
}

void Frame() {
  Window_Sync();
  Window_DrainEvents();
  IO_StartStep();
}

}  // namespace X11Test
