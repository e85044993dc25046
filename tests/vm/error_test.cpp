/*
 * Checks both ends of an exception from VM_Error: exit status 1 once it is reported as unhandled,
 * and a long message cut to a fixed size.
 */
#include "vm/error.h"

#include <gtest/gtest.h>

namespace {

TEST(VMErrorDeathTest, AnUnhandledExceptionEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(
      {
        try {
          VM_Error("bad %d", 7);
        } catch (const KXVLLException& e) {
          VM_ReportUnhandledException(&e.Value());
        }
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(VMError, MessagesAreCutAt1024Bytes) {
  std::string longText(5000, 'x');
  try {
    VM_Error("%s", longText.c_str());
    FAIL();
  } catch (const KXVLLException& e) {
    // The 1024 bytes include the terminating zero, leaving 1023 characters.
    EXPECT_EQ(strlen(VM_ErrorMessageOf(&e.Value())), 1023u);
  }
}

}  // namespace
