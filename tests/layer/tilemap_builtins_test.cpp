// The tilemap and tile data built-ins on a loaded room: tile words as a table, cells written
// unmasked and checked after both masks, positions to cells in single precision, resizing,
// the not-found lines and the runtime errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_loop.h"
#include "layer/layer.h"
#include "runner/game_run_support.h"
#include "sprite/background.h"
#include "texture/image_test_data.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"

namespace {

using game_run_test::GameRun;

// A tile set of 8 tiles of 16 x 16; a 10 x 4 map on a layer offset by 20 to the right.
const char kTilemapGame[] = R"(.game name=tilemaps format=2 speed=0
.background tiles tileset=2 tilew=16 tileh=16 columns=4 frames=1 tiles=0,1,2,3,4,5,6,7
.object obj
.room rm width=640 height=480
.layer Tiles kind=tiles depth=100 x=20 tileset=0 width=10 height=4
.cells 1 2 3
.layer Ground kind=instances depth=0
.instance obj x=0 y=0
)";

// SetUp loads and starts the game text anew for each test, so a test can resize the map, replace
// its tile set or move its layer without affecting the next one. Map serves calls on this tilemap,
// Number the other calls that give a number.
class TilemapBuiltins : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    ASSERT_TRUE(Load(kTilemapGame));
    Run_Start();
    // The game text spells the layer Tiles, so finding it as TILES relies on layer names matching
    // without regard to case.
    RValue name = Str("TILES");
    m_Map = Number("layer_tilemap_get_id", {name});
  }
  void TearDown() override {
    // The global mask is not part of the loaded room, and one test sets it to 0 on the way. The
    // default goes back so that the next test does not inherit a changed mask.
    g_TilemapGlobalMask = kTileMaskDefault;
    GameRun::TearDown();
  }

  // The result as a real (a bool as 0 or 1); the arguments are released.
  static double Number(const char* name, std::vector<RValue> args) {
    RValue result = CallBuiltin(name, args.data(), (int32_t)args.size());
    for (RValue& a : args) RValue_Release(&a);
    // A bool is read from the same real field. Another kind becomes -99, which no test expects, so
    // a text or undefined result cannot pass for the -1 that means not found.
    const double value = RValue_Kind(&result) == VALUE_BOOL || RValue_Kind(&result) == VALUE_REAL ? result.real : -99;
    RValue_Release(&result);
    return value;
  }
  double Map(const char* name, std::vector<RValue> rest) {
    rest.insert(rest.begin(), Real(m_Map));
    return Number(name, rest);
  }

  double m_Map = -1;
};

TEST_F(TilemapBuiltins, TileDataWords) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double result;
  };
  // The index takes bits 0 to 18, mirror is bit 28, flip bit 29 and rotate bit 30. Setting index 0
  // on 0x7ffff therefore clears all nineteen bits, and 0x3ff80005 reads as index 5. A switch
  // counts as on above 0.5, so 0.5 clears the flip bit and 0.51 sets it.
  const Case cases[] = {
      {"tile_set_index", {(double)0x10000000, 5}, 268435461},  // the mirror bit and index 5
      {"tile_set_index", {0, (double)0x80000}, (double)0x80000},  // an index too large spills into bit 19
      {"tile_set_index", {(double)0x7ffff, 0}, 0},
      {"tile_set_mirror", {0, 1}, (double)0x10000000},
      {"tile_set_flip", {0, 0.5}, 0},
      {"tile_set_flip", {0, 0.51}, (double)0x20000000},
      {"tile_set_rotate", {-2147483648.0, 1}, -1073741824},  // bit 31 kept: the word reads back negative
      {"tile_set_rotate", {(double)0x40000003, 0}, 3},
      {"tile_set_empty", {(double)0x30000005}, (double)0x30000000},
      {"tile_get_empty", {(double)0x30000000}, 1},
      {"tile_get_empty", {(double)0x30000001}, 0},
      {"tile_get_index", {(double)0x3ff80005}, 5},
      {"tile_get_mirror", {(double)0x10000000}, 1},
      {"tile_get_flip", {(double)0x10000000}, 0},
      {"tile_get_rotate", {(double)0x40000000}, 1},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(Real(a));
    EXPECT_EQ(Number(c.name, args), c.result) << c.name << "(" << c.args[0] << ")";
  }
  RValue mirrored = Real(Number("tile_set_mirror", {Real(0), Real(1)}));
  EXPECT_EQ(Number("tile_set_index", {mirrored, Real(5)}), 268435461);
  EXPECT_EQ(RaisedMessage([] { Number("tile_get_index", {Real(1), Real(2)}); }),
            "tilemap_tile_get_index() - wrong number of arguments");
  EXPECT_EQ(RaisedMessage([] { Number("tile_set_index", {Real(1)}); }), "tile_set_index() - wrong number of arguments");
}

TEST_F(TilemapBuiltins, CellsAreWrittenUnmaskedAndCheckedAgainstTheTileCountAfterBothMasks) {
  ASSERT_GE(m_Map, 0);
  EXPECT_EQ(Number("tilemap_get_global_mask", {}), 2147483647.0);
  ImageTest::CaptureRelease log;
  struct Case {
    const char* what;
    double word;
    int32_t x, y;
    double globalMask;
    double stored;   // the result
    double readBack;  // tilemap_get afterwards at (x, y); -1 when outside
    const char* line;
  };
  // The rows run in order on one map. For the check, 0x8ff80005 loses bit 31 to the mask and its
  // low 19 bits give index 5, below 8, so the whole word is stored. The refused 8 leaves the
  // room's 3 at (2, 0); under mask 0 the same 8 is checked as index 0 and replaces it.
  const Case cases[] = {
      {"bits 19-27 and 31 stay in the cell", (double)0x8ff80005u, 1, 0, 2147483647.0, 1, (double)0x8ff80005u, ""},
      {"an index equal to the tile count", 8, 2, 0, 2147483647.0, 0, 3, "tilemap_set() - tile index outside tile set size\n"},
      {"with the global mask 0 every index passes", 8, 2, 0, 0, 1, 8, ""},
      {"a cell left of the map", 1, -1, 0, 2147483647.0, 0, -1, ""},
      {"a cell below the map", 1, 0, 4, 2147483647.0, 0, -1, ""},
  };
  for (const Case& c : cases) {
    log.text.clear();
    Number("tilemap_set_global_mask", {Real(c.globalMask)});
    EXPECT_EQ(Map("tilemap_set", {Real(c.word), Real(c.x), Real(c.y)}), c.stored) << c.what;
    // Reading applies no global mask: in the row with mask 0 the cell still gives 8.
    EXPECT_EQ(Map("tilemap_get", {Real(c.x), Real(c.y)}), c.readBack) << c.what;
    EXPECT_EQ(log.text, c.line) << c.what;
  }
  Number("tilemap_set_global_mask", {Real(2147483647.0)});
  EXPECT_EQ(Map("tilemap_get", {Real(9), Real(3)}), 0) << "a cell never written";
  // Columns run from 0 to 9, so 10 is the first one outside and gives -1, while an unwritten cell
  // inside gives 0.
  EXPECT_EQ(Map("tilemap_get", {Real(10), Real(0)}), -1);
  log.text.clear();
  EXPECT_EQ(Number("tilemap_get", {Real(999), Real(0), Real(0)}), -1);
  EXPECT_EQ(log.text, "tilemap_get() - couldn't find specified tilemap\n");
  EXPECT_EQ(Number("tilemap_get_mask", {Real(999)}), -1);

  // A tile set that is gone takes any index.
  Map("tilemap_tileset", {Real(5)});
  EXPECT_EQ(Map("tilemap_set", {Real(1000), Real(0), Real(0)}), 1);
  EXPECT_EQ(RaisedMessage([this] { Map("tilemap_set", {Real(1)}); }), "tilemap_set() - wrong number of arguments\n");
  EXPECT_EQ(RaisedMessage([this] { Map("tilemap_get_tile_width", {}); }),
            "tilemap_get_tile_width() - could not find tileset for this map");
}

TEST_F(TilemapBuiltins, PositionsFindTheirCellInSinglePrecision) {
  Map("tilemap_x", {Real(100)});  // left edge 100 + the layer's 20
  struct Case {
    const char* what;
    const char* name;
    double px;
    double result;
  };
  // The map starts at 120 and has ten columns of 16 pixels, so it ends before 280. Pixel 136 is
  // (136 - 120) / 16 = column 1, and 152 is column 2, which holds 3.
  const Case cases[] = {
      {"the first column", "tilemap_get_cell_x_at_pixel", 120, 0},
      {"the second column", "tilemap_get_cell_x_at_pixel", 136, 1},
      {"one pixel left of the map", "tilemap_get_at_pixel", 119, -1},
      {"exactly at the right edge", "tilemap_get_at_pixel", 120 + 160, -1},
      {"inside the first cell", "tilemap_get_at_pixel", 121, 1},
      {"the third cell", "tilemap_get_at_pixel", 152, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Map(c.name, {Real(c.px), Real(1)}), c.result) << c.what;

  // Tiles 3 wide: just inside the right edge the product rounds up to the width.
  BackgroundTable_Get(0)->tileSet.tileWidth = 3;
  Map("tilemap_x", {Real(0)});
  Layer_FindByName(g_RunRoom, "Tiles")->x = 0;
  const double edge = 29.999998092651367;  // the float just below 30
  // This query returns the rounded column 10 although columns end at 9. As a float, 1/3 is
  // slightly too large, so the product is about 9.9999997, nearer to 10 than to 9.9999990, the
  // next float below.
  EXPECT_EQ(Map("tilemap_get_cell_x_at_pixel", {Real(edge), Real(0)}), 10);
  Map("tilemap_set", {Real(7), Real(9), Real(0)});
  EXPECT_EQ(Map("tilemap_get_at_pixel", {Real(edge), Real(0)}), 7) << "clamped into the last column";
  EXPECT_EQ(Map("tilemap_set_at_pixel", {Real(6), Real(edge), Real(0)}), 1);
  EXPECT_EQ(Map("tilemap_get", {Real(9), Real(0)}), 6);
}

TEST_F(TilemapBuiltins, SizesNeverGoBelowOneCell) {
  // The -1 does not mean that nothing happened: the width goes from 10 to 1.
  EXPECT_EQ(Map("tilemap_set_width", {Real(0)}), -1);
  EXPECT_EQ(Map("tilemap_get_width", {}), 1);
  EXPECT_EQ(Map("tilemap_get", {Real(0), Real(0)}), 1) << "the first column stays";
  EXPECT_EQ(Map("tilemap_get_height", {}), 4);
  RValue layer = Str("Ground");
  // The last two arguments are width and height. The width of -3 becomes 1 and the height stays 2,
  // so (0, 1) is inside and gives 0 as a new cell, not -1.
  const double made = Number("layer_tilemap_create", {layer, Real(0), Real(0), Real(0), Real(-3), Real(2)});
  ASSERT_GE(made, 0);
  EXPECT_EQ(Number("tilemap_get_width", {Real(made)}), 1);
  EXPECT_EQ(Number("tilemap_get", {Real(made), Real(0), Real(1)}), 0);
  EXPECT_EQ(RaisedMessage([] { Number("layer_tilemap_create", {Real(9999), Real(0), Real(0), Real(0), Real(1), Real(1)}); }),
            "layer_tilemap_create() - could not find specified layer in current room\n");
}

TEST_F(TilemapBuiltins, ScriptDrawingReportsWhatItCannotDraw) {
  ImageTest::CaptureRelease log;
  CLayer* ground = Layer_FindByName(g_RunRoom, "Ground");
  auto* sprite = Layer_AllocElement<CLayerSpriteElement>();
  // The id belongs to a real element of the room, but of another kind, so draw_tilemap must check
  // the element's type and not just find the id.
  const int32_t spriteId = Layer_AddElement(g_RunRoom, ground, sprite, true);
  Number("draw_tilemap", {Real(spriteId), Real(0), Real(0)});
  EXPECT_EQ(log.text, "draw_tilemap() - couldn't find specified tilemap\n");
  log.text.clear();
  Number("draw_tile", {Real(0), Real(0), Real(0), Real(0), Real(0)});
  EXPECT_EQ(log.text, "") << "tile data 0 draws nothing and says nothing";
  Number("draw_tile", {Real(0), Real(8), Real(0), Real(0), Real(0)});
  EXPECT_EQ(log.text, "draw_tile() - tile index outside tile set count\n");
  log.text.clear();
  // Index 1 is valid in tile set 0, so the line here is about tile set 3, which the game does not
  // define.
  Number("draw_tile", {Real(3), Real(1), Real(0), Real(0), Real(0)});
  EXPECT_EQ(log.text, "draw_tile() - couldn't find specified tilemap\n");
}

// The tile-set queries registered among the tilemap rows.
TEST_F(TilemapBuiltins, TileSetQueriesAnswerForTheTileSetAndRaiseForNone) {
  // Called directly because Number would turn a text into -99. The temporary vector lives until
  // the end of the full expression, so its data stays valid during the call.
  RValue name = CallBuiltin("tileset_get_name", std::vector<RValue>{Real(0)}.data(), 1);
  EXPECT_STREQ(RValue_Text(&name), "tiles");
  RValue_Release(&name);
  name = CallBuiltin("tileset_get_name", std::vector<RValue>{Real(5)}.data(), 1);
  EXPECT_STREQ(RValue_Text(&name), "<undefined>");
  RValue_Release(&name);
  RValue uvs = CallBuiltin("tileset_get_uvs", std::vector<RValue>{Real(0)}.data(), 1);
  EXPECT_EQ(RValue_Kind(&uvs), VALUE_ARRAY);
  RValue_Release(&uvs);
  // The name query answers with a text for the missing tile set 5, but these two raise an error
  // for it.
  for (const char* query : {"tileset_get_uvs", "tileset_get_texture"})
    EXPECT_EQ(RaisedMessage([query] { Number(query, {Real(5)}); }), "Trying to get texture from non-existing background.")
        << query;
}

}  // namespace
