#include "support/display.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

namespace {

std::vector<std::string> RecordedDisplays(const char* state) {
  std::vector<std::string> displays;
  std::ifstream in(state);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("display=", 0) == 0) displays.push_back(line.substr(8));
  return displays;
}

}  // namespace

bool EnsureDisplay() {
  // A server's pointer, focus and pixels belong to one test at a time: the process keeps the
  // lock of the server it took until it ends, and other tests take the other servers.
  static bool s_Taken = false;
  if (s_Taken) return true;
  const char* state = getenv("RUNNER_XVFB_STATE");
  std::vector<std::string> displays;
  if (state && *state) displays = RecordedDisplays(state);
  if (displays.empty()) {
    const char* current = getenv("DISPLAY");
    return current && *current;
  }
  for (;;) {
    for (size_t i = 0; i < displays.size(); ++i) {
      std::string lockName = std::string(state) + ".lock" + std::to_string(i);
      int fd = open(lockName.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        setenv("DISPLAY", displays[i].c_str(), 1);
        s_Taken = true;
        return true;
      }
      close(fd);
    }
    usleep(50000);
  }
}

}  // namespace TestSupport
