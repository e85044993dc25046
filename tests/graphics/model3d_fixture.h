// The recording GL with a device and programs, a white draw colour at full alpha, a 64 x 32
// page, and a recorder the 3D primitives can be sent to; vertex lists are read back as text.
#pragma once

#include <string>
#include <vector>

#include "graphics/batch_fixture.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics_recorder.h"
#include "graphics/primitive3d.h"
#include "graphics/render_state.h"
#include "texture/texture.h"

class Model3DTest : public BatchProgramsTest {
 protected:
  void SetUp() override {
    BatchProgramsTest::SetUp();
    Texture_Shutdown();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0xFFFFFF);
    GR_SetTextureRepeat(false);
    m_Page = TextureTable_AddTexture(CreateBlankTexture(64, 32, 1, 0, 6), 64, 32);
  }
  void TearDown() override {
    Prim3D_SetRecording(nullptr);
    GraphicsRecorder_ReleaseBatch(&m_Recorder);
    GR_SetDrawColour(0x000000);
    Texture_Shutdown();
    BatchProgramsTest::TearDown();
  }

  // What the drawing sends to a fresh recorder.
  template <typename F>
  GraphicsRecorder& Record(F&& drawing) {
    GraphicsRecorder_ReleaseBatch(&m_Recorder);
    Prim3D_SetRecording(&m_Recorder);
    drawing();
    Prim3D_SetRecording(nullptr);
    return m_Recorder;
  }

  // The x of each vertex, space separated.
  static std::string Xs(const GraphicsRecorderList& list) {
    std::string s;
    for (int i = 0; i < list.count; ++i) s += (i ? " " : "") + std::to_string((int)list.vertices[i].x);
    return s;
  }

  GraphicsRecorder m_Recorder;
  int32_t m_Page = -1;
};
