// Sprites made at run time: files and strips, replacing, copies, merging, alpha from another
// sprite, frames from bitmaps, and URL loads against a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "app/game_loop.h"
#include "graphics/fake_gl_fixture.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "runner/game_file_support.h"
#include "runner/game_run_support.h"
#include "instance/object.h"
#include "sprite/image_bytes_support.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "support/console_capture.h"
#include "support/http_server.h"
#include "support/posted_events.h"
#include "support/temp_dir.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/image_test_data.h"
#include "texture/jpeg.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "vm/error.h"

namespace {

using game_file_test::LoadedGame;


void Save(const char* name, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(LoadSave_ReplaceFile(name, bytes.data(), (int)bytes.size()));
}

// Every frame has a bitmap, a texture and an owned entry of the frame's size.
void ExpectOwnedFrames(const CSprite* s, int32_t frames, int32_t w, int32_t h) {
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->frameCount, frames);
  ASSERT_EQ(s->bitmapCount, frames);
  ASSERT_TRUE(s->ownsPageEntries);
  ASSERT_EQ(s->ownedEntryCount, frames);
  EXPECT_EQ(s->width, w);
  EXPECT_EQ(s->height, h);
  for (int32_t f = 0; f < frames; ++f) {
    ASSERT_NE(s->bitmaps[f], nullptr) << f;
    EXPECT_EQ(s->bitmaps[f]->GetWidth(), w) << f;
    EXPECT_EQ(s->bitmaps[f]->GetHeight(), h) << f;
    EXPECT_EQ(TextureHandle_Resolve(s->GetTexture(f)).kind, TextureHandleKind::Entry) << f;
    EXPECT_EQ(s->FrameEntry(f)->sourceWidth, w) << f;
    EXPECT_EQ(s->FrameEntry(f)->page, s->textures[f]) << f;
  }
}

class SpriteCreate : public FakeGLTest {
 protected:
  void TearDown() override {
    SpriteTable_Clear();
    m_Game.reset();
    NineSlice_Shutdown();
    Texture_Shutdown();
    FakeGLTest::TearDown();
  }

  // A game whose page.png (8 x 8, pixel (x, y) = (x, y, 7, 255)) holds the body's sprites.
  bool LoadGame(const std::string& body) {
    TestSupport::TempDir folder;
    const std::vector<uint8_t> png = Png(8, 8);
    WriteBytes(folder.Join("page.png"), png);
    const std::string source = ".game name=s format=2\n.texture file=page.png\n" + body + "\n.room r\n";
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(source, folder.Path(), gamebuild::Damage::None, &out, &error)) << error;
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(out.game);
    return m_Game->Loaded();
  }

  std::unique_ptr<LoadedGame> m_Game;
};

TEST_F(SpriteCreate, StripsCutIntoEqualFramesAndDropTheRest) {
  TestSupport::SaveAreaScope area;
  Save("strip.png", Png(96, 32));
  Save("odd.png", Png(100, 4));
  struct Case {
    const char* file;
    int32_t frames, wantFrames, wantWidth;
  };
  for (const Case& c : {Case{"strip.png", 3, 3, 32}, Case{"strip.png", 0, 1, 96}, Case{"strip.png", -2, 1, 96},
                        Case{"odd.png", 3, 3, 33}}) {
    SCOPED_TRACE(std::string(c.file) + " frames " + std::to_string(c.frames));
    const int32_t index = SpriteTable_Add(c.file, c.frames, false, false, false, true, 1, 2);
    ASSERT_GE(index, 0);
    const CSprite* s = SpriteTable_Get(index);
    ExpectOwnedFrames(s, c.wantFrames, c.wantWidth, c.file[0] == 's' ? 32 : 4);
    EXPECT_EQ(s->originX, 1);
    EXPECT_EQ(s->originY, 2);
    EXPECT_EQ(SpriteTable_IndexOf(s->name), index);
    // Frame f starts at column f x width of the strip.
    EXPECT_EQ(Pixel(s->bitmaps[c.wantFrames - 1], 0, 3), 0xFF070300u | (uint32_t)((c.wantFrames - 1) * c.wantWidth));
  }
}

// The first bytes choose the decoder; a name ending in ".json" is an image like any other, and
// the flags the load sets whatever was asked.
TEST_F(SpriteCreate, FilesOfEachKindLoad) {
  TestSupport::SaveAreaScope area;
  for (const char* name : {"baseline.jpg", "global.gif"}) Save(name, ImageTest::ReadFile(ImageTest::Fixture(name)));
  Save("skeleton.json", Png(6, 5));
  int jw = 0, jh = 0;
  const std::vector<uint8_t> jpeg = ImageTest::ReadFile(ImageTest::Fixture("baseline.jpg"));
  MemoryManager::Free(JPEG_Decode(jpeg.data(), (int)jpeg.size(), &jw, &jh));

  const CSprite* j = SpriteTable_Get(SpriteTable_Add("baseline.jpg", 1, true, false, false, false, 0, 0));
  ExpectOwnedFrames(j, 1, jw, jh);
  EXPECT_TRUE(j->preload);  // asked false
  EXPECT_TRUE(j->precise);
  EXPECT_FALSE(j->transparent);
  const CSprite* g = SpriteTable_Get(SpriteTable_Add("global.gif", 1, false, false, false, true, 0, 0));
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->width, 0);
  EXPECT_EQ(g->bitmapCount, 1);
  ExpectOwnedFrames(SpriteTable_Get(SpriteTable_Add("skeleton.json", 2, false, false, false, true, 0, 0)), 2, 3, 5);
}

// Nothing that fails leaves a slot behind, and a failed replace keeps the old frames.
TEST_F(SpriteCreate, FailedLoadsLeaveNoSlotAndKeepReplacedSprites) {
  TestSupport::SaveAreaScope area;
  Save("pic.png", Png(5, 3));
  Save("junk.png", {'n', 'o', 'p', 'e'});
  Save("fake.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'x', 'y', 'z'});
  CaptureLog log;
  CSprite loose;
  EXPECT_FALSE(loose.LoadFromFile("fake.jpg", SpriteImageOptions()));  // a runtime error would throw
  EXPECT_EQ(loose.frameCount, 0);

  EXPECT_EQ(SpriteTable_Add(nullptr, 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(SpriteTable_Add("missing.png", 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(SpriteTable_Add("junk.png", 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(SpriteTable_Add("fake.jpg", 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(SpriteTable_Count(), 0);
  EXPECT_EQ(SpriteTable_IndexOf("__newsprite0"), -1);
  // More frames than columns: frames of no width, drawn as nothing.
  Save("narrow.png", Png(2, 2));
  CSprite narrow;
  EXPECT_TRUE(narrow.LoadFromFile("narrow.png", {3, true, false, false, true, 0, 0, true}));
  EXPECT_EQ(narrow.width, 0);
  EXPECT_EQ(narrow.frameCount, 3);

  const int32_t pic = SpriteTable_Add("pic.png", 1, false, false, false, true, 0, 0);
  ASSERT_EQ(pic, 0);
  EXPECT_FALSE(SpriteTable_Replace(pic, "junk.png", 1, false, false, false, true, 0, 0));
  EXPECT_FALSE(SpriteTable_Replace(pic, "missing.png", 1, false, false, false, true, 0, 0));
  EXPECT_FALSE(SpriteTable_Replace(1, "pic.png", 1, false, false, false, true, 0, 0));
  ExpectOwnedFrames(SpriteTable_Get(pic), 1, 5, 3);

  // Replacing with removeBack cleans the frames; an emptied slot is filled again.
  EXPECT_TRUE(SpriteTable_Replace(pic, "pic.png", 5, false, true, false, true, 0, 0));
  ExpectOwnedFrames(SpriteTable_Get(pic), 5, 1, 3);
  EXPECT_TRUE(SpriteTable_Get(pic)->transparent);
  EXPECT_EQ(Pixel(SpriteTable_Get(pic)->bitmaps[0], 0, 2) >> 24, 0u);  // the bottom-left colour
  ASSERT_TRUE(SpriteTable_Delete(pic));
  EXPECT_TRUE(SpriteTable_Replace(pic, "pic.png", 1, false, false, false, true, 0, 0));
  EXPECT_STREQ(SpriteTable_NameOf(pic), "__newsprite0");
  EXPECT_EQ(SpriteTable_IndexOf("__newsprite0"), pic);
}

// A data-file sprite on a page stored at half size: the copy's bitmaps are the stored pixels,
// its own entries draw them at full size; assigning copies frames and shares file entries.
TEST_F(SpriteCreate, DuplicatesOfHalfSizePagesDrawAtFullSize) {
  ASSERT_TRUE(LoadGame(".tpage page=0 x=0 y=0 w=4 h=4 tw=8 th=8 bw=8 bh=8\n"
                       ".tpage page=0 x=4 y=0 w=4 h=4 tw=8 th=8 bw=8 bh=8\n"
                       ".sprite half w=8 h=8 version=3 frames=0,1 nineslice=1,2,3,4,1,0,1,2,0,4"))
      << GameFile_LastError();
  const int32_t copy = SpriteTable_Duplicate(0);
  ASSERT_EQ(copy, 1);
  EXPECT_STREQ(SpriteTable_NameOf(copy), "__newsprite1");
  EXPECT_EQ(SpriteTable_IndexOf("__newsprite1"), copy);
  const CSprite* s = SpriteTable_Get(copy);
  ASSERT_EQ(s->bitmapCount, 2);
  EXPECT_EQ(s->bitmaps[1]->GetWidth(), 4);
  EXPECT_EQ(Pixel(s->bitmaps[1], 1, 2), 0xFF070205u);  // page pixel (5, 2)
  ASSERT_TRUE(s->ownsPageEntries);
  for (int32_t f = 0; f < 2; ++f) {
    EXPECT_EQ(s->FrameEntry(f)->sourceWidth, 4);
    EXPECT_EQ(s->FrameEntry(f)->targetWidth, 8);
    EXPECT_EQ(s->FrameEntry(f)->boundingHeight, 8);
  }
  EXPECT_EQ(SpriteTable_Duplicate(7), -1);
  // The nine-slice settings are copied into an object of the copy's own.
  const CNineSliceData* slice = s->nineSlice;
  ASSERT_NE(slice, nullptr);
  EXPECT_NE(slice, SpriteTable_Get(0)->nineSlice);
  EXPECT_EQ(slice->bottom, 4);
  EXPECT_TRUE(slice->enabled);
  EXPECT_EQ(slice->tileModes[4], 4);
  EXPECT_TRUE(slice->dirty);

  // Assigning a file sprite shares its entries in an array of the copy's own.
  ASSERT_TRUE(SpriteTable_Assign(copy, 0));
  s = SpriteTable_Get(copy);
  EXPECT_FALSE(s->ownsPageEntries);
  EXPECT_NE(s->pageEntries, SpriteTable_Get(0)->pageEntries);
  EXPECT_EQ(s->FrameEntry(1), SpriteTable_Get(0)->FrameEntry(1));
  EXPECT_EQ(s->index, copy);
  EXPECT_FALSE(SpriteTable_Assign(copy, 9));
  EXPECT_FALSE(SpriteTable_Assign(9, 0));
}

// Merging into a copy that has bitmaps but still the game file's entries gives every frame an
// entry of its own; merge and alpha refuse sprites without the bitmaps they need.
TEST_F(SpriteCreate, MergeAndAlphaTransfer) {
  ASSERT_TRUE(LoadGame(".tpage page=0 w=4 h=4\n.sprite file w=4 h=4 frames=0"));
  CSprite* file = SpriteTable_Get(0);
  CSprite* a = SpriteTable_Get(SpriteTable_New());
  a->CopyFrom(*file);
  ASSERT_TRUE(a->ReadFrameBitmaps());
  ASSERT_FALSE(a->ownsPageEntries);
  CSprite* b = SpriteTable_Get(SpriteTable_New());
  TBitmap* image = CBitmap32(2, 2, 0x0000FF).ToBitmap();
  b->CreateFromBitmap(image, SpriteImageOptions());
  b->AddFrameFromBitmap(image, false, false, true);
  delete image;
  ExpectOwnedFrames(b, 2, 2, 2);

  a->Merge(*b);
  ExpectOwnedFrames(a, 3, 4, 4);  // the merged frames resized to the destination
  EXPECT_EQ(Pixel(a->bitmaps[2], 3, 3), Pixel(b->bitmaps[1], 1, 1));

  // Three destination frames take their alpha from source frames 0, 1, 0.
  CSprite* src = SpriteTable_Get(SpriteTable_New());
  TBitmap* dark = CBitmap32(4, 4, 0x101010).ToBitmap();
  TBitmap* light = CBitmap32(4, 4, 0x808080).ToBitmap();
  src->CreateFromBitmap(dark, SpriteImageOptions());
  src->AddFrameFromBitmap(light, false, false, true);
  delete dark;
  delete light;
  a->SetAlphaFromSprite(*src);
  EXPECT_EQ(Pixel(a->bitmaps[0], 0, 0) >> 24, 0x10u);
  EXPECT_EQ(Pixel(a->bitmaps[1], 0, 0) >> 24, 0x80u);
  EXPECT_EQ(Pixel(a->bitmaps[2], 0, 0) >> 24, 0x10u);

  auto errorOf = [](auto call) {
    try {
      call();
    } catch (const KXVLLException& e) {
      return std::string(VM_ErrorMessageOf(&e.Value()) ? VM_ErrorMessageOf(&e.Value()) : "");
    }
    return std::string("no error");
  };
  CSprite* empty = SpriteTable_Get(SpriteTable_New());
  EXPECT_NE(errorOf([&] { empty->Merge(*a); }).find("requires the destination sprite"), std::string::npos);
  EXPECT_NE(errorOf([&] { a->Merge(*file); }).find("requires the source sprite"), std::string::npos);
  EXPECT_NE(errorOf([&] { file->SetAlphaFromSprite(*a); }).find("the destination sprite to have been duplicated"),
            std::string::npos);
  EXPECT_NE(errorOf([&] { a->SetAlphaFromSprite(*file); }).find("the source sprite to have been duplicated"),
            std::string::npos);
  EXPECT_EQ(a->frameCount, 3);
}

// A run-time sprite's frames are texture handles a script can pass on, until the sprite goes.
TEST_F(SpriteCreate, OwnedFrameEntriesAreTextureHandlesUntilTheSpriteIsDeleted) {
  ASSERT_TRUE(LoadGame(".tpage page=0 w=4 h=4"));
  const int32_t index = SpriteTable_New();
  CSprite* s = SpriteTable_Get(index);
  TBitmap* image = CBitmap32(2, 2, 0x0000FF).ToBitmap();
  s->CreateFromBitmap(image, SpriteImageOptions());
  s->AddFrameFromBitmap(image, false, false, true);
  delete image;
  ExpectOwnedFrames(s, 2, 2, 2);
  const int64_t handles[2] = {s->GetTexture(0), s->GetTexture(1)};
  ASSERT_TRUE(SpriteTable_Delete(index));
  for (int64_t h : handles) EXPECT_EQ(TextureHandle_Resolve(h).kind, TextureHandleKind::Illegal);
}

// Slots are named at once; each download posts its map; only a decoded body changes the sprite.
TEST_F(SpriteCreate, URLsLoadWhenTheDownloadCompletes) {
  ImageSite site{{"strip.png", Png(96, 32)}, {"small.png", Png(5, 3)}};
  const TestSupport::LoopbackHttpServer& server = site.server;
  ASSERT_TRUE(server.Ready());
  TestSupport::SaveAreaScope area;
  CaptureLog log;

  const std::string url = server.Url("strip.png"), missing = server.Url("missing.png"), junk = server.Url("junk.png");
  const int32_t index = SpriteTable_Add(url.c_str(), 3, false, false, false, true, 0, 0);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(SpriteTable_IndexOf("__newsprite0"), index);
  EXPECT_EQ(SpriteTable_Get(index)->frameCount, 0);
  EXPECT_EQ(SpriteTable_Add(missing.c_str(), 1, false, false, false, true, 0, 0), 1);
  EXPECT_EQ(SpriteTable_Add(junk.c_str(), 1, false, false, false, true, 0, 0), 2);
  ASSERT_TRUE(TestSupport::PumpRequestsUntilDone());
  std::map<int, PostedEventSeen> byId;
  for (PostedEventSeen& e : TakePostedEvents()) {
    EXPECT_EQ(e.number, EVENT_OTHER_ASYNC_IMAGE);
    byId[(int)e.numbers["id"]] = e;
  }
  ASSERT_EQ(byId.size(), 3u);
  EXPECT_EQ(byId[0].texts["filename"], url);
  EXPECT_EQ(byId[0].numbers["http_status"], 200);
  EXPECT_EQ(byId[0].numbers["status"], 0);
  EXPECT_EQ(byId[1].numbers["http_status"], 404);
  EXPECT_EQ(byId[1].numbers["status"], 0);  // a body arrived: the error page
  EXPECT_EQ(byId[2].numbers["http_status"], 200);
  EXPECT_EQ(byId[2].numbers["status"], -1);  // it did not decode
  ExpectOwnedFrames(SpriteTable_Get(index), 3, 32, 32);
  for (int32_t failed : {1, 2}) EXPECT_EQ(SpriteTable_Get(failed)->frameCount, 0) << failed;
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Failed to decode data in Sprite_Add " + junk + "\n"), 1);

  // A replace answers false at once and changes the sprite only when the bytes arrive.
  const std::string smallUrl = server.Url("small.png");
  EXPECT_FALSE(SpriteTable_Replace(index, smallUrl.c_str(), 1, false, false, false, true, 0, 0));
  EXPECT_EQ(SpriteTable_Get(index)->frameCount, 3);
  ASSERT_TRUE(TestSupport::PumpRequestsUntilDone());
  EXPECT_EQ(TakePostedEvents().size(), 1u);
  ExpectOwnedFrames(SpriteTable_Get(index), 1, 5, 3);
}

class SpriteCreateRun : public game_run_test::GameRun {};

// A sprite replaced from a file marks the boxes of the instances drawn with it stale, and they
// take the new size.
TEST_F(SpriteCreateRun, AReplacedSpriteMarksItsInstancesBoxes) {
  ASSERT_TRUE(Load(R"(.game name=t format=2
.tpage page=0 w=10 h=6
.sprite box w=10 h=6 frames=0
.sprite other w=10 h=6 frames=0
.object a sprite=0
.object b sprite=1
.room r0
.instance a x=100 y=50 id=100001
.instance b x=100 y=50 id=100002
)"));
  Run_Start();
  CInstance* a = InstanceMap_Find(100001);
  CInstance* b = InstanceMap_Find(100002);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CInstance_UpdateBBox(a, false);
  CInstance_UpdateBBox(b, false);
  ASSERT_FALSE(a->flags & INSTFLAG_BBOX_DIRTY);
  TestSupport::SaveAreaScope area;
  Save("wide.png", Png(30, 4));
  ASSERT_TRUE(SpriteTable_Replace(0, "wide.png", 1, false, false, false, true, 0, 0));
  EXPECT_TRUE(a->flags & INSTFLAG_BBOX_DIRTY);
  EXPECT_FALSE(b->flags & INSTFLAG_BBOX_DIRTY);
  CInstance_UpdateBBox(a, false);
  EXPECT_EQ(a->bbox.right - a->bbox.left, 29);
}

}  // namespace
