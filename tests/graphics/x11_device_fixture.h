// A square game window on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits, with
// the graphics device started on it, and its pixels compared with goldens.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "linux/x11_support.h"
#include "platform/memory.h"
#include "support/display.h"
#include "support/golden.h"
#include "texture/texture.h"

class X11DeviceTest : public ::testing::Test {
 protected:
  explicit X11DeviceTest(int side) : m_Side(side) {}

  void SetUp() override {
    if (!TestSupport::EnsureDisplay()) return;
    TestSupport::PinSoftwareRenderer();
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    m_Bundle = std::make_unique<X11Test::TempBundle>();
    m_Window = std::make_unique<X11Test::GameWindow>(m_Side, m_Side, 0);
    m_Ready = GR_D3D_Init(m_Side, m_Side, 0);
  }
  void TearDown() override {
    if (m_Ready) {
      GL_Shutdown();
      GR_Shutdown();
    }
    Texture_Shutdown();
    m_Window.reset();
    m_Bundle.reset();
  }

  // The window's pixels, top row first, against the golden.
  testing::AssertionResult Golden(const char* name, TestSupport::GoldenTolerance tolerance) const {
    FlushBatch();
    uint8_t* pixels = ReadScreenPixels(0, 0, m_Side, m_Side);
    if (!pixels) return testing::AssertionFailure() << "no pixels";
    testing::AssertionResult result = TestSupport::MatchesGolden(name, m_Side, m_Side, pixels, tolerance);
    MemoryManager::Free(pixels);
    return result;
  }

  int m_Side;
  std::unique_ptr<X11Test::TempBundle> m_Bundle;
  std::unique_ptr<X11Test::GameWindow> m_Window;
  bool m_Ready = false;
};

#define REQUIRE_GL()      \
  do {                    \
    REQUIRE_DISPLAY();    \
    ASSERT_TRUE(m_Ready); \
  } while (0)
