// The layer family's registration order, the generic layer built-ins as scripts call them,
// the target room, and layer script values under the collector.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/game_loop.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "lang/js_call.h"
#include "lang/js_test_support.h"
#include "layer/layer.h"
#include "layer/layer_call_support.h"
#include "layer/layer_internal.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "texture/image_test_data.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace layer_builtins_test {

namespace {

using game_run_test::GameRun;
using layer_call_test::Call;
using layer_call_test::Number;
using layer_call_test::Outcome;
using layer_call_test::RegisterLayerFamily;

// --- the registration list ---------------------------------------------------------------------

struct Family {
  // Labels the family in failure messages and takes no part in any lookup.
  const char* what;
  // Each row is a built-in's name and the argument count it must be registered with. The position
  // in the list matters as much as the content, because row i is checked against the family's
  // first id plus i.
  std::vector<std::pair<const char*, int32_t>> rows;
};

// The family's 183 names in registration order, by element family.
const Family kFamilies[] = {
    {"generic and instance",
     {{"layer_get_id", 1},           {"layer_get_id_at_depth", 1},  {"layer_get_depth", 1},
      {"layer_create", 2},           {"layer_destroy", 1},          {"layer_destroy_instances", 1},
      {"layer_add_instance", 2},     {"layer_has_instance", 2},     {"layer_set_visible", 2},
      {"layer_get_visible", 1},      {"layer_exists", 1},           {"layer_x", 2},
      {"layer_y", 2},                {"layer_get_x", 1},            {"layer_get_y", 1},
      {"layer_hspeed", 2},           {"layer_vspeed", 2},           {"layer_get_hspeed", 1},
      {"layer_get_vspeed", 1},       {"layer_script_begin", 2},     {"layer_script_end", 2},
      {"layer_shader", 2},           {"layer_get_script_begin", 1}, {"layer_get_script_end", 1},
      {"layer_get_shader", 1},       {"layer_set_target_room", 1},  {"layer_get_target_room", 0},
      {"layer_reset_target_room", 0}, {"layer_get_all", 0},         {"layer_get_all_elements", 1},
      {"layer_get_name", 1},         {"layer_depth", 2},            {"layer_get_element_layer", 1},
      {"layer_get_element_type", 1}, {"layer_element_move", 2},     {"layer_force_draw_depth", 2},
      {"layer_is_draw_depth_forced", 0}, {"layer_get_forced_depth", 0}}},
    {"background elements",
     {{"layer_background_get_id", 1},      {"layer_background_exists", 2},      {"layer_background_create", 2},
      {"layer_background_destroy", 1},     {"layer_background_visible", 2},     {"layer_background_htiled", 2},
      {"layer_background_vtiled", 2},      {"layer_background_xscale", 2},      {"layer_background_yscale", 2},
      {"layer_background_stretch", 2},     {"layer_background_blend", 2},       {"layer_background_alpha", 2},
      {"layer_background_index", 2},       {"layer_background_speed", 2},       {"layer_background_sprite", 2},
      {"layer_background_change", 2},      {"layer_background_get_visible", 1}, {"layer_background_get_sprite", 1},
      {"layer_background_get_htiled", 1},  {"layer_background_get_vtiled", 1},  {"layer_background_get_xscale", 1},
      {"layer_background_get_yscale", 1},  {"layer_background_get_stretch", 1}, {"layer_background_get_blend", 1},
      {"layer_background_get_alpha", 1},   {"layer_background_get_index", 1},   {"layer_background_get_speed", 1}}},
    {"sprite elements",
     {{"layer_sprite_get_id", 2},      {"layer_sprite_exists", 2},       {"layer_sprite_create", 4},
      {"layer_sprite_destroy", 1},     {"layer_sprite_change", 2},       {"layer_sprite_index", 2},
      {"layer_sprite_speed", 2},       {"layer_sprite_xscale", 2},       {"layer_sprite_yscale", 2},
      {"layer_sprite_angle", 2},       {"layer_sprite_blend", 2},        {"layer_sprite_alpha", 2},
      {"layer_sprite_x", 2},           {"layer_sprite_y", 2},            {"layer_sprite_get_sprite", 1},
      {"layer_sprite_get_index", 1},   {"layer_sprite_get_speed", 1},    {"layer_sprite_get_xscale", 1},
      {"layer_sprite_get_yscale", 1},  {"layer_sprite_get_angle", 1},    {"layer_sprite_get_blend", 1},
      {"layer_sprite_get_alpha", 1},   {"layer_sprite_get_x", 1},        {"layer_sprite_get_y", 1}}},
    {"instance activation", {{"instance_activate_layer", 1}, {"instance_deactivate_layer", 1}}},
    {"tilemaps, tile sets and tile data",
     {{"layer_tilemap_get_id", 1},        {"layer_tilemap_exists", 2},        {"layer_tilemap_create", 6},
      {"layer_tilemap_destroy", 1},       {"tilemap_tileset", 2},             {"tilemap_x", 2},
      {"tilemap_y", 2},                   {"tilemap_set", 4},                 {"tilemap_set_at_pixel", 4},
      {"tileset_get_texture", 1},         {"tileset_get_uvs", 1},             {"tileset_get_name", 1},
      {"tilemap_get_tileset", 1},         {"tilemap_get_tile_width", 1},      {"tilemap_get_tile_height", 1},
      {"tilemap_get_width", 1},           {"tilemap_get_height", 1},          {"tilemap_set_width", 1},
      {"tilemap_set_height", 1},          {"tilemap_get_x", 1},               {"tilemap_get_y", 1},
      {"tilemap_get", 3},                 {"tilemap_get_at_pixel", 3},        {"tilemap_get_cell_x_at_pixel", 3},
      {"tilemap_get_cell_y_at_pixel", 3}, {"tilemap_clear", 2},               {"draw_tilemap", 3},
      {"draw_tile", 5},                   {"tilemap_set_global_mask", 1},     {"tilemap_get_global_mask", 0},
      {"tilemap_set_mask", 2},            {"tilemap_get_mask", 1},            {"tilemap_get_frame", 1},
      {"tile_set_empty", 1},              {"tile_set_index", 2},              {"tile_set_flip", 2},
      {"tile_set_mirror", 2},             {"tile_set_rotate", 2},             {"tile_get_empty", 1},
      {"tile_get_index", 1},              {"tile_get_flip", 1},               {"tile_get_mirror", 1},
      {"tile_get_rotate", 1}}},
    {"tile elements",
     {{"layer_tile_exists", 2},      {"layer_tile_create", 8},     {"layer_tile_destroy", 1},
      {"layer_tile_change", 2},      {"layer_tile_xscale", 2},     {"layer_tile_yscale", 2},
      {"layer_tile_blend", 2},       {"layer_tile_alpha", 2},      {"layer_tile_x", 2},
      {"layer_tile_y", 2},           {"layer_tile_region", 5},     {"layer_tile_visible", 2},
      {"layer_tile_get_sprite", 1},  {"layer_tile_get_xscale", 1}, {"layer_tile_get_yscale", 1},
      {"layer_tile_get_blend", 1},   {"layer_tile_get_alpha", 1},  {"layer_tile_get_x", 1},
      {"layer_tile_get_y", 1},       {"layer_tile_get_region", 1}, {"layer_tile_get_visible", 1}}},
    {"instance and sequence elements",
     {{"layer_instance_get_instance", 1},  {"layer_sequence_create", 4},         {"layer_sequence_destroy", 1},
      {"layer_sequence_exists", 2},        {"layer_sequence_x", 2},              {"layer_sequence_y", 2},
      {"layer_sequence_angle", 2},         {"layer_sequence_xscale", 2},         {"layer_sequence_yscale", 2},
      {"layer_sequence_headpos", 2},       {"layer_sequence_headdir", 2},        {"layer_sequence_pause", 1},
      {"layer_sequence_play", 1},          {"layer_sequence_speedscale", 2},     {"layer_sequence_get_x", 1},
      {"layer_sequence_get_y", 1},         {"layer_sequence_get_angle", 1},      {"layer_sequence_get_xscale", 1},
      {"layer_sequence_get_yscale", 1},    {"layer_sequence_get_headpos", 1},    {"layer_sequence_get_headdir", 1},
      {"layer_sequence_get_sequence", 1},  {"layer_sequence_get_instance", 1},   {"layer_sequence_is_paused", 1},
      {"layer_sequence_is_finished", 1},   {"layer_sequence_get_speedscale", 1}, {"layer_sequence_get_length", 1},
      {"sequence_instance_exists", 1}}},
};

// Families whose first name is registered must be registered whole, in this order, one after
// the other; families not built yet are skipped.
TEST(LayerRegistration, EveryBuiltFamilyRegistersItsNamesAndCountsInTheFixedOrder) {
  // This checks the table itself before anything is registered: a row lost or doubled while
  // editing changes the sum and fails here, even when the family it belongs to is not registered
  // and would be skipped below.
  size_t total = 0;
  for (const Family& f : kFamilies) total += f.rows.size();
  EXPECT_EQ(total, 183u);
  RegisterLayerFamily();
  // The -1 in next means that no registered family has been met yet, so the first one found may
  // start at whatever id the registration gave it. From then on next holds the id where the
  // following family has to begin.
  int32_t next = -1, families = 0;
  for (const Family& f : kFamilies) {
    int32_t id = -1;
    // The first name stands for its whole family. When it is unknown the family is skipped and
    // next stays as it was, so the next registered family must still follow directly on the last
    // registered one.
    if (!FunctionId_FromName(f.rows[0].first, &id)) continue;
    ++families;
    if (next >= 0) {
      EXPECT_EQ(id, next) << f.what << " does not follow the family before it";
    }
    // The row index and the id advance together. If the generic family began at id 40, its 38 rows
    // would be checked at 40 to 77 and id would leave the loop as 78.
    for (size_t i = 0; i < f.rows.size(); ++i, ++id) {
      BuiltinRecord* record = nullptr;
      BuiltinRoutine routine = nullptr;
      // Starts at a number that no row expects, so a lookup that left it unwritten would fail the
      // comparison below instead of passing by chance.
      int32_t count = -2;
      BuiltinTable_Get(id, &record, &routine, &count);
      // This has to be an ASSERT: the next line reads record->name, so the test must stop here
      // when the id has no record.
      ASSERT_NE(record, nullptr) << f.rows[i].first;
      EXPECT_STREQ(record->name, f.rows[i].first) << f.what;
      EXPECT_EQ(count, f.rows[i].second) << f.rows[i].first;
    }
    // One past the family's last row. In the example above this is 78, and the background
    // elements, if registered, must start at exactly that id.
    next = id;
  }
  // Unregistered families are skipped silently, so a registration that added nothing would pass
  // the loop. This lower bound turns that case into a failure.
  EXPECT_GE(families, 2);  // the generic rows and the activation rows at least
}

// --- the generic built-ins in a game ------------------------------------------------------------

class LayerBuiltins : public GameRun {
 protected:
  // The target room and the forced depth are globals that outlive the fixture. Left set, they
  // would send the next test's layer calls to another room, and the case that expects
  // layer_get_target_room to return -1 would fail.
  void TearDown() override {
    g_LayerTargetRoom = -1;
    g_LayerForceDrawDepth = false;
    g_LayerForcedDepth = 0.0f;
    GameRun::TearDown();
  }
  // Carries out the queued instance operations at once. Tests that queue a deactivation or a depth
  // change call it where they need the result, without running a frame.
  static void Settle() { ProcessPendingInstanceOps(); }
  // Called at the end of tests that changed or probed a room's layers. The validator returns 0 for
  // a consistent room, and its text is printed only when the check fails.
  static void ExpectSound(CRoom* room) {
    char fault[256];
    EXPECT_EQ(Layer_ValidateRoom(room, fault, sizeof fault), 0) << fault;
  }
};

// Stored layer ids go up to 15, so the first layer a script makes is 16.
const char kGame[] = R"(.game name=t format=2 speed=0
.object a
.room r0
.layer Background kind=background depth=100 id=15 sprite=-1
.layer Main kind=instances depth=50 id=3
.instance a x=0 y=0 id=100001
.instance a x=0 y=0 id=100002
.layer Art kind=assets depth=60 id=4
.spriteelem S1 index=0
.room r1
.layer Other kind=instances depth=0 id=5
)";

// Goes through the generic built-ins mostly on their failing paths: an unknown layer or element,
// or a wrong number of arguments. A new case needs all three expected texts, since a built-in may
// return a value, raise an error and write to the console independently of each other.
TEST_F(LayerBuiltins, ResultsErrorsAndConsoleLinesOfTheGenericBuiltins) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  // The game text gives the sprite element no id, so the cases below use the one it received on
  // loading. It is the sole element written on the Art layer.
  int32_t sprite = Layer_FindByName(g_RunRoom, "Art")->elements.first->id;
  // For built-ins that report a wrong argument count with the common message, this gives the
  // expected text from the name. Cases with the message written out belong to built-ins that word
  // it themselves.
  auto count = layer_call_test::WrongCount;
  std::vector<layer_call_test::Case> cases;
  // The fields are the built-in's name, its arguments, and the expected result, raised error and
  // console output. The lower-case name finds the layer stored as "Background", so names are
  // matched without regard to case.
  cases.push_back({"layer_get_id", {Str("background")}, {"15", "", ""}});
  cases.push_back({"layer_get_id", {Str("nowhere")}, {"-1", "", ""}});
  cases.push_back({"layer_get_id", {}, {"-1", count("layer_get_id"), ""}});
  cases.push_back({"layer_get_id_at_depth", {Real(50)}, {"[3]", "", ""}});
  // A depth with no layer still gives an array, holding a single -1. The bare -1 of the next case
  // is returned only for the wrong argument count.
  cases.push_back({"layer_get_id_at_depth", {Real(51)}, {"[-1]", "", ""}});
  cases.push_back({"layer_get_id_at_depth", {Real(1), Real(2)}, {"-1", "layer_get_id_at_depth() - takes a single argument", ""}});
  cases.push_back({"layer_get_depth", {Str("MAIN")}, {"50", "", ""}});
  cases.push_back({"layer_get_depth", {Real(99)}, {"-1", "", "layer_get_depth() - layer not found in current room\n"}});
  cases.push_back({"layer_get_visible", {Real(3)}, {"1", "", ""}});
  cases.push_back({"layer_get_visible", {Real(99)}, {"0", "", "layer_get_visible() - could not find specified layer in current room\n"}});
  cases.push_back({"layer_set_visible", {Real(99), Real(0)}, {"-1", "", "layer_set_visible() - could not find specified layer in current room\n"}});
  cases.push_back({"layer_destroy", {Str("gone")}, {"-1", "", "layer_destroy() - layer not found in current room\n"}});
  cases.push_back({"layer_destroy", {}, {"-1", count("layer_destroy"), ""}});
  cases.push_back({"layer_exists", {Real(4)}, {"1", "", ""}});
  cases.push_back({"layer_exists", {Str("gone")}, {"0", "", ""}});
  // Moving an unknown layer fails silently with -1, while layer_set_visible above writes a console
  // line for the same mistake. The matching getter in the next case returns 0, which a script
  // can't tell from a layer that stands at 0.
  cases.push_back({"layer_x", {Real(99), Real(5)}, {"-1", "", ""}});
  cases.push_back({"layer_get_x", {Real(99)}, {"0", "", ""}});
  // Layer 3 exists, so the surplus argument alone causes the error. The result is then 0, not the
  // -1 that many of the other built-ins give.
  cases.push_back({"layer_get_vspeed", {Real(3), Real(1)}, {"0", count("layer_get_vspeed"), ""}});
  cases.push_back({"layer_get_shader", {Real(99)}, {"-1", "", ""}});
  cases.push_back({"layer_get_script_end", {Real(99)}, {"-1", "", ""}});
  // The layer exists but has no begin script, and the result is the same -1 that the end-script
  // getter gives above for a layer that is not there.
  cases.push_back({"layer_get_script_begin", {Real(3)}, {"-1", "", ""}});
  cases.push_back({"layer_script_begin", {Real(3)}, {"-1", count("layer_script_begin"), ""}});
  cases.push_back({"layer_get_all", {Real(0)}, {"-1", "layer_get_all() - doesn't take any arguments", ""}});
  cases.push_back({"layer_get_all_elements", {Str("gone")}, {"-1", "", "layer_get_all_elements() - can't find specified layer\n"}});
  cases.push_back({"layer_get_all_elements", {}, {"-1", "layer_get_all_elements() - takes one argument", ""}});
  cases.push_back({"layer_get_name", {Real(15)}, {"'Background'", "", ""}});
  cases.push_back({"layer_get_name", {Str("gone")}, {"-1", "", ""}});
  cases.push_back({"layer_get_name", {}, {"-1", "layer_get_name() - takes a layer name or ID", ""}});
  cases.push_back({"layer_depth", {Str("gone"), Real(1)}, {"-1", "", "layer_depth() - can't find specified layer\n"}});
  cases.push_back({"layer_depth", {Real(3)}, {"-1", "layer_depth() - wrong number of parameters", ""}});
  cases.push_back({"layer_get_element_layer", {Real(sprite)}, {"4", "", ""}});
  cases.push_back({"layer_get_element_layer", {Real(9999)}, {"-1", "", "layer_get_element_layer() - can't find specified element\n"}});
  // The 4 here is the element's type number. It only happens to equal the id of the Art layer
  // expected two cases earlier.
  cases.push_back({"layer_get_element_type", {Real(sprite)}, {"4", "", ""}});
  cases.push_back({"layer_get_element_type", {Real(9999)}, {"-1", "", "layer_get_element_type() - can't find specified element\n"}});
  cases.push_back({"layer_get_element_type", {}, {"-1", "layer_get_element_type() - takes a single parameter", ""}});
  cases.push_back({"layer_element_move", {Real(9999), Real(3)}, {"-1", "", "layer_element_move() - can't find specified element\n"}});
  // The element is valid and the target layer is not, the reverse of the case before, so each of
  // the two lookups is shown to have its own message.
  cases.push_back({"layer_element_move", {Real(sprite), Real(99)}, {"-1", "", "layer_element_move() - can't find target layer\n"}});
  cases.push_back({"layer_element_move", {Real(sprite)}, {"-1", "layer_element_move() - takes two parameters", ""}});
  cases.push_back({"layer_create", {}, {"-1", "layer_create() - must have at least 1 argument", ""}});
  cases.push_back({"layer_force_draw_depth", {Real(1)}, {"undefined", "layer_force_draw_depth() - takes two parameters", ""}});
  cases.push_back({"layer_get_target_room", {}, {"-1", "", ""}});
  layer_call_test::ExpectCases(cases);
  // The failing calls must not have left the room half changed.
  ExpectSound(g_RunRoom);
}

TEST_F(LayerBuiltins, ACreatedLayerTakesTheNextIdAfterTheStoredOnesAndAHexName) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  // The highest stored id is 15, so the new layer gets 16. With no name given it is named after
  // its id in hexadecimal: 16 is 10 in base sixteen, hence "_layer_10".
  EXPECT_EQ(Number("layer_create", {Real(100)}), 16);
  EXPECT_EQ(Call("layer_get_name", {Real(16)}).result, "'_layer_10'");
  EXPECT_EQ(Number("layer_create", {Real(-5), Str("Front")}), 17);
  // The list runs by ascending depth, not by id: 17 at -5, 3 at 50, 4 at 60, then 15 and 16, both
  // at 100. Of two layers at the same depth the newer one comes last here.
  EXPECT_EQ(Call("layer_get_all", {}).result, "[17,3,4,15,16]");
  // A layer without a name, found by id, reads "".
  CLayer* unnamed = Layer_Create(g_RunRoom, 0, nullptr);
  EXPECT_EQ(Call("layer_get_name", {Real(unnamed->id)}).result, "''");
  // The built-in returns -1 on success as well as on failure, so the result alone proves nothing.
  // The next line confirms that layer 17 is gone.
  EXPECT_EQ(Number("layer_destroy", {Str("front")}), -1);
  EXPECT_EQ(Number("layer_exists", {Real(17)}), 0);
  ExpectSound(g_RunRoom);
}

TEST_F(LayerBuiltins, ManagedLayersAreLeftOutOfTheListsButTheirElementsAreNot) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  // No layer of the game text lies at depth 77, so the instance is put on a managed layer made for
  // that depth.
  CInstance* loose = g_RunRoom->AddInstanceAtDepth(0, 0, 77, 0);
  ASSERT_TRUE(Layer_FindById(g_RunRoom, loose->layer)->managed);
  EXPECT_EQ(Call("layer_get_id_at_depth", {Real(77)}).result, "[-1]");
  EXPECT_EQ(Call("layer_get_all", {}).result, "[3,4,15]");
  // Asked for by its id, the managed layer does answer and lists its one element. Only the lookup
  // by depth and the list of all layers pass over it.
  EXPECT_EQ(Call("layer_get_all_elements", {Real(loose->layer)}).result, "[" + std::to_string(Layer_FindById(g_RunRoom, loose->layer)->elements.first->id) + "]");
  // Elements of deactivated instances are listed too, after the active ones.
  InstanceMap_Find(100001)->flags |= INSTFLAG_DEACTIVATED;
  // The flag marks the instance and the queue entry has it processed; Settle then does the work.
  // The element pointers must be read after that, because the order on the layer changes.
  Pending_Add(PENDING_DEACTIVATE, InstanceMap_Find(100001));
  Settle();
  CLayer* main = Layer_FindById(g_RunRoom, 3);
  std::string want = "[" + std::to_string(main->elements.first->id) + "," + std::to_string(main->elements.last->id) + "]";
  EXPECT_EQ(Call("layer_get_all_elements", {Real(3)}).result, want);
  // Instance 100001 is written before 100002 in the game text, yet its element is now the last
  // one. That ties the expected id order above to the deactivated instance.
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(main->elements.last)->instanceId, 100001);
  ExpectSound(g_RunRoom);
}

TEST_F(LayerBuiltins, SettersReachTheLayerAndTheForcedDepthIsClamped) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  CLayer* main = Layer_FindById(g_RunRoom, 3);
  Number("layer_x", {Str("main"), Real(2.5)});
  Number("layer_vspeed", {Real(3), Real(-1)});
  // The shader number loses its fraction: 7.9 is stored as 7, not rounded to 8.
  Number("layer_shader", {Real(3), Real(7.9)});
  Number("layer_set_visible", {Real(3), Real(0)});
  EXPECT_EQ(main->x, 2.5f);
  EXPECT_EQ(Number("layer_get_x", {Real(3)}), 2.5);
  EXPECT_EQ(Number("layer_get_vspeed", {Real(3)}), -1);
  EXPECT_EQ(Number("layer_get_shader", {Real(3)}), 7);
  EXPECT_EQ(Number("layer_get_visible", {Real(3)}), 0);
  // Depths are limited to the range -16000 to 16000, so 50000 is stored as 16000. The second call
  // below checks the lower end.
  EXPECT_EQ(Call("layer_force_draw_depth", {Real(1), Real(50000)}).result, "undefined");
  EXPECT_TRUE(g_LayerForceDrawDepth);
  EXPECT_EQ(g_LayerForcedDepth, 16000.0f);
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {}), 1);
  // Switching the forcing off still stores the depth given with it, clamped in the same way. Code
  // that reads the forced depth must therefore look at the flag as well.
  Number("layer_force_draw_depth", {Real(0), Real(-50000)});
  EXPECT_EQ(Number("layer_get_forced_depth", {}), -16000);
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {}), 0);
}

TEST_F(LayerBuiltins, LayerDepthMovesTheLayerAndQueuesEachInstanceOnce) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  Number("layer_depth", {Str("Main"), Real(200)});
  // The layer moves twice before anything is settled. Its two instances must still be queued once
  // each, giving 2 entries below and not 4. The depth is cut to 120, not rounded to 121.
  Number("layer_depth", {Real(3), Real(120.6)});
  CLayer* main = Layer_FindById(g_RunRoom, 3);
  EXPECT_EQ(main->depth, 120);
  // At 120 the layer now lies beyond Background at 100, so it has to become the end of the room's
  // layer list.
  EXPECT_EQ(g_RunRoom->lastLayer, main);
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 2);
  // The instance already reads the new depth while its entry is still waiting in the queue, so
  // this check must stay ahead of Settle.
  EXPECT_EQ(InstanceMap_Find(100001)->depth, 120.0f);
  Settle();
  // The instances stay on the layer: its depth is theirs.
  EXPECT_EQ(InstanceMap_Find(100002)->layer, 3);
  EXPECT_EQ(main->elements.count, 2);
  // An instance element moved by id takes its instance along.
  int32_t element = main->elements.first->id;
  Number("layer_element_move", {Real(element), Real(4)});
  EXPECT_EQ(Number("layer_get_element_layer", {Real(element)}), 4);
  // The cast holds only for an instance element, while Art also carries a sprite element. The
  // check therefore relies on the moved element being placed at the front of the list.
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(Layer_FindById(g_RunRoom, 4)->elements.first)->instance->layer, 4);
  ExpectSound(g_RunRoom);
}

TEST_F(LayerBuiltins, ALayerMadeInTheTargetRoomAppearsInItsNextCopyOnly) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  // Room 0 is running, so from here the built-ins work on the template of room 1 instead of on the
  // room in play.
  Number("layer_set_target_room", {Real(1)});
  EXPECT_EQ(Number("layer_get_target_room", {}), 1);
  int32_t id = (int32_t)Number("layer_create", {Real(10), Str("Added")});
  EXPECT_NE(Layer_FindById(Room_GetTemplate(1), id), nullptr);
  EXPECT_EQ(Layer_FindById(g_RunRoom, id), nullptr);
  EXPECT_EQ(Number("layer_get_depth", {Str("added")}), 10);  // the built-ins see the template
  Call("layer_reset_target_room", {});
  EXPECT_EQ(g_LayerTargetRoom, -1);
  // With the target reset the same name is looked up in the running room, which never received the
  // layer.
  EXPECT_EQ(Call("layer_get_depth", {Str("added")}).result, "-1");
  // The command only asks for the change; the frame after it performs the switch. The new running
  // room is copied from the template, so the added layer is found there although no target room is
  // set any more.
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  EXPECT_EQ(Number("layer_get_depth", {Str("added")}), 10);
  ExpectSound(g_RunRoom);
}

// --- script values and the collector ---------------------------------------------------------------

class LayerScripts : public JSTest {
 protected:
  void TearDown() override {
    // Layers go back to their pools before the collector's world (and their proxies) goes.
    Room_ClearLayers(&m_Room);
    Room_ClearLayers(&m_Copy);
    // The script instance is a global shared by all layers. Dropping it here lets the next test
    // start from null, which the test of when it is made depends on.
    Layer_DropScriptInstance();
    CInstance_FreeAll();  // forgets the instances' shared prototype with this world
    JSTest::TearDown();
  }
  // Each call makes a new function object under the collector, wrapped as a script value. Its body
  // does nothing, since these tests only store methods and never run them.
  static RValue Method() { return JS_ObjectValue(JS_NewBuiltinFunction(Nothing, 0, false), 0); }
  static void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
  // Bare rooms with no game loaded. TearDown clears both, so a test stopped early by an ASSERT
  // needs no clean-up of its own.
  CRoom m_Room, m_Copy;
};

TEST_F(LayerScripts, AMethodLivesWithItsLayerAndGoesAfterLayerDestroy) {
  CLayer* layer = Layer_Create(&m_Room, 0, "a");
  RValue method = Method();
  KXObjectBase* function = method.obj;
  Layer_SetBeginScript(layer, &method);
  ASSERT_NE(layer->proxy, nullptr);
  EXPECT_NE(g_LayerScriptInstance, nullptr);
  // The method must survive full collections while the layer holds it as its begin script; the
  // proxy checked above is what ties the layer to the collector.
  Full();
  Full();
  EXPECT_TRUE(Alive(function));
  EXPECT_EQ(layer->scriptBegin.obj, function);
  // A number stored later leaves the proxy in place.
  Layer_GCProxy* kept = layer->proxy;
  RValue three = Real(3);
  Layer_SetBeginScript(layer, &three);
  EXPECT_EQ(layer->proxy, kept);
  Layer_SetBeginScript(layer, &method);
  // Emptying the local value leaves the layer's script as the last value in the test that holds
  // the method. The raw pointer in function is kept merely to ask Alive about it.
  RValue_SetUndefined(&method);
  Layer_Destroy(&m_Room, layer->id);
  Full();
  Full();
  EXPECT_FALSE(Alive(function));
}

TEST_F(LayerScripts, OnlyAScriptIndexOrAMethodMakesTheScriptInstance) {
  CLayer* layer = Layer_Create(&m_Room, 0, "a");
  // -1 stands for no script, so storing it makes neither a proxy nor the script instance.
  RValue none = Real(-1);
  Layer_SetBeginScript(layer, &none);
  EXPECT_EQ(layer->proxy, nullptr);
  EXPECT_EQ(g_LayerScriptInstance, nullptr);
  // Zero is a valid script index and must not be taken for "none". It needs the script instance to
  // run on, but no proxy, because a number holds nothing the collector has to follow.
  RValue zero = Real(0);
  Layer_SetEndScript(layer, &zero);
  EXPECT_EQ(layer->proxy, nullptr);
  ASSERT_NE(g_LayerScriptInstance, nullptr);
  EXPECT_EQ(g_LayerScriptInstance->id, 0);
  // Leaving the room drops it; the next need makes a new one.
  Room_ResetLayerElements(&m_Room);
  EXPECT_EQ(g_LayerScriptInstance, nullptr);
  RValue text = Str("script");
  // A string is refused with an error that names the built-in belonging to the setter. The checks
  // after it show that the refusal comes before any change: begin is still -1, end is still 0, and
  // no script instance was made.
  EXPECT_EQ(RaisedMessage([&] { Layer_SetBeginScript(layer, &text); }), "layer_script_begin :: invalid script reference");
  EXPECT_EQ(RaisedMessage([&] { Layer_SetEndScript(layer, &text); }), "layer_script_end :: invalid script reference");
  RValue_Release(&text);
  EXPECT_EQ(layer->scriptBegin.real, -1.0);
  EXPECT_EQ(layer->scriptEnd.real, 0.0);
  EXPECT_EQ(g_LayerScriptInstance, nullptr);
  // A boolean is accepted like a number, so true counts as a script index and brings the script
  // instance back.
  RValue yes = Kind(VALUE_BOOL, 1);
  Layer_SetBeginScript(layer, &yes);
  EXPECT_NE(g_LayerScriptInstance, nullptr);
}

TEST_F(LayerScripts, EveryCopiedLayerGetsItsOwnProxy) {
  RValue method = Method();
  CLayer* a = Layer_Create(&m_Room, 0, "a");
  CLayer* b = Layer_Create(&m_Room, 1, "b");
  Layer_SetBeginScript(a, &method);
  // One layer holds the method as its begin script, the other as its end script, and a third holds
  // none, so the copy is checked for both slots and for the case that needs no proxy.
  Layer_SetEndScript(b, &method);
  Layer_Create(&m_Room, 2, "plain");
  Room_CopyLayers(&m_Copy, &m_Room);
  CLayer* ca = Layer_FindByName(&m_Copy, "a");
  CLayer* cb = Layer_FindByName(&m_Copy, "b");
  ASSERT_NE(ca->proxy, nullptr);
  ASSERT_NE(cb->proxy, nullptr);
  EXPECT_NE(ca->proxy, a->proxy);
  EXPECT_NE(ca->proxy, cb->proxy);
  // A proxy points back to its one layer. If the copy shared the original's proxy, clearing either
  // room would cut the other layer off from it.
  EXPECT_EQ(ca->proxy->m_layer, ca);
  // The method itself is not duplicated: original and copy refer to the same function object, and
  // only the proxies are separate.
  EXPECT_EQ(cb->scriptEnd.obj, method.obj);
  EXPECT_EQ(Layer_FindByName(&m_Copy, "plain")->proxy, nullptr);
  // A copy's layers going back to the pool detach their proxies only.
  Room_ClearLayers(&m_Copy);
  EXPECT_EQ(a->proxy->m_layer, a);
  Full();
  // The copies are gone, but layers a and b in the first room still hold the method, so the
  // collection must leave it alone.
  EXPECT_TRUE(Alive(method.obj));
}

}  // namespace

}  // namespace layer_builtins_test
