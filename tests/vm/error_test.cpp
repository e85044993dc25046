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
    EXPECT_EQ(strlen(VM_ErrorMessageOf(&e.Value())), 1023u);
  }
}

TEST(VMError, IntToStringWritesAnyBaseFromTwoTo36) {
  struct Case {
    int value, base;
    const char* text;
  };
  const Case cases[] = {
      {255, 16, "ff"},  {-255, 16, "-ff"}, {5, 2, "101"},       {0, 10, "0"},
      {35, 36, "z"},    {7, 1, ""},        {7, 37, ""},         {-2147483647 - 1, 10, "-2147483648"},
      {-1, 2, "-1"},    {2147483647, 2, "1111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    char buffer[40];
    EXPECT_STREQ(IntToString(c.value, buffer, c.base), c.text) << c.value << " in base " << c.base;
  }
}

}  // namespace
