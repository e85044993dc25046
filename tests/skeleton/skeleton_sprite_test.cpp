// Skeletal sprites: payloads of both layouts read from built games, their page textures and
// failures, the page queries, texture groups, loads from ".json" files and freeing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "gamebuild.h"
#include "graphics/gl/gl_texture.h"
#include "platform/save_area.h"
#include "runner/game_file_support.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_scramble.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"
#include "skeleton/spine_support.h"
#include "sprite/sprite.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "texture/texture.h"
#include "texture/texture_group.h"

namespace {

using game_file_test::LoadedGame;

// Goes by way of a string, whose length counts zero bytes too, so binary images such as the PNG
// pages come through as whole as the texts do.
std::vector<uint8_t> ReadData(const std::string& name) {
  std::string text = SpineTestText(name.c_str());
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The tests share the runner's global sprite and texture tables, so each one starts with only the
// white texture taken and must leave both tables as it found them. A test calls Load with sprite
// lines and then finds its sprites by index, in the order of those lines.
class SkeletonSprite : public testing::Test {
 protected:
  // The builder's bytes, kept apart from the loaded image so that a test can compare the two after
  // loading.
  std::vector<uint8_t> built;
  std::unique_ptr<LoadedGame> game;

  int32_t white = -1;

  // The lowest free texture is taken first, as the runner's white texture takes id 0: a page
  // whose id is 0 has no texture.
  void SetUp() override {
    const uint8_t pixel[4] = {255, 255, 255, 255};
    white = TextureTable_CreateFromPixels(1, 1, pixel, 4);
  }

  // The game's sprites go before its textures, as at shutdown.
  void TearDown() override {
    SpriteTable_Clear();
    TextureTable_Free(white);
    game.reset();
    spBone_setYDown(false);  // skeletons turn it on; the runtime's own tests expect it off
  }

  // Puts the lines between a game header and one room. The assertions here return from Load only,
  // so the calling test runs on after a failure and has to check what it fetches. The old game is
  // reset first because make_unique would otherwise construct the new one while the old one still
  // existed.
  void Load(const std::string& body) {
    gamebuild::Output out;
    std::string error;
    ASSERT_TRUE(gamebuild::Build(".game name=s format=2\n" + body + ".room r\n", ".", gamebuild::Damage::None, &out,
                                 &error))
        << error;
    built = out.game;
    game.reset();
    game = std::make_unique<LoadedGame>(built);
    ASSERT_TRUE(game->Loaded()) << GameFile_LastError();
  }

  // The vector follows the atlas's linked list, so entry k is the page that GetPageTexture(k) asks
  // about. Both skeletonData and atlas are dereferenced unchecked: assert that the skeleton is
  // valid before calling.
  static std::vector<const spAtlasPage*> Pages(const CSprite* s) {
    std::vector<const spAtlasPage*> pages;
    for (const spAtlasPage* p = s->skeletonData->atlas->pages; p; p = p->next) pages.push_back(p);
    return pages;
  }

  // The encoded image bytes behind a texture, or null without a GPU texture. Comparing these
  // pointers shows whether two textures were made from the same embedded image, even when their
  // ids differ.
  static const uint8_t* Source(int32_t id) {
    const CGLTexture* t = TextureTable_GetGPUTexture(id);
    return t ? t->source : nullptr;
  }
};

// Pages take the embedded images in order; the last image serves every page past them.
TEST_F(SkeletonSprite, LayoutBHandsTheLastImageToFurtherPages) {
  Load(WalkerSprite("w", 2, "walker_red.png,walker_blue.png"));
  const CSprite* s = SpriteTable_Get(0);
  ASSERT_TRUE(s->skeletonData && s->skeletonData->IsValid()) << Spine_LastError();
  EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL);
  EXPECT_EQ(s->frameCount, SPRITE_SKELETAL_FRAMES);
  ASSERT_EQ(s->skeletonData->CountAtlasPages(), 3);
  const auto pages = Pages(s);
  const int32_t ids[3] = {s->skeletonData->GetPageTexture(0), s->skeletonData->GetPageTexture(1),
                          s->skeletonData->GetPageTexture(2)};
  // Page 0 takes the red 8 x 8 image. Pages 1 and 2 both take the blue one, 4 wide, because only
  // two images are given for three pages.
  EXPECT_EQ((std::vector<int32_t>{pages[0]->width, pages[0]->height, pages[1]->width, pages[2]->width}),
            (std::vector<int32_t>{8, 8, 4, 4}));
  // Sharing an image does not mean sharing a texture: each of the two pages has its own id over
  // the same source bytes.
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(Source(ids[0]), nullptr);
  EXPECT_NE(Source(ids[0]), Source(ids[1]));
  EXPECT_EQ(Source(ids[1]), Source(ids[2]));
  // The first 24 bytes of a PNG run through its signature and the header chunk's width and height,
  // so images of different widths already differ within them.
  EXPECT_EQ(memcmp(Source(ids[1]), ReadData("walker_blue.png").data(), 24), 0);
}

// Layout A: one image for every page, sized by the header words.
TEST_F(SkeletonSprite, LayoutAGivesItsOneImageToEveryPage) {
  Load(WalkerSprite("w", 1, "walker_blue.png"));
  const CSprite* s = SpriteTable_Get(0);
  ASSERT_TRUE(s->skeletonData && s->skeletonData->IsValid()) << Spine_LastError();
  for (const spAtlasPage* page : Pages(s)) {
    EXPECT_EQ(page->width, 4);
    // A page keeps its texture id in the rendererObject pointer itself, so the value is cast back
    // to a number and never dereferenced.
    EXPECT_EQ(Source(s->skeletonData->GetPageTexture(0)), Source((int32_t)(intptr_t)page->rendererObject));
  }
}

// The first image cannot be decoded, yet only its page suffers: it gets size 0 x 0 and a null
// rendererObject, which reads back as id 0. That means "no texture" only because SetUp has already
// given id 0 away.
TEST_F(SkeletonSprite, AnUndecodablePageHasNoTextureAndTheSkeletonLoads) {
  Load(WalkerSprite("w", 2, "not_an_image.bin,walker_blue.png"));
  const CSprite* s = SpriteTable_Get(0);
  ASSERT_TRUE(s->skeletonData && s->skeletonData->IsValid()) << Spine_LastError();
  const spAtlasPage* first = Pages(s)[0];
  EXPECT_EQ(first->rendererObject, nullptr);
  EXPECT_EQ(first->width, 0);
  EXPECT_EQ(first->height, 0);
  EXPECT_EQ(s->skeletonData->GetPageTexture(0), 0);
}

TEST_F(SkeletonSprite, PageTextureIndicesOutsideThePagesGiveTheFirst) {
  Load(WalkerSprite("w", 2, "walker_red.png,walker_blue.png"));
  const CSpineSpriteData* d = SpriteTable_Get(0)->skeletonData;
  const int32_t first = d->GetPageTexture(0);
  EXPECT_EQ(d->GetPageTexture(-3), first);
  EXPECT_EQ(d->GetPageTexture(99), first);
  // Without two different ids, the fallback checks above would pass whatever index was used.
  EXPECT_NE(d->GetPageTexture(1), first);
  const CSpineSpriteData none;
  // Data that was never loaded has no first page to fall back to and answers -1, unlike the 0 of a
  // page without a texture.
  EXPECT_EQ(none.GetPageTexture(0), -1);
  EXPECT_EQ(none.CountAtlasPages(), 0);
}

// Texts are unscrambled into copies: the game image stays as built, so it loads again.
TEST_F(SkeletonSprite, TheGameImageIsNeverChanged) {
  Load(WalkerSprite("w", 2, "walker_red.png"));
  const uint32_t body = game_file_test::ChunkBody(built, "SPRT");
  // A chunk's length is the word just before its body, hence the offset of minus 4.
  const uint32_t length = game_file_test::Word(built, body - 4);
  EXPECT_EQ(memcmp(game->image.data() + body, built.data() + body, length), 0);
  // The table is emptied so that index 0 can only be the sprite of the second load.
  SpriteTable_Clear();
  LoadedGame again(game->image);
  ASSERT_TRUE(again.Loaded());
  EXPECT_TRUE(SpriteTable_Get(0)->skeletonData && SpriteTable_Get(0)->skeletonData->IsValid());
  // The second game is destroyed at the end of this body, before TearDown runs, so its sprites
  // have to go now.
  SpriteTable_Clear();
}

// A version the runner does not read, and texts the runtime refuses, are reported framed; the
// sprite stays skeletal without data. Each report holds only its own load's error.
TEST_F(SkeletonSprite, FailuresAreReportedFramedAndTheSpriteStaysSkeletal) {
  const std::string longName(1500, 'n');
  CaptureLog log;
  // The first two sprites ask for versions 3 and 7. The third has a version that is read, but its
  // json is the atlas text, which the parser refuses.
  Load(".sprite sk version=1 kind=2 skeletal=3\n.sprite " + longName + " version=1 kind=2 skeletal=7\n" +
       ".sprite bad version=1 kind=2 skeletal=2 json=" + SkeletonDataPath("walker.atlas") +
       " atlas=" + SkeletonDataPath("walker.atlas") + " spages=" + SkeletonDataPath("walker_red.png") + "\n");
  // Both rows of 77 marks arrive as one log entry, so a report is three entries: frames, message,
  // frames.
  const std::string frame(77, '!'), frames = frame + "\n" + frame + "\n";
  const auto& lines = log.lines;  // the first load of a process logs other lines before these
  size_t at = 0;
  while (at < lines.size() && lines[at] != "Spine Error Detected: sk - skeletal data of version 3 is not supported\n") ++at;
  // With the message of "sk" at entry at, that of the long name is at + 3 and that of "bad" at +
  // 6, closed by frames at + 7. If the message is not found, at equals the size and this stops the
  // test before any indexing.
  ASSERT_TRUE(at >= 1 && at + 7 < lines.size()) << "no report of sprite sk";
  EXPECT_EQ(lines[at - 1], frames);
  EXPECT_EQ(lines[at + 1], frames);
  EXPECT_EQ(lines[at + 3].find("Spine Error Detected: nnn"), 0u);
  EXPECT_EQ(lines[at + 6].rfind("Spine Error Detected: bad - ", 0), 0u) << lines[at + 6];
  // Searching from position 1 skips the message's own heading, so a hit would mean that an earlier
  // load's error had been carried along.
  EXPECT_EQ(lines[at + 6].find("Spine Error Detected", 1), std::string::npos);
  EXPECT_LT(strlen(Spine_LastError()), kSpineErrorSize);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(SpriteTable_Get(i)->kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(SpriteTable_Get(i)->skeletonData, nullptr);
    EXPECT_EQ(SpriteTable_Get(i)->frameCount, SPRITE_SKELETAL_FRAMES);
  }
}

// Lengths past the entry are refused before anything is read.
TEST_F(SkeletonSprite, APayloadPastItsEntryBuildsNothing) {
  const std::string json = "{}", atlas = "";
  std::vector<uint8_t> payload(json.begin(), json.end());
  CSpineSpriteData d;
  // The payload is the 2 bytes of "{}": the json length 2 and the atlas length 0 fit, but an image
  // of 100 bytes does not.
  d.LoadEmbedded(payload.data(), payload.size(), 2, 0, 100, 1, 1);
  EXPECT_FALSE(d.IsValid());
  EXPECT_STREQ(Spine_LastError(), "the skeletal payload runs past its sprite entry");
  // A page record of width 1, height 1 and length 0x7fffffff, little-endian. The 2 text bytes and
  // 12 record bytes before the image would overflow a signed 32-bit sum with that length, so the
  // bounds check must not wrap.
  const uint8_t record[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  payload.insert(payload.end(), record, record + 12);
  d.LoadEmbeddedPages(payload.data(), payload.size(), 2, 0, 1);
  EXPECT_FALSE(d.IsValid());
  EXPECT_STREQ(Spine_LastError(), "skeletal page 0 runs past its sprite entry");
}

// The group names sprite 1, which has no skeleton, sprite 0, the walker, and sprite 7, which does
// not exist. Only the walker adds textures, so the count is its three pages, in page order.
TEST_F(SkeletonSprite, TextureGroupsListTheAtlasPagesAfterTheFileTextures) {
  Load(WalkerSprite("w", 2, "walker_red.png,walker_blue.png") + ".sprite plain\n.texgroup g skeletal=1,0,7\n");
  const TextureGroup* g = TextureGroup_Find("g");
  ASSERT_NE(g, nullptr);
  const CSpineSpriteData* d = SpriteTable_Get(0)->skeletonData;
  ASSERT_EQ(g->textureCount, 3);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(g->textures[k], d->GetPageTexture(k));
}

TEST_F(SkeletonSprite, FreeingTheSpriteFreesItsPagesAndAnInstanceFreesNone) {
  Load(WalkerSprite("w", 2, "walker_red.png,walker_blue.png"));
  CSprite* s = SpriteTable_Get(0);
  // The ids are copied out because clearing the table destroys the sprite that s points to.
  std::vector<int32_t> ids;
  for (int32_t k = 0; k < 3; ++k) ids.push_back(s->skeletonData->GetPageTexture(k));
  CSpineInstance* instance = CSpineInstance_New(s->skeletonData);
  const float white[4] = {1, 1, 1, 1};
  // The instance's extra attachment borrows a page texture of the sprite, so deleting the instance
  // must leave that texture valid.
  instance->AddRegionAttachment("extra", "w", ids[0], 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white);
  CSpineInstance_Delete(instance);
  for (int32_t id : ids) EXPECT_TRUE(TextureTable_IsValid(id)) << id;
  SpriteTable_Clear();
  for (int32_t id : ids) EXPECT_FALSE(TextureTable_IsValid(id)) << id;
}

TEST_F(SkeletonSprite, NameListsFollowTheDataOrder) {
  Load(WalkerSprite("w", 2, "walker_red.png"));
  const CSpineSpriteData* d = SpriteTable_Get(0)->skeletonData;
  // Runs one of the listing calls on a fresh list and copies the names out before the list is
  // destroyed.
  auto listed = [](auto fill) {
    const int32_t id = DsList_Create();
    fill(id);
    std::vector<std::string> names;
    CDS_List* list = DsList_Get(id);
    for (int32_t i = 0; i < list->Size(); ++i) names.push_back(list->GetPtr(i)->str->text);
    DsList_Destroy(id);
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(listed([&](int32_t id) { d->ListAnimations(id); }), (Names{"walk", "run"}));
  EXPECT_EQ(listed([&](int32_t id) { d->ListSkins(id); }), (Names{"default", "fancy"}));
  EXPECT_EQ(listed([&](int32_t id) { d->ListBones(id); }), (Names{"root", "body"}));
  EXPECT_EQ(listed([&](int32_t id) { d->ListSlots(id); }), (Names{"body", "head"}));
  const int32_t list = DsList_Create();
  d->ListSlotData(list);
  ASSERT_EQ(DsList_Get(list)->Size(), 2);
  {
    // Held while the raw map pointer is in use; the block ends the hold before the list and the
    // maps are freed.
    DsMutexHold hold;
    // Each entry of the slot list is the id of a map, stored as a real. Entry 1 is "head", whose
    // attachment is reported as "(none)".
    CDS_Map* head = DsMap_GetById((int32_t)DsList_Get(list)->GetPtr(1)->real);
    ASSERT_NE(head, nullptr);
    RValue key;
    RValue_SetString(&key, "attachment");
    EXPECT_STREQ(head->Find(&key)->value.str->text, "(none)");
    RValue_Release(&key);
  }
  DsList_Destroy(list);
  DsMap_FreeAll();
}

// The pair beside each other in the save area; a name without a folder is read from its top;
// without the atlas nothing loads and the file is tried as an image.
TEST_F(SkeletonSprite, JsonFilesLoadWithTheirAtlasFromTheSaveArea) {
  TestSupport::SaveAreaScope area;
  // Each file is written twice, inside "sk/" and at the top, to serve the two ways of naming the
  // skeleton below.
  for (const char* name : {"walker.json", "walker.atlas", "walker_red.png", "walker_blue.png"}) {
    const std::vector<uint8_t> bytes = ReadData(name);
    ASSERT_TRUE(LoadSave_ReplaceFile((std::string("sk/") + name).c_str(), bytes.data(), (int)bytes.size()));
    ASSERT_TRUE(LoadSave_ReplaceFile(name, bytes.data(), (int)bytes.size()));
  }
  const std::vector<uint8_t> json = ReadData("walker.json");
  ASSERT_TRUE(LoadSave_ReplaceFile("lonely.json", json.data(), (int)json.size()));
  // Capturing starts just before the sprite is added, so the first three lines are those of this
  // load.
  CaptureLog log;
  const int32_t index = SpriteTable_Add("sk/walker.json", 1, false, false, false, true, 0, 0);
  ASSERT_GE(index, 0);
  const CSprite* s = SpriteTable_Get(index);
  ASSERT_TRUE(s->skeletonData && s->skeletonData->IsValid());
  EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL);
  EXPECT_EQ(s->frameCount, SPRITE_SKELETAL_FRAMES);
  const auto pages = Pages(s);
  EXPECT_EQ(pages[0]->width, 8);
  EXPECT_EQ(pages[1]->width, 4);
  EXPECT_EQ(pages[2]->rendererObject, nullptr);  // no such file
  EXPECT_EQ(log.lines[0], "First region name: box, x: 0, y: 0\n");
  EXPECT_EQ(log.lines[1], "First page name: walker_red.png, size: 8, 8\n");
  EXPECT_EQ(log.lines[2], "Default skin name: default\n");
  CSpineSpriteData top;
  EXPECT_TRUE(top.LoadFromJsonFile("walker.json"));
  top.Free();
  CSpineSpriteData alone;
  EXPECT_FALSE(alone.LoadFromJsonFile("lonely.json"));
  // Json text is no image either, so the second attempt fails too and no sprite is added.
  EXPECT_EQ(SpriteTable_Add("lonely.json", 1, false, false, false, true, 0, 0), -1);
}

// The builder and the runner share the scrambling: it keeps the length and undoes itself.
TEST(SkeletonScramble, ScramblingTwiceGivesTheTextBack) {
  const std::string text = "{\"skeleton\":{}}";
  std::vector<uint8_t> a(text.size()), b(text.size());
  SpineText_Scramble((const uint8_t*)text.data(), a.data(), text.size());
  // Without this check, a scramble that changed nothing would also pass the round trip.
  EXPECT_NE(memcmp(a.data(), text.data(), text.size()), 0);
  SpineText_Unscramble(a.data(), b.data(), a.size());
  EXPECT_EQ(std::string(b.begin(), b.end()), text);
}

}  // namespace
