// The SPRT chunk as the builder writes it, read by the real loader; and a played game whose
// instance takes its box and frame count from a built sprite.
#include <gtest/gtest.h>

#include <string>

#include "gamebuild.h"
#include "app/game_loop.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "runner/game_file_support.h"
#include "runner/game_run_support.h"
#include "sequence/sequence.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "texture/texture_handle.h"

namespace sprite_chunk_test {

namespace {

using game_file_test::LoadedGame;

// Turns short text descriptions of sprites into game file bytes, loads them, and compares the
// resulting sprite table with what the text asked for. Build wraps a body in a game line and a
// room and returns the bytes; LoadedGame reads them; the checks then go through the global
// SpriteTable, so they must run while the loaded game is alive. Tests of bad input have the
// builder damage the file or overwrite words in finished bytes, then look for a fragment of
// GameFile_LastError. The last test instead plays a game and reads an instance's box.
std::vector<uint8_t> Build(const std::string& body, int format = 2,
                           gamebuild::Damage damage = gamebuild::Damage::None) {
  std::string source = ".game name=s format=" + std::to_string(format) + "\n" + body + "\n.room r\n";
  gamebuild::Output out;
  std::string error;
  // EXPECT, not ASSERT: the fatal form returns without a value, which a function returning a
  // vector cannot do. After a failed build the test goes on with whatever bytes there are.
  EXPECT_TRUE(gamebuild::Build(source, ".", damage, &out, &error)) << error;
  return out.game;
}

// The tables are global and outlive a test, so they are emptied after each one. LoadedGame objects
// are locals of the test body and are gone by the time TearDown runs. Sprites are cleared first,
// while the sequences and nine-slice settings they point to still exist.
class SpriteChunk : public testing::Test {
 protected:
  void TearDown() override {
    SpriteTable_Clear();
    Sequences_Shutdown();
    NineSlice_Shutdown();
  }
};

// A .sprite line without a name takes up a slot but makes no sprite. Count includes that slot and
// CountLive does not, and c keeps index 2 instead of moving down to 1.
TEST_F(SpriteChunk, EmptyOffsetLeavesAnEmptySlot) {
  LoadedGame game(Build(".sprite a\n.sprite\n.sprite c"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(SpriteTable_Count(), 3);
  EXPECT_EQ(SpriteTable_CountLive(), 2);
  EXPECT_EQ(SpriteTable_Get(1), nullptr);
  EXPECT_STREQ(SpriteTable_NameOf(1), "<undefined>");
  ASSERT_NE(SpriteTable_Get(2), nullptr);
  EXPECT_EQ(SpriteTable_Get(2)->index, 2);
  EXPECT_EQ(SpriteTable_IndexOf("c"), 2);
}

// Legacy entries with frames have no count word in either format; one without frames has one
// in a new-format file.
TEST_F(SpriteChunk, LegacyFramesFollowTheHeader) {
  // The three entries differ only in x, so a frame's sourceX tells which entry it was given.
  const char* tpages = ".tpage page=0 w=4 h=4\n.tpage page=0 x=4 w=4 h=4\n.tpage page=0 x=8 w=4 h=4\n";
  for (int format : {1, 2}) {
    LoadedGame game(Build(std::string(tpages) + ".sprite three frames=0,1,2 masks=3\n.sprite none masks=1", format));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    const CSprite* s = SpriteTable_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->maskCount, 3);
    EXPECT_TRUE(s->masksPerFrame);
    // Frame 2 must resolve to the entry at x=8. A frame list read from the wrong position would
    // give another entry or none.
    TextureHandle h = TextureHandle_Resolve(s->GetTexture(2));
    ASSERT_EQ(h.kind, TextureHandleKind::Entry);
    EXPECT_EQ(h.entry->sourceX, 8);
    const CSprite* none = SpriteTable_Get(1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->frameCount, 0);
    EXPECT_EQ(none->maskCount, 1);  // read after the count word
  }
}

// The payload follows the last header field of the entry's version; an old-format file has
// neither speed nor a frame count word.
TEST_F(SpriteChunk, VersionedPayloadPositions) {
  struct Case {
    int format, version;
  };
  // Format 1 is tried with version 2 only, and without frames, since its entries have no count
  // word to announce them.
  for (Case c : {Case{2, 1}, Case{2, 2}, Case{2, 3}, Case{1, 2}}) {
    std::string frames = c.format == 2 ? " frames=0,0" : "";
    LoadedGame game(Build(".tpage page=0 w=2 h=2\n.sprite v version=" + std::to_string(c.version) +
                              " speed=12.5 speedtype=1 w=2 h=2 masks=1 pixel=1,1" + frames,
                          c.format));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    const CSprite* s = SpriteTable_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frameCount, c.format == 2 ? 2 : 0) << c.version;
    // The source asks for speed 12.5 and type 1 in both formats. The old format cannot carry them,
    // so the sprite keeps the defaults, 30 and 0.
    EXPECT_FLOAT_EQ(s->playbackSpeed, c.format == 2 ? 12.5f : 30.0f);
    EXPECT_EQ(s->playbackSpeedType, c.format == 2 ? 1 : 0);
    EXPECT_EQ(s->maskCount, 1);
    // The mask comes after the frames, so its bits are right only if everything before it was read
    // at the right length. Pixel (1, 1) is set and its neighbour (0, 1) is clear.
    EXPECT_TRUE(s->StoredMaskPixel(0, 1, 1));
    EXPECT_FALSE(s->StoredMaskPixel(0, 0, 1));
  }
}

TEST_F(SpriteChunk, HeaderFieldsRadiusAndMasks) {
  LoadedGame game(Build(".tpage page=0 w=9 h=6\n"
                        ".sprite r w=10 h=6 ox=2 oy=3 bbox=2 left=1 top=2 right=8 bottom=5 collision=1\n"
                        ".sprite m w=9 h=2 version=1 frames=0,0,0,0 masks=1 pixel=8,1\n"
                        ".sprite n w=9 h=2 version=1 frames=0,0 masks=2\n"
                        ".sprite rot collision=2"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const CSprite* r = SpriteTable_Get(0);
  // From the origin (2, 3) the farthest corner is (10, 6), 8 across and 3 down: the square root of
  // 73 is about 8.54, held as 9.
  EXPECT_EQ(r->maxRadius, 9);
  EXPECT_EQ(r->bboxMode, 2);
  EXPECT_EQ(r->bboxLeft, 1);
  EXPECT_EQ(r->bboxTop, 2);
  EXPECT_EQ(r->bboxRight, 8);
  EXPECT_EQ(r->bboxBottom, 5);
  // collision=1 sets precise and collision=2 sets rotatedRect; neither value sets both.
  EXPECT_TRUE(r->precise);
  EXPECT_FALSE(r->rotatedRect);
  EXPECT_EQ(r->storedMasks, nullptr);
  const CSprite* m = SpriteTable_Get(1);
  EXPECT_FALSE(m->masksPerFrame);  // one mask for four frames
  ASSERT_NE(m->storedMasks, nullptr);
  // Each mask row fills whole bytes: 9 pixels take 2 bytes, so row 1 starts at byte 2.
  EXPECT_EQ(m->storedMasks[2], 0);     // row 1, first byte
  EXPECT_EQ(m->storedMasks[3], 0x80);  // row 1, pixel 8: bit 7 of the second byte
  EXPECT_TRUE(m->StoredMaskPixel(0, 8, 1));
  EXPECT_TRUE(SpriteTable_Get(2)->masksPerFrame);
  EXPECT_FALSE(SpriteTable_Get(3)->precise);
  EXPECT_TRUE(SpriteTable_Get(3)->rotatedRect);
}

// An embedded sequence (new-format files) gives the sprite its origin once the radius has been
// taken from the header's; an old-format file has no block.
TEST_F(SpriteChunk, AnEmbeddedSequenceGivesTheSpriteItsOrigin) {
  for (int format : {2, 1}) {
    LoadedGame game(Build(".tpage page=0 w=10 h=6\n"
                          ".sprite r w=10 h=6 ox=2 oy=3 version=2 frames=0,0,0 sequence=5,1",
                          format));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    const CSprite* s = SpriteTable_Get(0);
    // The header origin (2, 3) gives 9. The sequence origin (5, 1) is about 7.07 from its farthest
    // corner and could not give 9, so this shows which origin was used.
    EXPECT_EQ(s->maxRadius, 9);
    if (format == 1) {
      EXPECT_EQ(s->sequence, nullptr);
      EXPECT_EQ(s->originX, 2);
      continue;
    }
    ASSERT_NE(s->sequence, nullptr);
    EXPECT_EQ(s->originX, 5);
    EXPECT_EQ(s->originY, 1);
    // The source gives the sequence no name of its own; it carries the sprite's.
    EXPECT_STREQ(s->sequence->name, "r");
    EXPECT_EQ(s->sequence->playbackSpeedType, 1);
    // One unit of length for each of the three frames.
    EXPECT_FLOAT_EQ(s->sequence->length, 3.0f);
    EXPECT_EQ(Sequence_SpriteFramesTrack(s->sequence), nullptr);  // the builder writes no tracks here
  }
}

// Kinds whose readers come later keep their kind; a skeletal version the runner cannot read
// builds nothing and the load goes on.
TEST_F(SpriteChunk, OtherKindsKeepTheirKind) {
  LoadedGame game(Build(".sprite sk version=1 kind=2 skeletal=7\n.sprite vec version=1 kind=1\n"
                        ".sprite odd version=1 kind=9"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(SpriteTable_Get(0)->kind, SPRITE_KIND_SKELETAL);
  EXPECT_EQ(SpriteTable_Get(0)->frameCount, SPRITE_SKELETAL_FRAMES);
  EXPECT_TRUE(SpriteTable_Get(1)->vector);
  // A vector sprite has no page entry to hand out, and -1 says so.
  EXPECT_EQ(SpriteTable_Get(1)->GetTexture(0), -1);
  EXPECT_EQ(SpriteTable_Get(2)->kind, 9);
}

// A PNG header is all the builder reads of an image; the loader decodes pages only when drawn.
void WritePngHeader(const std::string& path, uint32_t width, uint32_t height) {
  // 8 signature bytes, then the IHDR chunk: 4 of length, 4 of type, 13 of data and 4 of checksum,
  // 33 in all. The checksum stays zero.
  uint8_t bytes[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the high byte first, so a width of 12 becomes 0, 0, 0, 12.
    bytes[16 + i] = (uint8_t)(width >> (24 - 8 * i));
    bytes[20 + i] = (uint8_t)(height >> (24 - 8 * i));
  }
  bytes[24] = 8, bytes[25] = 6;
  FILE* f = fopen(path.c_str(), "wb");
  // A failure here returns from this helper only; the calling test carries on.
  ASSERT_NE(f, nullptr);
  fwrite(bytes, 1, sizeof bytes, f);
  fclose(f);
}

TEST_F(SpriteChunk, StripsAndFrameFilesBecomePagesAndFrames) {
  std::string dir = testing::TempDir();
  // The images must exist before the build, which takes the frame sizes from them: 12 columns cut
  // into 3 frames are 4 wide, and the third starts at column 8.
  WritePngHeader(dir + "/strip.png", 12, 5);
  WritePngHeader(dir + "/one.png", 7, 3);
  std::string source = ".game name=s\n.sprite run strip=" + dir + "/strip.png count=3\n.sprite two files=" + dir +
                       "/one.png," + dir + "/one.png\n.room r\n";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  LoadedGame game(out.game);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const CSprite* run = SpriteTable_Get(0);
  EXPECT_EQ(run->frameCount, 3);
  EXPECT_EQ(run->width, 4);
  EXPECT_EQ(run->height, 5);
  TextureHandle third = TextureHandle_Resolve(run->GetTexture(2));
  ASSERT_EQ(third.kind, TextureHandleKind::Entry);
  EXPECT_EQ(third.entry->sourceX, 8);
  EXPECT_EQ(third.entry->sourceWidth, 4);
  const CSprite* two = SpriteTable_Get(1);
  EXPECT_EQ(two->frameCount, 2);
  EXPECT_EQ(two->width, 7);
  EXPECT_NE(two->GetTexture(0), two->GetTexture(1));
  // One page for the whole strip and one for each listed file, even though both names are the same
  // file.
  EXPECT_EQ(g_GameData.textureCount, 3);
}

// A kind of damage the builder can do, and a fragment of the message the loader must then give.
struct DamageCase {
  gamebuild::Damage damage;
  const char* message;
};

class SpriteChunkDamage : public testing::TestWithParam<DamageCase> {
 protected:
  void TearDown() override {
    SpriteTable_Clear();
    Sequences_Shutdown();
  }
};

TEST_P(SpriteChunkDamage, FailsTheLoadWithAMessage) {
  // Nothing is wrong with this source itself, so the damage alone accounts for the failure.
  LoadedGame game(Build(".tpage page=0 w=2 h=2\n.sprite fine frames=0", 2, GetParam().damage));
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find(GetParam().message), std::string::npos) << GameFile_LastError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteChunkDamage,
    testing::Values(DamageCase{gamebuild::Damage::SpriteOutsideFile, "lies outside its chunk"},
                    DamageCase{gamebuild::Damage::SpriteFramesPastChunk, "frames run past its chunk"},
                    DamageCase{gamebuild::Damage::SpriteUnknownPage, "is not one the file holds"}));

// Hand-made damage the knobs do not reach: counts and offsets inside an entry.
TEST_F(SpriteChunk, DamagedCountsAndBlocksFail) {
  // With version 3 and no frames the words sit at fixed places: sequence offset at 76, nine-slice
  // offset at 80, frame count at 84 and mask count right behind it at 88. Adding frames to this
  // source would move the mask count and break the offsets below.
  std::vector<uint8_t> file = Build(".sprite a w=8 h=8 version=3 masks=1");
  // Walks the chunks from byte 8, past the outer tag and length. Each step skips a chunk's own
  // 8-byte header and its data. Returns where the tag starts, or 0 when it is not there, which no
  // real hit can be.
  auto find = [&](const char* tag) {
    for (size_t p = 8; p + 8 <= file.size();) {
      if (memcmp(&file[p], tag, 4) == 0) return p;
      uint32_t n;
      memcpy(&n, &file[p + 4], 4);
      p += 8 + n;
    }
    // The cast keeps both returns the same type, which the deduced return type of a lambda
    // requires.
    return (size_t)0;
  };
  size_t chunk = find("SPRT");
  ASSERT_NE(chunk, 0u);
  uint32_t entry;
  // Past the chunk's 8-byte header and its 4-byte sprite count lies the first entry's offset,
  // counted from the start of the file.
  memcpy(&entry, &file[chunk + 12], 4);
  // Works on a fresh copy, so each case carries a single fault.
  auto patched = [&](uint32_t at, uint32_t value) {
    std::vector<uint8_t> copy = file;
    memcpy(&copy[at], &value, 4);
    return copy;
  };
  struct Case {
    uint32_t at, value;
    const char* message;
  };
  std::vector<uint8_t> withSequence = Build(".sprite a w=8 h=8 version=3 masks=1 sequence=1,1");
  uint32_t sequenceAt;
  // Reuses the entry position found in the first file, so the entry must start at the same place
  // in both. The word at 76 leads to the sequence block.
  memcpy(&sequenceAt, &withSequence[entry + 76], 4);
  uint32_t badName = 0xFFFFFF00u;
  // The block itself is in bounds; a position inside it is not, and that must fail the load too.
  memcpy(&withSequence[sequenceAt + 4], &badName, 4);
  LoadedGame badSequence(withSequence);
  EXPECT_FALSE(badSequence.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find("outside the file"), std::string::npos) << GameFile_LastError();

  // The large values also test the arithmetic: 0x40000000 frames of 4 bytes come to 2^32, which is
  // 0 in 32 bits, so a bounds check done in 32 bits would let them through.
  for (Case c : {Case{entry + 84, 0x40000000u, "frames run past"},   // frame count word
                 Case{entry + 88, 1000u, "masks run past"},          // mask count
                 Case{entry + 88, 0xFFFFFFFFu, "masks run past"},    // negative mask count
                 Case{entry + 76, 0xFFFFFFF0u, "the sequence block"},
                 Case{entry + 80, entry + 80, "the nine-slice block"},  // 40 bytes do not fit
                 Case{entry + 0, 0xFFFFFF00u, "outside the file"},      // the name
                 Case{entry + 56, 0xFFFFFFFEu, "a frame count of -2"}}) {
    LoadedGame game(patched(c.at, c.value));
    EXPECT_FALSE(game.Loaded()) << c.message;
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
  }
  // 2^20 x 2^17 pixels make masks of 2^34 bytes: 2^30 of them would wrap to nothing to read.
  std::vector<uint8_t> wrapping = file;
  // A row of 2^20 pixels is 2^17 bytes, and 2^17 rows make 2^34. Times 2^30 masks that is 2^64, or
  // 0 in 64 bits, so the size check has to hold without a plain product.
  const uint32_t words[][2] = {{entry + 4, 1u << 20}, {entry + 8, 1u << 17}, {entry + 88, 1u << 30}};  // w, h, masks
  for (const auto& w : words) memcpy(&wrapping[w[0]], &w[1], 4);
  LoadedGame game(wrapping);
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find("masks run past"), std::string::npos) << GameFile_LastError();
}

// The block of a version-3 entry gives the sprite its settings, the modes as stored (9 too).
TEST_F(SpriteChunk, NineSliceBlockAttachesItsSettings) {
  LoadedGame game(Build(".tpage page=0 w=32 h=32\n"
                        ".sprite panel w=32 h=32 version=3 frames=0 nineslice=8,7,6,5,1,0,1,2,9,4\n"
                        ".sprite plain w=32 h=32 version=3 frames=0"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const CNineSliceData* d = SpriteTable_Get(0)->nineSlice;
  ASSERT_NE(d, nullptr);
  EXPECT_NE(SpriteTable_Get(0)->proxy, nullptr);
  // The nineslice list runs left, top, right, bottom, enabled, then five tile modes.
  EXPECT_EQ(d->left, 8);
  EXPECT_EQ(d->top, 7);
  EXPECT_EQ(d->right, 6);
  EXPECT_EQ(d->bottom, 5);
  EXPECT_TRUE(d->enabled);
  const int32_t modes[NINESLICE_CELLS_WITH_MODES] = {0, 1, 2, 9, 4};
  for (int i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) EXPECT_EQ(d->tileModes[i], modes[i]) << i;
  // Freshly attached settings start out dirty.
  EXPECT_TRUE(d->dirty);
  // Also a version-3 entry, but without a block it gets no settings.
  EXPECT_EQ(SpriteTable_Get(1)->nineSlice, nullptr);
}

// Adds nothing to GameRun; it gives the played game a suite of its own, since gtest wants one
// fixture class per suite.
class SpriteRun : public game_run_test::GameRun {};

TEST_F(SpriteRun, InstanceTakesItsBoxAndFramesFromTheBuiltSprite) {
  ASSERT_TRUE(Load(R"(.game name=t format=2
.tpage page=0 w=10 h=6
.sprite box w=10 h=6 ox=2 oy=3 bbox=2 left=1 top=1 right=8 bottom=4 version=1 frames=0,0,0
.object a sprite=0
.room r0
.instance a x=100 y=50 id=100001
)"));
  Run_Start();
  CInstance* a = InstanceMap_Find(100001);
  ASSERT_NE(a, nullptr);
  // Brings the box up to date with the instance's position and sprite before it is read.
  CInstance_UpdateBBox(a, false);
  // Box pixels 1..8 x 1..4, placed with the origin (2, 3) at the position.
  EXPECT_EQ(a->bbox.left, 99);
  // Position minus origin plus box edge: 50 - 3 + 1 = 48 here, and likewise 100 - 2 + 8 = 106 and
  // 50 - 3 + 4 = 51. The right and bottom edges are the last pixels inside, with no 1 added.
  EXPECT_EQ(a->bbox.top, 48);
  EXPECT_EQ(a->bbox.right, 106);
  EXPECT_EQ(a->bbox.bottom, 51);
  EXPECT_FLOAT_EQ(CInstance_GetImageNumber(a), 3.0f);
}

}  // namespace

}  // namespace sprite_chunk_test
