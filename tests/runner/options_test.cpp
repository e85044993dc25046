/*
 * Builds tiny games that differ only in their options, loads each and checks the globals the
 * settings end up in: g_Options, the draw colour, the audio switch, the window colour and the
 * sleep margin. The loaded game is gone when Load returns, so the tests see just what outlives it.
 * Because these globals also outlive a test, the fixture puts them back by hand.
 */
#include "runner/options.h"

#include <gtest/gtest.h>

#include <string>

#include "app/game_launch.h"
#include "audio/audio.h"
#include "game_file_support.h"
#include "gamebuild.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "linux/command_line.h"
#include "platform/save_area.h"
#include "value/constants.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

class Options : public ::testing::Test {
 protected:
  // The window, the audio and the drawing take their settings through the link, as at start-up.
  void SetUp() override { Runner_InstallOptionsLink(); }
  // The link goes first, so that the resetting after it isn't passed on to window, audio or
  // drawing.
  void TearDown() override {
    Options_InstallLink({});
    Options_Reset();
    // A load without options keeps the audio setting, so it is cleared explicitly here; otherwise
    // one test would decide what the next one finds.
    g_AudioEnabled = g_Options.audioEnabled = false;
    g_Options.keepFileNames = false;
    LoadSave_SetUnrestricted(false);
    g_DrawColour = kOpaqueBlack;
    g_DefaultDrawColour = 0;
    g_CmdOptions.sleepMargin = 0;
  }
  // The body is placed between the game and room lines, so callers give only options and
  // constants. The build is checked with EXPECT because an ASSERT can't be used in a function that
  // returns a value.
  static bool Load(const std::string& body) {
    std::string source = ".game name=options\n" + body + "\n.room rm\n";
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
    game_file_test::LoadedGame game(out.game);
    return game.Loaded();
  }
  // Copying into strings makes the comparison go by text instead of by pointer.
  static std::vector<std::string> Names() {
    return std::vector<std::string>(g_Options.constantNames, g_Options.constantNames + g_Options.constantCount);
  }
};

TEST_F(Options, SpecialConstantsAreSettingsAndTheRestAreKept) {
  ASSERT_TRUE(Load(".options audio=1 cursor=0 colour=0x123456 abort=1 unset=1 keepnames=1\n"
                   ".constant @@SleepMargin 12\n"
                   ".constant LIVES 3\n"
                   ".constant @@DrawColour 0x00FF80\n"
                   ".constant VersionMajor 4\n"
                   ".constant VersionMinor 17\n"));
  EXPECT_EQ(g_CmdOptions.sleepMargin, 12);
  // The draw colour keeps the draw alpha: an option without an alpha byte still draws opaque.
  EXPECT_EQ(g_DrawColour, 0xFF00FF80u);
  // The default colour keeps the number as written, without the alpha byte that the current colour
  // has.
  EXPECT_EQ(g_DefaultDrawColour, 0x00FF80u);
  // Of the five constants, the two with @@ are consumed as settings. The version ones are both
  // applied and kept, and the order of the text is preserved.
  EXPECT_EQ(Names(), (std::vector<std::string>{"LIVES", "VersionMajor", "VersionMinor"}));
  EXPECT_STREQ(g_Options.constantValues[0], "3");
  EXPECT_EQ(g_Options.versionMajor, 4);
  EXPECT_EQ(g_Options.versionMinor, 17);
  EXPECT_TRUE(g_AudioEnabled);
  EXPECT_FALSE(g_Options.cursorShown);
  EXPECT_TRUE(g_Options.abortOnError);
  EXPECT_TRUE(g_Options.unsetVariableFlag);
  EXPECT_TRUE(g_Options.keepFileNames);
  EXPECT_TRUE(LoadSave_IsUnrestricted());  // names are used unchanged from here on
  EXPECT_EQ(Window_GetColour(), 0x123456u);

  // The names become constants (valued 0) when the game is prepared.
  ASSERT_TRUE(Options_ApplyConstants());
  RValue* lives = Constant_Find("LIVES");
  ASSERT_NE(lives, nullptr);
  EXPECT_EQ(lives->real, 0.0);
}

TEST_F(Options, OnlySpecialsLeaveNoConstantsAndColourPrefixesPickTheBase) {
  struct {
    // The prefix picks the base: 0x1F is hexadecimal, and 017 is octal, 1 * 8 + 7 = 15. Text that
    // is no number gives 0, so blue draws black.
    const char* text;
    uint32_t colour;
  } cases[] = {{"255", 255u}, {"0x1F", 0x1Fu}, {"017", 15u}, {"blue", 0u}};
  for (auto& c : cases) {
    ASSERT_TRUE(Load(std::string(".constant @@SleepMargin 3\n.constant @@DrawColour ") + c.text));
    EXPECT_EQ(g_Options.constantCount, 0) << c.text;
    EXPECT_EQ(g_DrawColour, kOpaqueBlack | c.colour) << c.text;
  }
}

TEST_F(Options, UnknownVersionIsIgnoredAndOldLayoutIsRead) {
  // An unknown version is no load error: the chunk is skipped, so neither its constant nor audio=1
  // takes effect. The audio check relies on the flag being false beforehand.
  ASSERT_TRUE(Load(".options version=3 audio=1\n.constant KEPT 1"));
  EXPECT_EQ(g_Options.constantCount, 0);
  EXPECT_FALSE(g_AudioEnabled);

  ASSERT_TRUE(Load(".options layout=old audio=1 cursor=0 colour=0x102030 abort=1\n.constant OLD 5"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"OLD"}));
  EXPECT_TRUE(g_AudioEnabled);
  EXPECT_FALSE(g_Options.cursorShown);
  EXPECT_TRUE(g_Options.abortOnError);
  EXPECT_EQ(Window_GetColour(), 0x102030u);
}

TEST_F(Options, WithoutTheChunkDefaultsHoldAndAudioKeepsItsValue) {
  g_Options.audioEnabled = false;
  ASSERT_TRUE(Load(".options audio=1 cursor=0 abort=1"));
  // Makes sure the flag is on first; otherwise the later check could not tell a kept value from a
  // default.
  ASSERT_TRUE(g_Options.audioEnabled);
  ASSERT_TRUE(Load(""));
  EXPECT_TRUE(g_Options.audioEnabled);  // not reset
  EXPECT_TRUE(g_Options.cursorShown);
  EXPECT_FALSE(g_Options.abortOnError);
  EXPECT_TRUE(g_Options.showErrors);
  EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
  EXPECT_EQ(g_Options.constantCount, 0);
}

TEST_F(Options, ShortChunksAreIgnoredWithoutReadingPastThem) {
  uint8_t body[60] = {};
  int32_t marker = -1, version = 2, count = 1000;
  // The -1 and the version 2 mark the new layout, so what is tested is the length and not an
  // unknown format.
  memcpy(body, &marker, 4);
  memcpy(body + 4, &version, 4);
  EXPECT_TRUE(Options_ReadChunk(body, 40, nullptr));  // too short for the new layout's words
  EXPECT_EQ(g_Options.constantCount, 0);
  // The count takes the last four bytes, 56 to 59, so 1000 constants are announced and no byte is
  // left for them. As above, the result is true: the chunk is ignored and the load goes on.
  memcpy(body + 60 - 4, &count, 4);
  EXPECT_TRUE(Options_ReadChunk(body, 60, nullptr));  // lists more constants than it holds
  EXPECT_EQ(g_Options.constantCount, 0);
}

}  // namespace
