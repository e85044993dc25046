// The resource family: its order and header conditions, the path, script, timeline, object,
// room and asset built-ins with their messages, and the asset look-ups by name and kind.
#include "runner/resource_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "font/font_builtins.h"
#include "instance/object.h"
#include "runner/asset.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "sequence/sequence_builtins.h"
#include "sprite/sprite.h"
#include "sprite/sprite_builtins.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/value_test_support.h"
#include "vm/script.h"

namespace {

// Answers the number of arguments it was given.
void F_CountArgs(RValue& r, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_SetReal(&r, argc); }

// Runs each built-in through the same table look-up and keeps its result in m_Result, which
// Number, Text and the tests read after the call. The built-in table, the asset tables and the
// header flags are shared by the whole process, so SetUp registers anew and TearDown empties them.
// Expectations such as index 0 or the name "__newpath0" hold only because each test starts with
// empty tables.
class ResourceBuiltins : public testing::Test {
 protected:
  void SetUp() override { Register(true, true); }
  void TearDown() override {
    RValue_Release(&m_Result);
    BuiltinTable_Free();
    Path_FreeAll();
    TimeLine_FreeAll();
    Object_FreeAll();
    Room_FreeAll();
    SpriteTable_Clear();
    Script_Free();
    // Takes away the sprite look-ups that AssetsByNameAndKind installs, so they do not stay behind
    // for the next test.
    Asset_InstallTable(ASSET_SPRITE, {});
    g_GameHeader = GameHeaderValues();
  }

  // Registers the family again for one kind of game. The flags have to be set before
  // Resource_RegisterBuiltins, because the rows entered and their argument counts depend on them.
  // The old table is freed first, so ids start again from 0 and an id kept from before the call no
  // longer holds.
  static void Register(bool gen8, bool newFormat) {
    BuiltinTable_Free();
    g_GameHeader.gen8 = gen8;
    g_GameHeader.newFormat = newFormat;
    ResourceRowSources sources;
    sources.sprites = Sprite_AddResourceRows;
    sources.textures = Sprite_AddTextureRows;
    sources.fonts = Font_AddBuiltins;
    sources.sequences = Sequence_AddResourceRows;
    Resource_RegisterBuiltins(sources);
    // Added after the family, so its id is one past the family's last row. The count of -1 goes
    // with calls of differing length: the tests pass it none, two or five arguments.
    BuiltinTable_Add("test_count_args", F_CountArgs, -1);
  }

  // An unknown name gives -1, which the order test uses to show that a row was left out.
  static int32_t Id(const char* name) {
    int32_t id = -1;
    return FunctionId_FromName(name, &id) ? id : -1;
  }

  // Calls a built-in as the interpreter would; the message it raised, or "".
  std::string CallWith(const char* name, std::vector<RValue> args) {
    // The previous result may be a string or an array that holds a reference, so it is released
    // before being overwritten.
    RValue_Release(&m_Result);
    RValue_SetUndefined(&m_Result);
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    BuiltinTable_Get(Id(name), &record, &routine, &count);
    // A missing routine is answered as text, so the comparison in the test fails readably instead
    // of the call going through a null pointer.
    if (!routine) return "no routine";
    std::string raised = RaisedMessage([&] {
      // The scope is opened inside the lambda so that it ends with the call, even when the routine
      // leaves by raising an error.
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(m_Result, nullptr, nullptr, (int32_t)args.size(), args.data());
    });
    // The routine is done with the arguments, whether or not it raised an error, and they are
    // released here. A caller hands its values over and must not release them again.
    for (RValue& v : args) RValue_Release(&v);
    return raised;
  }
  std::string Call(const char* name, std::vector<double> values) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    return CallWith(name, std::move(args));
  }
  // For calls that must succeed: a raised message fails the test. A result that is not a real
  // becomes -999, which no test expects, so a wrong kind also shows up in the caller's comparison.
  double Number(const char* name, std::vector<double> values) {
    EXPECT_EQ(Call(name, std::move(values)), "") << name;
    return RValue_Kind(&m_Result) == VALUE_REAL ? m_Result.real : -999;
  }
  std::string Text() const { return RValue_Kind(&m_Result) == VALUE_STRING ? RValue_Text(&m_Result) : "<not text>"; }

  // An array of n equal reals. The values do not matter, as the tests that use it only count the
  // arguments passed on.
  static RValue Array(int32_t n) {
    std::vector<double> items((size_t)n, 7.0);
    RValue v;
    RValue_SetUndefined(&v);
    ReturnRealArray(v, n, items.data());
    return v;
  }
  static RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
  }

  // Starts as undefined so that the first CallWith, or a TearDown without any call, can release
  // it.
  RValue m_Result = {{0}, 0, VALUE_UNDEFINED};
};

// Ids are handed out in the order of registration, so comparing a row's id with its neighbour's
// plus one pins both the order and the absence of rows in between.
TEST_F(ResourceBuiltins, TheFamilyIsEnteredInItsOrderWithTheHeaderConditions) {
  EXPECT_EQ(Id("sprite_name"), 0);
  EXPECT_EQ(FunctionId_ArgCount(Id("sprite_add")), 6);
  EXPECT_GE(Id("sprite_save_strip"), 0);
  // The texture-group rows once, right after the texture rows, then the fonts.
  EXPECT_EQ(Id("texturegroup_get_textures"), Id("texture_flush") + 1);
  EXPECT_EQ(Id("font_name"), Id("texture_debug_messages") + 1);
  EXPECT_EQ(Id("script_exists"), Id("font_delete") + 1);
  EXPECT_EQ(Id("room_set_viewport"), Id("room_set_background_colour") + 1);
  EXPECT_EQ(Id("asset_get_index"), Id("room_set_camera") + 1);
  EXPECT_EQ(Id("sequence_length"), Id("asset_get_type") + 1);
  EXPECT_EQ(Id("tag_get_asset_ids"), Id("sequence_instance_override_object") + 1);
  // The test's own row comes straight after asset_clear_tags, which shows that this is the
  // family's last row.
  EXPECT_EQ(Id("test_count_args"), Id("asset_clear_tags") + 1);

  Register(false, true);  // GEN7
  // The same name takes 8 arguments here and 6 under gen8, so the flag changes rows as well as
  // leaving some out.
  EXPECT_EQ(FunctionId_ArgCount(Id("sprite_add")), 8);
  EXPECT_EQ(FunctionId_ArgCount(Id("sprite_create_from_surface")), 11);
  EXPECT_EQ(Id("sprite_save_strip"), -1);

  Register(true, false);  // old format: no speeds, textures, viewports, cameras or sequences
  for (const char* name : {"sprite_set_speed", "texture_is_ready", "texturegroup_get_fonts", "room_get_viewport",
                           "room_get_camera", "sequence_create"})
    EXPECT_EQ(Id(name), -1) << name;
  // With the viewport rows gone, this row directly follows the one that room_set_viewport followed
  // above. The asset rows likewise close up behind room_instance_clear once the camera rows are
  // gone.
  EXPECT_EQ(Id("room_set_view_enabled"), Id("room_set_background_colour") + 1);
  EXPECT_EQ(Id("asset_get_index"), Id("room_instance_clear") + 1);
}

TEST_F(ResourceBuiltins, PathGettersAndTheirMissingAnswers) {
  const int32_t index = (int32_t)Number("path_add", {});
  // The points make an L: 100 to the right, then 50 along y.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {100, 0}, {100, 50}}) Number("path_add_point", {(double)index, x, y, 100});
  EXPECT_EQ(Number("path_get_number", {(double)index}), 3);
  EXPECT_EQ(Number("path_get_closed", {(double)index}), 1);
  // A missing point on an existing path answers coordinate 0 and speed 1, unlike a missing path,
  // which answers -1 for a coordinate below.
  EXPECT_EQ(Number("path_get_point_x", {(double)index, 99}), 0);
  EXPECT_EQ(Number("path_get_point_speed", {(double)index, 99}), 1);
  // A new path is closed, so it has to be opened before measuring: the leg back from (100, 50) to
  // (0, 0) would add about 112 to the length.
  Number("path_set_closed", {(double)index, 0});
  EXPECT_EQ(Number("path_get_length", {(double)index}), 150);
  // Half of 150 is 75, which still lies on the first leg, so x is 75.
  EXPECT_EQ(Number("path_get_x", {(double)index, 0.5}), 75);
  EXPECT_EQ(Call("path_get_name", {(double)index}), "");
  EXPECT_EQ(Text(), "__newpath0");
  // Answers for a path that does not exist. Index 9 was never added; the yes-or-no getters answer
  // 0 and the others -1.
  struct {
    const char* name;
    double missing;
  } const rows[] = {{"path_get_closed", 0}, {"path_get_kind", -1},   {"path_get_length", -1}, {"path_get_precision", -1},
                    {"path_get_number", -1}, {"path_exists", 0}};
  for (auto& row : rows) EXPECT_EQ(Number(row.name, {9}), row.missing) << row.name;
  EXPECT_EQ(Number("path_get_x", {9, 0.5}), -1);
  EXPECT_EQ(Number("path_get_point_y", {9, 0}), -1);
  EXPECT_EQ(Call("path_name", {9}), "");
  EXPECT_EQ(Text(), "<undefined>");
}

// Path 0 and timeline 0 exist and index 5 exists in no table, so each row fails for the one reason
// its message names. The rows share one state, which works because a refused call leaves path 0 in
// place.
TEST_F(ResourceBuiltins, EveryRowMessage) {
  Number("path_add", {});
  Number("timeline_add", {});
  struct {
    const char* name;
    std::vector<double> args;
    const char* message;
  } const rows[] = {
      {"path_duplicate", {5}, "Trying to duplicate non-existing path."},
      {"path_assign", {5, 0}, "Error assigning a path."},
      {"path_assign", {0, 0}, "ERROR: Can not assign a path to itself!"},
      {"path_append", {5, 0}, "Appending to non-existing path."},
      {"path_append", {0, 5}, "Appending a non-existing path."},
      {"path_delete", {5}, "Trying to delete non-existing path."},
      {"timeline_delete", {5}, "Trying to delete non-existing timeline."},
      {"object_delete", {5}, "Trying to delete non-existing object."},
      {"room_assign", {0, 5}, "Error assigning a room."},
      {"script_execute", {99999}, "Trying to execute non-existing script."},
      {"script_execute", {100003}, "Trying to execute non-existing script."},
      {"script_execute", {(double)BuiltinTable_Count()}, "Trying to execute non-existing script."},
      {"script_execute", {}, "Trying to execute non-existing script."},
  };
  // Scripts are numbered from 100000, so 99999 is just below them and 100003 is among them but
  // undefined. The table's count is the first id past the last built-in. An empty argument list
  // gets the same message.
  for (auto& row : rows) EXPECT_EQ(Call(row.name, row.args), row.message) << row.name;
  // Path 0 is still there after the refused calls, and deleting it answers 1.
  EXPECT_EQ(Call("path_delete", {0}), "");
  EXPECT_EQ(m_Result.real, 1);
}

// The first argument names what to call and is not passed on, so an id followed by 1 and 2 makes a
// call with two arguments.
TEST_F(ResourceBuiltins, ScriptExecuteCallsBuiltinsWithTheRestOfItsArguments) {
  const double count = Id("test_count_args");
  EXPECT_EQ(Number("script_execute", {count, 1, 2}), 2);
  EXPECT_EQ(Number("script_execute", {count}), 0);
  EXPECT_EQ(Number("script_execute", {(double)Id("path_add")}), 0);  // the new path's index
  EXPECT_TRUE(Path_Exists(0));

  // Slices of a five-item array. Without a count the rest is passed, so offset 2 gives 5 - 2 = 3.
  // A count that is too large is cut to what is left: offset 1 with count 9 passes 4. A negative
  // count passes nothing.
  struct {
    int32_t offset, count;  // -99: not given
    double passed;
  } const slices[] = {{-99, -99, 5}, {2, -99, 3}, {5, -99, 0}, {0, 2, 2}, {1, 9, 4}, {0, -3, 0}};
  for (auto& s : slices) {
    std::vector<RValue> args = {Real(count), Array(5)};
    if (s.offset != -99) args.push_back(Real(s.offset));
    if (s.count != -99) args.push_back(Real(s.count));
    EXPECT_EQ(CallWith("script_execute_ext", args), "");
    EXPECT_EQ(m_Result.real, s.passed) << s.offset << " " << s.count;
  }
  // The offset may equal the length, which passes nothing, as the {5, -99, 0} row shows. One more,
  // or any negative offset, raises an error instead of being clamped as the count is.
  EXPECT_EQ(CallWith("script_execute_ext", {Real(count), Array(5), Real(6)}), "array base offset 6 is out of range 0..5");
  EXPECT_EQ(CallWith("script_execute_ext", {Real(count), Array(5), Real(-1)}), "array base offset -1 is out of range 0..5");
  EXPECT_EQ(CallWith("script_execute_ext", {Real(count), Real(3)}), "");  // not an array: no arguments
  EXPECT_EQ(m_Result.real, 0);
}

TEST_F(ResourceBuiltins, ScriptNamesAndExistence) {
  // Script index 0 is seen by built-ins as 100000. Numbers below that are looked up as built-in
  // ids, which is why 3 answers a built-in's name.
  Script_Add(0, "scr_first", nullptr);
  EXPECT_EQ(Call("script_get_name", {100000}), "");
  EXPECT_EQ(Text(), "scr_first");
  EXPECT_EQ(Call("script_get_name", {3}), "");
  EXPECT_EQ(Text(), "sprite_get_number");  // the fourth registered
  EXPECT_EQ(Call("script_get_name", {-2}), "");
  EXPECT_EQ(Text(), "<unknown>");
  EXPECT_EQ(Number("script_exists", {100000}), 1);
  EXPECT_EQ(Number("script_exists", {0}), 1);
  EXPECT_EQ(Number("script_exists", {100001}), 0);
}

TEST_F(ResourceBuiltins, TimelinesObjectsAndRooms) {
  const double tl = Number("timeline_add", {});
  EXPECT_EQ(Number("timeline_max_moment", {tl}), 0);
  EXPECT_EQ(Number("timeline_max_moment", {tl + 1}), -1);
  EXPECT_EQ(Number("timeline_size", {tl + 1}), -1);
  // Added out of time order: the largest moment is 30 by time, although the moment at 10 was added
  // last.
  Number("timeline_moment_add_script", {tl, 30, 100002});
  Number("timeline_moment_add_script", {tl, 10, 100001});
  EXPECT_EQ(Number("timeline_max_moment", {tl}), 30);
  EXPECT_EQ(Number("timeline_size", {tl}), 2);

  CObject* a = Object_Define(0, "obj_a");
  CObject* b = Object_Define(1, "obj_b");
  // An object without a parent holds -1 as its parentIndex, so -1 counts as its ancestor. Object 7
  // does not exist and answers 0 even for that.
  EXPECT_EQ(Number("object_is_ancestor", {0, -1}), 1);
  EXPECT_EQ(Number("object_is_ancestor", {0, 1}), 0);
  EXPECT_EQ(Number("object_is_ancestor", {7, -1}), 0);
  EXPECT_EQ(Call("object_set_parent", {1, 0}), "");
  EXPECT_EQ(b->parentIndex, 0);
  EXPECT_EQ(Number("object_is_ancestor", {1, 0}), 1);
  // Object 0 is already the parent of object 1, so this would close the loop 0 -> 1 -> 0. The call
  // is refused before the parent is written, and a keeps -1.
  EXPECT_EQ(Call("object_set_parent", {0, 1}), "Creating a cycle in the parent relation.");
  EXPECT_EQ(a->parentIndex, -1);
  EXPECT_EQ(Call("object_set_parent", {0, 5}), "Setting a non-existing parent.");
  Number("object_set_solid", {0, 1});
  EXPECT_EQ(Number("object_get_solid", {0}), 1);
  EXPECT_EQ(Number("object_get_solid", {9}), 0);
  EXPECT_EQ(Number("object_get_parent", {9}), -1);

  const double room = Number("room_add", {});
  Call("room_set_viewport", {room, 2, 1, 10, 20, 300, 200});
  Call("room_get_viewport", {room, 2});
  ASSERT_EQ(RValue_Kind(&m_Result), VALUE_ARRAY);
  std::vector<double> port;
  for (int32_t i = 0; i < m_Result.arr->m_length; ++i) port.push_back(m_Result.arr->m_items[i].real);
  // The five values come back in the order in which they were set, without the room and view
  // numbers.
  EXPECT_EQ(port, (std::vector<double>{1, 10, 20, 300, 200}));
  // A view number out of range still gives an array of five, all zero, so a caller can index the
  // result without checking it first.
  for (double view : {8.0, -1.0}) {
    Call("room_get_viewport", {room, view});
    ASSERT_EQ(RValue_Kind(&m_Result), VALUE_ARRAY);
    ASSERT_EQ(m_Result.arr->m_length, 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(m_Result.arr->m_items[i].real, 0);
  }
  EXPECT_EQ(Number("room_get_camera", {room, 8}), -1);
  const double id = Number("room_instance_add", {room, 5, 6, 0});
  // Ids run on from one added instance to the next, and both records are kept in the room's
  // template rather than in a running room.
  EXPECT_EQ(Number("room_instance_add", {room, 7, 8, 0}), id + 1);
  EXPECT_EQ(Room_GetTemplate((int32_t)room)->instanceRecordCount, 2);
  EXPECT_EQ(Number("room_instance_add", {room + 5, 5, 6, 0}), -1);
}

TEST_F(ResourceBuiltins, AssetsByNameAndKind) {
  // The sprite kind needs its two look-ups installed: from name to index, and from index to name.
  // The second answers null for an index without a sprite.
  Asset_InstallTable(ASSET_SPRITE, {SpriteTable_IndexOf, [](int32_t i) {
                                      return SpriteTable_Has(i) ? SpriteTable_NameOf(i) : nullptr;
                                    }});
  SpriteTable_Define(0, "both");
  Room_AddTemplate(new CRoom(), "first");
  // Shares its name with sprite 0, so a search by name has two candidates, while Asset_GetName
  // tells them apart by kind.
  Room_AddTemplate(new CRoom(), "both");
  Path_Add();
  EXPECT_EQ(CallWith("asset_get_type", {Str("both")}), "");
  EXPECT_EQ(m_Result.real, 1);  // sprites are tried before rooms
  EXPECT_EQ(CallWith("asset_get_type", {Str("__newpath0")}), "");
  EXPECT_EQ(m_Result.real, 5);
  EXPECT_EQ(CallWith("asset_get_type", {Str("nothing")}), "");
  EXPECT_EQ(m_Result.real, -1);
  EXPECT_EQ(CallWith("asset_get_index", {Str("nothing")}), "");
  EXPECT_EQ(m_Result.real, -1);
  int32_t kind = -1;
  EXPECT_EQ(Asset_FindByName("first", &kind), 0);
  EXPECT_EQ(kind, ASSET_ROOM);
  EXPECT_STREQ(Asset_GetName(1, ASSET_ROOM), "both");
  EXPECT_STREQ(Asset_GetName(0, ASSET_SPRITE), "both");
  EXPECT_EQ(Asset_GetName(1, ASSET_SPRITE), nullptr);
  // A kind without an asset at that index, and a number that is no kind at all, both answer null
  // rather than an empty name.
  EXPECT_EQ(Asset_GetName(0, ASSET_SOUND), nullptr);
  EXPECT_EQ(Asset_GetName(0, 99), nullptr);
}

}  // namespace
