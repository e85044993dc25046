/*
 * Checks both directions of the command line: program arguments joined into one text, and that
 * text parsed into options and a parameter table. Join drives Process_JoinArguments, while
 * ParseCommandLine fills globals (g_CmdOptions, g_DebugOverlayFlags and the table that Parameters
 * copies out) for the assertions to read. These globals outlive a test, so whatever a parse leaves
 * alone carries over to the next one. The restart test closes the circle by parsing a line the
 * program built itself.
 */
#include "linux/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/debug_overlay.h"
#include "linux/process.h"
#include "linux/startup.h"
#include "physics/engine/settings.h"
#include "physics/physics_assert.h"
#include "platform/strings.h"

namespace {

// The buffer starts full of 0xAA, so a terminator found in it was written by the call; without
// one, find returns npos and the size check fails. argv points into args, which is taken by value
// and lives until the return. "runner" stands in argv[0] and must not show up in the result.
std::string Join(std::vector<std::string> args, size_t size = kCommandLineSize) {
  std::vector<char*> argv = {(char*)"runner"};
  for (std::string& a : args) argv.push_back(a.data());
  std::string out(size, '\xAA');
  Process_JoinArguments((int)argv.size(), argv.data(), out.data(), size);
  EXPECT_LT(out.find('\0'), size);
  return out.c_str();
}

std::vector<std::string> Parameters() {
  std::vector<std::string> all;
  for (int i = 0; i < Parameter_Count(); ++i) all.push_back(Parameter_Get(i));
  return all;
}

TEST(CommandLineJoin, QuotesArgumentsWithSeparatorBytesAndAppendsTheDefaultGame) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{}, "-game game.unx"},
      {{"-noaudio", "my game.unx"}, "-noaudio \"my game.unx\" -game game.unx"},
      {{"a\tb"}, "\"a\tb\" -game game.unx"},
      {{"say\"hi\""}, "say\"hi\" -game game.unx"},
      {{"-game", "other.unx"}, "-game other.unx -game game.unx"},
      // bytes above 0x7F separate unquoted tokens: a UTF-8 name, or one that is not UTF-8
      {{"-exit", "caf\xC3\xA9.unx"}, "-exit \"caf\xC3\xA9.unx\" -game game.unx"},
      {{"caf\xE9.unx"}, "\"caf\xE9.unx\" -game game.unx"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.args), c.expected);
  // Carries the joined line on into the parser: the added quotes keep the name one token, so its
  // high bytes arrive whole.
  ParseCommandLine(Join({"-exit", "caf\xC3\xA9.unx"}).c_str());
  EXPECT_STREQ(g_CmdOptions.exitFile, "caf\xC3\xA9.unx");
}

TEST(CommandLineJoin, OverlongArgumentsAreCutAtATokenBoundary) {
  std::vector<std::string> args(20, std::string(500, 'x'));
  std::string line = Join(args);
  EXPECT_LT(line.size(), kCommandLineSize);
  EXPECT_EQ(line.substr(line.size() - 14), "-game game.unx");
  // Each token takes 500 characters and a blank: 16 * 501 = 8016, plus 14 for the default game
  // makes 8030. The other four arguments are dropped.
  EXPECT_EQ(line.size(), 16 * 501 + 14u);  // whole tokens only

  EXPECT_EQ(Join({std::string(9000, 'y')}), "-game game.unx");
}

TEST(CommandLineParse, TokensAndParameters) {
  struct Case {
    const char* text;
    std::vector<std::string> parameters;
  } cases[] = {
      {"-game game.unx", {"-game", "game.unx"}},
      {"  a   b  ", {"a", "b"}},  // trailing blanks add nothing
      {"a \"\" b", {"a", "", "b"}},  // a pair of quotes is an empty token
      {"\"x y\"z", {"x yz"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {"caf\xC3\xA9 \"caf\xC3\xA9\"", {"caf", "caf\xC3\xA9"}},  // unquoted high bytes separate
      {"", {}},
  };
  for (const Case& c : cases) {
    ParseCommandLine(c.text);
    EXPECT_EQ(Parameters(), c.parameters) << c.text;
  }
}

TEST(CommandLineParse, OptionsAndTheirArguments) {
  // Quotes are stripped before options are compared, so -ga"me" counts as -game. Options and their
  // arguments stay in the parameter table too, which gives six entries.
  ParseCommandLine("-game first.unx -ga\"me\" second.unx -GAME third.unx");
  EXPECT_STREQ(g_CmdOptions.gameFile, "second.unx");  // the last one wins; case matters
  EXPECT_EQ(Parameter_Count(), 6);

  ParseCommandLine("-game -debug");
  EXPECT_STREQ(g_CmdOptions.gameFile, "-debug");  // arguments are consumed whatever they look like
  EXPECT_EQ(g_DebugOverlayFlags, 0u);

  ParseCommandLine("-game g.unx -debug");
  EXPECT_EQ(g_DebugOverlayFlags, 0u);  // "-debug" after "-game" is ignored
  ParseCommandLine("-debug -game g.unx");
  EXPECT_EQ(g_DebugOverlayFlags, 2u);

  // -audiodebug adds 0x10 when -debug came before it: this order leaves 2, the other gives 2 |
  // 0x10 = 0x12.
  ParseCommandLine("-audiodebug -debug");
  EXPECT_EQ(g_DebugOverlayFlags, 2u);
  ParseCommandLine("-debug -audiodebug");
  EXPECT_EQ(g_DebugOverlayFlags, 0x12u);
  EXPECT_EQ(PhysicsEngine::b2_assertHandler, &PhysicsAssert_Report);  // debug mode reports failed checks
  PhysicsEngine::b2_assertHandler = PhysicsEngine::b2DefaultAssertHandler;  // later tests see the engine alone

  ParseCommandLine("-profiledump prof.txt");
  EXPECT_STREQ(g_CmdOptions.profileDumpFile, "prof.txt");
  EXPECT_EQ(g_CmdOptions.profileDumpInterval, 0);
  // The interval is optional and 0 when left out. Here 300 is taken as the interval, and 12x reads
  // as its leading digits.
  ParseCommandLine("-profiledump p2.txt 300 -sleepmargin 12x");
  EXPECT_EQ(g_CmdOptions.profileDumpInterval, 300);
  EXPECT_EQ(g_CmdOptions.sleepMargin, 12);

  g_CmdOptions.compressTextures = false;
  ParseCommandLine("-compresstexture");
  EXPECT_FALSE(g_CmdOptions.compressTextures);

  ParseCommandLine("-exit");
  EXPECT_STREQ(g_CmdOptions.exitFile, "");  // a missing argument is the empty text, not a parameter
  EXPECT_EQ(Parameter_Count(), 1);
}

TEST(CommandLineParse, PerPassFlagsResetAndOthersPersist) {
  ParseCommandLine("-record rec.bin -noaudio -inawindow -ext -oldexec -trace -headless");
  EXPECT_TRUE(g_CmdOptions.recording && g_CmdOptions.noAudio && g_CmdOptions.inAWindow);
  EXPECT_TRUE(g_CmdOptions.noExtensions && g_CmdOptions.oldExec);
  ParseCommandLine("-playback rec2.bin");
  EXPECT_FALSE(g_CmdOptions.recording);
  EXPECT_TRUE(g_CmdOptions.playback);
  EXPECT_STREQ(g_CmdOptions.recordFile, "rec2.bin");
  EXPECT_FALSE(g_CmdOptions.noAudio || g_CmdOptions.inAWindow || g_CmdOptions.noExtensions || g_CmdOptions.oldExec);
  EXPECT_TRUE(g_CmdOptions.trace && g_CmdOptions.headless);

  ParseCommandLine("a b");
  // The table keeps a and b here, whereas parsing "" empties it.
  ParseCommandLine(nullptr);  // resets the per-parse flags only
  EXPECT_EQ(Parameter_Count(), 2);
  EXPECT_FALSE(g_CmdOptions.playback);
}

TEST(CommandLineParse, BoundsOfTheTableAndTheTokenBuffer) {
  std::string many;
  for (int i = 0; i < 150; ++i) many.append("t").append(std::to_string(i)).append(" ");
  many += "-game last.unx";
  ParseCommandLine(many.c_str());
  // The first 100 tokens, t0 to t99, fill the table; the 52 after them are not stored.
  EXPECT_EQ(Parameter_Count(), kMaxParameters);
  EXPECT_STREQ(Parameter_Get(99), "t99");
  EXPECT_EQ(Parameter_Get(100), nullptr);
  EXPECT_STREQ(g_CmdOptions.gameFile, "last.unx");  // options past the table still act

  std::string huge = "-game " + std::string(10000, 'z');
  ParseCommandLine(huge.c_str());
  // The last byte of the buffer is left for the terminator.
  EXPECT_EQ(strlen(g_CmdOptions.gameFile), (size_t)kTokenBufferSize - 1);
}

TEST(CommandLineRestart, NextGameWithABlankStaysOneToken) {
  BuildRestartCommandLine();  // no next game: nothing happens
  EXPECT_FALSE(g_RestartRequested);

  Process_SetNextGame(String_Duplicate("my game.unx"));
  BuildRestartCommandLine();
  EXPECT_TRUE(g_RestartRequested);
  EXPECT_STREQ(g_CommandLine, "-game \"my game.unx\"");
  ParseCommandLine(g_CommandLine);
  EXPECT_STREQ(g_CmdOptions.gameFile, "my game.unx");
  // The flag is global, and the first check of this test needs it false.
  g_RestartRequested = false;
}

}  // namespace
