// Skeleton drawing on the recording GL, read back from the vertex batch: per-slot blend modes,
// the dark-colour tint uniform, clipping, vertex colours, the scratch buffer, slots on a page
// that did not load, and the entries that pose for a time or for another instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/batch_fixture.h"
#include "graphics/shader.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "platform/value_restore.h"
#include "value/object.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"
#include "texture/texture.h"

namespace skeleton_draw_test {

namespace {

constexpr uint32_t kWhite = 0xffffff;

// drawing.json: slots back (dark red), glow (additive, dark green), plain (no dark colour)
// and lost, whose attachment lies on the atlas's second page, an image that does not load.
WalkerData::Page kRed = {"walker_red.png", 8, 8};
WalkerData::Page kBroken = {"not_an_image.bin", 4, 4};

class SkeletonDraw : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    Texture_Shutdown();
    // Id 0 is the runner's white texture: a page that did not load must not draw with it.
    const uint8_t pixel[4] = {255, 255, 255, 255};
    m_White = TextureTable_CreateFromPixels(1, 1, pixel, 4);
    Skeleton_ResetDrawState();
    g_SkeletonBlendModes = false;
  }
  void TearDown() override {
    g_SkeletonBlendModes = false;
    Shader_SetRequested(nullptr);
    Skeleton_ResetDrawState();
    ResetBatch();
    Texture_Shutdown();
    spBone_setYDown(false);
    BatchCaptureTest::TearDown();
  }

  // The setup pose of a skeleton from the sprite data, drawn.
  static std::vector<CapturedDraw> DrawSetupPose(CSpineSpriteData& data, uint32_t colour = kWhite, float alpha = 1) {
    CSpineInstance k;
    k.Init(&data);
    k.Pose(nullptr, nullptr, 0, 0, 0, 1, 1, 0);
    std::vector<CapturedDraw> draws = Drawn([&] { k.Draw(&data, k.skeleton, colour, alpha); });
    k.Free();
    return draws;
  }

  static std::vector<CapturedVertex> AllVertices(const std::vector<CapturedDraw>& draws) {
    std::vector<CapturedVertex> all;
    for (const CapturedDraw& d : draws) all.insert(all.end(), d.v.begin(), d.v.end());
    return all;
  }

  int32_t m_White = -1;
};

struct BlendCase {
  bool blendModes, premultiplied;
  uint32_t back[4], glow[4];
};

TEST_F(SkeletonDraw, SlotBlendModesHoldWhileTheSlotIsDrawnAndTheScriptsBlendComesBack) {
  WalkerData d(SpineTestText("drawing.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  // The script's blend: destination colour, zero.
  const uint32_t script[4] = {BLEND_DEST_COLOUR, BLEND_ZERO, BLEND_DEST_COLOUR, BLEND_ZERO};
  const BlendCase cases[] = {
      {false, false, {9, 1, 9, 1}, {9, 1, 9, 1}},
      {true, false, {5, 6, 5, 6}, {5, 2, 5, 2}},
      {true, true, {2, 6, 2, 6}, {2, 2, 2, 2}},
  };
  for (const BlendCase& c : cases) {
    g_SkeletonBlendModes = c.blendModes;
    d.data.SetPremultipliedAlpha(c.premultiplied);
    const uint32_t ids[4] = {RS_SRC_BLEND, RS_DEST_BLEND, RS_SRC_BLEND_ALPHA, RS_DEST_BLEND_ALPHA};
    for (int i = 0; i < 4; ++i) M().SetRenderState(ids[i], script[i]);
    const std::vector<CapturedDraw> draws = DrawSetupPose(d.data);
    ASSERT_FALSE(draws.empty());
    const std::vector<CapturedVertex> all = AllVertices(draws);
    ASSERT_EQ(all.size(), 18u) << "three quads; the slot on the page that did not load draws nothing";
    // The first six vertices are back's, the next six glow's.
    size_t seen = 0;
    for (const CapturedDraw& draw : draws) {
      const uint32_t* want = seen < 6 ? c.back : seen < 12 ? c.glow : c.back;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(draw.blend[i], want[i]) << "modes " << c.blendModes << " at " << seen;
      seen += draw.v.size();
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(M().GetRenderState(ids[i]), script[i]) << "state " << ids[i];
  }
}

TEST_F(SkeletonDraw, DarkColoursReachTheTintUniformOfAUserShaderWithAFlushBetweenSlots) {
  WalkerData d(SpineTestText("drawing.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  GLFake_ReportDeclaredUniforms(true);
  static const char kVertex[] =
      "attribute vec3 in_Position;\nattribute vec4 in_Colour;\nattribute vec2 in_TextureCoord;\n"
      "uniform mat4 vl_Matrices[5];\nvoid main() { gl_Position = vl_Matrices[4] * vec4(in_Position, 1.0); }\n";
  static const char kFragment[] =
      "uniform vec4 vl_SpineTintBlackColour;\nvoid main() { gl_FragColor = vl_SpineTintBlackColour; }\n";
  CShader shader;
  shader.texts[kShaderVertexText] = kVertex;
  shader.texts[kShaderFragmentText] = kFragment;
  ASSERT_TRUE(Shader_Load(&shader)) << (shader.errorText ? shader.errorText : "");
  Shader_SetRequested(&shader);
  Shader_Apply();
  FlushBatch();
  GLFake_Clear();
  DrawSetupPose(d.data, 0x00ff00 | 0xff, 0.5f);  // red and green of the draw colour on, blue off
  std::vector<std::string> calls;
  for (const std::string& call : GLFake_Log())
    if (call.rfind("glUniform4fv", 0) == 0 || call.rfind("glDrawArrays", 0) == 0)
      calls.push_back(call.substr(0, call.find('(')) + (call[2] == 'U' ? call.substr(call.find('{')) : ""));
  const std::vector<std::string> expected = {"glUniform4fv{1, 0, 0, 0.5})", "glDrawArrays",
                                             "glUniform4fv{0, 1, 0, 0.5})", "glDrawArrays",
                                             "glUniform4fv{0, 0, 0, 0.5})", "glDrawArrays"};
  EXPECT_EQ(calls, expected) << testing::PrintToString(GLFake_Log());
  Shader_SetRequested(nullptr);
  Shader_Apply();  // the fixture frees the programs
}

TEST_F(SkeletonDraw, AClippingAttachmentClipsTheSlotsUpToItsEndSlotAndNoClipperWithoutOne) {
  WalkerData plain(SpineTestText("drawing.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  DrawSetupPose(plain.data);
  EXPECT_EQ(plain.data.clipper, nullptr);

  WalkerData clipped(SpineTestText("clipping.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  const std::vector<CapturedVertex> all = AllVertices(DrawSetupPose(clipped.data));
  EXPECT_NE(clipped.data.clipper, nullptr);
  // picture is cut to the triangle (0, 0), (20, 0), (0, 10) (y mirrored); after, past the end
  // slot, is the whole 10 x 10 square again.
  ASSERT_GT(all.size(), 6u);
  const size_t cut = all.size() - 6;
  EXPECT_NE(cut, 6u);
  for (size_t i = 0; i < cut; ++i) {
    const float y = std::fabs(all[i].y);
    EXPECT_LE(all[i].x / 20 + y / 10, 1.0f + 1e-4f) << i;
  }
  float maxX = 0, maxY = 0;
  for (size_t i = cut; i < all.size(); ++i) maxX = std::max(maxX, all[i].x), maxY = std::max(maxY, std::fabs(all[i].y));
  EXPECT_FLOAT_EQ(maxX, 10);
  EXPECT_FLOAT_EQ(maxY, 10);
}

TEST_F(SkeletonDraw, VertexColoursMultiplyTheDrawColourAndClampTheAlphaByte) {
  WalkerData d(SpineTestText("drawing.json"), SpineTestText("drawing.atlas"), {kRed, kBroken});
  struct Case {
    uint32_t colour;
    float alpha;
    uint32_t word;
  };
  const Case cases[] = {{0x0000ff, 0.5f, 0x7F0000FFu}, {kWhite, 2.0f, 0xFFFFFFFFu}, {0x808080, -1.0f, 0x00808080u}};
  for (const Case& c : cases) {
    const std::vector<CapturedVertex> all = AllVertices(DrawSetupPose(d.data, c.colour, c.alpha));
    ASSERT_FALSE(all.empty());
    for (const CapturedVertex& v : all) EXPECT_EQ(v.colour, c.word) << std::hex << c.colour << " alpha " << c.alpha;
  }
}

// A mesh of 150 vertices (300 floats) on the red page, one triangle drawn.
std::string BigMeshJson() {
  std::string uvs, vertices;
  for (int i = 0; i < 150; ++i) {
    const std::string sep = i ? ", " : "";
    uvs += sep + std::to_string((i % 2) * 0.5) + ", " + std::to_string((i / 2 % 2) * 0.5);
    vertices += sep + std::to_string(i % 10) + ", " + std::to_string(i / 10);
  }
  return R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "m", "bone": "root", "attachment": "square" } ],
    "skins": { "default": { "m": { "square": { "type": "mesh", "hull": 3, "triangles": [ 0, 1, 10 ],
    "uvs": [ )" + uvs + R"( ], "vertices": [ )" + vertices + R"( ] } } } } })";
}

TEST_F(SkeletonDraw, AMeshOf300FloatsGrowsTheScratchBufferTo512) {
  WalkerData d(BigMeshJson(), SpineTestText("drawing.atlas"), {kRed, kBroken});
  const std::vector<CapturedVertex> all = AllVertices(DrawSetupPose(d.data));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Skeleton_ScratchCapacity(), 512u);
  EXPECT_FLOAT_EQ(all[2].x, 0);
  EXPECT_FLOAT_EQ(std::fabs(all[2].y), 1);
}

// The walker's walk turns its body from 0 to 90 degrees over one second (30 frames).
TEST_F(SkeletonDraw, DrawingAtATimeAndWithoutAnOwnSkeletonPoseTheFrameAsARecordWould) {
  WalkerData walker;
  auto atFrame = [&](float frame) {
    CSpineInstance k;
    k.Init(&walker.data);
    k.Pose(nullptr, nullptr, frame, 40, 50, 1, 1, 0);
    std::vector<CapturedVertex> v = AllVertices(Drawn([&] { k.Draw(&walker.data, k.skeleton, kWhite, 1); }));
    k.Free();
    return v;
  };
  auto same = [](const std::vector<CapturedVertex>& a, const std::vector<CapturedVertex>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i].x - b[i].x) > 1e-3f || std::fabs(a[i].y - b[i].y) > 1e-3f) return false;
    return true;
  };
  const std::vector<CapturedVertex> frame15 = atFrame(15), frame16 = atFrame(16);
  ASSERT_FALSE(same(frame15, frame16));
  EXPECT_TRUE(same(AllVertices(Drawn([&] {
                     walker.data.DrawAtTime(nullptr, nullptr, kWhite, 0.51f, 40, 50, 1, 1, 0, 1);
                   })),
                   frame15));

  // An instance whose sprite is not skeletal has no skeleton: a temporary record is drawn.
  CObject* object = Object_Define(0, "obj");
  object->spriteIndex = -1;
  CInstance* instance = CInstance_New(100000, 0, true, 0, 0);
  {
    ValueRestore current(g_CurrentSkeletonInstance, instance);
    EXPECT_TRUE(same(AllVertices(Drawn([&] { walker.data.Draw(kWhite, 15, 40, 50, 1, 1, 0, 1); })), frame15));
  }
  CInstance_FreeAll();
  ObjectTable_FreeAll();
  Object_FreeAll();
}

// bounds.json: a square and a triangle as bounding boxes.
TEST_F(SkeletonDraw, CollisionLinesOutlineTheBoxAndEachPolygon) {
  WalkerData boxes(SpineTestText("bounds.json"), SpineTestText("walker.atlas"), {kRed});
  const std::vector<CapturedDraw> draws =
      Drawn([&] { boxes.data.DrawCollisionAt(nullptr, nullptr, 0, 100, 100, 1, 1, 0); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].kind, PRIM_LINE_LIST);
  ASSERT_EQ(draws[0].v.size(), 2u * (4 + 4 + 3));
  // The box's first side runs down its left edge, the second across its 30-pixel width.
  EXPECT_NEAR(draws[0].v[0].x, draws[0].v[1].x, 1e-4);
  EXPECT_NEAR(draws[0].v[3].x - draws[0].v[2].x, 30, 1e-4);
}

}  // namespace

}  // namespace skeleton_draw_test
