// Drawing particle systems on the recording GL, read back from the vertex batch: the
// fallback quads' corners, texture coordinates, turn, depth and colour words, the blend
// switches, the stop at a particle without life, and the by-depth entries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/builtin_images.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "graphics/batch_fixture.h"
#include "particle/particle.h"
#include "particle/particle_shapes.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/random.h"
#include "value/game_header.h"

namespace {

// Draws particle systems inside Drawn, which hands back the captured draws, and compares their
// vertices with numbers worked out by hand. A test makes a system and types, adds particles
// through Add, overwrites the fields it cares about and then draws, mostly with
// ParticleSystem_DrawIt. Each drawn particle gives six vertices, so a vertex count tells how many
// were drawn before a stop or skip. Blend state and draw depth are global, so the fixture sets the
// blend mode before each test and puts the depth back after it.
constexpr uint32_t kBlendDestState = 7;
constexpr uint32_t kBlendOne = 2, kBlendInvSrcAlpha = 6;

class ParticleDraw : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    // The built-in images come before the fallback textures, which are made from them.
    BuiltinImages_Init(BuiltinImages_Table());
    ParticleModule_Init();
    ParticleShapes_CreateFallbackTextures();
    // A fixed seed gives the random parts of new particles the same values on every run.
    Random_Seed(7);
    GR_SetBlendMode(0);
  }
  void TearDown() override {
    // One test leaves the depth at 7; without this it would carry over into later tests.
    GR_SetDrawDepth(0);
    ParticleModule_Shutdown();
    BatchCaptureTest::TearDown();
  }
  // One particle of a fresh type at a place, its state then set by the test.
  static CParticle* Add(int32_t ps, int32_t type, float x, float y) {
    // Relies on a new particle going to the end of the array, where count - 1 finds it. The tests
    // set its fields before they add another.
    Particle_Create(ps, type, 1, x, y);
    CParticleSystem* s = ParticleSystem_Get(ps);
    return &s->particles[s->count - 1];
  }
  // Joins the draws in order, for tests that count particles and do not care where the batch was
  // split.
  static std::vector<CapturedVertex> All(const std::vector<CapturedDraw>& draws) {
    std::vector<CapturedVertex> v;
    for (const CapturedDraw& d : draws) v.insert(v.end(), d.v.begin(), d.v.end());
    return v;
  }
};

TEST_F(ParticleDraw, AFallbackShapeIsSixVerticesWithItsCornersDepthAndColourWord) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleType_SetShape(t, 1);
  ParticleType_SetScale(t, 1, 2);
  ParticleSystem_SetPosition(ps, 1, -1);
  // With the system's offset, 10.7 + 1 = 11.7 and 20.9 - 1 = 19.9; dropping the fractions gives 11
  // and 19, where rounding would give 12 and 20.
  CParticle* p = Add(ps, t, 10.7f, 20.9f);
  // A 64-texel shape at size 0.5 is 32 wide, and twice that high through the y scale of 2, hence
  // half sizes of 16 and 32. The wiggle phase is pinned so the expected numbers do not depend on
  // it.
  p->size = 0.5f, p->colour = 0x123456, p->alpha = 0.5f, p->wigglePhase = 0;
  g_GameHeader.newFormat = true;  // older games draw 2D at depth 0
  // Needs the flag on only for this call; the depth stays 7 after the flag is put back and shows
  // up in v.z.
  GR_SetDrawDepth(7);
  g_GameHeader.newFormat = false;
  const auto draws = Drawn([&] { ParticleSystem_DrawIt(ps); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].kind, PRIM_TRIANGLE_LIST);
  EXPECT_EQ(draws[0].key, kKeyTexColourPos);
  EXPECT_EQ(draws[0].texture, ParticleShape_Fallback(1));
  ASSERT_EQ(draws[0].v.size(), 6u);
  // Centre (11, 19) truncated; half sizes 16 and 32.
  const float want[6][4] = {{-16, -32, 0, 0}, {16, -32, 1, 0}, {16, 32, 1, 1},
                            {16, 32, 1, 1},   {-16, 32, 0, 1}, {-16, -32, 0, 0}};
  for (int k = 0; k < 6; ++k) {
    const CapturedVertex& v = draws[0].v[k];
    EXPECT_FLOAT_EQ(v.x, 11 + want[k][0]) << k;
    EXPECT_FLOAT_EQ(v.y, 19 + want[k][1]) << k;
    EXPECT_EQ(v.u, want[k][2]) << k;
    EXPECT_EQ(v.v, want[k][3]) << k;
    EXPECT_EQ(v.z, 7) << k;
    // Alpha 0.5 x 255 = 127.5 is cut to 127, or 0x7F, in the top byte, with the particle's colour
    // unchanged below it.
    EXPECT_EQ(v.colour, 0x7F123456u) << k;
  }
}

TEST_F(ParticleDraw, TheAngleTurnsTheCornersAboutTheCentre) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  CParticle* p = Add(ps, t, 100, 100);
  // Size and scale are left at 1, so the half side is 32. The cosine of 90 degrees is not exactly
  // 0 in floating point, hence the tolerance in the checks.
  p->angle = 90, p->wigglePhase = 0;
  const auto v = All(Drawn([&] { ParticleSystem_DrawIt(ps); }));
  ASSERT_EQ(v.size(), 6u);
  // (dx, dy) = (-32, -32) becomes (cx + dx cos a + dy sin a, cy - dx sin a + dy cos a).
  EXPECT_NEAR(v[0].x, 100 - 32, 1e-3);
  EXPECT_NEAR(v[0].y, 100 + 32, 1e-3);
  // dx = 32, dy = -32 with cosine 0 and sine 1: x = 100 - 32 and y = 100 - 32.
  EXPECT_NEAR(v[1].x, 100 - 32, 1e-3);  // (32, -32)
  EXPECT_NEAR(v[1].y, 100 - 32, 1e-3);
}

TEST_F(ParticleDraw, BlendingSwitchesOnlyAtChangesAndEndsNormal) {
  const int32_t ps = ParticleSystem_Create(-1, true), normal = ParticleType_Create(), add = ParticleType_Create();
  ParticleType_SetBlend(add, true);
  // The runs are one normal, two additive, two normal and one additive, so the four draws hold 6,
  // 12, 12 and 6 vertices.
  for (int32_t t : {normal, add, add, normal, normal, add}) Add(ps, t, 0, 0);
  std::vector<uint32_t> dests;
  const auto draws = Drawn([&] { ParticleSystem_DrawIt(ps); });
  // A draw per run of one blending: the batch flushes at each switch.
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].v.size(), 6u);
  EXPECT_EQ(draws[1].v.size(), 12u);
  EXPECT_EQ(draws[2].v.size(), 12u);
  EXPECT_EQ(draws[3].v.size(), 6u);
  // The last particle was additive, so normal blending here means the drawing switched back at its
  // end.
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kBlendDestState), kBlendInvSrcAlpha);
  ParticleSystem_Get(ps)->count = 2;
  Drawn([&] {
    // Particles 0 and 1 remain, the second additive. The state is read inside the capture,
    // straight after the range, so the return to normal blending cannot be owed to anything later.
    ParticleSystem_DrawRange(ParticleSystem_Get(ps), 1, 2, 1);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kBlendDestState), kBlendInvSrcAlpha);
  });
  (void)kBlendOne;
}

TEST_F(ParticleDraw, AParticleWithoutLifeStopsItsSystemsDrawing) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create(), add = ParticleType_Create();
  ParticleType_SetBlend(add, true);
  // Additive comes first so that the stop happens with additive blending on; leaving early must
  // still restore normal blending.
  Add(ps, add, 0, 0);
  Add(ps, t, 0, 0)->life = 0;
  Add(ps, t, 0, 0);
  const auto v = All(Drawn([&] { ParticleSystem_DrawIt(ps); }));
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kBlendDestState), kBlendInvSrcAlpha);
  // New to old: the newest is drawn first, then the stop.
  ParticleSystem_SetDrawOrder(ps, false);
  EXPECT_EQ(All(Drawn([&] { ParticleSystem_DrawIt(ps); })).size(), 6u);
}

TEST_F(ParticleDraw, AShapeOutsideTheFourteenStopsAndADestroyedTypeIsSkipped) {
  const int32_t ps = ParticleSystem_Create(-1, true), t = ParticleType_Create(), gone = ParticleType_Create();
  const int32_t bad = ParticleType_Create();
  Add(ps, gone, 0, 0);
  Add(ps, t, 0, 0);
  Add(ps, bad, 0, 0);
  Add(ps, t, 0, 0);
  ParticleType_Destroy(gone);
  // Shapes run from 0 to 13, so 14 is the first one outside. The setter stores it, and the drawing
  // is what reacts.
  ParticleType_SetShape(bad, 14);
  // The destroyed type's particle is passed over, one is drawn, and the bad shape ends the loop
  // before the last. Stopping at the first would give 0 vertices, skipping the bad shape 12.
  EXPECT_EQ(All(Drawn([&] { ParticleSystem_DrawIt(ps); })).size(), 6u);
}

TEST_F(ParticleDraw, AutomaticDrawGatesTheLayerAndDepthEntriesButNotDrawIt) {
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  const int32_t c = ParticleSystem_Create(-1, true), t = ParticleType_Create();
  ParticleSystem_SetDepth(a, 10);
  // Only 0.005 above the first system, close enough for both to be drawn by one call for depth 10.
  ParticleSystem_SetDepth(b, 10.005f);
  ParticleSystem_SetDepth(c, 40);
  for (int32_t ps : {a, b, c}) Add(ps, t, 0, 0);
  EXPECT_EQ(ParticleSystems_MaxDepth(), 40);
  EXPECT_NEAR(ParticleSystems_NextDepthBelow(40), 10.005, 1e-4);
  // 10 is the lowest depth in use, so the walk downwards ends with kParticleDepthNone.
  EXPECT_EQ(ParticleSystems_NextDepthBelow(10), kParticleDepthNone);
  EXPECT_EQ(All(Drawn([] { ParticleSystems_DrawAtDepth(10); })).size(), 12u);
  ParticleSystem_SetAutoDraw(c, false);
  EXPECT_NEAR(ParticleSystems_MaxDepth(), 10.005, 1e-4);
  // ParticleSystem_Draw obeys the automatic draw switch, while DrawIt on the next line draws the
  // same system regardless.
  EXPECT_EQ(All(Drawn([&] { ParticleSystem_Draw(c); })).size(), 0u);
  EXPECT_EQ(All(Drawn([&] { ParticleSystem_DrawIt(c); })).size(), 6u);
}

}  // namespace
