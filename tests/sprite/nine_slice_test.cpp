// Nine-slice sprites on the recording GL: the mesh of each tile mode, the 54-vertex draw when
// every cell stretches, the cache, the properties of the settings object as the interpreter
// reads and writes them, the draw operations that refuse nine-slice sprites, and the
// collector anchor of a sprite's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics/draw_colour.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "sprite/nine_slice.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/gc_test_support.h"
#include "value/value_test_support.h"
#include "value/variables.h"
#include "vm/variable_target.h"

namespace nine_slice_test {

namespace {

constexpr int kPageSide = 64;  // texture coordinates are pixels / 64
constexpr int16_t kSide = 32;
constexpr int kInset = 8;

// The id the settings' accessors are kept under.
int32_t PropertyId(const char* name) {
  const int32_t builtin = BuiltinVar_Find(name);
  return builtin >= 0 ? builtin : VariableId_FindOrAdd(nullptr, name);
}

// One quad of a mesh or of the batch: its rectangle and texture range, in pixels.
struct Quad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

// Vertices 0 and 5 of each group of six are the top-left and bottom-right corners.
Quad QuadAt(const float* positions, const float* uvs, int first) {
  const float* a = positions + 2 * first;
  const float* b = positions + 2 * (first + 5);
  const float* s = uvs + 2 * first;
  const float* t = uvs + 2 * (first + 5);
  return {a[0], a[1], b[0], b[1], s[0] * kPageSide, s[1] * kPageSide, t[0] * kPageSide, t[1] * kPageSide};
}

class NineSlice : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Texture_Shutdown();
    ResetBatch();
    m_Page = TextureTable_AddTexture(CreateBlankTexture(kPageSide, kPageSide, 1, 0, 6), kPageSide, kPageSide);
    m_Sprite = MakePageSprite(0, "spr_panel", m_Page, 1, kSide);
    m_Sprite->maxRadius = 23;
    m_Data = new CNineSliceData;
    m_Data->left = m_Data->top = m_Data->right = m_Data->bottom = kInset;
    m_Data->enabled = true;
    m_Sprite->SetNineSlice(m_Data);
    SetVisibleCullRect(640, 480);
  }
  void TearDown() override {
    SpriteTable_Clear();
    ObjectTable_FreeAll();
    NineSlice_Shutdown();
    Matrix_Reset();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    FakeGLTest::TearDown();
  }

  void Modes(std::vector<int32_t> modes) {
    for (int i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) m_Data->tileModes[i] = modes[(size_t)i];
    m_Data->dirty = true;
  }
  std::vector<Quad> Mesh(float width, float height) {
    m_Data->BuildMesh(0, m_Sprite, width, height);
    std::vector<Quad> quads;
    for (int k = 0; k + 6 <= m_Data->vertexCount; k += 6) quads.push_back(QuadAt(m_Data->positions, m_Data->uvs, k));
    return quads;
  }
  static std::vector<Quad> Drawn() {
    const auto* v = (const VertexTexColourPos*)Batch_State().buffer;
    std::vector<float> positions, uvs;
    for (int k = 0; k < Batch_State().count; ++k) {
      positions.insert(positions.end(), {v[k].x, v[k].y});
      uvs.insert(uvs.end(), {v[k].u, v[k].v});
    }
    std::vector<Quad> quads;
    for (int k = 0; k + 6 <= Batch_State().count; k += 6) quads.push_back(QuadAt(positions.data(), uvs.data(), k));
    return quads;
  }
  static int VertexCount() { return Batch_State().count; }
  // Quads lying inside the rectangle.
  static std::vector<Quad> Within(const std::vector<Quad>& quads, float x0, float y0, float x1, float y1) {
    std::vector<Quad> inside;
    for (const Quad& q : quads)
      if (q.x0 >= x0 && q.x1 <= x1 && q.y0 >= y0 && q.y1 <= y1) inside.push_back(q);
    return inside;
  }
  // Trims frame 0 to the stored rectangle (x, y, w, h) at the page's top-left corner.
  void Trim(int16_t x, int16_t y, int16_t w, int16_t h) {
    *m_Sprite->pageEntries[0] = {0, 0, w, h, x, y, w, h, kSide, kSide, (int16_t)m_Page};
  }

  int32_t m_Page = -1;
  CSprite* m_Sprite = nullptr;
  CNineSliceData* m_Data = nullptr;
};

TEST_F(NineSlice, TiledCellsRepeatTheirSourceAndCutTheLastCopy) {
  Modes({1, 1, 1, 1, 1});
  const std::vector<Quad> quads = Mesh(100, 50);
  // The top edge: 84 pixels of 16-pixel copies, the last cut to 4 with a quarter of its u range.
  const std::vector<Quad> top = Within(quads, 8, 0, 92, 8);
  ASSERT_EQ(top.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(top[i].x0, 8 + 16 * (float)i);
    EXPECT_FLOAT_EQ(top[i].u0, 8);
    EXPECT_FLOAT_EQ(top[i].u1, 24);
  }
  EXPECT_FLOAT_EQ(top[5].x0, 88);
  EXPECT_FLOAT_EQ(top[5].x1, 92);
  EXPECT_FLOAT_EQ(top[5].u0, 8);
  EXPECT_FLOAT_EQ(top[5].u1, 12);
  // The left edge: 34 pixels down in 3 copies; the centre 6 x 3; 4 corners at their own size.
  EXPECT_EQ(Within(quads, 0, 8, 8, 42).size(), 3u);
  EXPECT_EQ(Within(quads, 8, 8, 92, 42).size(), 18u);
  EXPECT_EQ(quads.size(), 4u + 6 + 6 + 3 + 3 + 18);
  EXPECT_FLOAT_EQ(quads.back().x1, 100);  // the bottom-right corner
  EXPECT_FLOAT_EQ(quads.back().y1, 50);
}

TEST_F(NineSlice, MirroredCopiesFlipEveryOddColumnAndRow) {
  Modes({0, 2, 0, 0, 2});
  const std::vector<Quad> quads = Mesh(64, 48);
  const std::vector<Quad> top = Within(quads, 8, 0, 56, 8);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_FLOAT_EQ(top[0].u0, 8);
  EXPECT_FLOAT_EQ(top[1].u0, 24) << "the middle copy is mirrored";
  EXPECT_FLOAT_EQ(top[1].u1, 8);
  EXPECT_FLOAT_EQ(top[2].u0, 8);
  // The centre's second row runs upwards in v.
  const std::vector<Quad> centre = Within(quads, 8, 8, 56, 40);
  ASSERT_EQ(centre.size(), 6u);
  EXPECT_FLOAT_EQ(centre[0].v0, 8);
  EXPECT_FLOAT_EQ(centre[3].y0, 24);
  EXPECT_FLOAT_EQ(centre[3].v0, 24);
  EXPECT_FLOAT_EQ(centre[3].v1, 8);
  EXPECT_FLOAT_EQ(centre[4].u0, 24) << "odd row, odd column: both flipped";
}

TEST_F(NineSlice, HiddenAndSingleCentres) {
  Modes({0, 0, 0, 0, 4});
  std::vector<Quad> quads = Mesh(64, 64);
  EXPECT_EQ(quads.size(), 8u);
  EXPECT_TRUE(Within(quads, 8, 8, 56, 56).empty());

  Modes({0, 0, 0, 0, 3});
  quads = Mesh(64, 64);
  ASSERT_EQ(quads.size(), 9u);
  const std::vector<Quad> centre = Within(quads, 8, 8, 56, 56);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_FLOAT_EQ(centre[0].x0, 8);
  EXPECT_FLOAT_EQ(centre[0].y0, 8);
  EXPECT_FLOAT_EQ(centre[0].x1, 24) << "one copy at its own size";
  EXPECT_FLOAT_EQ(centre[0].y1, 24);
  EXPECT_FLOAT_EQ(centre[0].u0, 8);
  EXPECT_FLOAT_EQ(centre[0].u1, 24);

  // A mode the indexed write stores unchecked draws as one copy.
  Modes({0, 0, 0, 0, 7});
  const std::vector<Quad> seven = Mesh(64, 64);
  ASSERT_EQ(seven.size(), quads.size());
  for (size_t i = 0; i < quads.size(); ++i) EXPECT_FLOAT_EQ(seven[i].x1, quads[i].x1);
}

// The destination is never smaller than the insets: edges and centre get no room.
TEST_F(NineSlice, ADestinationBelowTheInsetsKeepsTheCornersAtTheirSize) {
  Modes({1, 1, 1, 1, 1});
  const std::vector<Quad> quads = Mesh(10, 10);
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_FLOAT_EQ(quads[1].x0, 8);
  EXPECT_FLOAT_EQ(quads[1].x1, 16);
  EXPECT_FLOAT_EQ(quads[3].y1, 16);
  for (const Quad& q : quads) EXPECT_FLOAT_EQ(q.x1 - q.x0, 8);

  // The all-stretch draw: 54 vertices on the columns (0, 8, 8, 16).
  Modes({0, 0, 0, 0, 0});
  m_Sprite->DrawStretched(0, 0xFFFFFF, 0, 0, 10, 10, 1);
  ASSERT_EQ(VertexCount(), 54);
  const std::vector<Quad> drawn = Drawn();
  const float columns[4] = {0, 8, 8, 16};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(drawn[(size_t)i].x0, columns[i]);
    EXPECT_FLOAT_EQ(drawn[(size_t)i].x1, columns[i + 1]);
  }
  for (const Quad& q : drawn) EXPECT_TRUE(std::isfinite(q.x0) && std::isfinite(q.y1));
}

// What the stored rectangle leaves out is not drawn; a stretched cell shrinks in proportion.
TEST_F(NineSlice, ATrimmedFrameLosesWhatItDoesNotStore) {
  Trim(4, 0, 16, 32);  // x 4..20 of the 32 pixels
  Modes({0, 0, 0, 0, 4});
  const std::vector<Quad> quads = Mesh(64, 32);
  // Left column: x 4..8 of the corner and of the edge; centre hidden; right column not stored.
  const std::vector<Quad> left = Within(quads, 0, 0, 8, 32);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_FLOAT_EQ(left[0].x0, 4);
  EXPECT_FLOAT_EQ(left[0].u0, 0) << "the stored pixels start the page entry";
  EXPECT_FLOAT_EQ(left[0].u1, 4);
  EXPECT_TRUE(Within(quads, 56, 0, 64, 32).empty());
  // The top edge (8..24 of the source, 8..20 stored) over 8..56: cut at 8 + 48 x 12 / 16.
  const std::vector<Quad> top = Within(quads, 8, 0, 56, 8);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_FLOAT_EQ(top[0].x1, 44);
  EXPECT_FLOAT_EQ(top[0].u0, 4);
  EXPECT_FLOAT_EQ(top[0].u1, 16);
  EXPECT_EQ(quads.size(), 5u);

  // Tiled, each copy draws the stored part of the cell.
  Modes({0, 1, 0, 0, 4});
  const std::vector<Quad> tiled = Within(Mesh(64, 32), 8, 0, 56, 8);
  ASSERT_EQ(tiled.size(), 3u);
  EXPECT_FLOAT_EQ(tiled[1].x0, 24);
  EXPECT_FLOAT_EQ(tiled[1].x1, 36);
}

// On the all-stretch path the column edges are pulled in to the stored pixels: (4, 8, 24, 24).
TEST_F(NineSlice, TheStretchPathClampsItsColumnsToTheStoredPixels) {
  Trim(4, 0, 20, 32);
  m_Sprite->DrawStretched(0, 0xFFFFFF, 0, 0, 32, 32, 1);
  ASSERT_EQ(VertexCount(), 54);
  const std::vector<Quad> row = Drawn();
  const float columns[4] = {4, 8, 24, 24};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(row[(size_t)i].x0, columns[i]) << i;
    EXPECT_FLOAT_EQ(row[(size_t)i].x1, columns[i + 1]) << i;
    EXPECT_FLOAT_EQ(row[(size_t)i].u0, columns[i] - 4) << i;
  }
}

// Placement, colour and the scaled origin of both paths, and a frame without a centre.
TEST_F(NineSlice, BothPathsPlaceTheOriginScaledToTheDestination) {
  m_Sprite->originX = m_Sprite->originY = 16;
  m_Sprite->Draw(0x123456, 0, 100, 100, 2, 1, 0, 0.5f);  // 64 x 32: origin at (32, 16)
  ASSERT_EQ(VertexCount(), 54);
  const auto* v = (const VertexTexColourPos*)Batch_State().buffer;
  EXPECT_FLOAT_EQ(v[0].x, 68);
  EXPECT_FLOAT_EQ(v[0].y, 84);
  EXPECT_EQ(v[0].colour, 0x7F123456u);
  EXPECT_FLOAT_EQ(Drawn().back().x1, 132);

  ResetBatch();
  Modes({1, 1, 1, 1, 1});
  m_Sprite->Draw(0x123456, 0, 100, 100, 2, 1, 90, 1);
  ASSERT_GT(VertexCount(), 54);
  v = (const VertexTexColourPos*)Batch_State().buffer;
  // Turned a quarter counter-clockwise about the drawing point: the top-left corner (-32, -16)
  // from it lands at (-16, 32).
  EXPECT_NEAR(v[0].x, 84, 1e-4);
  EXPECT_NEAR(v[0].y, 132, 1e-4);

  // Insets that take the whole frame leave no centre to scale: the outer cells reach the
  // destination's edges.
  ResetBatch();
  Modes({0, 0, 0, 0, 0});
  m_Data->left = m_Data->right = 16;
  m_Sprite->originX = m_Sprite->originY = 0;
  m_Sprite->DrawStretched(0, 0xFFFFFF, 0, 0, 64, 32, 1);
  ASSERT_EQ(VertexCount(), 54);
  const std::vector<Quad> row = Drawn();
  EXPECT_FLOAT_EQ(row[2].x0, 48);
  EXPECT_FLOAT_EQ(row[2].x1, 64);
}

TEST_F(NineSlice, TheMeshIsRebuiltOnlyWhenDirtyOrForAnotherKey) {
  Modes({1, 1, 1, 1, 1});
  m_Sprite->DrawStretched(0, 0xFFFFFF, 0, 0, 40, 40, 1);
  ASSERT_FALSE(m_Data->dirty);
  const float built = m_Data->positions[0];
  m_Data->positions[0] = 999;  // a mark that only a rebuild removes
  auto drawAndRead = [&](float width) {
    ResetBatch();
    m_Sprite->DrawStretched(0, 0xFFFFFF, 0, 0, width, 40, 1);
    return m_Data->positions[0];
  };
  EXPECT_EQ(drawAndRead(40), 999) << "same key";
  EXPECT_EQ(drawAndRead(41), built) << "another width";
  m_Data->positions[0] = 999;
  EXPECT_EQ(drawAndRead(41), 999);

  const int32_t left = PropertyId("left"), enabled = PropertyId("enabled");
  RValue value = Real(1);
  ASSERT_TRUE(Variable_SetById(m_Data, enabled, ARRAY_NO_INDEX, &value));
  EXPECT_FALSE(m_Data->dirty) << "enabled does not change the mesh";
  EXPECT_EQ(drawAndRead(41), 999);
  value = Real(kInset);
  ASSERT_TRUE(Variable_SetById(m_Data, left, ARRAY_NO_INDEX, &value));
  EXPECT_TRUE(m_Data->dirty) << "an inset set to its own value";
  EXPECT_EQ(drawAndRead(41), built);
}

// A frame whose texture cannot be used: an empty mesh, nothing drawn, nothing printed.
TEST_F(NineSlice, AnUnusableTextureDrawsNothingQuietly) {
  m_Sprite->pageEntries[0]->page = 999;
  testing::internal::CaptureStdout();
  m_Sprite->DrawAt(0, 50, 50);
  Modes({1, 1, 1, 1, 1});
  m_Sprite->DrawAt(0, 50, 50);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(VertexCount(), 0);
  EXPECT_EQ(m_Data->vertexCount, 0);
  EXPECT_FALSE(m_Data->dirty);
}

// A one-pixel source tiled over a huge destination stops at a bounded mesh.
TEST_F(NineSlice, AHugeTiledDestinationGivesABoundedMesh) {
  m_Data->left = m_Data->right = 8;
  m_Data->top = m_Data->bottom = 16;
  m_Data->right = 23;  // the top edge's source: one pixel
  Modes({0, 1, 0, 1, 1});
  m_Data->BuildMesh(0, m_Sprite, 1e9f, 32);
  EXPECT_GT(m_Data->vertexCount, 0);
  EXPECT_LE(m_Data->vertexCount, 1 << 21);
  EXPECT_EQ(m_Data->vertexCount % 6, 0);
}

TEST_F(NineSlice, DrawOperationsThatCannotCutTheFrameRefuseIt) {
  const char* kRefusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
  const CSprite& s = *m_Sprite;
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"part", [&] { s.DrawPart(0, 0xFFFFFF, 0, 0, 8, 8, 50, 50, 1, 1, 1); }},
      {"general", [&] { s.DrawGeneral(0, 0, 0, 0, 0, 0, 0, 8, 8, 50, 50, 1, 1, 0, 1); }},
      {"tiled", [&] { s.DrawTiled(0, true, true, 0xFFFFFF, 0, 0, 1, 1, 0, 0, 64, 64, 1); }},
      {"pos", [&] { s.DrawPos(0, 0xFFFFFFFF, 0, 0, 8, 0, 8, 8, 0, 8, 1); }},
  };
  for (const auto& [name, draw] : cases) {
    EXPECT_EQ(RaisedMessage(draw), kRefusal) << name;
    m_Data->enabled = false;
    EXPECT_EQ(RaisedMessage(draw), "") << name << " without nine-slice drawing";
    m_Data->enabled = true;
  }
}

// --- the properties, through the interpreter's variable access ----------------------------------

class NineSliceProperties : public GCTestBase {
 protected:
  void SetUp() override {
    StartWorld(false);
    m_Data = new CNineSliceData;
    Store(GlobalObject, "ns", m_Data);
  }
  void TearDown() override {
    NineSlice_Shutdown();
    GCTestBase::TearDown();
  }

  std::string Read(const char* name, int32_t index, RValue* result) {
    return RaisedMessage([&] { Variable_GetById(m_Data, PropertyId(name), index, result, false, false); });
  }
  std::string Write(const char* name, int32_t index, RValue value) {
    std::string raised = RaisedMessage([&] { Variable_SetById(m_Data, PropertyId(name), index, &value); });
    RValue_Release(&value);
    return raised;
  }
  static RValue Array(std::vector<double> items) {
    RValue v;
    RValue_SetUnset(&v);
    ReturnRealArray(v, (int32_t)items.size(), items.data());
    return v;
  }

  CNineSliceData* m_Data = nullptr;
};

TEST_F(NineSliceProperties, InsetsAndEnabledReadAndWriteTheObject) {
  EXPECT_STREQ(m_Data->m_className, "NineSlice");
  ASSERT_NE(m_Data->m_prototype, nullptr);
  EXPECT_STREQ(m_Data->m_prototype->m_className, "NineSlicePrototype");
  EXPECT_EQ(m_Data->m_objectKind, OBJECT_KIND_NINESLICE);
  EXPECT_TRUE(m_Data->dirty);
  m_Data->dirty = false;
  EXPECT_EQ(Write("top", ARRAY_NO_INDEX, Real(7)), "");
  EXPECT_EQ(m_Data->top, 7);
  EXPECT_TRUE(m_Data->dirty);
  EXPECT_EQ(Write("enabled", ARRAY_NO_INDEX, Real(1)), "");
  EXPECT_TRUE(m_Data->enabled);
  RValue result;
  RValue_SetUnset(&result);
  EXPECT_EQ(Read("top", ARRAY_NO_INDEX, &result), "");
  EXPECT_EQ(RValue_AsReal(&result), 7.0);
  EXPECT_EQ(Read("enabled", ARRAY_NO_INDEX, &result), "");
  EXPECT_EQ(RValue_Kind(&result), (uint32_t)VALUE_BOOL);
  for (const char* name : {"left", "bottom", "enabled"}) {
    EXPECT_EQ(Read(name, 0, &result), "trying to index a property which is not an array") << name;
    EXPECT_EQ(Write(name, 1, Real(3)), "trying to index a property which is not an array") << name;
  }
  RValue_Release(&result);
}

TEST_F(NineSliceProperties, TileModesAreCheckedAsAnArrayAndStoredAsGivenByIndex) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Write("tilemode", ARRAY_NO_INDEX, Array({0, 1, 2, 7, 4})), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n");
  const int32_t expected[5] = {0, 1, 2, 0, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m_Data->tileModes[i], expected[i]) << i;

  m_Data->dirty = false;
  EXPECT_EQ(Write("tilemode", 3, Real(7)), "");
  EXPECT_EQ(m_Data->tileModes[3], 7);
  EXPECT_TRUE(m_Data->dirty);
  RValue result;
  RValue_SetUnset(&result);
  EXPECT_EQ(Read("tilemode", 3, &result), "");
  EXPECT_EQ(RValue_AsReal(&result), 7.0);
  EXPECT_EQ(Read("tilemode", ARRAY_NO_INDEX, &result), "");
  ASSERT_EQ(RValue_Kind(&result), (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(result.arr->m_length, 5);
  EXPECT_EQ(RValue_AsReal(&result.arr->m_items[4]), 4.0);

  EXPECT_EQ(Read("tilemode", 5, &result), "trying to access index 5 from an array with 5 elements");
  EXPECT_EQ(Write("tilemode", -1, Real(1)), "trying to access index -1 from an array with 5 elements");
  EXPECT_EQ(Write("tilemode", ARRAY_NO_INDEX, Array({1, 1, 1, 1})),
            "Array passed to tilemode property is too small - should have 5 elements");
  EXPECT_EQ(OwnerStack_Top(), nullptr) << "the error left the written object on the owner stack";
  RValue broken = Array({1, 1, 1, 1, 1});
  RValue* items = broken.arr->m_items;
  broken.arr->m_items = nullptr;  // a length without element storage
  EXPECT_EQ(Write("tilemode", ARRAY_NO_INDEX, broken), "Invalid array passed to tilemode property");
  broken.arr->m_items = items;
  EXPECT_EQ(Write("tilemode", ARRAY_NO_INDEX, Real(1)), "") << "not an array: ignored";
  EXPECT_EQ(m_Data->tileModes[0], 0);
  RValue_Release(&result);
}

// The sprite's proxy keeps the attached object alive; a detached object is the collector's.
TEST_F(NineSliceProperties, AnAttachedObjectLivesAsLongAsItsSpriteHoldsIt) {
  CSprite* sprite = SpriteTable_Define(0, "spr");
  CNineSliceData* held = new CNineSliceData;
  sprite->SetNineSlice(held);
  Full();
  EXPECT_TRUE(Alive(held));
  EXPECT_TRUE(Alive(sprite->proxy));
  KXObjectBase* proxy = sprite->proxy;
  sprite->SetNineSlice(nullptr);
  EXPECT_EQ(sprite->proxy, nullptr);
  Full();
  EXPECT_FALSE(Alive(held));
  EXPECT_FALSE(Alive(proxy));
  sprite->SetNineSlice(m_Data);  // freed with the sprite: the proxy goes, the object stays
  SpriteTable_Clear();
  Full();
  EXPECT_TRUE(Alive(m_Data)) << "still held by the global object";
}

}  // namespace

}  // namespace nine_slice_test
