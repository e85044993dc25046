// Sequence elements drawn on the recording GL from the node tree the runtime leaves: the frame
// a graphic key shows, a nine-slice sprite on a scaled track, the stencil states of each level
// of a clip mask nested in another's subject, and steady drawing without allocation.
#include "app/game_loop.h"
#include "layer/layer_sequence_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/batch_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "layer/room_draw.h"
#include "platform/memory.h"
#include "runner/game_run_support.h"
#include "runner/sequence_hooks.h"
#include "sequence/sequence.h"
#include "sequence/sequence_update.h"
#include "sprite/nine_slice.h"
#include "sprite/page_sprite_support.h"
#include "support/malloc_counter.h"
#include "texture/texture.h"

namespace layer_sequence_draw_test {

namespace {

using game_run_test::GameRun;

constexpr int16_t kCell = 16;  // the page is a row of 16 x 16 cells
constexpr int kPageW = 16 * kCell, kPageH = 2 * kCell;

// Sprites 0-2 show their frame by their cell; 3 is a 32 x 32 nine-slice with 8-pixel insets;
// 4-7 are the clip masks' pictures. Every sequence but the last stands still (speed 0), its
// head where its element starts it (frame=), so the runtime's nodes are those of that head.
const char kGame[] = R"(.game name=seqdraw format=2 speed=60
.sprite one w=16 h=16
.sprite four w=16 h=16
.sprite five w=16 h=16
.sprite panel w=32 h=32
.sprite outermask w=16 h=16
.sprite innermask w=16 h=16
.sprite innersubject w=16 h=16
.sprite outersubject w=16 h=16
.sequence indexone length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=10 sprite=0
.track RealTrack index level=1 param=18 interp=0
.keyframe 0 value=3
.sequence indexfive length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=10 sprite=2
.track RealTrack index level=1 param=18 interp=0
.keyframe 0 value=7.9
.sequence backwards length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=10 sprite=1
.track RealTrack imagespeed level=1 param=17 interp=0
.keyframe 0 value=-1
.sequence atend length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=10 sprite=1
.sequence pastkey length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=8 sprite=1
.sequence panel length=10 speed=0
.track GraphicTrack g
.keyframe 0 length=10 sprite=3
.track RealTrack position level=1 param=14 interp=0
.keyframe 0 value=20
.keyframe 0 channel=1 value=10
.track RealTrack scale level=1 param=15 interp=0
.keyframe 0 value=3
.keyframe 0 channel=1 value=2
.sequence nested length=10 speed=0
.track ClipMaskTrack outer
.track ClipMask_Mask mask level=1
.track GraphicTrack outermask level=2
.keyframe 0 length=10 sprite=4
.track ClipMask_Subject subject level=1
.track ClipMaskTrack inner level=2
.track ClipMask_Mask mask level=3
.track GraphicTrack innermask level=4
.keyframe 0 length=10 sprite=5
.track ClipMask_Subject subject level=3
.track GraphicTrack innersubject level=4
.keyframe 0 length=10 sprite=6
.track GraphicTrack outersubject level=2
.keyframe 0 length=10 sprite=7
.sequence everything length=40 loop=1 speed=1 speedtype=1
.track GraphicTrack g
.keyframe 0 length=40 sprite=2
.track RealTrack index level=1 param=18 interp=1
.keyframe 0 value=0
.keyframe 40 value=5
.track SequenceTrack clip
.keyframe 0 length=40 sequence=6
.track InstanceTrack dot
.keyframe 0 length=40 object=0
.track RealTrack position level=1 param=14 interp=0
.keyframe 0 value=30
.keyframe 0 channel=1 value=30
.object obj_dot sprite=1
.room r0 width=640 height=480
.layer Art kind=assets depth=0
.sequenceelem e0 index=0
.sequenceelem e1 index=1
.sequenceelem e2 index=2 frame=1
.sequenceelem e3 index=3 frame=10
.sequenceelem e4 index=4 frame=10
.sequenceelem e5 index=5
.sequenceelem e6 index=6
.sequenceelem e7 index=7
)";

constexpr int32_t kNestedSequence = 6, kEverything = 7;

class SequenceDraw : public GameRun, public BatchCapture {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    Sequences_Shutdown();
    Layer_InstallSequenceHooks();
    FakeGL_ResetAll();
    Texture_Shutdown();
    BatchPrograms_Start();
    Install();
    ASSERT_TRUE(Load(kGame));
    Run_Start();
    m_Page = TextureTable_AddTexture(CreateBlankTexture(kPageW, kPageH, 1, 0, 6), kPageW, kPageH);
    PlaceSprite(0, "one", 1, 0, kCell);
    PlaceSprite(1, "four", 4, 1, kCell);
    PlaceSprite(2, "five", 5, 5, kCell);
    CSprite* panel = PlaceSprite(3, "panel", 1, 10, 2 * kCell);
    auto* slices = new CNineSliceData;
    slices->left = slices->top = slices->right = slices->bottom = 8;
    slices->enabled = true;
    panel->SetNineSlice(slices);
    const char* pictures[] = {"outermask", "innermask", "innersubject", "outersubject"};
    for (int32_t k = 0; k < 4; ++k) PlaceSprite(4 + k, pictures[k], 1, 12 + k, kCell);
    m_Layer = Layer_FindByName(g_RunRoom, "Art");
    ASSERT_NE(m_Layer, nullptr);
    SetMatrix(MATRIX_WORLD, kIdentityMatrix);
    GR_SetCullRectFromView(0, 0, 640, 480, 0);
    GR_InvalidateCullRect();
    Layer_UpdateSequences(g_RunRoom);  // the first evaluation makes the nodes
  }
  void TearDown() override {
    GameRun::TearDown();
    Sequences_Shutdown();
    Runner_SetSequenceHooks(RunnerSequenceHooks{});
    NineSlice_Shutdown();
    BatchPrograms_Free();
    Texture_Shutdown();
    FakeGL_ResetAll();
  }

  // A page sprite whose frame f lies in cell column + f.
  CSprite* PlaceSprite(int32_t index, const char* name, int32_t frames, int32_t column, int16_t side) {
    CSprite* s = MakePageSprite(index, name, m_Page, frames, side);
    for (int32_t f = 0; f < frames; ++f) s->pageEntries[f]->sourceX = (int16_t)((column + f) * kCell);
    s->maxRadius = side;
    return s;
  }

  CLayerSequenceElement* ElementOf(int32_t sequence) {
    for (CLayerElement* e = m_Layer->elements.first; e; e = e->next)
      if (e->kind == LAYER_ELEMENT_SEQUENCE && static_cast<CLayerSequenceElement*>(e)->sequence == sequence)
        return static_cast<CLayerSequenceElement*>(e);
    return nullptr;
  }

  std::vector<CapturedDraw> DrawElement(int32_t sequence) {
    const CLayerSequenceElement* e = ElementOf(sequence);
    EXPECT_NE(e, nullptr) << sequence;
    const RoomViewRect rect{0, 0, 640, 480};
    return Drawn([&] {
      if (e) Layer_DrawSequence(rect, m_Layer, e);
    });
  }

  // The cell of the draw's left edge.
  static int CellOf(const CapturedDraw& d) {
    float u = 1.0f;
    for (const CapturedVertex& v : d.v) u = std::min(u, v.u);
    return (int)(u * kPageW / kCell + 0.5f);
  }

  int32_t m_Page = -1;
  CLayer* m_Layer = nullptr;
  GLFakeScope m_Fake;
};

TEST_F(SequenceDraw, AGraphicKeyShowsTheFrameItsNodeAndSpriteChoose) {
  const struct {
    int32_t sequence;
    const char* what;
    int cell;  // -1: nothing drawn
  } rows[] = {
      {0, "one frame, image index 3: frame 0", 0},
      {1, "image index 7.9 on 5 frames: the last frame", 5 + 4},
      {2, "animation position -1 on 4 frames: frame 3", 1 + 3},
      {3, "head at the length, a key ending there: still drawn, position 10 wraps to frame 2", 1 + 2},
      {4, "head at the length, the key ends before it: nothing", -1},
  };
  for (const auto& row : rows) {
    const std::vector<CapturedDraw> draws = DrawElement(row.sequence);
    if (row.cell < 0) {
      EXPECT_TRUE(draws.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(draws.size(), 1u) << row.what;
    EXPECT_EQ(draws[0].v.size(), 6u) << row.what;
    EXPECT_EQ(CellOf(draws[0]), row.cell) << row.what;
  }
}

// Scaled by its track (3, 2), the 32 x 32 panel is cut to 96 x 64 with its 8-pixel corners
// whole, drawn through a world matrix that keeps only the track's place.
TEST_F(SequenceDraw, ANineSliceOnAScaledTrackIsStretchedNotScaled) {
  const std::vector<CapturedDraw> draws = DrawElement(5);
  ASSERT_EQ(draws.size(), 1u);
  const CapturedDraw& d = draws[0];
  ASSERT_EQ(d.v.size(), 54u);
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const CapturedVertex& v : d.v) {
    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
    x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  }
  EXPECT_FLOAT_EQ(x0, 0);
  EXPECT_FLOAT_EQ(y0, 0);
  EXPECT_FLOAT_EQ(x1, 96);
  EXPECT_FLOAT_EQ(y1, 64);
  // The first quad is the top-left corner.
  EXPECT_FLOAT_EQ(d.v[5].x - d.v[0].x, 8);
  EXPECT_FLOAT_EQ(d.v[5].y - d.v[0].y, 8);
  const float* m = d.world.m;
  EXPECT_FLOAT_EQ(m[0], 1);
  EXPECT_FLOAT_EQ(m[1], 0);
  EXPECT_FLOAT_EQ(m[4], 0);
  EXPECT_FLOAT_EQ(m[5], 1);
  EXPECT_FLOAT_EQ(m[12], 20);
  EXPECT_FLOAT_EQ(m[13], 10);
  // The world matrix is back as the element found it.
  Matrix44 world;
  GetMatrix(MATRIX_WORLD, &world);
  EXPECT_FLOAT_EQ(world.m[0], 1);
  EXPECT_FLOAT_EQ(world.m[12], 0);
}

// Each pass draws under its level's states; after the inner mask the outer subject's last
// track and the outer clearing pass run with the outer level's own, and at the end the nine
// states are as before.
TEST_F(SequenceDraw, NestedClipMasksDrawEachPassUnderItsOwnLevelsStates) {
  const uint32_t kStates[] = {RS_STENCIL_REF,         RS_STENCIL_ENABLE, RS_STENCIL_FUNC,
                              RS_STENCIL_PASS,        RS_COLOUR_WRITE_ENABLE, RS_ZWRITE_ENABLE,
                              RS_ALPHATEST_ENABLE,    RS_ALPHATEST_REF,  RS_ALPHATEST_FUNC};
  std::vector<uint32_t> before;
  for (uint32_t id : kStates) before.push_back(g_RenderStateManager.GetRenderState(id));
  ASSERT_EQ(before[6], 0u) << "the alpha test starts off";
  const uint32_t colour = before[4], depth = before[5], aref = before[7], afunc = before[8];

  struct Pass {
    int cell;
    uint32_t ref, func, op, colour, depth, alphaTest, alphaRef, alphaFunc;
  };
  // Functions 3 equal, 4 less-or-equal, 5 greater; operations 2 zero, 3 replace, 7 increment.
  const std::vector<Pass> want = {
      {12, 1, 5, 3, 0, 0, 1, 0, 5},                   // outer mask
      {13, 2, 5, 3, 0, 0, 1, 0, 5},                   // inner mask
      {14, 2, 3, 7, 0, 0, 0, aref, afunc},            // inner subject
      {13, 2, 3, 2, 0, 0, 1, 0, 5},                   // inner clearing
      {15, 1, 4, 7, colour, depth, 0, aref, afunc},   // the rest of the outer subject
      {12, 1, 3, 2, 0, 0, 1, 0, 5},                   // outer clearing
  };
  const std::vector<CapturedDraw> draws = DrawElement(kNestedSequence);
  ASSERT_EQ(draws.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    const CapturedDraw& d = draws[k];
    const Pass& p = want[k];
    const std::vector<uint32_t> got = {(uint32_t)CellOf(d), d.stencilEnable, d.stencilRef, d.stencilFunc,
                                       d.stencilPass,       d.colourWrite,   d.depthWrite, d.alphaTest,
                                       d.alphaRef,          d.alphaFunc};
    const std::vector<uint32_t> expected = {(uint32_t)p.cell, 1,       p.ref,       p.func,     p.op,
                                            p.colour,         p.depth, p.alphaTest, p.alphaRef, p.alphaFunc};
    EXPECT_EQ(got, expected) << "pass " << k;
  }
  std::vector<uint32_t> after;
  for (uint32_t id : kStates) after.push_back(g_RenderStateManager.GetRenderState(id));
  EXPECT_EQ(after, before);
}

// Graphic, nested-sequence, clip-mask and instance tracks, the heads moving, the runtime's
// update between the draws: once warm, drawing takes no block.
TEST_F(SequenceDraw, SteadyDrawingAllocatesNothing) {
  EXPECT_EQ(MallocCounter_Install(), RUNNER_COUNTS_MALLOCS == 1);
  const CLayerSequenceElement* e = ElementOf(kEverything);
  ASSERT_NE(e, nullptr);
  const RoomViewRect rect{0, 0, 640, 480};
  const std::vector<CapturedDraw> draws = Drawn([&] { Layer_DrawSequence(rect, m_Layer, e); });
  EXPECT_EQ(draws.size(), 8u) << "the graphic, the six clip-mask passes and the instance";
  Uninstall();
  // Blocks taken (sanitizer builds count them all) and the memory manager's bytes kept.
  int mallocs = 0;
  int64_t kept = 0;
  auto frame = [&] {
    Layer_UpdateSequences(g_RunRoom);
    FlushBatch();
    GLFake_Clear();
    const int64_t before = (int64_t)MemoryManager::GetStats().systemBytes;
    MallocCounter_Start();
    Layer_DrawSequence(rect, m_Layer, e);
    FlushBatch();
    mallocs += MallocCounter_Stop();
    kept += (int64_t)MemoryManager::GetStats().systemBytes - before;
  };
  for (int k = 0; k < 3; ++k) frame();
  mallocs = 0, kept = 0;
  for (int k = 0; k < 20; ++k) frame();
  EXPECT_EQ(mallocs, 0);
  EXPECT_EQ(kept, 0);
}

}  // namespace

}  // namespace layer_sequence_draw_test
