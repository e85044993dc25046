// Dialog logic that needs no display: label wrapping and the headless answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/input_query.h"
#include "linux/command_line.h"
#include "linux/dialog.h"
#include "linux/x11_private.h"
#include "platform/memory.h"
#include "platform/value_restore.h"

namespace {

// Repeats DialogLabel_NextLine until the text ends. count is the length to show and the return
// value the distance to advance; they differ at a line break, as in "ab\ncd", where 2 characters
// are shown and 3 are passed. The advance must be above 0, or this loop would not end.
std::vector<std::string> Wrap(const char* text, int limit) {
  std::vector<std::string> lines;
  for (const char* p = text; *p;) {
    int count = 0;
    int next = DialogLabel_NextLine(p, limit, &count);
    lines.emplace_back(p, (size_t)count);
    p += next;
  }
  return lines;
}

TEST(DialogLabel, WrapsAtBreaksSeparatorsOrTheLimit) {
  struct Case {
    const char* text;
    int limit;
    std::vector<std::string> lines;
  };
  // A separator stays on the line it ends, as the blank after "two" does, while a break is left
  // out; a break at the very end adds no empty line.
  const Case cases[] = {
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // no separator: cut exactly at the limit
      {"one two three", 8, {"one two ", "three"}},
      {"a,b.c d", 4, {"a,b.", "c d"}},
      {"ab\ncd", 10, {"ab", "cd"}},
      {"ab\rcd\n", 10, {"ab", "cd"}},
      {"abcd\nef", 4, {"abcd", "ef"}},  // a break right at the limit is still taken
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.limit), c.lines) << c.text;
}

// The asynchronous calls leave their answers in a global result list, which is freed after each
// test so that the next one cannot read an old result.
class DialogHeadless : public ::testing::Test {
 protected:
  void SetUp() override { g_CmdOptions.headless = true; }
  void TearDown() override {
    g_CmdOptions.headless = false;
    InputQuery_FreeList();
  }
};

TEST_F(DialogHeadless, BoxesOnlyLogAndAnswerAsIfOkWasChosen) {
  testing::internal::CaptureStdout();
  ShowMessage("hello there");
  EXPECT_EQ(DialogShowQuestion("Q", "sure?"), 1);
  char* text = nullptr;
  EXPECT_TRUE(DialogGetString("C", "name?", "Bob", &text));
  EXPECT_STREQ(text, "Bob");
  // The answer is a block the caller owns, even when it repeats the default.
  MemoryManager::Free(text);
  EXPECT_TRUE(ShowErrorForm("bad thing", true));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ShowMessage: hello there\n"), std::string::npos);
  EXPECT_NE(out.find("sure?"), std::string::npos);
  EXPECT_NE(out.find("name?"), std::string::npos);
  EXPECT_FALSE(Dialog_IsOpen());
}

TEST_F(DialogHeadless, AsynchronousBoxesCompleteAtOnce) {
  testing::internal::CaptureStdout();
  DialogShowMessageAsync("C", "note", 7);
  ASSERT_NE(InputQuery_GetLastResult(), nullptr);
  EXPECT_EQ(InputQuery_GetLastResult()->id, 7);
  EXPECT_EQ(InputQuery_GetLastResult()->status, 1);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "OK");

  DialogShowQuestionAsync("C", "yes?", 8);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "1");

  DialogGetStringAsync("C", "name?", "Ann", 9);
  EXPECT_EQ(InputQuery_GetLastResult()->id, 9);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "Ann");

  DialogLoginAsync("user", "secret", 10);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "user") << "the password is not kept";
  // split is where the user name ends: "user" has 4 characters.
  EXPECT_EQ(InputQuery_GetLastResult()->split, 4);

  std::string longUser(2000, 'u');
  DialogLoginAsync(longUser.c_str(), "pw", 11);  // cut so that the whole fits 1,024 bytes
  EXPECT_EQ(strlen(InputQuery_GetLastResult()->text), 1023u);
  // Ends the capture; gtest allows one at a time, so leaving it open would break the next test
  // that captures.
  testing::internal::GetCapturedStdout();
}

TEST(DialogWithoutWindow, ShowMessageLogsAndModalCallsReturnAtOnce) {
  ValueRestore<bool> windowed(g_CmdOptions.headless, false);  // a game run earlier may have set it
  testing::internal::CaptureStdout();
  ShowMessage("no window");
  PumpEventsModal();
  // No box could be opened, so the answer is 0, where headless mode gives 1.
  EXPECT_EQ(DialogShowQuestion("Q", "q"), 0);
  EXPECT_TRUE(ShowErrorForm("e", true));  // no box: nothing was chosen, the game aborts
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ShowMessage: no window\n"), std::string::npos);
}

}  // namespace
