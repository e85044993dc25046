/*
 * Exercises the built-in variable table the way scripts reach it: a name is looked up, and its
 * record's getter or setter is called with an instance, an index and a value. The results are
 * compared with the state behind the variables, which is the current room, the game header, the
 * clock, the call's arguments and the input state. Because that state is global, the fixture binds
 * the table before a test and clears the globals after it. Its helpers hide the value handling, so
 * a test body reads as a script's write followed by a read.
 */
#include "value/builtin_vars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "graphics/graphics.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "instance/instance.h"
#include "linux/builtin_var_modules.h"
#include "platform/clock.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/array.h"
#include "value/game_header.h"
#include "value/variables.h"
#include "value_test_support.h"
#include "vm/exec.h"

namespace {

class BuiltinVarsTest : public ValueTest {
 protected:
  void SetUp() override {
    g_GameHeader = GameHeaderValues();  // a game loaded by an earlier test leaves its own
    BuiltinVarModules_Init();
  }
  // Tests point g_RunRoom and g_CurrentArgs at locals of their own bodies, which are gone by the
  // time this runs, so both must be cleared before the next test reads a variable. The base class
  // cleans up last.
  void TearDown() override {
    BuiltinVar_Shutdown();
    g_RunRoom = nullptr;
    g_GameHeader = GameHeaderValues();
    GameClock_Reset(&g_GameClock);
    g_CurrentArgs = nullptr;
    g_CurrentArgCount = 0;
    IO_Init();
    CInstance_FreeAll();
    ValueTest::TearDown();
  }

  // A missing name is reported with its text, but the caller still gets null, and the helpers
  // below use the record straight away. A test that expects a name to be absent must therefore use
  // BuiltinVar_Find instead.
  static const BuiltinVariableRecord* Record(const char* name) {
    const BuiltinVariableRecord* r = BuiltinVar_Get(BuiltinVar_Find(name));
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  // Reads name[index] into a fresh value the caller releases.
  static RValue Get(const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v;
    // Starting unset means that a getter which writes nothing leaves a kind the callers' checks
    // reject. The null self below limits this helper to variables that need no instance.
    RValue_SetUnset(&v);
    Record(name)->getter(nullptr, index, &v);
    return v;
  }
  // Nothing is released because a real holds no reference; use GetText for strings.
  static double GetReal(const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v = Get(name, index);
    EXPECT_EQ(RValue_Kind(&v), VALUE_REAL) << name;
    return v.real;
  }
  static std::string GetText(const char* name) {
    RValue v = Get(name);
    // The text is copied before the release, which may free the string it points into. The
    // fallback keeps std::string from being built from null.
    std::string text = RValue_Text(&v) ? RValue_Text(&v) : "<none>";
    RValue_Release(&v);
    return text;
  }
  // Takes over the caller's reference, so a temporary such as Str("Level 1") can be passed
  // directly. The value is released once the setter returns, so a setter that keeps a string needs
  // its own reference or copy. The answer is the setter's: false for a refused write.
  static bool Set(const char* name, RValue value, int32_t index = ARRAY_NO_INDEX, CInstance* self = nullptr) {
    bool answer = Record(name)->setter(self, index, &value);
    RValue_Release(&value);
    return answer;
  }
  // The text of a value read from self (null for the globals), as a script would print it.
  static std::string Show(const char* name, int32_t index = ARRAY_NO_INDEX, CInstance* self = nullptr) {
    RValue v;
    RValue_SetUnset(&v);
    Record(name)->getter(self, index, &v);
    char text[64] = "<not a real>";
    // %g drops trailing zeros, so 10.0 is shown as "10" and 12.5 as "12.5". A value of another
    // kind keeps the placeholder, which makes the comparison fail visibly.
    if (RValue_Kind(&v) == VALUE_REAL) snprintf(text, sizeof text, "%g", v.real);
    RValue_Release(&v);
    return text;
  }
};

TEST_F(BuiltinVarsTest, IdsFollowTheRegistrationOrder) {
  EXPECT_EQ(BuiltinVar_Find("x"), 0);
  EXPECT_EQ(BuiltinVar_Find("y"), 1);
  EXPECT_EQ(BuiltinVar_Find("sequence_instance"), 88);
  // Ids 0 to 88 come before the globals, so the first global is 89. The last name sits at 89 + 123
  // = 212, which agrees with the count of 213.
  EXPECT_EQ(BuiltinVar_FirstGlobalIndex(), 89);
  EXPECT_EQ(BuiltinVar_Find("argument_relative"), 89);
  EXPECT_EQ(BuiltinVar_Find("argument15"), 89 + 17);
  EXPECT_EQ(BuiltinVar_Find("font_texture_page_size"), 89 + 117);
  EXPECT_EQ(BuiltinVar_Find("browser_height"), 89 + 123);
  EXPECT_EQ(BuiltinVar_Count(), 213);
  EXPECT_STREQ(BuiltinVar_GetName(BuiltinVar_Count() - 1), "browser_height");
  // The two ids just outside the table, -1 and the count itself, answer with a placeholder name
  // instead of null.
  EXPECT_STREQ(BuiltinVar_GetName(-1), "<unknown built-in variable>");
  EXPECT_STREQ(BuiltinVar_GetName(BuiltinVar_Count()), "<unknown built-in variable>");
  // Look-up is case-sensitive: "x" is id 0, but "X" is not found.
  EXPECT_EQ(BuiltinVar_Find("X"), -1);
  EXPECT_EQ(BuiltinVar_Find("no_such_variable"), -1);

  // The two spellings have ids of their own but share their getter and setter, so a write through
  // one can be read through the other.
  int32_t colour = BuiltinVar_Find("background_colour"), color = BuiltinVar_Find("background_color");
  EXPECT_NE(colour, color);
  EXPECT_EQ(BuiltinVar_Get(colour)->getter, BuiltinVar_Get(color)->getter);
  EXPECT_EQ(BuiltinVar_Get(colour)->setter, BuiltinVar_Get(color)->setter);
  EXPECT_FALSE(Record("id")->canSet);
  EXPECT_TRUE(Record("x")->canSet);
  EXPECT_FALSE(Record("os_type")->canSet);

  // Building the table again after a shutdown must give the same ids, not append a second set
  // after the first.
  BuiltinVar_Shutdown();
  EXPECT_EQ(BuiltinVar_Count(), 0);
  BuiltinVar_Init();
  EXPECT_EQ(BuiltinVar_Find("argument_relative"), 89);
  EXPECT_STREQ(BuiltinVar_GetName(89 + 117), "font_texture_page_size");
}

// The list fixes the ids; a row no module has bound yet reads undefined and ignores writes.
TEST_F(BuiltinVarsTest, RowsAreReservedBeforeTheirModulesBindThem) {
  EXPECT_TRUE(BuiltinVar_AllBound());
  // SetUp has already bound the modules. Shutting down and running BuiltinVar_Init alone leaves
  // the rows reserved but unbound.
  BuiltinVar_Shutdown();
  BuiltinVar_Init();
  EXPECT_FALSE(BuiltinVar_AllBound());
  EXPECT_EQ(BuiltinVar_Count(), 213);
  EXPECT_EQ(BuiltinVar_Find("font_texture_page_size"), 89 + 117);
  // Starts as a real so that the undefined found afterwards must have been written by the getter.
  RValue v = Real(5);
  EXPECT_TRUE(Record("score")->getter(nullptr, ARRAY_NO_INDEX, &v));
  EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED);
  // Whether a row can be set is known before any module binds it: score is writable and os_type is
  // not.
  EXPECT_TRUE(Record("score")->canSet);
  EXPECT_TRUE(Record("score")->setter(nullptr, ARRAY_NO_INDEX, &v));
  EXPECT_FALSE(Record("os_type")->canSet);
}

// A name takes a built-in's index first: one registered after the name was looked up shows in
// the next look-up; a built-in's name gets no named id of its own by a find-or-add.
TEST_F(BuiltinVarsTest, BothIdsOfANameFollowANewBuiltIn) {
  // No built-in has this name yet, so it gets a named id. The registration below must add a
  // built-in index without changing that id, since it may already be in use.
  int32_t named = VariableId_FindOrAddBoth("late").named;
  ASSERT_GE(named, VARID_NAMED_BASE);
  EXPECT_EQ(VariableId_FindBoth("late").builtin, -1);
  BuiltinVar_Register("late", Record("x")->getter, nullptr);
  VariableIds ids = VariableId_FindBoth("late");
  EXPECT_EQ(ids.builtin, BuiltinVar_Count() - 1);
  EXPECT_EQ(ids.named, named);
  ids = VariableId_FindOrAddBoth("y");
  EXPECT_EQ(ids.builtin, BuiltinVar_Find("y"));
  EXPECT_EQ(ids.named, -1);
  VariableNames_Free();
}

TEST_F(BuiltinVarsTest, TheTableHoldsFiveHundredRecords) {
  // Each registration adds a row even though the name repeats, so the loop ends with the table
  // exactly full.
  for (int32_t i = BuiltinVar_Count(); i < kBuiltinVarCapacity; ++i)
    BuiltinVar_Register("filler", Record("x")->getter, nullptr);
  // Registering into a full table adds nothing: the count stays at the capacity and the name
  // cannot be found.
  BuiltinVar_Register("one_too_many", Record("x")->getter, nullptr);
  EXPECT_EQ(BuiltinVar_Count(), kBuiltinVarCapacity);
  EXPECT_EQ(BuiltinVar_Find("one_too_many"), -1);
}

TEST_F(BuiltinVarsTest, Arguments) {
  RValue args[2] = {Real(10), Kind(VALUE_UNDEFINED)};
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_IncRef(array);
  RefArray_SetLength(array, 2);
  RValue_SetReal(&array->m_items[1], 42);
  RValue_SetArray(&args[1], array);
  // The globals borrow this local array. The count of 2, not the array itself, decides which
  // arguments were provided.
  g_CurrentArgs = args;
  g_CurrentArgCount = 2;

  EXPECT_EQ(GetReal("argument0"), 10);
  EXPECT_EQ(GetReal("argument1", 1), 42);  // element 1 of the array argument
  // Reading argument2 beyond the two provided gives undefined, while argument[2] below raises an
  // error.
  RValue missing = Get("argument2");
  EXPECT_EQ(RValue_Kind(&missing), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(GetReal("argument_count"), 2);
  EXPECT_EQ(GetReal("argument", 0), 10);
  // The three ways to miss: an index equal to the count, a negative index and no index at all.
  for (int32_t index : {2, -1, ARRAY_NO_INDEX})
    EXPECT_EQ(RaisedMessage([&] { Get("argument", index); }),
              "illegal access of argument, argument is not provided to script")
        << index;

  Set("argument", Real(5), 20);  // an index outside 0..15 writes argument 0
  EXPECT_EQ(args[0].real, 5);
  Set("argument0", Real(6));
  EXPECT_EQ(args[0].real, 6);
  Set("argument3", Real(7));  // beyond the call's arguments: not performed
  RValue_Release(&args[1]);
}

TEST_F(BuiltinVarsTest, ConstantsAndRunState) {
  RValue nan = Get("NaN");
  // Compared by its bits because a NaN is unequal even to itself.
  EXPECT_EQ(nan.v64, 0x7FF8000000000000LL);
  RValue null = Get("pointer_null");
  EXPECT_EQ(RValue_Kind(&null), (uint32_t)VALUE_PTR);
  EXPECT_EQ(null.ptr, nullptr);
  EXPECT_EQ(Get("pointer_invalid").v64, -1);
  RValue undefined = Get("undefined");
  EXPECT_EQ(RValue_Kind(&undefined), (uint32_t)VALUE_UNDEFINED);
  // The header byte reads inverted: 0 gives a debug_mode of 1, and 1 gives 0.
  EXPECT_EQ(GetReal("debug_mode"), 1);
  g_GameHeader.debugByte = 1;
  EXPECT_EQ(GetReal("debug_mode"), 0);

  // The write is accepted but has no effect; the variable still reads 0.
  Set("transition_kind", Real(3));
  EXPECT_EQ(GetReal("transition_kind"), 0);
  // Score is rounded to a whole number with halves going to the even neighbour: 2.5 becomes 2 and
  // 3.5 becomes 4. Health below keeps its fraction.
  Set("score", Real(2.5));
  EXPECT_EQ(GetReal("score"), 2);
  Set("score", Real(3.5));
  EXPECT_EQ(GetReal("score"), 4);
  Set("health", Real(0.4));
  EXPECT_EQ(GetReal("health"), 0.4);
  Set("caption_score", Str("Points: "));
  EXPECT_EQ(GetText("caption_score"), "Points: ");
  EXPECT_EQ(GetText("working_directory"), "assets/");
  // The directory depends on where the test program lies, so just the closing slash is checked.
  EXPECT_EQ(GetText("program_directory").back(), '/');
  EXPECT_EQ(GetReal("application_surface"), -17899859);
}

TEST_F(BuiltinVarsTest, RoomSpeedRefusesValuesThatRoundToZero) {
  CRoom room;
  room.speed = 30;
  g_RunRoom = &room;
  // The check rounds while the old format's store truncates. 0.4 rounds to 0 and is refused before
  // the room changes; 0.6 rounds to 1 and passes, then is stored as 0.
  EXPECT_EQ(RaisedMessage([&] { Set("room_speed", Real(0.4)); }), "Trying to set the room speed to a value <= 0.");
  EXPECT_EQ(room.speed, 30);
  EXPECT_TRUE(Set("room_speed", Real(0.6)));  // old format: truncated into the room
  EXPECT_EQ(room.speed, 0);
  Set("room_speed", Real(45.9));
  EXPECT_EQ(GetReal("room_speed"), 45);

  g_GameHeader.newFormat = true;  // new format: the game clock, not rounded
  EXPECT_TRUE(Set("room_speed", Real(0.6)));
  EXPECT_EQ(GetReal("room_speed"), 0.6);
  {
    VMErrorQuietScope quiet;
    // The setter's own answer is checked here: it is false for a refused value, and the clock
    // keeps its 0.6.
    EXPECT_FALSE(Set("room_speed", Real(-3)));
  }
  EXPECT_EQ(GetReal("room_speed"), 0.6);
}

TEST_F(BuiltinVarsTest, RoomStateWithAndWithoutARoom) {
  // Without a room each variable falls back to its own default: -1 for these room, view and
  // background values, -4 for an instance id, 0 for a background's width and an empty caption.
  EXPECT_EQ(GetReal("room_width"), -1);
  EXPECT_EQ(GetReal("instance_count"), -1);
  EXPECT_EQ(GetReal("instance_id", 0), -4);
  EXPECT_EQ(GetReal("view_visible"), -1);
  EXPECT_EQ(GetReal("background_alpha"), -1);
  EXPECT_EQ(GetReal("background_width"), 0);
  EXPECT_EQ(GetText("room_caption"), "");
  Set("room_width", Real(640));  // ignored without a room

  CRoom room;
  g_RunRoom = &room;
  Set("room_width", Real(640));
  EXPECT_EQ(room.width, 640);
  Set("room_caption", Str("Level 1"));
  EXPECT_EQ(GetText("room_caption"), "Level 1");
  // A value that is not a string clears the caption to null.
  Set("room_caption", Real(3));
  EXPECT_EQ(room.caption, nullptr);
  // A room without instances answers as no room does.
  EXPECT_EQ(GetReal("instance_id", 0), -4);
  EXPECT_EQ(GetReal("background_width", 3), 0);  // its background index names no background
}

TEST_F(BuiltinVarsTest, ViewsAndBackgroundsTakeOutOfRangeIndicesAsZero) {
  CRoom room;
  g_RunRoom = &room;
  // Index 9 is out of range and falls back to view 0, while 7 further down is used as it is. The
  // values written, such as 12.5, are exact in a float, so plain equality holds.
  Set("view_xview", Real(12.5), 9);
  EXPECT_EQ(room.views[0].xview, 12.5f);
  EXPECT_EQ(GetReal("view_xview", 9), 12.5);
  EXPECT_EQ(GetReal("view_xview"), 12.5);
  Set("view_xview", Real(3), 7);
  EXPECT_EQ(room.views[7].xview, 3.0f);

  // Ports are rounded to whole numbers with halves going to even: 2.5 is stored as 2, 3.5 as 4 and
  // -0.5 as 0.
  struct Case {
    double written;
    int32_t stored;
  } ports[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {7.49, 7}};
  for (const Case& c : ports) {
    Set("view_xport", Real(c.written), 2);
    EXPECT_EQ(room.views[2].xport, c.stored) << c.written;
  }
  // The flag is rounded before it is stored, so 0.4 hides the background and 0.6 shows it.
  Set("background_visible", Real(0.4), 1);
  EXPECT_EQ(room.backgrounds[1].visible, 0);
  Set("background_visible", Real(0.6), 1);
  EXPECT_EQ(room.backgrounds[1].visible, 1);
  Set("background_alpha", Real(0.25), -3);
  EXPECT_EQ(room.backgrounds[0].alpha, 0.25f);
  Set("view_enabled", Real(1));
  EXPECT_EQ(GetReal("view_enabled"), 1);
}

TEST_F(BuiltinVarsTest, InputVariables) {
  std::string long_text(2000, 'k');
  Set("keyboard_string", Str(long_text.c_str()));
  EXPECT_EQ(GetText("keyboard_string"), long_text.substr(0, 1024));
  // The accented letter is two bytes in UTF-8, and both must come back unchanged.
  Set("keyboard_string", Str("h\xc3\xa9llo"));
  EXPECT_EQ(GetText("keyboard_string"), "h\xc3\xa9llo");
  // Writing a number empties the string instead of storing its digits.
  Set("keyboard_string", Real(3));
  EXPECT_EQ(GetText("keyboard_string"), "");
  IO_StartFrame();  // the live state kept what the script wrote
  EXPECT_EQ(GetText("keyboard_string"), "");

  // One whole character is kept, not one byte: of the five bytes written, the two that form the
  // accented letter remain.
  Set("keyboard_lastchar", Str("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(GetText("keyboard_lastchar"), "\xc3\xa9");
  Set("keyboard_lastkey", Real(65));
  IO_StartFrame();
  EXPECT_EQ(GetReal("keyboard_lastkey"), 65);
  EXPECT_EQ(GetText("keyboard_lastchar"), "\xc3\xa9");

  Set("mouse_button", Real(2));
  // A button value of 4 is ignored, so the earlier 2 stays.
  Set("mouse_button", Real(4));
  EXPECT_EQ(GetReal("mouse_button"), 2);
  Set("keyboard_key", Real(300));
  Set("keyboard_key", Real(40));
  // A key code of 300 is ignored both before and after a valid one, so 40 remains.
  Set("keyboard_key", Real(300));
  EXPECT_EQ(GetReal("keyboard_key"), 40);
}

// The access rules of the built-in variables, one row each: what a script does and what it
// then observes (a value read back, the length of a text, or the error raised).
TEST_F(BuiltinVarsTest, AccessRules) {
  CRoom room;
  room.speed = 30;
  g_RunRoom = &room;
  // The alarm and direction rows need a real instance as self. TearDown frees it through
  // CInstance_FreeAll.
  CInstance* inst = CInstance_New(100001, 0, false, 0, 0);
  RValue arg = Real(10);
  g_CurrentArgs = &arg;
  g_CurrentArgCount = 1;
  const std::string longText(2000, 'k');
  const char* const illegalArgument = "illegal access of argument, argument is not provided to script";

  // The observation is a function so that its writes happen when the row runs, not while the table
  // is being built.
  struct Rule {
    const char* rule;
    std::function<std::string()> observe;
    std::string expected;
  };
  const Rule rules[] = {
      {"argument reads a provided argument", [&] { return Show("argument", 0); }, "10"},
      {"argument beyond argument_count raises", [&] { return RaisedMessage([&] { Get("argument", 1); }); },
       illegalArgument},
      {"argument without an index raises", [&] { return RaisedMessage([&] { Get("argument"); }); }, illegalArgument},
      {"argument_count counts the call's arguments", [&] { return Show("argument_count"); }, "1"},
      {"alarm index 12 reads alarm 0",
       [&] {
         Set("alarm", Real(5), 0, inst);
         return Show("alarm", 12, inst);
       },
       "5"},
      {"alarm index -1 writes alarm 0",
       [&] {
         Set("alarm", Real(8), -1, inst);
         return Show("alarm", 0, inst);
       },
       "8"},
      {"alarm without an index is alarm 0",
       [&] {
         Set("alarm", Real(9), ARRAY_NO_INDEX, inst);
         return Show("alarm", 0, inst);
       },
       "9"},
      {"-2.7 written to an alarm becomes -2",
       [&] {
         // Truncated toward zero; rounding or flooring would give -3.
         Set("alarm", Real(-2.7), 3, inst);
         return Show("alarm", 3, inst);
       },
       "-2"},
      {"direction 370 reads 10",
       [&] {
         // Directions wrap at 360, so 370 - 360 leaves 10.
         Set("direction", Real(370), ARRAY_NO_INDEX, inst);
         return Show("direction", ARRAY_NO_INDEX, inst);
       },
       "10"},
      {"room_speed 0.4 raises", [&] { return RaisedMessage([&] { Set("room_speed", Real(0.4)); }); },
       "Trying to set the room speed to a value <= 0."},
      {"room_speed 0.4 leaves the speed", [&] { return Show("room_speed"); }, "30"},
      {"room_speed 0.6 is accepted", [&] { return RaisedMessage([&] { Set("room_speed", Real(0.6)); }); }, ""},
      {"keyboard_string is capped at 1,024 bytes",
       [&] {
         Set("keyboard_string", Str(longText.c_str()));
         return std::to_string(GetText("keyboard_string").size());
       },
       "1024"},
      {"view index 9 reads view 0",
       [&] {
         Set("view_xview", Real(12.5), 0);
         return Show("view_xview", 9);
       },
       "12.5"},
      {"background index 8 writes background 0",
       [&] {
         Set("background_x", Real(4), 8);
         return Show("background_x", 0);
       },
       "4"},
  };
  // The order matters because the rows share one room and one instance. The row that finds the
  // speed still at 30 has to run after the refused 0.4 and before 0.6 changes it.
  for (const Rule& r : rules) EXPECT_EQ(r.observe(), r.expected) << r.rule;
  g_RunRoom = nullptr;
}

}  // namespace
