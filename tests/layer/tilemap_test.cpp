// Tilemap drawing read back from the vertex batch: the tile set's layout on its page, the
// mirror, flip and rotate corners as tables, view culling at the edges, runs through a full
// batch, the general path of a trimmed tile set, single tiles and the cell arrays.
#include "layer/tilemap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "layer/layer.h"
#include "layer/room_draw.h"
#include "platform/memory.h"
#include "sprite/background.h"
#include "texture/texture.h"
#include "value/game_header.h"

namespace tilemap_test {

namespace {

// A 64 x 64 page holding 4 x 4 tiles of 14 pixels, each inside a 1-pixel border: tile t's
// image starts at pixel (16 (t mod 4) + 1, 16 (t div 4) + 1). Tile index i shows tile id i.
constexpr int kPage = 64, kTile = 14, kSlot = 16, kColumns = 4, kTiles = 16;

struct V {
  float u, v, x, y, z;
};

// Texture corners of a tile id by name: top-left, top-right, bottom-left, bottom-right.
enum Corner { TL, TR, BL, BR };

// Tiles sit 16 pixels apart with the image 1 pixel in. Id 7 is column 3, row 1: its left edge is
// at 49/64 and its right edge at 63/64.
float CornerU(int id, Corner c) { return (float)(kSlot * (id % kColumns) + 1 + (c == TR || c == BR ? kTile : 0)) / kPage; }
float CornerV(int id, Corner c) { return (float)(kSlot * (id / kColumns) + 1 + (c == BL || c == BR ? kTile : 0)) / kPage; }

// Holds one tile set on one page and one map. A test fills the map through Cells, draws it and
// reads the vertices back through Written. A second draw in the same test needs ResetBatch first,
// or the earlier vertices are counted again.
class Tilemap : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Texture_Shutdown();
    // Room for every test's vertices: nothing is flushed before it is read back.
    AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyTexColourPos, 4096);
    ResetBatch();
    g_GameHeader.newFormat = true;
    m_Entry = {0, 0, kPage, kPage, 0, 0, kPage, kPage, kPage, kPage,
               (int16_t)TextureTable_AddTexture(CreateBlankTexture(kPage, kPage, 1, 0, 6), kPage, kPage)};
    for (int t = 0; t < kTiles; ++t) m_Ids[t] = t;
    BackgroundTable_Reset(1);
    m_Set = new CBackgroundResource();
    m_Set->width = m_Set->height = kPage;
    // The set points at the fixture's own entry and, below, at its id array, so a test that edits
    // m_Entry or m_Ids changes what the set shows without putting it in the table again.
    m_Set->pageEntry = &m_Entry;
    m_Set->tileSet = {kTile, kTile, 1, 1, kColumns, 1, kTiles, 0, m_Ids};
    BackgroundTable_Put(0, m_Set, "tiles");
    g_TilemapGlobalMask = kTileMaskDefault;
    m_Map.tileset = 0;
    GR_SetDrawDepth(0);
  }
  void TearDown() override {
    if (m_Map.ownsCells) MemoryManager::Free(m_Map.cells);
    Background_FreeAll();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    g_GameHeader.newFormat = false;
    g_TilemapGlobalMask = kTileMaskDefault;
    FakeGLTest::TearDown();
  }

  // Fills the map row by row: word k lands in column k mod w, row k div w. The list must not be
  // longer than w times h, as the loop does not check. A test that calls this twice frees the
  // earlier array first.
  void Cells(int32_t w, int32_t h, const std::vector<uint32_t>& words) {
    Tilemap_AllocCells(&m_Map, w, h);
    for (size_t k = 0; k < words.size(); ++k) m_Map.cells[k] = words[k];
  }
  static std::vector<V> Written() {
    const VertexBatch& b = Batch_State();
    std::vector<V> out;
    // Reads only what is still in the batch, which is why the test with 6,000 cells counts the GL
    // draw calls instead.
    const auto* v = (const VertexTexColourPos*)b.buffer;
    for (int i = 0; i < b.count; ++i) out.push_back({v[i].u, v[i].v, v[i].x, v[i].y, v[i].z});
    return out;
  }

  TexturePageEntry m_Entry{};
  int32_t m_Ids[kTiles] = {};
  CBackgroundResource* m_Set = nullptr;
  CLayerTilemapElement m_Map;
};

TEST_F(Tilemap, AnUntrimmedTileSetIsDrawnStraightFromItsTextureCoordinates) {
  const TilesetDrawInfo i = Tileset_GetDrawInfo(m_Set);
  ASSERT_NE(i.texture, nullptr);
  EXPECT_TRUE(i.direct);
  EXPECT_FLOAT_EQ(i.border_u, 1.0f / kPage);
  EXPECT_FLOAT_EQ(i.tile_u, 14.0f / kPage);
  // The stride is a tile with its border on both sides: 1 + 14 + 1 = 16 pixels.
  EXPECT_FLOAT_EQ(i.stride_v, 16.0f / kPage);
  EXPECT_FLOAT_EQ(i.scale_x, 1.0f);

  // The same image cut to the right 63 columns: trimmed, drawn part by part.
  m_Entry.targetX = 1, m_Entry.sourceWidth = m_Entry.targetWidth = kPage - 1;
  const TilesetDrawInfo trimmed = Tileset_GetDrawInfo(m_Set);
  EXPECT_FALSE(trimmed.direct);
  EXPECT_FLOAT_EQ(trimmed.scale_x, 63.0f / 64.0f);

  m_Entry.page = -1;
  EXPECT_EQ(Tileset_GetDrawInfo(m_Set).texture, nullptr) << "a page that is not a valid texture";
}

TEST_F(Tilemap, AFourByThreeMapUnderEveryMirrorFlipAndRotateCombination) {
  // Cell k (column k mod 4, row k div 4) holds index k + 1 with the bits of combination k mod 8.
  struct Case {
    uint32_t bits;
    Corner shown[4];  // what the top-left, top-right, bottom-left and bottom-right vertices show
  };
  // Mirror and flip act on the image first, then rotate turns it a quarter clockwise. With mirror
  // and rotate, the mirrored image has BR at its bottom left, and the turn brings that corner to
  // the top left, so the row starts with BR. Rotating first would give TL there.
  const Case cases[8] = {
      {0, {TL, TR, BL, BR}},
      {kTileMirror, {TR, TL, BR, BL}},
      {kTileFlip, {BL, BR, TL, TR}},
      {kTileMirror | kTileFlip, {BR, BL, TR, TL}},
      {kTileRotate, {BL, TL, BR, TR}},
      {kTileRotate | kTileMirror, {BR, TR, BL, TL}},
      {kTileRotate | kTileFlip, {TL, BL, TR, BR}},
      {kTileRotate | kTileMirror | kTileFlip, {TR, BR, TL, BL}},
  };
  std::vector<uint32_t> words;
  // Starting at index 1 keeps cell 0 from being empty, and 12 stays below the 16 tiles. Cells 8 to
  // 11 repeat the first four combinations.
  for (uint32_t k = 0; k < 12; ++k) words.push_back((k + 1) | cases[k % 8].bits);
  Cells(4, 3, words);
  m_Map.x = 3, m_Map.y = 5;
  CLayer layer;
  layer.x = 100, layer.y = 50;
  GR_SetDrawDepth(7);
  // With a layer, the origin is layer plus map, 100 + 3 and 50 + 5, and the depth is the 7 set
  // above. The three zeros at the end do not show in the result.
  Tilemap_Draw({0, 0, 640, 480}, &layer, &m_Map, 0, 0, 0);
  const std::vector<V> v = Written();
  ASSERT_EQ(v.size(), 12u * 6);
  for (int k = 0; k < 12; ++k) {
    const Case& c = cases[k % 8];
    const float x0 = 103.0f + kTile * (float)(k % 4), y0 = 55.0f + kTile * (float)(k / 4);
    // vertex order: top-left, top-right, bottom-left, bottom-left, top-right, bottom-right
    const int corner[6] = {0, 1, 2, 2, 1, 3};
    for (int n = 0; n < 6; ++n) {
      const V& got = v[(size_t)(k * 6 + n)];
      const int p = corner[n];
      const std::string what = "cell " + std::to_string(k) + " vertex " + std::to_string(n);
      EXPECT_FLOAT_EQ(got.x, x0 + (p == 1 || p == 3 ? kTile : 0)) << what;
      EXPECT_FLOAT_EQ(got.y, y0 + (p >= 2 ? kTile : 0)) << what;
      EXPECT_FLOAT_EQ(got.z, 7.0f) << what;
      EXPECT_FLOAT_EQ(got.u, CornerU(k + 1, c.shown[p])) << what;
      EXPECT_FLOAT_EQ(got.v, CornerV(k + 1, c.shown[p])) << what;
    }
  }
}

TEST_F(Tilemap, OnlyCellsTouchingTheViewAreWalked) {
  Cells(20, 20, std::vector<uint32_t>(400, 1));
  struct Case {
    const char* what;
    float mapX;
    RoomViewRect view;
    int firstColumn, columns, rows;
  };
  // The map is 280 pixels wide. At origin -5 the view covers map pixels 5 to 32, which is columns
  // 0 to 2. A right edge of 28 is 28 / 14 = 2, so column 2 is drawn although it only touches the
  // view. Pixels 30 and 40 both fall in column 2, and 400 is past column 19.
  const Case cases[] = {
      {"origin 5 pixels left of the view: column 0 first", -5, {0, 0, 27, 13}, 0, 3, 1},
      {"a right edge on a tile boundary draws one column beyond", 0, {0, 0, 28, 13}, 0, 3, 1},
      {"a view inside column 2", 0, {30, 0, 40, 0}, 2, 1, 1},
      {"a view past the map draws nothing", 0, {400, 0, 500, 10}, 0, 0, 0},
      {"a view left of the map draws nothing", 300, {0, 0, 10, 10}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ResetBatch();
    m_Map.x = c.mapX;
    Tilemap_Draw(c.view, nullptr, &m_Map, c.mapX, 0, 0);
    const std::vector<V> v = Written();
    ASSERT_EQ(v.size(), (size_t)(c.columns * c.rows * 6)) << c.what;
    if (!v.empty()) {
      EXPECT_FLOAT_EQ(v[0].x, c.mapX + (float)(c.firstColumn * kTile)) << c.what;
    }
  }
}

TEST_F(Tilemap, VisibleCellsGoThroughTheBatchInRunsOfASixthOfItsVertices) {
  // 6,000 visible cells take three runs of at most 2,730 tiles; with every other cell empty
  // each run hands its unused vertices back.
  struct Case {
    const char* what;
    size_t step;
    int vertices;
  };
  // Vertices leave the batch in this test, so the device, white texture and programs are set up
  // first and taken down again at the end.
  g_GLDevice.deviceExists = true;
  CreateWhiteTexture();
  CreateBuiltinPrograms();
  for (const Case& c : {Case{"every cell", 1, 36000}, Case{"every other cell", 2, 18000}}) {
    if (m_Map.ownsCells) MemoryManager::Free(m_Map.cells);
    std::vector<uint32_t> words(6000);
    for (size_t k = 0; k < words.size(); k += c.step) words[k] = 1;
    Cells(6000, 1, words);
    ResetBatch();
    Settle();
    // The view is 84,000 pixels wide, as wide as the map, so no cell is culled and each filled
    // cell owes 6 vertices.
    Tilemap_Draw({0, 0, kTile * 6000, 10}, nullptr, &m_Map, 0, 0, 0);
    // The last run, 540 cells after two of 2,730, can still be waiting in the batch; without this
    // flush the total could miss it.
    FlushBatch();
    int total = 0;
    for (const std::string& call : GLFake_Calls("glDrawArrays")) {
      int first, count;
      ASSERT_EQ(sscanf(call.c_str(), "glDrawArrays(GL_TRIANGLES, %d, %d)", &first, &count), 2) << call;
      total += count;
    }
    EXPECT_EQ(total, c.vertices) << c.what << ": the vertices of empty cells go back";
  }
  Programs_FreeAll();
  ResetBuiltinProgramIds();
  Program_ResetInUse();
  FreeWhiteTexture();
}

TEST_F(Tilemap, EmptyOutOfRangeAndMaskedCellsDrawNothing) {
  struct Case {
    const char* what;
    uint32_t word, globalMask, elementMask;
    size_t vertices;
  };
  // Both masks are applied before the index is looked at, so 5 becomes the empty index when either
  // mask is 0. The last row's word, 0x8ff80005, still draws as index 5.
  const Case cases[] = {
      {"index 0", 0, kTileMaskDefault, kTileMaskDefault, 0},
      {"index equal to the tile count", kTiles, kTileMaskDefault, kTileMaskDefault, 0},
      {"global mask 0", 5, 0, kTileMaskDefault, 0},
      {"element mask 0", 5, kTileMaskDefault, 0, 0},
      {"bits 19-27 and 31 are ignored", 5 | 0x0ff80000u | 0x80000000u, kTileMaskDefault, kTileMaskDefault, 6},
  };
  for (const Case& c : cases) {
    ResetBatch();
    if (m_Map.ownsCells) MemoryManager::Free(m_Map.cells);
    Cells(1, 1, {c.word});
    g_TilemapGlobalMask = c.globalMask;
    m_Map.mask = c.elementMask;
    Tilemap_Draw({0, 0, 100, 100}, nullptr, &m_Map, 0, 0, 0);
    EXPECT_EQ(Written().size(), c.vertices) << c.what;
  }
  // index 1 whose id is 0
  m_Ids[1] = 0;
  ResetBatch();
  m_Map.cells[0] = 1;
  // Both masks let the index through here, so it is the id 0 alone that stops the tile.
  g_TilemapGlobalMask = m_Map.mask = kTileMaskDefault;
  Tilemap_Draw({0, 0, 100, 100}, nullptr, &m_Map, 0, 0, 0);
  EXPECT_TRUE(Written().empty()) << "tile id 0";
}

TEST_F(Tilemap, ATrimmedTileSetDrawsEveryCellPartByPartAtTheGivenPlace) {
  m_Entry.targetX = 1, m_Entry.sourceWidth = m_Entry.targetWidth = kPage - 1;
  // No tile image uses the page's missing column 0, since images start at pixel 1, so each of the
  // five filled cells still gives its full 6 vertices.
  Cells(3, 2, {1, 2, 0, 4, 5, 6});
  // A view far away: the general path does not cull.
  Tilemap_Draw({1000, 1000, 1100, 1100}, nullptr, &m_Map, 0, 0, 0);
  EXPECT_EQ(Written().size(), 5u * 6) << "five tiles, the empty cell left out";
}

TEST_F(Tilemap, DrawingWithoutALayerPlacesTheMapAtTheGivenPositionAndDepth) {
  Cells(2, 2, {1, 1, 1, 1});
  m_Map.x = 100, m_Map.y = 50;
  // Without a layer the map's own 100 and 50 are left out: the first vertex is at the given 0, 0.
  // The depth is the given -40 and not the 0 from SetUp.
  Tilemap_Draw({0, 0, 640, 480}, nullptr, &m_Map, 0, 0, -40);
  const std::vector<V> v = Written();
  ASSERT_EQ(v.size(), 24u);
  EXPECT_FLOAT_EQ(v[0].x, 0);
  EXPECT_FLOAT_EQ(v[0].y, 0);
  EXPECT_FLOAT_EQ(v[0].z, -40);
}

TEST_F(Tilemap, ASingleTileTakesItsFrameModuloTheFramesPerTileAndTheGlobalMask) {
  // Two frames per tile: index i frame f shows id 2 i + f (ids 0..15 for indices 0..7).
  m_Set->tileSet.framesPerTile = 2, m_Set->tileSet.tileCount = 8;
  struct Case {
    const char* what;
    uint32_t word, globalMask;
    int32_t frame;
    int id;  // -1: nothing drawn
    Corner topLeft;
  };
  // The id is at 2 * index + frame % 2. Frame 5 gives 6 + 1 = 7. In C++ -1 % 2 is -1, so frame -1
  // gives 6 - 1 = 5, the second frame of index 2. The mask 0x0fffffff clears bits 28 to 30, which
  // leaves index 3 unrotated.
  const Case cases[] = {
      {"frame 5 of 2 is frame 1", 3, kTileMaskDefault, 5, 7, TL},
      {"frame -1 reads the last frame of the index before", 3, kTileMaskDefault, -1, 5, TL},
      {"rotated", 3 | kTileRotate, kTileMaskDefault, 0, 6, BL},
      {"the global mask clears the rotation", 3 | kTileRotate, 0x0fffffff, 0, 6, TL},
      {"empty", 0, kTileMaskDefault, 0, -1, TL},
  };
  for (const Case& c : cases) {
    ResetBatch();
    g_TilemapGlobalMask = c.globalMask;
    Tilemap_DrawTile(m_Set, c.word, c.frame, 10, 20, 3);
    const std::vector<V> v = Written();
    if (c.id < 0) {
      EXPECT_TRUE(v.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(v.size(), 6u) << c.what;
    EXPECT_FLOAT_EQ(v[0].x, 10) << c.what;
    EXPECT_FLOAT_EQ(v[5].y, 20 + kTile) << c.what;
    EXPECT_FLOAT_EQ(v[0].z, 3) << c.what;
    EXPECT_FLOAT_EQ(v[0].u, CornerU(c.id, c.topLeft)) << c.what;
    EXPECT_FLOAT_EQ(v[0].v, CornerV(c.id, c.topLeft)) << c.what;
  }
}

TEST_F(Tilemap, ResizingKeepsCellsAtTheirCoordinatesAndNeverGoesBelowOneCell) {
  Cells(3, 2, {1, 2, 3, 4, 5, 6});
  Tilemap_Resize(&m_Map, 4, 3);
  // Rows are moved, not just the array extended: the 4 at column 0, row 1 goes from position 3 to
  // position 4 when the width grows from 3 to 4. New cells are 0.
  EXPECT_EQ(std::vector<uint32_t>(m_Map.cells, m_Map.cells + 12),
            (std::vector<uint32_t>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));
  // Width 0 is taken as 1, so each row keeps just its first column: 1, 4 and the 0 of the row
  // added before.
  Tilemap_Resize(&m_Map, 0, 3);
  EXPECT_EQ(m_Map.width, 1);
  EXPECT_EQ(std::vector<uint32_t>(m_Map.cells, m_Map.cells + 3), (std::vector<uint32_t>{1, 4, 0}));
  Tilemap_Resize(&m_Map, 1, -5);
  EXPECT_EQ(m_Map.height, 1);
  EXPECT_EQ(m_Map.cells[0], 1u);
}

}  // namespace

}  // namespace tilemap_test
