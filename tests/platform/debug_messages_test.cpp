// The debug message queue: texts cut to the buffer, the limit and its overflow mark.
#include "platform/debug_messages.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugMessages, TextsAreCutAndMessagesPastTheLimitAreDroppedAndNoted) {
  Debug_TakeMessages(nullptr);
  const std::string longText(kDebugMessageTextSize + 40, 'x');
  Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "%s", longText.c_str());
  for (int k = 1; k < kDebugMessageLimit + 3; ++k) Debug_AddMessage(DEBUG_MESSAGE_OUTPUT, "line %d", k);
  bool overflowed = false;
  std::vector<DebugMessage> taken = Debug_TakeMessages(&overflowed);
  ASSERT_EQ(taken.size(), (size_t)kDebugMessageLimit);
  EXPECT_TRUE(overflowed);
  EXPECT_EQ(taken[0].type, DEBUG_MESSAGE_GRAPHICS);
  EXPECT_EQ(taken[0].text, longText.substr(0, kDebugMessageTextSize - 1));
  EXPECT_EQ(taken.back().text, "line " + std::to_string(kDebugMessageLimit - 1));
  // Taking empties the queue and clears the mark.
  EXPECT_TRUE(Debug_TakeMessages(&overflowed).empty());
  EXPECT_FALSE(overflowed);
}
