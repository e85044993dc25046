// A GL table that records every call with its arguments instead of drawing, so that the
// renderer's GL behaviour can be tested on the CPU without a display. Calls are kept as
// records and turned into text ("glEnable(GL_BLEND)") only when asked; enums print by name,
// arrays by value (copied at the call), pointers as "ptr" or "null". glGenTextures hands
// out names 1, 2, 3, ... from installation on. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "graphics/gl/gl_functions.h"

// Puts the recording table in g_GL, keeping the one that was there, and empties the log.
// Installing again while installed only empties the log.
void GLFake_Install();
// Puts back the table that GLFake_Install found.
void GLFake_Uninstall();
void GLFake_Clear();
int GLFake_CallCount();
std::string GLFake_CallText(int index);  // "" outside the log
// Every call since the last clear, as text.
std::vector<std::string> GLFake_Log();
// The calls of one entry point ("glStencilOp"), as text.
std::vector<std::string> GLFake_Calls(const char* name);

// The fake for the lifetime of a scope.
class GLFakeScope {
 public:
  GLFakeScope() { GLFake_Install(); }
  ~GLFakeScope() { GLFake_Uninstall(); }
  GLFakeScope(const GLFakeScope&) = delete;
  GLFakeScope& operator=(const GLFakeScope&) = delete;
};
