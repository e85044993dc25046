#include "support/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace TestSupport {

bool EnsureDisplay() {
  const char* current = getenv("DISPLAY");
  if (current && *current) return true;
  const char* state = getenv("RUNNER_XVFB_STATE");
  if (!state) return false;
  std::ifstream in(state);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("display=", 0) == 0) {
      setenv("DISPLAY", line.c_str() + 8, 1);
      return true;
    }
  }
  return false;
}

}  // namespace TestSupport
