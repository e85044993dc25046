/*
 * Calls built-in functions by name through the built-in table, as a game would, and compares their
 * numeric results, then tests the room tables directly. The table and the rooms are global: tests
 * that depend on exact positions empty them first and again at the end, and the call helper
 * registers the functions anew when it finds them gone. The room tests cover three structures that
 * must stay in step: the templates, the order that decides neighbours, and the live rooms.
 */
#include "runner/game_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "instance/instance_lists.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "value/builtin_rows_support.h"
#include "value/builtin_table.h"

namespace {

// Answers NAN when the function is unknown or its result is not a real number. NAN equals nothing,
// so such a case fails whatever value was expected.
double Call(const char* name, std::vector<double> args) {
  int32_t id = -1;
  if (!FunctionId_FromName(name, &id)) {
    // A test that ran earlier may have emptied the table, so registration happens on demand and
    // the lookup is tried once more.
    Game_RegisterBuiltins();
    if (!FunctionId_FromName(name, &id)) return NAN;
  }
  BuiltinRecord* record = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  BuiltinTable_Get(id, &record, &routine, &argc);
  std::vector<RValue> values;
  for (double d : args) {
    RValue v = {{0}, 0, VALUE_REAL};
    v.real = d;
    values.push_back(v);
  }
  // Starting as undefined, the result turns into NAN if the routine stores nothing.
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  // No instances are passed, so only functions that work without a calling instance can be tested
  // this way.
  routine(result, nullptr, nullptr, (int32_t)values.size(), values.data());
  return RValue_Kind(&result) == VALUE_REAL ? result.real : NAN;
}

struct Geometry {
  const char* name;
  std::vector<double> args;
  double expected;
};

TEST(GameBuiltins, RowsFollowTheMotionFamilyInTheirFixedOrder) {
  const std::pair<const char*, int32_t> rows[] = {
      {"room_goto", 1}, {"room_goto_previous", 0}, {"room_goto_next", 0}, {"room_previous", 1},
      {"room_next", 1}, {"room_restart", 0}, {"game_end", -1}, {"game_restart", 0}, {"game_load", 1},
      {"game_save", 1}, {"game_save_buffer", 1}, {"game_load_buffer", 1}, {"transition_define", 2},
      {"transition_exists", 1}, {"sleep", 1}, {"scheduler_resolution_set", 1}, {"scheduler_resolution_get", 0},
      {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
      {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
      {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
      {"collision_rectangle_list", 9}, {"collision_ellipse", 7}, {"collision_ellipse_list", 9},
      {"collision_circle", 6}, {"collision_circle_list", 8}, {"collision_line", 7}, {"collision_line_list", 9},
      {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
      {"instance_position_list", 5}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
      {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4},
      {"instance_copy", 1}, {"instance_destroy", -1}, {"instance_change", 2}, {"instance_id_get", 1},
      {"position_destroy", 2}, {"position_change", 4}, {"position_empty", 2}, {"position_meeting", 3},
      {"instance_deactivate_all", 1}, {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6},
      {"instance_activate_all", 0}, {"instance_activate_object", 1}, {"instance_activate_region", 5},
  };
  BuiltinTable_Free();
  Game_RegisterBuiltins();
  // Counting back from the end requires these rows to be the last ones registered; a row added
  // after them shifts the comparison and fails the test.
  const int32_t first = BuiltinTable_Count() - (int32_t)std::size(rows);
  int32_t motionLast = -1;
  ASSERT_TRUE(FunctionId_FromName("motion_add", &motionLast));
  // The motion functions must have been entered before the first of these rows.
  EXPECT_LT(motionLast, first);
  ExpectRowsFrom(first, rows);
  BuiltinTable_Free();
}

TEST(GameBuiltins, GeometryTests) {
  // For the rectangle functions 0 means apart, 1 inside and 2 partly overlapping. Edges differ by
  // function: rectangles that touch at x 10 give 2, but a rectangle touching a triangle gives 0,
  // and of the points on a triangle's sides (5, 0) is inside while (5, 5) is not. In the circle
  // rows 3² + 4² = 25 equals 5² and is inside, while 4.1 gives 25.81 and is not. Swapped corners
  // are accepted by rectangle_in_rectangle but not by point_in_rectangle.
  const Geometry cases[] = {
      {"point_in_rectangle", {10, 10, 10, 10, 20, 20}, 1},
      {"point_in_rectangle", {20, 20, 10, 10, 20, 20}, 1},
      {"point_in_rectangle", {15, 15, 20, 20, 10, 10}, 0},
      {"point_in_rectangle", {NAN, 15, 10, 10, 20, 20}, 0},
      {"point_in_circle", {3, 4, 0, 0, 5}, 1},
      {"point_in_circle", {3, 4.1, 0, 0, 5}, 0},
      {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
      {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},
      {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1},
      {"point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10}, 0},
      {"rectangle_in_rectangle", {2, 2, 4, 4, 0, 0, 10, 10}, 1},
      {"rectangle_in_rectangle", {4, 4, 2, 2, 0, 0, 10, 10}, 1},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 4, 4}, 2},
      {"rectangle_in_rectangle", {0, 4, 10, 6, 4, 0, 6, 10}, 2},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
      {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
      {"rectangle_in_triangle", {0, 0, 10, 10, 2, 2, 4, 2, 2, 4}, 2},
      {"rectangle_in_triangle", {10, 0, 20, 10, 0, 0, 10, 0, 10, 10}, 0},
      {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 2}, 1},
      {"rectangle_in_circle", {0, 0, 10, 10, 12, 5, 2}, 2},
      {"rectangle_in_circle", {0, 0, 10, 10, 13, 5, 2}, 0},
      {"transition_exists", {0}, -1},
      {"scheduler_resolution_get", {}, -1},
  };
  for (const Geometry& c : cases) EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name << " case " << (&c - cases);
}

// Room order and neighbours: the ends give -1, as does a room that does not exist.
TEST(GameBuiltins, RoomPreviousAndNext) {
  Room_FreeAll();  // the indices below are absolute
  for (int i = 0; i < 3; ++i) Room_AddTemplate(new CRoom(), "r");
  // The order differs from the index order on purpose: room 0 sits between 2 and 1, so index
  // arithmetic would give wrong neighbours.
  const int32_t order[] = {2, 0, 1};
  Room_ReadOrderList((const uint8_t*)order, 3);
  EXPECT_EQ(Call("room_previous", {0}), 2);
  EXPECT_EQ(Call("room_next", {0}), 1);
  EXPECT_EQ(Call("room_previous", {2}), -1);
  EXPECT_EQ(Call("room_next", {1}), -1);
  EXPECT_EQ(Call("room_next", {9}), -1);
  // The same order asked directly, without the built-in functions in between.
  EXPECT_EQ(RoomOrder_Previous(1), 0);
  EXPECT_EQ(RoomOrder_Next(2), 0);
  Room_FreeAll();
}

TEST(Rooms, TemplateTableAddDuplicateAssign) {
  Room_FreeAll();  // the indices below are absolute
  // Index 3 is left as a hole with neither template nor name. It still takes up a slot, so five
  // slots hold four existing rooms.
  for (int i = 0; i < 5; ++i) Room_AddTemplate(i == 3 ? nullptr : new CRoom(), i == 3 ? nullptr : "room");
  EXPECT_FALSE(Room_Exists(3));
  EXPECT_STREQ(Room_GetName(3), "<undefined>");
  EXPECT_EQ(Room_CountExisting(), 4);
  // New rooms go to the end and do not fill the hole; the default name is built from the index.
  EXPECT_EQ(Room_Add(), 5);
  EXPECT_EQ(Room_Add(), 6);
  EXPECT_STREQ(Room_GetName(5), "__newroom5");
  EXPECT_STREQ(Room_GetName(6), "__newroom6");
  Room_GetTemplate(2)->AddInstanceRecord(3.7f, 4.2f, 0);
  Room_GetTemplate(2)->width = 123;
  EXPECT_EQ(Room_Duplicate(2), 7);
  EXPECT_STREQ(Room_GetName(7), "__newroom7");
  CRoom* copy = Room_GetTemplate(7);
  EXPECT_EQ(copy->width, 123);
  ASSERT_EQ(copy->instanceRecordCount, 1);
  // Records hold whole coordinates, so 3.7 was cut to 3 and not rounded to 4.
  EXPECT_EQ(copy->instanceRecords[0].x, 3);
  // The copy must have its own record array, or a change to one room would show in the other.
  EXPECT_NE(copy->instanceRecords, Room_GetTemplate(2)->instanceRecords);
  // A hole can't be duplicated, and no slot is added for it.
  EXPECT_EQ(Room_Duplicate(3), -1);
  // room_assign copies settings and records; no live instance is made.
  int32_t before = InstanceMap_Count();
  // The destination comes first, the source second.
  EXPECT_TRUE(Room_Assign(0, 2));
  EXPECT_EQ(InstanceMap_Count(), before);
  EXPECT_EQ(Room_GetTemplate(0)->width, 123);
  EXPECT_EQ(Room_GetTemplate(0)->instanceRecordCount, 1);
  EXPECT_STREQ(Room_GetName(0), "room");
  // A hole is refused as a destination too.
  EXPECT_FALSE(Room_Assign(3, 2));
  EXPECT_EQ(Room_FindByName("__newroom6"), 6);
  EXPECT_EQ(Room_FindByName("nothing"), -1);
  Room_FreeAll();
}

// The live table grows with the template table, never past it: a room order may name any index.
TEST(Rooms, LiveTableHoldsOnlyRoomSlots) {
  Room_FreeAll();  // the counts below are absolute
  for (int i = 0; i < 2; ++i) Room_AddTemplate(new CRoom(), "r");
  // Sizes the live table to the two templates present so far.
  Room_ResetLiveRooms(Room_Count());
  CRoom* added = new CRoom();
  // Room_Add answers 2 and the live table grows along with it, so this slot exists and the count
  // becomes 3.
  Room_SetLive(Room_Add(), added);
  EXPECT_EQ(Room_LiveCount(), 3);
  EXPECT_EQ(Room_GetLive(2), added);
  CRoom* stray = new CRoom();
  // One past the end, far past it, and negative: each store must be ignored and must not enlarge
  // the table.
  for (int32_t index : {3, 1 << 20, -1}) {
    Room_SetLive(index, stray);
    EXPECT_EQ(Room_GetLive(index), nullptr) << index;
  }
  EXPECT_EQ(Room_LiveCount(), 3);
  // No slot accepted this room, so the test still owns it and has to delete it.
  delete stray;
  Room_FreeAll();
}

}  // namespace
