/*
 * Checks the table of script constants: which names each game format gets, in what order and with
 * what values, and how look-up, later additions and name parsing behave. The header's format flag
 * and the Steam option choose the names while the table is being filled, so changing either has no
 * effect until the table is built again. The fixture's Register does that for one format, and
 * TearDown empties the table and resets both globals.
 */
#include "value/constants.h"

#include <gtest/gtest.h>

#include <cstring>

#include "linux/command_line.h"
#include "value/game_header.h"
#include "value_test_support.h"

namespace {

class ConstantsTest : public ValueTest {
 protected:
  void SetUp() override {
    g_CmdOptions.steam = false;  // the dll_ names are left out in Steam mode, which earlier tests may set
    Register(false);
  }
  void TearDown() override {
    Constant_FreeAll();
    g_GameHeader = GameHeaderValues();
    g_CmdOptions.steam = false;
    ValueTest::TearDown();
  }
  // The table is emptied first so that the names of two formats cannot mix, and the flag is set
  // before the registration that reads it.
  void Register(bool newFormat) {
    Constant_FreeAll();
    g_GameHeader.newFormat = newFormat;
    Constant_RegisterBuiltins();
  }
  static double RealOf(const char* name) {
    RValue* v = Constant_Find(name);
    EXPECT_NE(v, nullptr) << name;
    // The odd fallback matches no expected value, so a missing name fails its comparison instead
    // of dereferencing null.
    return v ? v->real : -12345.0;
  }
  // The table may hold a name more than once, which Constant_Find cannot show because it returns
  // one entry. This walks all of them.
  static int32_t CountOf(const char* name) {
    int32_t n = 0;
    for (int32_t i = 0; i < Constant_Count(); ++i) n += strcmp(Constant_GetName(i), name) == 0;
    return n;
  }
};

// The built-in list holds 546 additions, 33 of them only for new-format games, os_psp only for
// old ones and the two dll_ names only outside Steam mode; the platform list follows it.
TEST_F(ConstantsTest, CountsAndOrderOfBothFormats) {
  // The built-in list gives 546 - 33 = 513 names and the platform list 111 - 23 = 88, so 601 in
  // all. The last built-in name therefore has index 512.
  EXPECT_EQ(Constant_Count(), 546 - 33 + 111 - 23);
  EXPECT_STREQ(Constant_GetName(0), "self");
  EXPECT_STREQ(Constant_GetName(545 - 33), "buffer_seek_end");
  EXPECT_STREQ(Constant_GetName(Constant_Count() - 1), "ds_type_priority");
  Register(true);
  // A new-format game loses one name, os_psp, from each list: 545 + 110 = 655.
  EXPECT_EQ(Constant_Count(), 546 - 1 + 111 - 1);
  EXPECT_STREQ(Constant_GetName(Constant_Count() - 1), "kbv_autocapitalize_characters");
  g_CmdOptions.steam = true;
  // The Steam option is read during registration, so the table has to be filled again for it to
  // count.
  Register(true);
  EXPECT_EQ(CountOf("dll_cdecl"), 0);
  EXPECT_EQ(CountOf("ty_string"), 1);
}

TEST_F(ConstantsTest, SpotValues) {
  struct Case {
    const char* name;
    double value;
  } cases[] = {{"self", -1},          {"noone", -4},          {"local", -7},
               {"c_red", 255},        {"c_silver", 12632256}, {"c_orange", 4235519},
               {"bm_src_alpha_sat", 11}, {"vk_f10", 121},     {"vk_f11", 128},
               {"vk_numpad9", 105},   {"gp_axisrv", 32788},   {"ev_joystick2_button8", 43},
               {"ev_user15", 25},     {"ev_boundary_view7", 57}, {"ev_system_event", 75},
               {"cr_size_all", -22},  {"pt_shape_snow", 13},  {"phy_joint_angle", 8},
               {"phy_joint_motor_speed", 7}, {"ugc_match_ControllerBindings", 11},
               {"buffer_text", 13},   {"os_tvos", 20},        {"os_amazon", 19},
               {"os_llvm_winphone", 65543}, {"achievement_stat_event", 1015}};
  for (const Case& c : cases) EXPECT_EQ(RealOf(c.name), c.value) << c.name;
  // This is pi in single precision widened to a double, so it differs from the double-precision pi
  // after the seventh digit.
  EXPECT_EQ(RealOf("pi"), 3.1415927410125732);
  EXPECT_EQ(Constant_Find("bm_inv_dest_color"), nullptr);
  EXPECT_EQ(Constant_Find("cr_size_nwsw"), nullptr);
  EXPECT_EQ(CountOf("audio_3d"), 2);
  EXPECT_EQ(CountOf("ev_social"), 2);
}

TEST_F(ConstantsTest, FormatDependentNames) {
  const char* newOnly[] = {"tf_linear", "mip_markedonly", "ev_cleanup", "ev_gesture_rotate_end",
                           "ev_global_gesture_tap", "kbv_type_url"};
  for (const char* name : newOnly) EXPECT_EQ(Constant_Find(name), nullptr) << name;
  EXPECT_EQ(CountOf("os_psp"), 2);  // the list and the platform constants
  Register(true);
  for (const char* name : newOnly) EXPECT_NE(Constant_Find(name), nullptr) << name;
  EXPECT_EQ(RealOf("ev_global_gesture_rotate_end"), 76);
  EXPECT_EQ(Constant_Find("os_psp"), nullptr);
}

// The table is built before the header is read; a new-format header makes it its own.
TEST_F(ConstantsTest, HeaderReadRebuildsTheFormatDependentSet) {
  EXPECT_EQ(Constant_Find("tf_linear"), nullptr);
  g_GameHeader.newFormat = true;
  Constant_ApplyHeader();
  EXPECT_EQ(RealOf("tf_linear"), 1);
  int32_t count = Constant_Count();
  Constant_ApplyHeader();  // unchanged flags: nothing is added twice
  EXPECT_EQ(Constant_Count(), count);
}

TEST_F(ConstantsTest, LookupCaseAndShadowing) {
  // Constant_Find ignores case but Constant_Evaluate does not. A failed evaluation still writes
  // its output, as -1.
  EXPECT_NE(Constant_Find("C_RED"), nullptr);
  RValue out;
  EXPECT_FALSE(Constant_Evaluate("C_RED", &out));
  EXPECT_EQ(out.real, -1.0);
  EXPECT_TRUE(Constant_Evaluate("c_red", &out));
  EXPECT_EQ(out.real, 255.0);
  // A later addition with the same name hides the earlier one, so a look-up now gives 7 instead of
  // 255.
  Constant_AddReal("c_red", 7);
  EXPECT_EQ(RealOf("c_red"), 7);
  Constant_AddString("greeting", "hi");
  EXPECT_TRUE(Constant_Evaluate("greeting", &out));
  EXPECT_STREQ(RValue_Text(&out), "hi");
  RValue_Release(&out);
}

TEST_F(ConstantsTest, GameConstantNames) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"  MAX_HP \t", true}, {"_x9", true}, {"", false}, {"9lives", false},
               {"two words", false}, {"dash-ed", false}};
  // Blanks and tabs around a name are trimmed. A valid entry is also added to the table with the
  // value 0, as MAX_HP shows below.
  for (const Case& c : cases) EXPECT_EQ(Constant_ParseEntry(c.text), c.valid) << c.text;
  EXPECT_EQ(RealOf("MAX_HP"), 0);
  const char* list[] = {"a", "1b", "c"};
  // The list is applied in order and stops at the first bad name: "a" stays in the table, and "c"
  // is not reached.
  EXPECT_FALSE(Constant_ApplyAll(list, 3));
  EXPECT_NE(Constant_Find("a"), nullptr);
  EXPECT_EQ(Constant_Find("c"), nullptr);
}

TEST_F(ConstantsTest, KeyboardConstantsOnlyForNewerGamesAndOsPspOnlyForOlder) {
  for (bool newFormat : {false, true}) {
    g_GameHeader.newFormat = newFormat;
    Constant_FreeAll();  // only what this format adds, whatever an earlier test left
    // Called without the built-in list, which has an os_psp of its own and would hide a wrong
    // platform entry.
    Constant_AddPlatform();
    EXPECT_EQ(Constant_Find("kbv_type_email") != nullptr, newFormat);
    EXPECT_EQ(Constant_Find("kbv_autocapitalize_characters") != nullptr, newFormat);
    EXPECT_EQ(Constant_Find("os_psp") != nullptr, !newFormat);
    // Has to stop the test on failure because the next line dereferences the result.
    ASSERT_NE(Constant_Find("os_linux"), nullptr);
    EXPECT_EQ(Constant_Find("os_linux")->real, 6);
    Constant_FreeAll();
  }
  g_GameHeader = GameHeaderValues{};
}

}  // namespace
