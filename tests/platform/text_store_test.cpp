// The block store of text copies: copies stay put and intact while blocks are added, and
// freeing gives every block back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/text_store.h"

namespace {

TEST(TextStore, CopiesStayWhereTheyWerePutWhileTheStoreGrows) {
  TextStore store;
  EXPECT_EQ(TextStore_Add(&store, nullptr), nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("name" + std::to_string(i));
  // The empty and the oversized text go in among the short ones, so that ordinary adds also follow
  // each of them.
  texts.insert(texts.begin() + 7, "");
  texts.insert(texts.begin() + 500, std::string(200000, 'x'));  // larger than any block
  std::vector<const char*> copies;
  for (const std::string& text : texts) copies.push_back(TextStore_Add(&store, text.c_str()));
  // Checked only after the last add, so a copy moved or overwritten by later growth would show up
  // here.
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(copies[i], texts[i].c_str()) << i;
    // One side is a std::string, so this compares contents, while the line above compares
    // addresses.
    ASSERT_EQ(copies[i], texts[i]) << i;
  }
  TextStore_Free(&store);
}

TEST(TextStore, FreeingGivesEveryBlockBackAndLeavesItReusable) {
  // Taken before the store holds anything, so equal figures after freeing mean that no block was
  // kept.
  const MemoryManager::Stats before = MemoryManager::GetStats();
  TextStore store;
  // The second round reuses the same store without setting it up again.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) TextStore_Add(&store, "a name of some length");
    EXPECT_STREQ(TextStore_Add(&store, "last"), "last");
    TextStore_Free(&store);
    EXPECT_EQ(store.blocks, nullptr);
    EXPECT_EQ(MemoryManager::GetStats().systemBlocks, before.systemBlocks) << round;
    EXPECT_EQ(MemoryManager::GetStats().systemBytes, before.systemBytes) << round;
  }
}

}  // namespace
