// Backgrounds: the BGND chunk as the builder writes it, read by the real loader (names, tile
// sets, damaged entries); the table's run-time construction from files, colours and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/http_server.h"
#include "support/posted_events.h"
#include "gamebuild.h"
#include "graphics/fake_gl_fixture.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "runner/game_file_support.h"
#include "runner/room.h"
#include "instance/object.h"
#include "sprite/background.h"
#include "sprite/image_bytes_support.h"
#include "support/temp_dir.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"

namespace {

using game_file_test::LoadedGame;



class Background : public FakeGLTest {
 protected:
  // The order matters: the table's records go first, then the loaded game, then the textures, and
  // the base fixture's tear-down comes last so that the earlier steps still run with its fake GL
  // in place.
  void TearDown() override {
    BackgroundTable_Clear();
    m_Game.reset();
    Texture_Shutdown();
    FakeGLTest::TearDown();
  }

  // Builds the source (after its .game line) beside page.png, an 8 x 8 image.
  static std::vector<uint8_t> Build(const std::string& body, int format = 2) {
    TestSupport::TempDir folder;
    std::vector<uint8_t> png = Png(8, 8);
    WriteBytes(folder.Join("page.png"), png);
    // Each source gets a room r, so the built file has a room template 0 even when a test is only
    // about backgrounds. The body starts on the line after it.
    std::string source = ".game name=b format=" + std::to_string(format) + "\n.room r\n" + body + "\n";
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(source, folder.Path(), gamebuild::Damage::None, &out, &error)) << error;
    return out.game;
  }

  // The old game is released before the new one is made. Assigning the new pointer alone would
  // construct the second game while the first still existed, and run the first one's destructor
  // after the second had loaded.
  bool Load(const std::vector<uint8_t>& image) {
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(image);
    return m_Game->Loaded();
  }

  // The first entry of the chunk.
  static uint32_t FirstEntry(const std::vector<uint8_t>& image, const char* tag = "BGND") {
    // The walk starts past the 8-byte header of the whole file. Each chunk is a 4-byte tag, a
    // 4-byte length and then that many bytes, so the next one is 8 + length further on. The loop
    // condition keeps the read of tag and length inside the image.
    for (uint32_t p = 8; p + 8 <= image.size();) {
      uint32_t length, entry;
      memcpy(&length, &image[p + 4], 4);
      // The word returned lies 12 bytes into the chunk, after the tag, the length and one more
      // word. It is an offset from the start of the file, so callers can index the image with it
      // directly.
      if (memcmp(&image[p], tag, 4) == 0) return memcpy(&entry, &image[p + 12], 4), entry;
      p += 8 + length;
    }
    // The failure does not stop the test, so a caller that goes on to patch bytes has to check for
    // 0 first, or it would write near the start of the file.
    ADD_FAILURE() << "no " << tag << " chunk";
    return 0;
  }

  std::unique_ptr<LoadedGame> m_Game;
};

TEST_F(Background, TheTableAnswersByIndexAndName) {
  ASSERT_TRUE(Load(Build(".tpage page=0 x=1 y=2 w=4 h=3 tx=2 ty=1 bw=10 bh=6\n"
                         ".background sky tpage=0 transparent=1 preload=1\n"
                         ".background\n"
                         ".background sky smooth=1")))
      << GameFile_LastError();
  // The unnamed middle line still takes index 1, so the count is 3 although that slot holds no
  // record; the second "sky" keeps index 2.
  EXPECT_EQ(BackgroundTable_Count(), 3);
  EXPECT_FALSE(BackgroundTable_Has(1));
  EXPECT_FALSE(BackgroundTable_Has(3));
  EXPECT_EQ(BackgroundTable_Get(-1), nullptr);
  EXPECT_STREQ(BackgroundTable_NameOf(-1), "<undefined>");
  EXPECT_STREQ(BackgroundTable_NameOf(1), "<undefined>");
  EXPECT_STREQ(BackgroundTable_NameOf(2), "sky");
  EXPECT_EQ(BackgroundTable_IndexOf("sky"), 0);  // the lower of two
  EXPECT_EQ(BackgroundTable_IndexOf("Sky"), -1);
  const CBackgroundResource* sky = BackgroundTable_Get(0);
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->GetWidth(), 10);  // the untrimmed size
  EXPECT_EQ(sky->GetHeight(), 6);
  EXPECT_TRUE(sky->GetTransparent());
  EXPECT_FALSE(sky->GetSmooth());
  EXPECT_TRUE(sky->GetPreload());
  // A background from the file owns no bitmap and no texture. It draws through its page entry,
  // which is why its handle resolves to an entry with the x=1 of the .tpage line.
  EXPECT_EQ(sky->bitmap, nullptr);
  EXPECT_EQ(sky->textureId, -1);
  TextureHandle h = TextureHandle_Resolve(sky->GetTexture());
  ASSERT_EQ(h.kind, TextureHandleKind::Entry);
  EXPECT_EQ(h.entry->sourceX, 1);
  // This one has a name but no .tpage, so the record exists while its size is 0 and its texture is
  // -1.
  const CBackgroundResource* other = BackgroundTable_Get(2);
  EXPECT_EQ(other->pageEntry, nullptr);
  EXPECT_EQ(other->GetWidth(), 0);
  EXPECT_EQ(other->GetTexture(), -1);
}

// A room background drawn stretched is scaled from its background's size to the room's; one
// not stretched, naming no background or a background without a size keeps the scale of 1.
TEST_F(Background, AStretchedRoomBackgroundScalesToTheRoom) {
  const std::vector<uint8_t> file = Build(".tpage page=0 x=1 y=2 w=4 h=3 bw=10 bh=4\n"
                                          ".background sky tpage=0\n"
                                          ".background");
  // Only the first case scales: 640 / 10 = 64 and 480 / 4 = 120. Index 1 is a slot without a
  // record, 7 lies past the table and -1 names no background, so their scale stays 1 even with the
  // stretched flag set.
  struct Case {
    int32_t index;
    uint32_t stretched;
    float xscale, yscale;
  };
  // The room is 640 x 480, the background 10 x 4.
  for (Case c : {Case{0, 1, 64, 120}, Case{0, 0, 1, 1}, Case{1, 1, 1, 1}, Case{7, 1, 1, 1}, Case{-1, 1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << "background " << c.index << " stretched " << c.stretched);
    // Every case patches a fresh copy, so no change carries over into the next one.
    std::vector<uint8_t> copy = file;
    auto word = [&](uint32_t at) {
      uint32_t v;
      memcpy(&v, &copy[at], 4);
      return v;
    };
    // Two steps through offsets: the word at 0x28 of the room entry leads to the list of
    // background slots, and the word 4 bytes into that list leads to the first slot. Within the
    // slot, the background index is at 8 and the stretched flag at 36.
    const uint32_t slot = word(word(FirstEntry(copy, "ROOM") + 0x28) + 4);  // the first background slot
    memcpy(&copy[slot + 8], &c.index, 4);
    memcpy(&copy[slot + 36], &c.stretched, 4);
    ASSERT_TRUE(Load(copy)) << GameFile_LastError();
    const CRoom* room = Room_GetTemplate(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->backgrounds[0].xscale, c.xscale);
    EXPECT_EQ(room->backgrounds[0].yscale, c.yscale);
  }
}

// Tile-set fields are read from version 2 on, in new-format files only; the ids in file order.
TEST_F(Background, TileSetFieldsByVersionAndFormat) {
  struct Case {
    int format, version;
    bool read;
  };
  // Both conditions have to hold: version 1 fails in the new format, and version 2 fails in format
  // 1. Version 3 shows that the check is for 2 or later, not for 2 exactly.
  for (Case c : {Case{2, 1, false}, Case{2, 2, true}, Case{2, 3, true}, Case{1, 2, false}}) {
    ASSERT_TRUE(Load(Build(".background t tileset=" + std::to_string(c.version) +
                               " tilew=16 tileh=8 borderx=2 bordery=1 columns=4 frames=2 frametime=0x100000002"
                               " tiles=10,11,20,21,30,31",
                           c.format)))
        << GameFile_LastError();
    const BackgroundTileSet& t = BackgroundTable_Get(0)->tileSet;
    SCOPED_TRACE(testing::Message() << "format " << c.format << " version " << c.version);
    if (!c.read) {
      // The fields are or-ed together, so one comparison with 0 proves that each of them is 0.
      EXPECT_EQ(t.tileWidth | t.tileHeight | t.borderX | t.borderY | t.columns | t.framesPerTile | t.tileCount, 0);
      EXPECT_EQ(t.frameTime, 0);
      EXPECT_EQ(t.tileIds, nullptr);
      continue;
    }
    EXPECT_EQ(t.tileWidth, 16);
    EXPECT_EQ(t.tileHeight, 8);
    EXPECT_EQ(t.borderX, 2);
    EXPECT_EQ(t.borderY, 1);
    EXPECT_EQ(t.columns, 4);
    EXPECT_EQ(t.framesPerTile, 2);
    // Six ids at two frames per tile make three tiles.
    EXPECT_EQ(t.tileCount, 3);
    // The value needs more than 32 bits; a reader that took only the low word would give 2.
    EXPECT_EQ(t.frameTime, 0x100000002LL);
    ASSERT_NE(t.tileIds, nullptr);
    // The ids lie tile by tile with the frames of a tile side by side, so the index is tile x
    // frames + frame: 2 x 2 + 1 = 5, the last of the six.
    EXPECT_EQ(t.tileIds[2 * 2 + 1], 31);  // tile 2, frame 1
  }
}

TEST_F(Background, DamagedEntriesFailTheLoad) {
  const std::vector<uint8_t> file = Build(".tpage page=0 w=4 h=4\n.background t tpage=0 tileset=2 tiles=1,2");
  const uint32_t e = FirstEntry(file);
  ASSERT_NE(e, 0u);
  struct Case {
    uint32_t at, value;
    const char* message;
  };
  // Each case overwrites one 32-bit word of a good file. 0xFFFFFFFF reads as -1 in a signed field,
  // and 0xFFFFFFF0 is so close to the top of the range that adding a size to it in 32 bits would
  // wrap round to a small number. The entry's own offset does lie inside the file, so it takes
  // more than a range check to refuse it.
  for (Case c : {Case{e + 48, 0x10000000u, "run past its chunk"},  // tile count
                 Case{e + 44, 0xFFFFFFFFu, "run past its chunk"},  // negative frames per tile
                 Case{e + 48, 3u, "run past its chunk"},           // one tile more than written
                 Case{e + 16, 0xFFFFFFF0u, "outside the file"},    // page entry
                 Case{e + 16, e, "is not one the file holds"},     // page entry: the entry itself
                 Case{e + 0, 0xFFFFFF00u, "outside the file"}}) {  // name
    std::vector<uint8_t> copy = file;
    memcpy(&copy[c.at], &c.value, 4);
    EXPECT_FALSE(Load(copy)) << c.message;
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
  }
  // An entry offset past the chunk.
  std::vector<uint8_t> copy = file;
  // The offset is inside the file but leaves only 8 bytes, fewer than an entry needs, whose fields
  // patched above reach beyond byte 48.
  const uint32_t far = (uint32_t)file.size() - 8;
  // No end condition is needed, since FirstEntry has already found a BGND chunk in these same
  // bytes.
  for (uint32_t p = 8;; ) {
    uint32_t length;
    memcpy(&length, &copy[p + 4], 4);
    if (memcmp(&copy[p], "BGND", 4) == 0) {
      // This is the word FirstEntry returns, the offset of the first entry.
      memcpy(&copy[p + 12], &far, 4);
      break;
    }
    p += 8 + length;
  }
  EXPECT_FALSE(Load(copy));
  EXPECT_NE(std::string(GameFile_LastError()).find("the entry"), std::string::npos) << GameFile_LastError();
}

// A file background whose page was stored at half size: the copy's bitmap is the stored
// pixels, and its own entry still draws at the full size.
TEST_F(Background, DuplicatingAHalfSizePageKeepsTheDrawnSize) {
  ASSERT_TRUE(Load(Build(".texture file=page.png\n"
                         ".tpage page=0 x=2 y=1 w=4 h=4 tx=2 ty=0 tw=8 th=8 bw=12 bh=8\n"
                         ".background half tpage=0")))
      << GameFile_LastError();
  const int32_t copy = BackgroundTable_Duplicate(0);
  ASSERT_EQ(copy, 1);
  EXPECT_STREQ(BackgroundTable_NameOf(1), "__newbackground1");
  const CBackgroundResource* b = BackgroundTable_Get(copy);
  ASSERT_NE(b->bitmap, nullptr);
  // The target is 8 for 4 stored pixels, a factor of 2, so the 12 x 8 bounds shrink to a 6 x 4
  // bitmap.
  EXPECT_EQ(b->bitmap->GetWidth(), 6);
  EXPECT_EQ(b->bitmap->GetHeight(), 4);
  EXPECT_EQ(Pixel(b->bitmap, 0, 0), 0u);  // the trimmed border stays clear
  EXPECT_EQ(Pixel(b->bitmap, 1, 0), 0xFF070102u);  // page pixel (2, 1) at (tx / 2, ty / 2)
  // The page's test pixels carry their y and x in the two low bytes. Bitmap (4, 3) lies 3 right of
  // and 3 below the first stored pixel, so it comes from page (2 + 3, 1 + 3) = (5, 4), hence 0405.
  EXPECT_EQ(Pixel(b->bitmap, 4, 3), 0xFF070405u);
  ASSERT_TRUE(b->ownsPageEntry);
  // The copy's entry takes in the whole bitmap, border included: 6 source pixels are drawn 12
  // wide.
  EXPECT_EQ(b->pageEntry->sourceWidth, 6);
  EXPECT_EQ(b->pageEntry->targetWidth, 12);
  EXPECT_EQ(b->pageEntry->boundingWidth, 12);
  EXPECT_EQ(b->pageEntry->targetHeight, 8);
  EXPECT_EQ(b->pageEntry->boundingHeight, 8);
  EXPECT_EQ(b->pageEntry->page, b->textureId);
  EXPECT_TRUE(TextureTable_IsValid(b->textureId));
  EXPECT_EQ(TextureHandle_Resolve(b->GetTexture()).kind, TextureHandleKind::Entry);
  EXPECT_EQ(b->GetWidth(), 12);
  // A source that does not exist adds no slot, so the count stays at 2.
  EXPECT_EQ(BackgroundTable_Duplicate(5), -1);
  EXPECT_EQ(BackgroundTable_Count(), 2);
}

// A target smaller than the stored pixels (a factor of 0) reads as a page at full size.
TEST_F(Background, APageFactorOfZeroCountsAsOne) {
  ASSERT_TRUE(Load(Build(".texture file=page.png\n.tpage page=0 w=4 h=4 tw=2 th=2 bw=4 bh=4\n.background b tpage=0")))
      << GameFile_LastError();
  // A failed duplicate gives -1, for which the table answers null, so the next check covers both
  // calls. The factor here is 2 / 4, which is 0 in whole numbers; with 1 in its place the bitmap
  // keeps all 4 pixels and the new entry's target grows from 2 to 4.
  const CBackgroundResource* b = BackgroundTable_Get(BackgroundTable_Duplicate(0));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->bitmap, nullptr);
  EXPECT_EQ(b->bitmap->GetWidth(), 4);
  EXPECT_EQ(Pixel(b->bitmap, 3, 3), 0xFF070303u);
  EXPECT_EQ(b->pageEntry->targetWidth, 4);
}

TEST_F(Background, AnImageLargerThanTheGPUTakesBecomesASolidClampedOne) {
  g_GLDevice.maxTextureSize = 4096;
  std::vector<uint8_t> pixels((size_t)5000 * 100 * 4, 0x40);
  CBackgroundResource b;
  CaptureLog log;
  // The call still succeeds: only the width is over the limit and is cut to 4096, while the height
  // of 100 is kept.
  ASSERT_TRUE(b.CreateFromPixels(pixels.data(), 5000, 100, BackgroundImageFlags()));
  EXPECT_EQ(b.GetWidth(), 4096);
  EXPECT_EQ(b.GetHeight(), 100);
  ASSERT_NE(b.bitmap, nullptr);
  EXPECT_EQ(b.bitmap->GetWidth(), 4096);
  EXPECT_EQ(b.bitmap->GetHeight(), 100);
  // Two opposite corners of the same colour stand for a solid image, and a colour other than the
  // input's 0x40 grey shows that the pixels passed in were not used.
  EXPECT_EQ(Pixel(b.bitmap, 4095, 99), Pixel(b.bitmap, 0, 0));
  EXPECT_NE(Pixel(b.bitmap, 0, 0), 0xFF404040u);
  EXPECT_EQ(log.lines,
            std::vector<std::string>{
                "Error creating background: image width or height exceeds maximum texture size of 4096\n"});
}

TEST_F(Background, AddingAndReplacingFromFiles) {
  TestSupport::SaveAreaScope area;
  const std::vector<uint8_t> png = Png(5, 3);
  ASSERT_TRUE(LoadSave_ReplaceFile("pic.png", png.data(), (int)png.size()));
  // 12 is the length of the text without its terminating zero.
  ASSERT_TRUE(LoadSave_ReplaceFile("junk.png", "not an image", 12));
  CaptureLog log;

  EXPECT_EQ(BackgroundTable_Add("missing.png", false, false, false), -1);
  EXPECT_EQ(BackgroundTable_Add(nullptr, false, false, false), -1);
  EXPECT_EQ(BackgroundTable_Count(), 0);
  // The two failed adds used up no index, so the first image gets 0.
  const int32_t pic = BackgroundTable_Add("pic.png", false, false, true);
  ASSERT_EQ(pic, 0);
  EXPECT_STREQ(BackgroundTable_NameOf(pic), "__newbackground0");
  const CBackgroundResource* b = BackgroundTable_Get(pic);
  EXPECT_EQ(b->GetWidth(), 5);
  EXPECT_EQ(b->GetHeight(), 3);
  EXPECT_TRUE(b->GetPreload());
  ASSERT_NE(b->bitmap, nullptr);
  EXPECT_EQ(Pixel(b->bitmap, 4, 2), 0xFF070204u);
  TextureHandle h = TextureHandle_Resolve(b->GetTexture());
  ASSERT_EQ(h.kind, TextureHandleKind::Entry);
  EXPECT_EQ(h.entry->boundingWidth, 5);
  EXPECT_EQ(h.entry->page, b->textureId);

  // Undecodable bytes: logged, and the appended slot taken back with its record.
  EXPECT_EQ(BackgroundTable_Add("junk.png", false, false, false), -1);
  EXPECT_EQ(BackgroundTable_Count(), 1);
  // The whole log is compared, so this also shows that the missing file and the null name were
  // refused without a message.
  EXPECT_EQ(log.lines, std::vector<std::string>{"Failed to decode background data in junk.png\n"});

  // Index 1 has no slot at all at this point. Further down, the same index is replaced
  // successfully because a deleted background leaves its slot behind.
  EXPECT_FALSE(BackgroundTable_Replace(1, "pic.png", false, false, false));
  EXPECT_FALSE(BackgroundTable_Replace(0, "missing.png", false, false, false));
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 5);  // a missing file changes nothing
  EXPECT_FALSE(BackgroundTable_Replace(0, "junk.png", false, false, false));
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 0);  // undecodable: the record is empty
  EXPECT_EQ(BackgroundTable_Get(0)->GetTexture(), -1);

  // The alpha forms remove the background colour (that of the bottom-left pixel).
  EXPECT_TRUE(BackgroundTable_ReplaceAlpha(0, "pic.png", false));
  b = BackgroundTable_Get(0);
  EXPECT_TRUE(b->GetTransparent());
  // In the 5 x 3 image (0, 2) is the bottom-left pixel itself and becomes clear; (4, 0) has
  // another colour and stays opaque.
  EXPECT_EQ(Pixel(b->bitmap, 0, 2) >> 24, 0u);
  EXPECT_EQ(Pixel(b->bitmap, 4, 0) >> 24, 255u);
  EXPECT_EQ(BackgroundTable_AddAlpha("pic.png", false), 1);

  // Deleting empties the slot; replacing into it makes a record first.
  EXPECT_TRUE(BackgroundTable_Delete(1));
  // The slot is already empty, so there is nothing left to delete.
  EXPECT_FALSE(BackgroundTable_Delete(1));
  EXPECT_STREQ(BackgroundTable_NameOf(1), "<undefined>");
  EXPECT_TRUE(BackgroundTable_Replace(1, "pic.png", true, false, false));
  EXPECT_STREQ(BackgroundTable_NameOf(1), "__newbackground1");
  EXPECT_EQ(BackgroundTable_Get(1)->GetHeight(), 3);
}

// Against a loopback server: the slot is named and empty at once, the bytes fill it when the
// request completes, and every request delivers its map, failed ones too.
TEST_F(Background, URLsFillTheirSlotWhenTheDownloadCompletes) {
  // pic.png is 5 x 3 and wide.png 7 x 2, so the width alone tells which image a slot holds.
  ImageSite site{{"pic.png", Png(5, 3)}, {"wide.png", Png(7, 2)}};
  const TestSupport::LoopbackHttpServer& server = site.server;
  ASSERT_TRUE(server.Ready());
  TestSupport::SaveAreaScope area;
  CaptureLog log;

  const std::string pic = server.Url("pic.png"), missing = server.Url("missing.png"), junk = server.Url("junk.png");
  const std::string refused = TestSupport::RefusedUrl() + "pic.png";
  EXPECT_EQ(BackgroundTable_Add(pic.c_str(), false, false, false), 0);
  EXPECT_STREQ(BackgroundTable_NameOf(0), "__newbackground0");
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 0);
  EXPECT_EQ(BackgroundTable_Get(0)->GetTexture(), -1);  // nothing to draw meanwhile
  EXPECT_EQ(BackgroundTable_Add(missing.c_str(), false, false, false), 1);
  EXPECT_EQ(BackgroundTable_Add(junk.c_str(), false, false, false), 2);
  EXPECT_EQ(BackgroundTable_Add(refused.c_str(), false, false, false), 3);
  // The refusal takes neither a slot nor a request, which is why only four events are expected
  // below.
  EXPECT_EQ(BackgroundTable_AddAlpha(pic.c_str(), false), -1);  // the alpha forms take paths only
  // The checks for empty slots have to come before this call, because it lets the requests finish
  // and fill them.
  ASSERT_TRUE(TestSupport::PumpRequestsUntilDone());

  // Requests may finish in any order, so the events are looked up by id; the ids 0 to 3 follow the
  // order of the adds. Two events with the same id would merge here and fail the size check.
  std::map<int, PostedEventSeen> byId;
  for (PostedEventSeen& e : TakePostedEvents()) {
    EXPECT_EQ(e.number, EVENT_OTHER_ASYNC_IMAGE);
    byId[(int)e.numbers["id"]] = e;
  }
  ASSERT_EQ(byId.size(), 4u);
  EXPECT_EQ(byId[0].texts["filename"], pic);
  EXPECT_EQ(byId[0].numbers["http_status"], 200);
  EXPECT_EQ(byId[0].numbers["status"], 0);
  EXPECT_EQ(byId[1].numbers["http_status"], 404);
  // The junk request reports 200 because the event tells of the transfer; the failed decoding
  // shows only in the log and in the empty slot.
  EXPECT_EQ(byId[2].numbers["http_status"], 200);
  EXPECT_EQ(byId[3].numbers["status"], -1);  // no byte arrived
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 5);
  EXPECT_EQ(Pixel(BackgroundTable_Get(0)->bitmap, 4, 2), 0xFF070204u);
  // Unlike a failed add from a file, a failed download leaves its slot in the table, so the
  // indexes already handed out stay as they were.
  for (int32_t failed : {1, 2, 3}) EXPECT_EQ(BackgroundTable_Get(failed)->GetWidth(), 0) << failed;
  const std::string decodeFailed = "Failed to decode background data in " + junk + "\n";
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), decodeFailed), 1);

  // A replace answers false at once and changes the record only when the bytes arrive.
  const std::string wideUrl = server.Url("wide.png");
  // False here does not mean that the replace failed: the request is under way and the old 5 pixel
  // wide image stays until it completes.
  EXPECT_FALSE(BackgroundTable_Replace(0, wideUrl.c_str(), false, false, false));
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 5);
  ASSERT_TRUE(TestSupport::PumpRequestsUntilDone());
  // Taking the events also removes them, so the four from before are not counted again.
  EXPECT_EQ(TakePostedEvents().size(), 1u);
  EXPECT_EQ(BackgroundTable_Get(0)->GetWidth(), 7);
  EXPECT_EQ(BackgroundTable_Get(0)->GetHeight(), 2);
}

TEST_F(Background, ColoursGradientsCopiesAndAlpha) {
  const int32_t a = BackgroundTable_AddEmpty(), b = BackgroundTable_AddEmpty();
  EXPECT_EQ(BackgroundTable_Get(a)->GetTexture(), -1);  // an empty record draws nothing
  // Colours passed in have red in the low byte, while the pixels read back have it above green and
  // blue, so 0x0000FF becomes 0xFFFF0000.
  BackgroundTable_Get(a)->CreateColour(4, 2, 0x0000FF, false);  // red
  EXPECT_EQ(Pixel(BackgroundTable_Get(a)->bitmap, 3, 1), 0xFFFF0000u);
  EXPECT_TRUE(BackgroundTable_Get(a)->ownsPageEntry);

  CaptureLog log;
  // The target is still an empty record without a bitmap, so the call only logs its message.
  BackgroundTable_Get(b)->SetAlphaFrom(*BackgroundTable_Get(a));
  EXPECT_EQ(log.lines, std::vector<std::string>{"Both bitmaps need to be duplicated first\n"});

  BackgroundTable_Get(b)->CreateGradient(4, 2, 0x000000, 0x303030, 0, false);  // horizontal, grey
  // The grey level of the gradient becomes the alpha, and the red underneath is kept. Over 4
  // columns the grey climbs by 0x30 / 4 = 0x0C a column, so column 0 gives alpha 0 and column 2
  // gives 0x18.
  BackgroundTable_Get(a)->SetAlphaFrom(*BackgroundTable_Get(b));
  EXPECT_EQ(Pixel(BackgroundTable_Get(a)->bitmap, 0, 0), 0x00FF0000u);
  EXPECT_EQ(Pixel(BackgroundTable_Get(a)->bitmap, 2, 0), 0x18FF0000u);

  // The target comes first: b loses its gradient and takes the red image of a together with its
  // new alpha.
  EXPECT_TRUE(BackgroundTable_Assign(b, a));
  EXPECT_FALSE(BackgroundTable_Assign(5, a));
  EXPECT_FALSE(BackgroundTable_Assign(b, 5));
  EXPECT_TRUE(BackgroundTable_Assign(a, a));  // onto itself: the image stays
  const CBackgroundResource* copy = BackgroundTable_Get(b);
  ASSERT_NE(copy->bitmap, nullptr);
  // Bitmap, page entry and texture are all separate, so changing or deleting one background leaves
  // the other intact.
  EXPECT_NE(copy->bitmap, BackgroundTable_Get(a)->bitmap);
  EXPECT_NE(copy->pageEntry, BackgroundTable_Get(a)->pageEntry);
  EXPECT_NE(copy->textureId, BackgroundTable_Get(a)->textureId);
  EXPECT_EQ(Pixel(copy->bitmap, 2, 0), 0x18FF0000u);
  ASSERT_NE(BackgroundTable_Get(a)->bitmap, nullptr);

  TBitmap* rgb = copy->GetBitmap24();
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->GetFormat(), kBitmapFormat24);
  // The 24-bit bitmap is a new one that belongs to the caller.
  delete rgb;

  // A freed background leaves no live handle behind.
  const int64_t handle = copy->GetTexture();
  // The record goes away here and the copy pointer with it, so the handle had to be read
  // beforehand.
  EXPECT_TRUE(BackgroundTable_Delete(b));
  EXPECT_NE(TextureHandle_Resolve(handle).kind, TextureHandleKind::Entry);
}

}  // namespace
