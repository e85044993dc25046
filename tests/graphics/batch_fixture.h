// Fixtures over the recording GL with a device and the built-in programs. BatchCaptureTest
// also keeps every glDrawArrays of the vertex batch with the batch's kind, key, texture,
// vertices (16- and 24-byte layouts) and stencil and addressing states.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"

struct CapturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

struct CapturedDraw {
  int kind, key;
  CGLTexture* texture;
  std::vector<CapturedVertex> v;
  // The stencil states and stage 0's addressing the vertices were drawn under.
  uint32_t stencilEnable = 0, stencilFunc = 0, stencilRef = 0, stencilPass = 0, colourWrite = 0;
  uint32_t addressU = 0, addressV = 0;
  uint32_t blend[4] = {};  // source, destination, source alpha, destination alpha factors
};

// The recording GL with a device and the built-in programs; the batch grown as after the
// first frames, so that runs are not cut for want of room, and nothing pending.
class BatchProgramsTest : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    FreeEverything();
    g_GLDevice.deviceExists = true;
    CreateBuiltinPrograms();
    AllocBatchVerts(PRIM_POINT_LIST, nullptr, kKeyPosColour, 4096);
    FlushBatch();
    Batch_ResetDrawCalls();
    GLFake_Clear();
  }
  void TearDown() override {
    FreeEverything();
    FakeGLTest::TearDown();
  }
  static void FreeEverything() {
    Batch_Free();
    VertexFormat_FreeAll();
    Programs_FreeAll();
    ResetBuiltinProgramIds();
    Program_ResetInUse();
    Matrix_Reset();
  }
};

class BatchCaptureTest : public BatchProgramsTest {
 protected:
  void SetUp() override {
    BatchProgramsTest::SetUp();
    Draws().clear();
    FakeDrawArrays() = g_GL.DrawArrays;
    g_GL.DrawArrays = &Capture;  // the fake's table goes back whole when the fixture ends
  }

  // What the drawing does reach GL, the batch flushed before and after.
  template <typename F>
  static std::vector<CapturedDraw> Drawn(F&& drawing) {
    FlushBatch();
    Draws().clear();
    drawing();
    FlushBatch();
    return Draws();
  }

  static std::vector<CapturedDraw>& Draws() {
    static std::vector<CapturedDraw> draws;
    return draws;
  }

 private:
  using DrawArraysFunction = void(GLAPIENTRY*)(GLenum, GLint, GLsizei);
  static DrawArraysFunction& FakeDrawArrays() {
    static DrawArraysFunction fake = nullptr;
    return fake;
  }

  static void GLAPIENTRY Capture(GLenum mode, GLint first, GLsizei count) {
    FakeDrawArrays()(mode, first, count);
    const VertexBatch& b = Batch_State();
    CapturedDraw d{b.primitive, b.key, b.texture, {}};
    // Inside the flush the applied states are still those the pending vertices were made under.
    const RenderStateManager& m = g_RenderStateManager;
    d.stencilEnable = m.applied[RS_STENCIL_ENABLE], d.stencilFunc = m.applied[RS_STENCIL_FUNC];
    d.stencilRef = m.applied[RS_STENCIL_REF], d.stencilPass = m.applied[RS_STENCIL_PASS];
    d.colourWrite = m.applied[RS_COLOUR_WRITE_ENABLE];
    d.addressU = m.GetAppliedSamplerState(0, SS_ADDRESS_U), d.addressV = m.GetAppliedSamplerState(0, SS_ADDRESS_V);
    d.blend[0] = m.applied[RS_SRC_BLEND], d.blend[1] = m.applied[RS_DEST_BLEND];
    d.blend[2] = m.applied[RS_SRC_BLEND_ALPHA], d.blend[3] = m.applied[RS_DEST_BLEND_ALPHA];
    for (int i = 0; i < count; ++i) {
      const uint8_t* at = b.buffer + (size_t)i * b.stride;
      if (b.key == kKeyPosColour) {
        const auto* p = (const VertexPosColour*)at;
        d.v.push_back({p->x, p->y, p->z, p->colour, 0.0f, 0.0f});
      } else if (b.key == kKeyTexColourPos) {
        const auto* p = (const VertexTexColourPos*)at;
        d.v.push_back({p->x, p->y, p->z, p->colour, p->u, p->v});
      }
    }
    Draws().push_back(d);
  }
};
