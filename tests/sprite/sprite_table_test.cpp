// The sprite table: slots, names, deletion and frame textures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"

namespace {

class SpriteTable : public testing::Test {
 protected:
  void TearDown() override { SpriteTable_Clear(); }
};

TEST_F(SpriteTable, NamesOfMissingSlotsAndBadIndices) {
  SpriteTable_Define(1, "spr_one");
  EXPECT_STREQ(SpriteTable_NameOf(-5), "<undefined>");
  EXPECT_STREQ(SpriteTable_NameOf(0), "<undefined>");
  EXPECT_STREQ(SpriteTable_NameOf(2), "<undefined>");
  EXPECT_STREQ(SpriteTable_NameOf(1), "spr_one");
  EXPECT_EQ(SpriteTable_Count(), 2);
  EXPECT_EQ(SpriteTable_CountLive(), 1);
  EXPECT_EQ(SpriteTable_IndexOf("spr_one"), 1);
  EXPECT_EQ(SpriteTable_IndexOf("spr_on"), -1);
  EXPECT_EQ(SpriteTable_IndexOf(nullptr), -1);
}

TEST_F(SpriteTable, DeletedSlotStaysEmptyAndNewSpritesAppend) {
  SpriteTable_Define(0, "a");
  SpriteTable_Define(1, "b");
  SpriteTable_Define(2, "c");
  EXPECT_TRUE(SpriteTable_Delete(1));
  EXPECT_EQ(SpriteTable_IndexOf("b"), -1);
  EXPECT_EQ(SpriteTable_IndexOf("c"), 2);  // the map's backward shift keeps the others found
  EXPECT_FALSE(SpriteTable_Delete(1));
  EXPECT_FALSE(SpriteTable_Delete(-1));
  EXPECT_FALSE(SpriteTable_Delete(3));
  EXPECT_EQ(SpriteTable_Count(), 3);
  int32_t made = SpriteTable_New();
  EXPECT_EQ(made, 3);
  EXPECT_STREQ(SpriteTable_NameOf(3), "__newsprite3");
  EXPECT_EQ(SpriteTable_IndexOf("__newsprite3"), 3);
  const CSprite* s = SpriteTable_Get(3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->index, 3);
  EXPECT_EQ(s->width, 1);
  EXPECT_EQ(s->frameCount, 0);
  EXPECT_TRUE(s->precise);
  EXPECT_EQ(SpriteTable_Get(1), nullptr);
}

// Many names share probe chains: every lookup compares the text, and removing one keeps the
// rest reachable.
TEST_F(SpriteTable, ManyNamesSurviveDeletions) {
  char name[32];
  for (int32_t i = 0; i < 300; ++i) {
    snprintf(name, sizeof name, "spr_%d", i);
    SpriteTable_Define(i, name);
  }
  for (int32_t i = 0; i < 300; i += 3) ASSERT_TRUE(SpriteTable_Delete(i));
  for (int32_t i = 0; i < 300; ++i) {
    snprintf(name, sizeof name, "spr_%d", i);
    EXPECT_EQ(SpriteTable_IndexOf(name), i % 3 == 0 ? -1 : i) << name;
  }
  EXPECT_EQ(SpriteTable_CountLive(), 200);
}

// A replaced sprite of the same name hands its map entry over; deleting the old slot must not
// take the new one's entry.
TEST_F(SpriteTable, RedefiningANameKeepsTheLatestSlot) {
  SpriteTable_Define(0, "dup");
  SpriteTable_Define(1, "dup");
  EXPECT_EQ(SpriteTable_IndexOf("dup"), 1);
  EXPECT_TRUE(SpriteTable_Delete(0));
  EXPECT_EQ(SpriteTable_IndexOf("dup"), 1);
}

TEST_F(SpriteTable, TextureOfAFrameWrapsIntoTheFrameCount) {
  TexturePageEntry entries[4] = {};
  TexturePageEntry* list[4] = {&entries[0], &entries[1], &entries[2], &entries[3]};
  CSprite* s = SpriteTable_Define(0, "s");
  s->frameCount = s->pageEntryCount = 4;
  s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof list, __FILE__, __LINE__, false);
  memcpy(s->pageEntries, list, sizeof list);
  EXPECT_EQ(s->GetTexture(-1), TextureHandle_OfEntry(&entries[3]));
  EXPECT_EQ(s->GetTexture(5), TextureHandle_OfEntry(&entries[1]));
  EXPECT_EQ(s->GetTexture(-8), TextureHandle_OfEntry(&entries[0]));
  s->pageEntries[2] = nullptr;
  EXPECT_EQ(s->GetTexture(2), -1);  // a frame without an entry draws nothing
  s->vector = true;
  EXPECT_EQ(s->GetTexture(0), -1);
  s->vector = false;
  s->frameCount = 0;
  EXPECT_EQ(s->GetTexture(0), -1);
}

}  // namespace
