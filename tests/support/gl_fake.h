// A GL table that records every call with its arguments instead of drawing, so that the
// renderer's GL behaviour can be tested on the CPU without a display. Calls are kept as
// records and turned into text ("glEnable(GL_BLEND)") only when asked; enums print by name,
// arrays by value (copied at the call), names as quoted text, pointers as "ptr" or "null";
// an attribute pointer prints as "base+N" from the registered base, or as its value when it
// is a small offset into a bound buffer. glGenTextures hands out names 1, 2, 3, ... from
// installation on; shaders, programs and buffers share a second counter from 1. Shaders
// compile and programs link (with no active uniforms unless asked); a program finds an attribute or a
// uniform that its texts mention: in_Position, in_Colour, in_TextureCoord and in_Normal at
// 0..3, any other attribute at 4, uniforms at a number made from the name. The pixels of an
// RGBA glTexSubImage2D print as their first pixel in hex; glReadPixels fills each pixel with
// its own framebuffer x and y (low 8 bits), 0 and 255. Framebuffers and renderbuffers each
// have a counter from 1; glCheckFramebufferStatus answers complete, and glGetIntegerv
// answers what FakeGetIntegerv lists. Main thread only.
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
// Shaders whose text contains this text fail to compile ("" or null: none fail), until the
// next installation.
void GLFake_FailShadersContaining(const char* text);
// While on, a linked program's active uniforms are the "uniform" declarations of its texts,
// in order (arrays as "name[0]"); off, it has none. Off at each installation.
void GLFake_ReportDeclaredUniforms(bool on);
// Attribute pointers at or after base print as offsets from it; null forgets it.
void GLFake_SetPointerBase(const void* base);
// What glGetString answers for the name until the next installation (null: a null answer).
// Installed: version "2.1 Fake", vendor "Fake", GLSL "1.20", extensions
// "GL_EXT_texture_filter_anisotropic"; any other name answers null.
void GLFake_SetString(GLenum name, const char* text);
// The next glGetError answers this once; otherwise GL_NO_ERROR.
void GLFake_SetNextError(GLenum error);
// glTexParameter* of this name raises GL_INVALID_ENUM, as a driver that lacks it does, until
// the next installation (0: none).
void GLFake_RefuseTexParameter(GLenum pname);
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
