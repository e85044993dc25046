/*
 * Checks that duplicating a text gives a separate block, which the caller frees through
 * MemoryManager, and that URL detection is a plain prefix test.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace {

TEST(Strings, DuplicateCopiesTheTextAndKeepsNull) {
  char* copy = String_Duplicate("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  MemoryManager::Free(copy);
  EXPECT_EQ(String_Duplicate(nullptr), nullptr);
}

// The scheme must stand at the start, in lower case, with both slashes; nothing need follow it.
TEST(Strings, OnlyTheTwoWebSchemesMakeAUrl) {
  struct Case {
    const char* text;
    bool url;
  };
  const Case kCases[] = {
      {"http://example.com/a.png", true}, {"https://x", true},    {"http://", true},
      {"HTTP://example.com", false},      {"ftp://x", false},     {"http:/x", false},
      {"sprites/http://x.png", false},    {"", false},            {nullptr, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(String_IsUrl(c.text), c.url) << (c.text ? c.text : "null");
}

}  // namespace
