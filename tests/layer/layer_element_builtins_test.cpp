// The background, sprite and tile element built-ins as scripts call them (results, count
// messages, silent misses, console lines, the create errors), fields read back after setting,
// elements of other kinds, template rooms, a sprite's frame set through its sequence, and the
// per-frame layer update of frames, offsets and tile animation.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/game_loop.h"
#include "layer/layer.h"
#include "layer/layer_call_support.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"
#include "runner/room.h"
#include "sequence/sequence.h"
#include "sequence/sprite_frames_support.h"
#include "sprite/background.h"
#include "sprite/sprite.h"

namespace layer_element_builtins_test {

namespace {

using game_run_test::GameRun;
using layer_call_test::Call;
using layer_call_test::Number;
using layer_call_test::Case;
using layer_call_test::ElementOn;
using layer_call_test::ExpectCases;
using layer_call_test::Outcome;
using layer_call_test::WrongCount;

// Sprite 0 has four frames. Layer "Back" holds the editor's background (named after it),
// "Art" a named sprite element and a tile; room r1 is only a target.
const char kGame[] = R"(.game name=elements format=2 speed=4
.sprite spr w=16 h=16 frames=-1,-1,-1,-1
.object a
.room r0
.layer Back kind=background depth=100 id=15 sprite=0 colour=0x80112233 speed=1 speedtype=1 hspeed=2 vspeed=-1
.layer Art kind=assets depth=60 id=4
.spriteelem S1 index=0 x=5 y=6 colour=0xFF445566
.tile x=1 y=2 sprite=0 left=0 top=0 width=8 height=8
.layer Main kind=instances depth=50 id=3
.instance a x=0 y=0 id=100001
.room r1
.layer Other kind=instances depth=0 id=5
)";

// Each test starts on a freshly loaded copy of the game above, with r0 running, and holds the ids
// of its three editor-made elements. The tests call the built-ins by name with these ids and then
// look at the results or at the room itself.
class ElementBuiltins : public GameRun {
 protected:
  // The elements are looked up by kind because the game text gives them no ids. Layer "Art" holds
  // both a sprite and a tile, so the layer name alone would not tell them apart. The lookup comes
  // after Run_Start, since it searches the running room.
  void SetUp() override {
    GameRun::SetUp();
    // A failed load leaves SetUp here, and googletest then skips the test body, so no test runs
    // with the ids still at -1.
    ASSERT_TRUE(Load(kGame));
    Run_Start();
    m_Background = ElementOn(g_RunRoom, "Back", LAYER_ELEMENT_BACKGROUND);
    m_Sprite = ElementOn(g_RunRoom, "Art", LAYER_ELEMENT_SPRITE);
    m_Tile = ElementOn(g_RunRoom, "Art", LAYER_ELEMENT_TILE);
  }
  void TearDown() override {
    // The target room is a global that outlives a test. Clearing it here covers a test that stops
    // at a failed ASSERT before it resets the target itself, which would otherwise send the next
    // test's calls to the wrong room.
    g_LayerTargetRoom = -1;
    GameRun::TearDown();
  }
  // Runs the table, then checks that the room is still consistent, so a built-in that answers
  // correctly but damages the layer lists also fails. The cases lose their arguments to the calls,
  // so a table can be run once.
  static void Expect(std::vector<Case>& cases) {
    ExpectCases(cases);
    char fault[256];
    EXPECT_EQ(Layer_ValidateRoom(g_RunRoom, fault, sizeof fault), 0) << fault;
  }
  // Formats an id the way Show prints a whole real. Without the cast, std::to_string would give
  // six decimals, such as "7.000000" for 7, and would not match the "7" that a call returns.
  static std::string Id(double id) { return std::to_string((int64_t)id); }

  int32_t m_Background = -1, m_Sprite = -1, m_Tile = -1;
};

const double kMissing = 99;  // a layer id no room has
// An element id that the tests treat as absent from the room, used to reach the getters' absent
// values and the setters' silent misses.
const double kNoElement = 9999;

TEST_F(ElementBuiltins, BackgroundBuiltinsAnswerPresetsAbsentValuesAndTheirMessages) {
  // Made on an instances layer that has no background of its own, so the later cases can tell a
  // script-made background with its starting values from the editor's.
  const double made = Number("layer_background_create", {Str("Main"), Real(0)});
  ASSERT_GE(made, 0);
  const std::string bg = Id(m_Background);
  std::vector<Case> cases;
  // The layer is "Back" and the argument "back": layer names are matched without regard to case.
  cases.push_back({"layer_background_get_id", {Str("back")}, {bg, "", ""}});
  cases.push_back({"layer_background_get_id", {Str("Main")}, {"-1", "", ""}});  // only a script-made one
  cases.push_back({"layer_background_get_id", {Real(kMissing)}, {"-1", "", ""}});
  // Even with a wrong count the call leaves a result beside the error. Here it is -1; the exists
  // built-ins leave 0 instead, so the two are checked per built-in.
  cases.push_back({"layer_background_get_id", {}, {"-1", WrongCount("layer_background_get_id"), ""}});
  cases.push_back({"layer_background_exists", {Str("Back"), Real(m_Background)}, {"1", "", ""}});
  cases.push_back({"layer_background_exists", {Str("Main"), Real(made)}, {"1", "", ""}});
  // Both the layer and the element exist, but the background sits on "Back". The answer depends on
  // the pair, not on the id alone.
  cases.push_back({"layer_background_exists", {Str("Art"), Real(m_Background)}, {"0", "", ""}});
  // Here the element is on the named layer but is a sprite, so the kind must match as well.
  cases.push_back({"layer_background_exists", {Str("Art"), Real(m_Sprite)}, {"0", "", ""}});
  cases.push_back({"layer_background_exists", {Real(kMissing), Real(m_Background)}, {"0", "", ""}});
  cases.push_back({"layer_background_exists", {Real(m_Background)}, {"0", WrongCount("layer_background_exists"), ""}});
  // This message has no line break at its end, while the matching one of layer_sprite_create has
  // one. The texts are compared exactly, so the difference must be kept.
  cases.push_back({"layer_background_create", {Real(kMissing), Real(0)},
                   {"-1", "layer_background_create() - could not find specified layer in current room", ""}});
  cases.push_back({"layer_background_create", {Str("Main")}, {"-1", WrongCount("layer_background_create"), ""}});
  cases.push_back({"layer_background_destroy", {}, {"-1", WrongCount("layer_background_destroy"), ""}});
  // Destroying a missing element raises nothing and answers -1, the same value as a successful
  // destroy, so a script cannot tell the two apart by the result.
  cases.push_back({"layer_background_destroy", {Real(kNoElement)}, {"-1", "", ""}});
  cases.push_back({"layer_background_xscale", {Real(kNoElement), Real(2)}, {"-1", "", ""}});
  cases.push_back({"layer_background_alpha", {Real(m_Background)}, {"-1", WrongCount("layer_background_alpha"), ""}});
  // Both names of the one routine report the same name.
  cases.push_back({"layer_background_change", {Real(m_Background)}, {"-1", WrongCount("layer_background_sprite"), ""}});
  cases.push_back({"layer_background_sprite", {Real(m_Background)}, {"-1", WrongCount("layer_background_sprite"), ""}});
  cases.push_back({"layer_background_get_speed", {}, {"-1", WrongCount("layer_background_get_speed"), ""}});
  // Absent: a missing element, and an element of another kind.
  for (double id : {kNoElement, (double)m_Sprite}) {
    // The absent values are not uniform: visible and the two scales answer 1, sprite and index -1,
    // and the rest 0. Scripts can observe each of them, so they are listed one by one.
    cases.push_back({"layer_background_get_visible", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_background_get_htiled", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_background_get_vtiled", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_background_get_stretch", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_background_get_alpha", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_background_get_sprite", {Real(id)}, {"-1", "", ""}});
    cases.push_back({"layer_background_get_xscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_background_get_yscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_background_get_blend", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_background_get_index", {Real(id)}, {"-1", "", ""}});
    cases.push_back({"layer_background_get_speed", {Real(id)}, {"0", "", ""}});
  }
  // The editor's colour is split into a 24-bit blend and an alpha; a made one starts white.
  cases.push_back({"layer_background_get_blend", {Real(m_Background)}, {"1122867", "", ""}});
  // The colour 0x80112233 has alpha byte 0x80, and 128 / 255 is 0.50196078... The later digits
  // differ from the exact quotient because the value passes through a float. The low 24 bits,
  // 0x112233, are the 1122867 of the line before.
  cases.push_back({"layer_background_get_alpha", {Real(m_Background)}, {"0.501960813999176", "", ""}});
  // White with all 32 bits set reads back here as the signed number -1. The sprite getter gives
  // the same bits as 4294967295.
  cases.push_back({"layer_background_get_blend", {Real(made)}, {"-1", "", ""}});
  cases.push_back({"layer_background_get_alpha", {Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_background_get_visible", {Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_background_get_speed", {Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_background_get_index", {Real(made)}, {"0", "", ""}});
  cases.push_back({"layer_background_get_sprite", {Real(made)}, {"0", "", ""}});
  Expect(cases);
}

// Covers how the lookup by layer depends on name, kind and position in the element list, and how a
// background without its data behaves. The steps build on each other, so their order matters.
TEST_F(ElementBuiltins, BackgroundGetIdLooksOnlyAtTheFirstElementNamedLikeItsLayer) {
  CLayer* art = Layer_FindByName(g_RunRoom, "Art");
  // At this point the layer holds only the editor's sprite and tile, so there is no background to
  // find.
  EXPECT_EQ(Number("layer_background_get_id", {Str("Art")}), -1);
  // The element is built by hand because it needs a name: a background from
  // layer_background_create is not found by layer_background_get_id, as the test above shows for
  // "Main".
  auto* named = Layer_AllocElement<CLayerBackgroundElement>();
  named->data = new CLayerBackgroundData;
  // The name differs from the layer's "Art" in case only, and the lookup still has to accept it.
  named->name = "ART";
  const int32_t id = Layer_AddElement(g_RunRoom, art, named, true);
  EXPECT_EQ(Number("layer_background_get_id", {Str("Art")}), id);
  // A newer element goes before it: a sprite of the same name hides the background.
  auto* sprite = Layer_AllocElement<CLayerSpriteElement>();
  sprite->name = "art";
  Layer_AddElement(g_RunRoom, art, sprite, true);
  EXPECT_EQ(Number("layer_background_get_id", {Str("Art")}), -1);
  // Unlike the lookup by name, exists searches by id, so the background is still found behind the
  // newer sprite.
  EXPECT_EQ(Number("layer_background_exists", {Str("Art"), Real(id)}), 1);
  // A background without its settings is absent to the getters, present to exists.
  delete named->data;
  // The pointer must be cleared along with the delete, because the calls below look at it: null is
  // what marks the settings as absent, and a stale pointer would be read as settings.
  named->data = nullptr;
  EXPECT_EQ(Number("layer_background_get_visible", {Real(id)}), 1);
  EXPECT_EQ(Number("layer_background_get_xscale", {Real(id)}), 1);
  // The setter has to notice the missing settings before it writes. It answers -1 and raises
  // nothing, as it does for a missing element.
  EXPECT_EQ(Number("layer_background_visible", {Real(id), Real(0)}), -1);
  EXPECT_EQ(Number("layer_background_exists", {Str("Art"), Real(id)}), 1);
}

TEST_F(ElementBuiltins, SpriteBuiltinsAnswerPresetsAbsentValuesAndTheirMessages) {
  // This adds a second sprite element to "Art". m_Sprite still means the editor's S1, because its
  // id was taken in SetUp.
  const double made = Number("layer_sprite_create", {Str("Art"), Real(10), Real(20), Real(0)});
  ASSERT_GE(made, 0);
  const std::string spr = Id(m_Sprite);
  std::vector<Case> cases;
  // Both names differ in case from the game's "Art" and "S1", so neither the layer nor the element
  // lookup is case-sensitive.
  cases.push_back({"layer_sprite_get_id", {Str("art"), Str("s1")}, {spr, "", ""}});
  // The layer may be given as a number too: 4 is the id of "Art" in the game text.
  cases.push_back({"layer_sprite_get_id", {Real(4), Str("S1")}, {spr, "", ""}});
  cases.push_back({"layer_sprite_get_id", {Str("Art"), Str("")}, {"-1", "", ""}});  // the made one has no name
  cases.push_back({"layer_sprite_get_id", {Str("Main"), Str("S1")}, {"-1", "", ""}});
  cases.push_back({"layer_sprite_get_id", {Real(kMissing), Str("S1")}, {"-1", "", ""}});
  cases.push_back({"layer_sprite_get_id", {Str("Art")}, {"-1", WrongCount("layer_sprite_get_id"), ""}});
  cases.push_back({"layer_sprite_exists", {Str("Art"), Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_sprite_exists", {Str("Art"), Real(m_Tile)}, {"0", "", ""}});
  cases.push_back({"layer_sprite_exists", {Str("Main"), Real(m_Sprite)}, {"0", "", ""}});
  cases.push_back({"layer_sprite_exists", {Real(kMissing), Real(m_Sprite)}, {"0", "", ""}});
  // The expected text ends in a line break, and it belongs to the runtime error. The console field
  // stays empty.
  cases.push_back({"layer_sprite_create", {Real(kMissing), Real(0), Real(0), Real(0)},
                   {"-1", "layer_sprite_create() - could not find specified layer in current room\n", ""}});
  cases.push_back({"layer_sprite_create", {Str("Art")}, {"-1", WrongCount("layer_sprite_create"), ""}});
  cases.push_back({"layer_sprite_destroy", {Real(1), Real(2)}, {"-1", WrongCount("layer_sprite_destroy"), ""}});
  // layer_sprite_index answers 0 found or not; the other setters -1.
  cases.push_back({"layer_sprite_index", {Real(kNoElement), Real(2)}, {"0", "", ""}});
  cases.push_back({"layer_sprite_index", {Real(m_Sprite), Real(2)}, {"0", "", ""}});
  // The result is 0 with a wrong count too, where layer_sprite_x on the next line leaves -1.
  cases.push_back({"layer_sprite_index", {Real(m_Sprite)}, {"0", WrongCount("layer_sprite_index"), ""}});
  cases.push_back({"layer_sprite_x", {Real(m_Sprite)}, {"-1", WrongCount("layer_sprite_x"), ""}});
  cases.push_back({"layer_sprite_angle", {Real(kNoElement), Real(2)}, {"-1", "", ""}});
  cases.push_back({"layer_sprite_get_x", {}, {"-1", WrongCount("layer_sprite_get_x"), ""}});
  // The tile stands in for an element of the wrong kind; it must give the same answers as an id
  // that does not exist.
  for (double id : {kNoElement, (double)m_Tile}) {
    cases.push_back({"layer_sprite_get_sprite", {Real(id)}, {"-1", "", ""}});
    cases.push_back({"layer_sprite_get_index", {Real(id)}, {"-1", "", ""}});
    cases.push_back({"layer_sprite_get_speed", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_sprite_get_xscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_sprite_get_yscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_sprite_get_angle", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_sprite_get_blend", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_sprite_get_alpha", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_sprite_get_x", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_sprite_get_y", {Real(id)}, {"0", "", ""}});
  }
  // A made sprite's blend reads back unsigned; the editor's keeps 24 bits.
  cases.push_back({"layer_sprite_get_blend", {Real(made)}, {"4294967295", "", ""}});
  // The editor's 0xFF445566 loses its top byte, leaving 0x445566, which is 4478310.
  cases.push_back({"layer_sprite_get_blend", {Real(m_Sprite)}, {"4478310", "", ""}});
  cases.push_back({"layer_sprite_get_x", {Real(made)}, {"10", "", ""}});
  cases.push_back({"layer_sprite_get_y", {Real(m_Sprite)}, {"6", "", ""}});
  // The 2 comes from the layer_sprite_index case earlier in this table, as the cases run in order
  // on one room. Moving this case above that one would change its answer.
  cases.push_back({"layer_sprite_get_index", {Real(m_Sprite)}, {"2", "", ""}});
  Expect(cases);
}

TEST_F(ElementBuiltins, TileBuiltinsAnswerPresetsAbsentValuesAndTheirMessages) {
  // The arguments after the layer are x 3, y 4, sprite 0, then left 1, top 2, width 5 and height
  // 6. The distinct numbers make a swapped pair show up when the region is read back.
  const double made = Number("layer_tile_create", {Str("Main"), Real(3), Real(4), Real(0), Real(1), Real(2), Real(5), Real(6)});
  ASSERT_GE(made, 0);
  // Too few and too many arguments give this same text, which differs from the usual count message
  // because two counts are accepted.
  const std::string kTakes = "layer_tile_exists() - takes one or two parameters";
  // Part of the tile family puts its name in double quotes in the count message, while create,
  // destroy and the region calls do not. The helper builds the quoted form, and WrongCount the
  // plain one.
  auto quoted = [](const char* name) { return "\"" + std::string(name) + "\"() - wrong number of arguments"; };
  std::vector<Case> cases;
  // With the id alone any kind counts; with a layer only a tile on that layer.
  cases.push_back({"layer_tile_exists", {Real(m_Sprite)}, {"1", "", ""}});
  cases.push_back({"layer_tile_exists", {Str("Art"), Real(m_Sprite)}, {"0", "", ""}});
  cases.push_back({"layer_tile_exists", {Str("Art"), Real(m_Tile)}, {"1", "", ""}});
  cases.push_back({"layer_tile_exists", {Str("Main"), Real(m_Tile)}, {"0", "", ""}});
  cases.push_back({"layer_tile_exists", {Str("Main"), Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_tile_exists", {Real(kNoElement)}, {"0", "", ""}});
  cases.push_back({"layer_tile_exists", {}, {"0", kTakes, ""}});
  cases.push_back({"layer_tile_exists", {Real(1), Real(2), Real(3)}, {"0", kTakes, ""}});
  // A missing layer is a console line, not an error.
  cases.push_back({"layer_tile_create", {Real(kMissing), Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1)},
                   {"-1", "", "layer_tile_create() - could not find specified layer in current room\n"}});
  cases.push_back({"layer_tile_create", {Str("Main")}, {"-1", WrongCount("layer_tile_create"), ""}});
  cases.push_back({"layer_tile_destroy", {}, {"-1", WrongCount("layer_tile_destroy"), ""}});
  cases.push_back({"layer_tile_region", {Real(m_Tile)}, {"-1", WrongCount("layer_tile_region"), ""}});
  cases.push_back({"layer_tile_get_region", {}, {"-1", WrongCount("layer_tile_get_region"), ""}});
  for (const char* name : {"layer_tile_change", "layer_tile_xscale", "layer_tile_yscale", "layer_tile_blend",
                           "layer_tile_alpha", "layer_tile_x", "layer_tile_y", "layer_tile_visible"})
    cases.push_back({name, {Real(m_Tile)}, {"-1", quoted(name), ""}});
  // The getters take one argument, so they are called with none here, while the setters above,
  // which take two, are called with the id alone.
  for (const char* name : {"layer_tile_get_sprite", "layer_tile_get_xscale", "layer_tile_get_yscale",
                           "layer_tile_get_blend", "layer_tile_get_alpha", "layer_tile_get_x", "layer_tile_get_y",
                           "layer_tile_get_visible"})
    cases.push_back({name, {}, {"-1", quoted(name), ""}});
  for (double id : {kNoElement, (double)m_Sprite}) {
    cases.push_back({"layer_tile_get_sprite", {Real(id)}, {"-1", "", ""}});
    cases.push_back({"layer_tile_get_xscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_tile_get_yscale", {Real(id)}, {"1", "", ""}});
    cases.push_back({"layer_tile_get_blend", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_tile_get_alpha", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_tile_get_x", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_tile_get_y", {Real(id)}, {"0", "", ""}});
    // An absent tile answers 0 for visible, whereas an absent background answers 1.
    cases.push_back({"layer_tile_get_visible", {Real(id)}, {"0", "", ""}});
    cases.push_back({"layer_tile_get_region", {Real(id)}, {"-1", "", ""}});  // not an array
    cases.push_back({"layer_tile_change", {Real(id), Real(3)}, {"-1", "", ""}});
  }
  // The region comes back as an array in the order left, top, width, height, matching the last
  // four arguments of the create call.
  cases.push_back({"layer_tile_get_region", {Real(made)}, {"[1,2,5,6]", "", ""}});
  cases.push_back({"layer_tile_get_blend", {Real(made)}, {"-1", "", ""}});
  cases.push_back({"layer_tile_get_visible", {Real(made)}, {"1", "", ""}});
  cases.push_back({"layer_tile_get_x", {Real(m_Tile)}, {"1", "", ""}});
  Expect(cases);
}

// Each setter followed by its getter, on the editor's elements.
TEST_F(ElementBuiltins, SettersStoreWhatTheirGettersReadBack) {
  // One row: a value to set and the text its getter must then give. The expected value is text
  // because Call returns results as text, which also keeps -1 distinct from 4294967295.
  struct Set {
    const char* setter;
    double value;
    const char* getter;
    const char* readBack;
  };
  // The rows run from top to bottom on one element, and some rely on earlier ones: the last sets
  // the sprite and expects the frame -3 stored three rows above. 0xFF00FF reads back as 16711935,
  // while 4294967295 comes back as the signed -1.
  const Set backgrounds[] = {
      {"layer_background_visible", 0, "layer_background_get_visible", "0"},
      {"layer_background_htiled", 1, "layer_background_get_htiled", "1"},
      {"layer_background_vtiled", 0.7, "layer_background_get_vtiled", "1"},
      {"layer_background_stretch", 0.5, "layer_background_get_stretch", "0"},  // booleans need more than 0.5
      {"layer_background_xscale", 2.5, "layer_background_get_xscale", "2.5"},
      {"layer_background_yscale", -1, "layer_background_get_yscale", "-1"},
      {"layer_background_blend", 0xFF00FF, "layer_background_get_blend", "16711935"},
      {"layer_background_blend", 4294967295.0, "layer_background_get_blend", "-1"},
      {"layer_background_alpha", 0.25, "layer_background_get_alpha", "0.25"},
      {"layer_background_index", 99, "layer_background_get_index", "99"},  // not wrapped until the next frame
      {"layer_background_index", -3, "layer_background_get_index", "-3"},
      {"layer_background_speed", 0.5, "layer_background_get_speed", "0.5"},
      {"layer_background_change", 7, "layer_background_get_sprite", "7"},
      {"layer_background_sprite", 0, "layer_background_get_index", "-3"},  // the frame stays
  };
  // The sprite is changed to 3 first, which this game does not have. The frame 7.5 in the next row
  // therefore has no frame count or sequence to wrap into. Here -1 as a blend reads back unsigned,
  // unlike the backgrounds.
  const Set sprites[] = {
      {"layer_sprite_change", 3, "layer_sprite_get_sprite", "3"},
      {"layer_sprite_index", 7.5, "layer_sprite_get_index", "7.5"},  // no sprite 3: stored as given
      {"layer_sprite_speed", -2, "layer_sprite_get_speed", "-2"},
      {"layer_sprite_xscale", 3, "layer_sprite_get_xscale", "3"},
      {"layer_sprite_yscale", 0.5, "layer_sprite_get_yscale", "0.5"},
      {"layer_sprite_angle", 45, "layer_sprite_get_angle", "45"},
      {"layer_sprite_blend", 0xFF00FF, "layer_sprite_get_blend", "16711935"},
      {"layer_sprite_blend", -1, "layer_sprite_get_blend", "4294967295"},
      {"layer_sprite_alpha", 0.75, "layer_sprite_get_alpha", "0.75"},
      {"layer_sprite_x", -8, "layer_sprite_get_x", "-8"},
      {"layer_sprite_y", 12.5, "layer_sprite_get_y", "12.5"},
  };
  // The visible flag follows another rule than the backgrounds' booleans: 0.5 counts as true here
  // but as false for layer_background_stretch.
  const Set tiles[] = {
      {"layer_tile_change", 2, "layer_tile_get_sprite", "2"},
      {"layer_tile_xscale", 2, "layer_tile_get_xscale", "2"},
      {"layer_tile_yscale", -1, "layer_tile_get_yscale", "-1"},
      {"layer_tile_blend", 0xFF00FF, "layer_tile_get_blend", "16711935"},
      {"layer_tile_blend", 255.9, "layer_tile_get_blend", "255"},  // truncated
      {"layer_tile_alpha", 0.5, "layer_tile_get_alpha", "0.5"},
      {"layer_tile_x", 30, "layer_tile_get_x", "30"},
      {"layer_tile_y", -4, "layer_tile_get_y", "-4"},
      {"layer_tile_visible", 0, "layer_tile_get_visible", "0"},
      {"layer_tile_visible", 0.5, "layer_tile_get_visible", "1"},  // any value but 0
  };
  // Sets each value and reads it back at once, before a later row can change the field again.
  auto run = [](const Set* sets, size_t n, int32_t id) {
    for (size_t k = 0; k < n; ++k) {
      const Set& s = sets[k];
      // layer_sprite_index is the one setter in these tables that answers 0, so its expected
      // result is chosen by name.
      const bool answersZero = std::string(s.setter) == "layer_sprite_index";
      EXPECT_EQ(Call(s.setter, {Real(id), Real(s.value)}).result, answersZero ? "0" : "-1") << s.setter;
      EXPECT_EQ(Call(s.getter, {Real(id)}).result, s.readBack) << s.setter << " " << s.value;
    }
  };
  run(backgrounds, std::size(backgrounds), m_Background);
  run(sprites, std::size(sprites), m_Sprite);
  run(tiles, std::size(tiles), m_Tile);
  // The region setter takes four values and its getter returns an array, so it does not fit the
  // one-value rows above.
  EXPECT_EQ(Number("layer_tile_region", {Real(m_Tile), Real(1), Real(2), Real(3), Real(4)}), -1);
  EXPECT_EQ(Call("layer_tile_get_region", {Real(m_Tile)}).result, "[1,2,3,4]");
}

// Setters of one family leave the other kinds alone; every destroy built-in takes any kind.
TEST_F(ElementBuiltins, SettersIgnoreOtherKindsWhileDestroyBuiltinsRemoveAnyKind) {
  // A skipped setter still answers -1 and raises nothing, so the result says nothing about whether
  // it wrote. The fields are read back below for that reason.
  Number("layer_background_xscale", {Real(m_Sprite), Real(3)});
  Number("layer_sprite_x", {Real(m_Tile), Real(50)});
  Number("layer_tile_x", {Real(m_Sprite), Real(50)});
  Number("layer_tile_visible", {Real(m_Background), Real(0)});
  EXPECT_EQ(Number("layer_sprite_get_xscale", {Real(m_Sprite)}), 1);
  // The tile keeps the x of 1 from the game text. An absent tile would answer 0, so this also
  // shows that the element was really found.
  EXPECT_EQ(Number("layer_tile_get_x", {Real(m_Tile)}), 1);
  EXPECT_EQ(Number("layer_sprite_get_x", {Real(m_Sprite)}), 5);
  EXPECT_EQ(Number("layer_background_get_visible", {Real(m_Background)}), 1);

  // Each destroy call is given an element of a kind other than its own name says, and each must
  // still remove it.
  EXPECT_EQ(Number("layer_tile_destroy", {Real(m_Background)}), -1);
  EXPECT_EQ(Number("layer_background_destroy", {Real(m_Sprite)}), -1);
  EXPECT_EQ(Number("layer_sprite_destroy", {Real(m_Tile)}), -1);
  for (int32_t id : {m_Background, m_Sprite, m_Tile}) EXPECT_EQ(Layer_FindElementById(g_RunRoom, id, nullptr), nullptr);
  // The layer itself stays when its last element goes, so the call returns an empty array rather
  // than failing.
  EXPECT_EQ(Call("layer_get_all_elements", {Str("Art")}).result, "[]");
  EXPECT_EQ(Number("layer_background_get_id", {Str("Back")}), -1);
  char fault[256];
  // Checked after the removals because unlinking elements is where the layer's list could be left
  // inconsistent.
  EXPECT_EQ(Layer_ValidateRoom(g_RunRoom, fault, sizeof fault), 0) << fault;
}

// Made in the target room's template, an element is set up only in the live copy made when
// the room is entered.
TEST_F(ElementBuiltins, AnElementMadeInATemplateRoomIsSetUpOnlyWhenTheRoomIsEntered) {
  // From here the built-ins work on room 1 while room 0 keeps running. Layer "Other" exists only
  // in r1, so the create calls below could not find it without this.
  Number("layer_set_target_room", {Real(1)});
  const int32_t ids[] = {
      (int32_t)Number("layer_background_create", {Str("Other"), Real(0)}),
      (int32_t)Number("layer_sprite_create", {Str("Other"), Real(1), Real(2), Real(0)}),
      (int32_t)Number("layer_tile_create", {Str("Other"), Real(1), Real(2), Real(0), Real(0), Real(0), Real(4), Real(4)}),
  };
  for (int32_t id : ids) {
    ASSERT_GE(id, 0);
    // The element must be in the template and, as checked below, not in the running room: the two
    // are separate rooms even though the same built-ins serve both.
    CLayerElement* e = Layer_FindElementById(Room_GetTemplate(1), id, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->initialised);
    EXPECT_EQ(Layer_FindElementById(g_RunRoom, id, nullptr), nullptr);
  }
  // The built-ins see the template while it is the target.
  EXPECT_EQ(Number("layer_sprite_get_x", {Real(ids[1])}), 1);
  Number("layer_reset_target_room", {});
  // With the target reset the same id is looked up in the running room, where it does not exist,
  // so the answer is the absent value 0 instead of 1.
  EXPECT_EQ(Number("layer_sprite_get_x", {Real(ids[1])}), 0);
  Command_RoomGoto(1);
  // The room change is only requested by the command above; running a frame lets the loop carry it
  // out before g_RoomIndex is checked.
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  for (int32_t id : ids) {
    // The live copy keeps the ids given in the template, so an id that a script stored before the
    // change still finds its element.
    CLayerElement* e = Layer_FindElementById(g_RunRoom, id, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->initialised);
  }
  EXPECT_EQ(Number("layer_tile_get_visible", {Real(ids[2])}), 1);
}

// A sprite whose frames a sequence of 4 keyframes drives: the frame wraps into the keyframes
// and puts the playhead that far into its keyframe.
TEST_F(ElementBuiltins, ASequenceSpriteFrameWrapsAndMovesThePlayhead) {
  // Each pair is a keyframe's start and length, so the four cover 0 to 14 without gaps. The uneven
  // lengths matter: with equal ones, a playhead computed from the frame number alone could pass by
  // accident.
  SequenceKeyframe keys[4] = {{0, 2}, {2, 2}, {4, 6}, {10, 4}};
  SpriteFramesSequence frames(keys, 4);
  SpriteTable_Get(0)->sequence = frames.sequence;
  auto* e = static_cast<CLayerSpriteElement*>(Layer_FindElementById(g_RunRoom, m_Sprite, nullptr));
  EXPECT_EQ(Number("layer_sprite_index", {Real(m_Sprite), Real(7.5)}), 0);
  // 7.5 wraps by the four keyframes to 3.5. Keyframe 3 starts at 10 and is 4 long, so half of it
  // puts the head at 10 + 2 = 12.
  EXPECT_EQ(e->index, 3.5f);
  EXPECT_EQ(e->head_position, 12.0f);  // half-way into keyframe 3
  Number("layer_sprite_index", {Real(m_Sprite), Real(-1)});
  // A negative frame wraps upwards: -1 becomes 3, with no fraction, so the head lands on that
  // keyframe's start at 10.
  EXPECT_EQ(e->index, 3.0f);
  EXPECT_EQ(e->head_position, 10.0f);
  Number("layer_sprite_index", {Real(m_Sprite), Real(1.25)});
  // Frame 1.25 is a quarter into keyframe 1, which starts at 2 and is 2 long: 2 + 0.25 * 2 = 2.5.
  EXPECT_EQ(e->head_position, 2.5f);
  // The sequence comes from the local frames object, so the sprite must stop pointing at it before
  // the test ends.
  SpriteTable_Get(0)->sequence = nullptr;
  // Without a sequence the frame is stored as given and the playhead stays.
  Number("layer_sprite_index", {Real(m_Sprite), Real(7.5)});
  EXPECT_EQ(e->index, 7.5f);
  EXPECT_EQ(e->head_position, 2.5f);
}

// --- the per-frame layer update -----------------------------------------------------------------

// Game speed 4. Tile set 0 animates 4 frames per tile at half a second each: half a frame per
// game frame.
const char kMotionGame[] = R"(.game name=motion format=2 speed=4
.sprite spr w=16 h=16 frames=-1,-1,-1,-1
.background tiles tileset=2 tilew=16 tileh=16 columns=2 frames=4 frametime=500000 tiles=0,1,2,3,4,5,6,7
.object a
.room r0
.layer Fast kind=background depth=100 sprite=0 speed=1.5 speedtype=1 hspeed=2 vspeed=-1
.layer Slow kind=background depth=90 sprite=0 speed=2 speedtype=0
.layer Art kind=assets depth=60
.spriteelem Up index=0 speed=-1 speedtype=1
.spriteelem Still speed=1 speedtype=1 frame=9
.layer Tiles kind=tiles depth=50 tileset=0 width=2 height=1
.cells 1 2
.layer Main kind=instances depth=0
.instance a x=0 y=0
)";

// Runs the motion game without installing the layer update in the frame loop. The tests call
// Room_UpdateLayers themselves, so one call is exactly one step of movement and animation.
class LayerUpdate : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    ASSERT_TRUE(Load(kMotionGame));
    Run_Start();
  }
  void TearDown() override {
    // The installed update is global state, so it is cleared here as well, in case a test ends
    // with it still set.
    Room_SetLayerUpdate(nullptr);
    GameRun::TearDown();
  }
  // Meant for the layers of this game with a single element. The layer must exist and the caller
  // must know the element's kind, because neither is checked.
  static CLayerElement* First(const char* layer) { return Layer_FindByName(g_RunRoom, layer)->elements.first; }
  static CLayerBackgroundData* Background(const char* layer) {
    return static_cast<CLayerBackgroundElement*>(First(layer))->data;
  }
  // Goes through the built-in lookup by name because "Art" holds two sprite elements and First
  // would return just one of them.
  static CLayerSpriteElement* Sprite(const char* name) {
    return static_cast<CLayerSpriteElement*>(
        Layer_FindElementById(g_RunRoom, (int32_t)Number("layer_sprite_get_id", {Str("Art"), Str(name)}), nullptr));
  }
};

// Eight updates take each of the four animations back to 0, so each one crosses the wrap at least
// once.
TEST_F(LayerUpdate, FramesAdvanceByTheirSpeedAndWrapOnceIntoTheSpritesFrames) {
  // The expected frames after one update. The values are multiples of a half, which floats hold
  // exactly, so they can be compared without a tolerance.
  struct Frame {
    float fast, slow, up, tiles;
  };
  // Per frame: 1.5 frames; 2 frames a second at 4 a second; -1 frame; half a tile frame.
  const Frame want[] = {{1.5f, 0.5f, 3, 0.5f}, {3, 1, 2, 1}, {0.5f, 1.5f, 1, 1.5f}, {2, 2, 0, 2},
                        {3.5f, 2.5f, 3, 2.5f}, {1, 3, 2, 3},  {2.5f, 3.5f, 1, 3.5f}, {0, 0, 0, 0}};
  auto* tiles = static_cast<CLayerTilemapElement*>(First("Tiles"));
  for (size_t k = 0; k < std::size(want); ++k) {
    Room_UpdateLayers(g_RunRoom);
    // For example, the third update takes 3 to 4.5, and subtracting the sprite's four frames
    // leaves 0.5.
    EXPECT_EQ(Background("Fast")->index, want[k].fast) << "frame " << k + 1;
    EXPECT_EQ(Background("Slow")->index, want[k].slow) << "frame " << k + 1;
    // The first update takes 0 to -1, and adding the four frames gives 3.
    EXPECT_EQ(Sprite("Up")->index, want[k].up) << "frame " << k + 1;
    EXPECT_EQ(tiles->frame, want[k].tiles) << "frame " << k + 1;
  }
  CLayer* fast = Layer_FindByName(g_RunRoom, "Fast");
  // Eight updates at hspeed 2 and vspeed -1 move the layer from 0 to 16 and -8.
  EXPECT_EQ(fast->x, 16.0f);
  EXPECT_EQ(fast->y, -8.0f);
  // A frame far outside is wrapped by one frame count only; a sprite that is gone only moves.
  Number("layer_background_index", {Real(First("Fast")->id), Real(-9)});
  Room_UpdateLayers(g_RunRoom);
  // -9 plus the speed of 1.5 is -7.5, and one correction by four frames gives -3.5. A full wrap
  // would give 0.5 instead.
  EXPECT_EQ(Background("Fast")->index, -3.5f);
  // It starts at frame 9 and gains 1 on each of the nine updates so far. With no sprite there is
  // no frame count to wrap by.
  EXPECT_EQ(Sprite("Still")->index, 18.0f);
}

TEST_F(LayerUpdate, NothingTurnsToNaNWithoutFramesFrameTimeOrGameSpeed) {
  // With no time per frame, an advance worked out by dividing by it would be infinite or not a
  // number, so the tile frame has to stay at 0.
  BackgroundTable_Get(0)->tileSet.frameTime = 0;
  Background("Fast")->sprite = -1;  // no sprite, no frames to wrap into
  auto* tiles = static_cast<CLayerTilemapElement*>(First("Tiles"));
  for (int k = 0; k < 3; ++k) Room_UpdateLayers(g_RunRoom);
  EXPECT_EQ(tiles->frame, 0.0f);
  // Three updates of 1.5 add up to 4.5, past the four frames of the old sprite, so the frame keeps
  // counting when there is nothing to wrap into.
  EXPECT_EQ(Background("Fast")->index, 4.5f);
  // The frame time is restored first, so the next update meets only the other zero: a tile set
  // that has no frames to wrap the animation into.
  BackgroundTable_Get(0)->tileSet.frameTime = 500000;
  BackgroundTable_Get(0)->tileSet.framesPerTile = 0;
  Room_UpdateLayers(g_RunRoom);
  EXPECT_EQ(tiles->frame, 0.0f);
}

// A sprite driven by its sequence is left to the sequence's playhead.
TEST_F(LayerUpdate, ASequenceSpriteKeepsItsFrame) {
  SequenceKeyframe keys[2] = {{0, 1}, {1, 1}};
  SpriteFramesSequence frames(keys, 2);
  SpriteTable_Get(0)->sequence = frames.sequence;
  Room_UpdateLayers(g_RunRoom);
  SpriteTable_Get(0)->sequence = nullptr;
  // Without a sequence the speed of -1 would have moved this frame to 3.
  EXPECT_EQ(Sprite("Up")->index, 0.0f);
  // The background uses the same sprite and still advances by its own speed, so the exception is
  // for sprite elements.
  EXPECT_EQ(Background("Fast")->index, 1.5f);
}

// A sprite driven by its sequence moves the playhead by its speed under the loop mode and shows
// the keyframe under the head.
TEST_F(LayerUpdate, ASequenceSpritePlaysItsKeyframesUnderTheLoopMode) {
  SequenceKeyframe keys[3] = {{0, 1}, {1, 1}, {2, 1}};
  SpriteFramesSequence frames(keys, 3);
  // The length matches the three keyframes of length 1, so with the repeat mode the head runs
  // round within 0 to 3 and stays over a keyframe.
  frames.sequence->length = 3.0f;
  frames.sequence->loopmode = SEQUENCE_LOOP_REPEAT;
  CSprite* sprite = SpriteTable_Get(0);
  sprite->sequence = frames.sequence;
  sprite->playbackSpeed = 1.0f;
  // Type 1 counts per game frame, so the game speed of 4 does not enter into it.
  sprite->playbackSpeedType = 1;
  CLayerSpriteElement* up = Sprite("Up");  // speed -1
  up->head_position = 0.0f;
  // The frames are collected and compared at the end, after the sequence has been detached from
  // the sprite.
  std::vector<float> shown;
  for (int32_t k = 0; k < 4; ++k) {
    Room_UpdateLayers(g_RunRoom);
    shown.push_back(up->index);
  }
  sprite->sequence = nullptr;
  // The head goes back by 1 on each update: from 0 it wraps to 2, then passes 1 and 0 and wraps to
  // 2 again.
  EXPECT_EQ(shown, (std::vector<float>{2, 1, 0, 2}));
}

// Installed as at start-up, the frame loop runs the update once per frame, before the begin
// step; until then the layers stand still.
TEST_F(LayerUpdate, TheFrameLoopRunsTheInstalledUpdateOncePerFrame) {
  Frames(2);
  // Two frames have run with no update installed, so the layer has not moved despite its hspeed of
  // 2.
  EXPECT_EQ(Layer_FindByName(g_RunRoom, "Fast")->x, 0.0f);
  Room_SetLayerUpdate(Room_UpdateLayers);
  Frames(3);
  Room_SetLayerUpdate(nullptr);
  // Only the three frames after the installation count: 3 * 2 = 6. Had the update run twice in a
  // frame, this would be 12.
  EXPECT_EQ(Layer_FindByName(g_RunRoom, "Fast")->x, 6.0f);
  // Three steps of 1.5 make 4.5, which wraps by four frames to 0.5.
  EXPECT_EQ(Background("Fast")->index, 0.5f);
}

}  // namespace

}  // namespace layer_element_builtins_test
