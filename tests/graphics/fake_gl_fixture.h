// A fresh render-state manager, GL mirrors, lights and device over the recording GL table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/window_map.h"
#include "linux/window.h"
#include "support/gl_fake.h"

using GLLog = std::vector<std::string>;

// A fresh render-state manager, GL mirrors, lights and device, and an empty log.
inline void FakeGL_ResetAll() {
  RenderStateManager manager;
  g_RenderStateManager = manager;
  g_RenderStateManager.SetDefaults();
  GLStateMirrors mirrors;
  g_GLState = mirrors;
  GLLights lights;
  g_GLLights = lights;
  GLDevice device;
  g_GLDevice = device;
  GL_ResetStages();
  GLFake_Clear();
}

// The window layer's screen entries in the services table for a scope, as a window installs
// them: a device made on the fake GL builds, frees and resets the window's screen buffer.
class WindowScreenScope {
 public:
  WindowScreenScope() : m_Saved(Window_Services()) {
    WindowServices services = m_Saved;
    services.createScreen = Window_CreateScreen;
    services.freeScreen = Window_FreeScreen;
    services.resetScreen = GraphicsResetM;
    Window_InstallServices(services);
  }
  ~WindowScreenScope() { Window_InstallServices(m_Saved); }
  WindowScreenScope(const WindowScreenScope&) = delete;
  WindowScreenScope& operator=(const WindowScreenScope&) = delete;

 private:
  WindowServices m_Saved;
};

class FakeGLTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override {
    GR_Set3DMode(false);
    ResetAll();
  }

  static void ResetAll() { FakeGL_ResetAll(); }

  // Everything pending sent: nothing dirty, the log empty.
  static void Settle() {
    g_RenderStateManager.Flush();
    GLFake_Clear();
  }

  static RenderStateManager& M() { return g_RenderStateManager; }

  static bool Same(const RenderStateManager& a, const RenderStateManager& b) {
    return a.dirty == b.dirty && a.samplerDirty[0] == b.samplerDirty[0] && a.samplerDirty[1] == b.samplerDirty[1] &&
           a.applied == b.applied && a.appliedSampler == b.appliedSampler && a.desired == b.desired &&
           a.desiredSampler == b.desiredSampler && a.anyDirty == b.anyDirty && a.stack == b.stack &&
           a.depth == b.depth;
  }

  GLFakeScope m_Fake;
};
