// Fixtures over the recording GL with a device and the built-in programs. BatchCapture (in
// BatchCaptureTest, or installed by any fixture) keeps every glDrawArrays of the vertex batch
// with the batch's kind, key, texture, vertices (16- and 24-byte layouts) and the stencil,
// write, alpha-test and addressing states and the world matrix it was drawn under.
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
  // The stencil, write and alpha-test states and stage 0's addressing the vertices were drawn under.
  uint32_t stencilEnable = 0, stencilFunc = 0, stencilRef = 0, stencilPass = 0, colourWrite = 0, depthWrite = 0;
  uint32_t alphaTest = 0, alphaRef = 0, alphaFunc = 0;
  uint32_t addressU = 0, addressV = 0;
  uint32_t blend[4] = {};  // source, destination, source alpha, destination alpha factors
  Matrix44 world = {};     // the world matrix the vertices go through
};

// The device and the built-in programs over the recording GL; the batch grown as after the
// first frames, so that runs are not cut for want of room, and nothing pending.
inline void BatchPrograms_Free() {
  Batch_Free();
  VertexFormat_FreeAll();
  Programs_FreeAll();
  ResetBuiltinProgramIds();
  Program_ResetInUse();
  Matrix_Reset();
}

inline void BatchPrograms_Start() {
  BatchPrograms_Free();
  g_GLDevice.deviceExists = true;
  CreateBuiltinPrograms();
  AllocBatchVerts(PRIM_POINT_LIST, nullptr, kKeyPosColour, 4096);
  FlushBatch();
  Batch_ResetDrawCalls();
  GLFake_Clear();
}

class BatchProgramsTest : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    BatchPrograms_Start();
  }
  void TearDown() override {
    BatchPrograms_Free();
    FakeGLTest::TearDown();
  }
};

// Keeps every glDrawArrays of the batch once installed over the recording GL's table (which
// goes back whole when the fake's scope ends).
struct BatchCapture {
  static void Install() {
    Draws().clear();
    FakeDrawArrays() = g_GL.DrawArrays;
    g_GL.DrawArrays = &Capture;
  }
  // Back to the recording GL alone (whose log, once grown and cleared, takes no more room).
  static void Uninstall() { g_GL.DrawArrays = FakeDrawArrays(); }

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
    d.colourWrite = m.applied[RS_COLOUR_WRITE_ENABLE], d.depthWrite = m.applied[RS_ZWRITE_ENABLE];
    d.alphaTest = m.applied[RS_ALPHATEST_ENABLE], d.alphaRef = m.applied[RS_ALPHATEST_REF];
    d.alphaFunc = m.applied[RS_ALPHATEST_FUNC];
    d.addressU = m.GetAppliedSamplerState(0, SS_ADDRESS_U), d.addressV = m.GetAppliedSamplerState(0, SS_ADDRESS_V);
    d.blend[0] = m.applied[RS_SRC_BLEND], d.blend[1] = m.applied[RS_DEST_BLEND];
    d.blend[2] = m.applied[RS_SRC_BLEND_ALPHA], d.blend[3] = m.applied[RS_DEST_BLEND_ALPHA];
    GetMatrix(MATRIX_WORLD, &d.world);  // a change of it flushes the batch first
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

class BatchCaptureTest : public BatchProgramsTest, public BatchCapture {
 protected:
  void SetUp() override {
    BatchProgramsTest::SetUp();
    Install();
  }
};
