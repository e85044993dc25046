// The debugger link's invariants before its server starts, while it listens and after its
// shutdown (the sessions themselves are played by the x11_debugger_* scripts, whose runner
// checks the same invariants at every change of the link).
#include "debugger/debug_server.h"

#include <gtest/gtest.h>

#include "platform/value_restore.h"
#include "value/game_header.h"

namespace {

constexpr uint32_t kTestDebugPort = 47411;  // away from the default the scripts' runners use

TEST(DebugLink, ValidatesBeforeItsStartWhileItListensAndAfterItsShutdown) {
  ValueRestore port(g_GameHeader.debuggerPort, kTestDebugPort);
  DebugRemote_Init();
  char report[128];
  EXPECT_EQ(Debug_ValidateLink(report, sizeof report), 0) << report;
  const bool started = DebugServer_Start();  // false only when every port it tries is taken
  EXPECT_EQ(DebugServer_Exists(), started);
  EXPECT_EQ(Debug_ValidateLink(report, sizeof report), 0) << report;
  VMDebug_Shutdown();
  EXPECT_FALSE(DebugServer_Exists());
  EXPECT_EQ(Debug_ValidateLink(report, sizeof report), 0) << report;
}

}  // namespace
