/*
 * Checks what the two consoles print to standard output and what reaches the debugger's text
 * buffer. Debug output is switched on and never undone, so that switch is tried in a child
 * process, whose exit code carries the verdict. The buffer is shared by the tests, so those that
 * read it empty it first.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/debug_output.h"

namespace {

// Exits with 0, else 1 when the debug console printed before the switch, 2 when not after it.
void DebugConsoleAcrossTheSwitch() {
  testing::internal::CaptureStdout();
  g_pDebugConsole->Output("hidden %d\n", 1);
  g_pReleaseConsole->Output("shown %s\n", "a");
  if (testing::internal::GetCapturedStdout() != "shown a\n") exit(1);

  Console_EnableDebugOutput();
  testing::internal::CaptureStdout();
  g_pDebugConsole->Output("now %d\n", 2);
  exit(testing::internal::GetCapturedStdout() == "now 2\n" ? 0 : 2);
}

TEST(ConsoleDeathTest, DebugConsoleIsSilentUntilSwitchedThenPrintsAsRelease) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the switch is never undone
  EXPECT_EXIT(DebugConsoleAcrossTheSwitch(), ::testing::ExitedWithCode(0), "");
}

TEST(Console, DebuggerCopyOnlyWhileForwardingAndCutAt4095) {
  Debug_TakeOutput();
  std::string big(5000, 'm');
  testing::internal::CaptureStdout();
  g_pReleaseConsole->Output("%s", big.c_str());
  Console_SetDebuggerForwarding(true);
  g_pReleaseConsole->Output("%s", big.c_str());
  Console_SetDebuggerForwarding(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 10000u);  // standard output is always whole
  // The first 5000 characters came before forwarding began, so just the second call leaves a copy,
  // cut to 4095.
  EXPECT_EQ(Debug_TakeOutput(), std::string(4095, 'm'));
}

TEST(Console, DebuggerBufferDropsWhatDoesNotFitWhole) {
  Debug_TakeOutput();
  std::string chunk(4000, 'c');
  // Eight chunks make 32000 characters; the ninth is dropped whole, yet "tail" still fits and
  // brings the total to 32004.
  for (int i = 0; i < 9; ++i) Debug_AppendOutput(chunk.c_str());  // 8 fit in 32 KiB
  Debug_AppendOutput("tail");
  std::string all = Debug_TakeOutput();
  EXPECT_EQ(all.size(), 8 * 4000u + 4);
  EXPECT_EQ(all.substr(all.size() - 4), "tail");
}

TEST(Console, DebuggerBufferKeepsItsTextUnder32767Characters) {
  Debug_TakeOutput();
  Debug_AppendOutput(std::string(32765, 'a').c_str());
  Debug_AppendOutput("bc");  // would make 32767
  Debug_AppendOutput("b");
  EXPECT_EQ(Debug_TakeOutput().size(), 32766u);
}

}  // namespace
