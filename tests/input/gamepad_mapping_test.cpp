// The controller mapping database: texts and lines as loaded, looked up and written back,
// the built-in text, the real community database (tests/data), the start-up priority of the sources, and
// the pads' own mappings.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "input/gamepad_test_support.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"
#include "texture/image_test_data.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/value_test_support.h"

namespace {

// 32 hex digits, two for each of the 16 bytes of a device GUID. Tests that need one known device
// share it.
const char kGuid[] = "030000005e0400008e02000014010000";

// Only the length is checked: "xinput" is refused, but 32 characters that are not hex digits would
// pass, with strtoul turning them into zeros. Each pair of digits gives one byte, in text order,
// so "5e" becomes 0x5e.
bool GuidBytes(const std::string& digits, uint8_t out[kGamepadGuidBytes]) {
  if (digits.size() != 2 * kGamepadGuidBytes) return false;
  for (int i = 0; i < kGamepadGuidBytes; ++i) out[i] = (uint8_t)strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16);
  return true;
}

// Null means either that the digits have the wrong length or that the database has no mapping for
// them on this platform.
const GamepadMapping* Find(const char* digits) {
  uint8_t bytes[kGamepadGuidBytes];
  return GuidBytes(digits, bytes) ? Gamepad_FindMappingByGUID(bytes) : nullptr;
}

// Writes the whole table back as text, one mapping per line from the head of the list. Each line
// is allocated by Gamepad_MappingToText and belongs to the caller, so it is freed once copied.
std::string AllMappings() {
  std::string all;
  for (const GamepadMapping* m = Gamepad_FirstMapping(); m; m = m->next) {
    char* line = Gamepad_MappingToText(m);
    all += std::string(line) + "\n";
    MemoryManager::Free(line);
  }
  return all;
}

// Returns the number of mappings added, so lines that are skipped or refused do not count.
int Load(const std::string& text) { return Gamepad_LoadMappingText(text.c_str(), (int)text.size()); }

class GamepadMappings : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value set in the shell running the tests would override the other sources and change the
    // results.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    Gamepad_FreeMappings();  // from an empty table, whatever an earlier test loaded
  }
  void TearDown() override {
    // Pads can point at mappings held by the database, so the mappings are freed last.
    BuiltinTable_Free();
    Gamepad_ShutdownPlatform();
    Gamepad_FreeMappings();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
  }
  // Calls a builtin and returns its text, or "<no text>" when the result is not a string. The text
  // is copied before the result is released, and the arguments are released here too, so callers
  // can pass fresh values inline.
  static std::string CallText(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, args.data(), (int32_t)args.size());
    std::string text = RValue_Text(&r) ? RValue_Text(&r) : "<no text>";
    RValue_Release(&r);
    for (RValue& a : args) RValue_Release(&a);
    return text;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it surrounds every load
  // and shutdown.
  TestSupport::SaveAreaScope save_;
};

TEST_F(GamepadMappings, TextsAndLines) {
  const std::string a = std::string(kGuid) + ",Pad A,a:b0,platform:Linux,";
  const std::string b = "03000000aaaa0000bbbb000000000000,Pad B,b:b1,";
  // Two rows pin less obvious rules. A line break at the very start is reported as an empty
  // mapping, though blank lines further on are skipped silently. A line needs two commas, so
  // "0300,Pad" is refused, and loading goes on with the next line.
  struct Case {
    const char* what;
    std::string text;
    int added;
    std::string log;
  } cases[] = {
      {"line feeds", a + "\n" + b + "\n", 2, ""},
      {"carriage returns and line feeds", a + "\r\n" + b + "\r\n", 2, ""},
      {"comments and blank lines", "# Linux\n\n" + a + "\n\n\r\n# end\n" + b, 2, ""},
      {"a leading line break", "\n" + a, 1, "Unable to parse mapping string - \n"},
      {"one comma", "0300,Pad\n" + a, 1, "Unable to parse mapping string - 0300,Pad\n"},
  };
  std::string reference;
  for (const Case& c : cases) {
    ImageTest::CaptureRelease log;
    EXPECT_EQ(Load(c.text), c.added) << c.what;
    EXPECT_EQ(log.text, c.log) << c.what;
    // The first case that adds both mappings sets the reference, and the later ones must produce
    // the same table whatever their line endings and comments.
    if (c.added == 2 && reference.empty()) reference = AllMappings();
    if (c.added == 2) {
      EXPECT_EQ(AllMappings(), reference) << c.what;
    }
    // Each case must start from an empty table, or its mappings would mix with those of the case
    // before.
    Gamepad_FreeMappings();
  }
  EXPECT_EQ(Gamepad_LoadMappingText(nullptr, 10), 0);
  EXPECT_EQ(Gamepad_LoadMappingText("", 0), 0);
}

TEST_F(GamepadMappings, LookupByGUIDOnThisPlatform) {
  // The entries cover a missing platform, another platform, upper-case digits, a GUID of only 31
  // digits and one GUID given twice.
  Load("03000000aaaa0000bbbb000000000000,No platform,a:b0,\n"
       "03000000cccc0000dddd000000000000,Windows pad,a:b0,platform:Windows,\n"
       "03000000EEEE0000FFFF000000000000,Upper case,a:b0,platform:Linux,\n"
       "0300000011110000222200000000000,Short guid,a:b0,\n" +
       std::string(kGuid) + ",First,a:b0,platform:Linux,\n" + kGuid + ",Second,a:b1,platform:Linux,\n");
  ASSERT_TRUE(Find("03000000aaaa0000bbbb000000000000"));
  // An entry that names no platform gets number 6 and can be found here.
  EXPECT_EQ(Find("03000000aaaa0000bbbb000000000000")->platform, 6);
  EXPECT_FALSE(Find("03000000cccc0000dddd000000000000"));
  // The Windows entry cannot be looked up but stays in the table, and it is written back with its
  // platform moved to just after the name.
  EXPECT_NE(AllMappings().find("03000000cccc0000dddd000000000000,Windows pad,platform:Windows,a:b0,\n"),
            std::string::npos);
  ASSERT_TRUE(Find("03000000eeee0000ffff000000000000"));
  ASSERT_TRUE(Find(kGuid));
  // When a GUID is loaded twice, the later line wins.
  EXPECT_STREQ(Find(kGuid)->name, "Second");
}

TEST_F(GamepadMappings, ElementValues) {
  // A leading + gives flag 1, a leading - gives 2 and a trailing ~ gives 4, so "-a3~" is axis 3
  // with flags 6. The second dpdown replaces the first, leaving mask 4. The empty y stays unset
  // and the unknown field is skipped.
  GamepadMapping* m = Gamepad_ParseMapping(
      "0300,Values,a:+a2,b:-a3~,x:b12,dpdown:h0.0,dpdown:h0.4,y:,nonsense:b1,leftx:a1~,platform:mac os x,righty:b2");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->platform, 1);
  const struct {
    int element, kind, index, mask, flags;
  } expected[] = {
      {GPE_A, GPK_AXIS, 2, -1, 1},  {GPE_B, GPK_AXIS, 3, -1, 2 | 4}, {GPE_X, GPK_BUTTON, 12, -1, 0},
      {GPE_DPDOWN, GPK_HAT, 0, 4, 0}, {GPE_Y, GPK_NONE, -1, -1, 0},   {GPE_LEFTX, GPK_AXIS, 1, -1, 4},
      {GPE_RIGHTY, GPK_BUTTON, 2, -1, 0},
  };
  for (const auto& e : expected) {
    const GamepadElement& got = m->elements[e.element];
    EXPECT_EQ(got.kind, e.kind) << e.element;
    EXPECT_EQ(got.index, e.index) << e.element;
    EXPECT_EQ(got.hatMask, e.mask) << e.element;
    EXPECT_EQ(got.flags, e.flags) << e.element;
  }
  char* text = Gamepad_MappingToText(m);
  // Signs and ~ are not written, so "-a3~" comes back as "a3", and unset elements are left out.
  // The platform name is spelled from its number, not copied from the input.
  EXPECT_STREQ(text, "0300,Values,platform:Mac OS X,a:a2,b:a3,x:b12,dpdown:h0.4,leftx:a1,righty:b2,");
  MemoryManager::Free(text);
  // A mapping from Gamepad_ParseMapping is not in the table, so whoever parsed it must free it.
  Gamepad_FreeMapping(m);
  // A field without ':' ends the line; bad values leave the element as it was.
  ImageTest::CaptureRelease log;
  // The eight bad values for a are each logged and leave it at b1, then b is read normally. The
  // line ends at "stop", so x is never set.
  m = Gamepad_ParseMapping("0300,Bad,a:b1,a:+,a:h0,a:a,a:b,a:bx,a:q1,a:h0.,a:b99999999999,b:b2,stop,x:b3");
  ASSERT_TRUE(m);
  EXPECT_EQ(log.text,
            "Unable to parse gamepad mapping value - +Unable to parse gamepad mapping value - h0Unable to parse gamepad mapping value - a"
            "Unable to parse gamepad mapping value - bUnable to parse gamepad mapping value - bx"
            "Unable to parse gamepad mapping value - q1Unable to parse gamepad mapping value - h0."
            "Unable to parse gamepad mapping value - b99999999999");
  EXPECT_EQ(m->elements[GPE_A].kind, GPK_BUTTON);
  EXPECT_EQ(m->elements[GPE_A].index, 1);
  EXPECT_EQ(m->elements[GPE_B].index, 2);
  EXPECT_EQ(m->elements[GPE_X].kind, GPK_NONE);
  Gamepad_FreeMapping(m);
  EXPECT_FALSE(Gamepad_ParseMapping("no commas"));
  EXPECT_FALSE(Gamepad_ParseMapping(nullptr));
}

TEST_F(GamepadMappings, TheBuiltInTextGives138LinesNewestFirst) {
  const char* builtin = Gamepad_BuiltinMappingText();
  EXPECT_EQ(strncmp(builtin, "# Windows - DINPUT\n# Linux\n", 27), 0);
  Gamepad_RegisterBuiltins();
  std::string all = CallText("gamepad_get_hardware_mappings", {});
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 138u);
  EXPECT_EQ(lines[0],
            "050000005e040000e002000003090000,Xbox One Wireless Controller,platform:linux,a:b0,b:b1,x:b2,y:b3,"
            "leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,guide:b10,start:b7,leftstick:b8,"
            "rightstick:b9,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,"
            "back:b6,");
  EXPECT_EQ(lines[1].rfind("030000004c050000c405000011010000,PS4 Controller,platform:linux,a:b1,", 0), 0u);
  // The built-in text lists a pad's fields alphabetically with the platform last. Written back,
  // the platform comes first and the elements follow in a fixed order, which is why this line
  // differs from the one checked above.
  EXPECT_NE(strstr(builtin, "\n030000004c050000c405000011010000,PS4 Controller,a:b1,b:b2,back:b8,dpdown:h0.4,"
                            "dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b12,leftshoulder:b4,leftstick:b10,"
                            "lefttrigger:a3,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b11,righttrigger:a4,"
                            "rightx:a2,righty:a5,start:b9,x:b0,y:b3,platform:Linux,\n"),
            nullptr);
  for (const std::string& line : lines) EXPECT_NE(line.find(",platform:linux,"), std::string::npos) << line;
  ImageTest::CaptureRelease log;
  EXPECT_EQ(CallText("gamepad_add_hardware_mapping_from_string", {Str("nothing")}), "<no text>");
  EXPECT_EQ(log.text, "Unable to parse mapping string - nothing\n");
  // An added mapping goes to the head of the list, ahead of all the built-in ones.
  CallText("gamepad_add_hardware_mapping_from_string", {Str("0300,Added,a:b0,")});
  EXPECT_STREQ(Gamepad_FirstMapping()->name, "Added");
  // A file that cannot be found gives the number 0. This call does not go through CallText, so the
  // test releases the argument itself.
  RValue name = Str("missing.txt");
  RValue r = CallBuiltin("gamepad_add_hardware_mapping_from_file", &name, 1);
  EXPECT_EQ(r.real, 0);
  RValue_Release(&name);
}

TEST_F(GamepadMappings, TheSharedDatabaseLoadsWhole) {
  std::string db = TestControllerDatabase();
  REQUIRE_OR_SKIP(!db.empty(), "The shared controller database");
  ImageTest::CaptureRelease log;
  EXPECT_GT(Load(db), 2000);
  EXPECT_EQ(log.text.find("Unable to parse"), std::string::npos);
  std::istringstream in(db);
  int linux = 0, named = 0;
  for (std::string line; std::getline(in, line);) {
    // Lookup only finds mappings for this platform, so the other lines are loaded but not checked
    // one by one.
    if (line.find("platform:Linux,") == std::string::npos) continue;
    ++linux;
    std::string guid = line.substr(0, line.find(','));
    uint8_t bytes[kGamepadGuidBytes];
    if (!GuidBytes(guid, bytes)) {  // "xinput": kept, but no device GUID can name it
      ++named;
      continue;
    }
    const GamepadMapping* m = Gamepad_FindMappingByGUID(bytes);
    ASSERT_TRUE(m) << guid;
    // Case is ignored because the database may write the hex digits either way.
    EXPECT_EQ(strcasecmp(m->guid, guid.c_str()), 0);
  }
  // Both counts belong to the copy of the database in the test data and must change when that copy
  // does. Of the 734 lines, 733 are looked up by GUID.
  EXPECT_EQ(linux, 734);
  EXPECT_EQ(named, 1);
  EXPECT_NE(AllMappings().find("\nxinput,XInput Controller,platform:linux,"), std::string::npos);
}

TEST_F(GamepadMappings, TheVariableBeatsTheSaveAreaWhichBeatsTheBundleWhichBeatsTheBuiltInText) {
  // The built-in text has this GUID too, so the name found tells which source won.
  const char* ps4 = "030000004c050000c405000011010000";
  auto line = [&](const char* name) { return std::string(ps4) + "," + name + ",a:b0,platform:Linux,\n"; };
  // Runs a full start and shutdown, so that each call reads the sources afresh. The name is copied
  // before the mappings that own it are freed.
  auto registered = [&]() {
    Gamepad_RegisterBuiltins();
    std::string name = Find(ps4)->name;
    BuiltinTable_Free();
    Gamepad_ShutdownPlatform();
    Gamepad_FreeMappings();
    return name;
  };
  EXPECT_EQ(registered(), "PS4 Controller");
  // From here each step adds a source and leaves the earlier ones in place, so every new name has
  // beaten all those below it.
  TestSupport::WriteTextFile(save_.Bundle() + "/gamecontrollerdb.txt", line("Bundle"));
  EXPECT_EQ(registered(), "Bundle");
  char saved[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(saved, sizeof saved, "gamecontrollerdb.txt"), 0);
  TestSupport::WriteTextFile(saved, line("Save area"));
  EXPECT_EQ(registered(), "Save area");
  // The variable holds the mapping line itself, not a path to a file.
  setenv("SDL_GAMECONTROLLERCONFIG", line("Variable").c_str(), 1);
  EXPECT_EQ(registered(), "Variable");
}

TEST_F(GamepadMappings, APadFreesOnlyItsOwnMapping) {
  Gamepad_RegisterBuiltins();
  Load(std::string(kGuid) + ",Shared,a:b0,platform:Linux,\n");
  uint8_t bytes[kGamepadGuidBytes];
  ASSERT_TRUE(GuidBytes(kGuid, bytes));
  CGamepad* pad = Gamepad_Get(0);
  // Setting the GUID looks it up in the database and points the pad at the shared entry, without a
  // copy of its own.
  pad->SetGUID(bytes);
  ASSERT_TRUE(pad->mapping);
  const GamepadMapping* shared = pad->mapping;
  EXPECT_EQ(CallText("gamepad_get_guid", {Real(0)}), kGuid);
  // Removing must only detach the pad here, since freeing the mapping would leave the database
  // with a dangling entry.
  CallText("gamepad_remove_mapping", {Real(0)});
  EXPECT_EQ(pad->mapping, nullptr);
  EXPECT_STREQ(shared->name, "Shared");  // still in the database
  Gamepad_Get(1)->SetGUID(bytes);
  CallText("gamepad_test_mapping", {Real(1), Str("0300,Own,a:b3,")});
  EXPECT_EQ(CallText("gamepad_get_mapping", {Real(1)}), "0300,Own,platform:linux,a:b3,");
  // This replaces a mapping the pad owns. The text after it cannot be parsed, and the pad then
  // ends with no mapping rather than keeping the one before.
  CallText("gamepad_test_mapping", {Real(1), Str("0300,Other,b:b2,")});
  CallText("gamepad_test_mapping", {Real(1), Str("unparsable")});
  EXPECT_EQ(CallText("gamepad_get_mapping", {Real(1)}), "no mapping");
  CallText("gamepad_test_mapping", {Real(2), Str("0300,Kept,a:b3,")});
  Gamepad_Get(2)->SetGUID(bytes);  // the own mapping gives way to the database's
  EXPECT_EQ(Gamepad_Get(2)->mapping, shared);
  // Pad 3 still has its own mapping when the test ends, which leaves its release to TearDown.
  CallText("gamepad_test_mapping", {Real(3), Str("0300,Freed with the pad,a:b3,")});
  EXPECT_STREQ(shared->name, "Shared");
}

}  // namespace
