// The vector payload reader: two payloads worked out by hand, payloads the builder writes read
// through the SPRT chunk, gradient colours, run-length masks, inline bitmaps, and the refusal
// of counts and blocks that run past the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/save_area.h"
#include "runner/game_file_support.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "sprite/vector_support.h"
#include "support/temp_dir.h"
#include "texture/texture.h"

namespace vector_load_test {

namespace {

using game_file_test::LoadedGame;

class VectorLoad : public testing::Test {
 protected:
  void TearDown() override {
    SpriteTable_Clear();
    Texture_Shutdown();
  }
};

// Version 4: a plain length word of 0, one shape with one red triangle, one frame.
const uint32_t kVersion4[] = {
    0x00000000,                                      // blob length 0: version 4, no blob
    0x00000001,                                      // one item
    0x00000001, 0x00000007,                          // shape, id 7
    0, 0, 0, 0,                                      // kept words
    0x00000001,                                      // one style group
    0x00000001, 0x00000000, 0x00000001,              // 1 fill, 0 lines, 1 subshape
    0x00000001, 0xFF0000FF,                          // solid, opaque red
    0, 0, 0xFFFFFFFF, 3, 0, 1, 0, 0,                 // q0, fill 0, no lines, 3 verts, 0 edges, 1 tri
    0x00000000, 0x00000000, 0x41A00000, 0x00000000,  // (0, 0), (20, 0)
    0x00000000, 0x41A00000,                          // (0, 20)
    0, 1, 2,                                         // the triangle
    0, 1,                                            // T0, one frame
    0x00000000, 0x43C80000, 0x00000000, 0x43480000,  // bounds 0, 400, 0, 200 (20 x 10 pixels)
    0, 0, 0,                                         // no masks
    1, 0, 0, 0, 0,                                   // one object, frame bounds
    1, 0, 1, 0,                                      // present, item 0, depth 1, no clip
    256, 256, 256, 256, 0, 0, 0, 0,                  // colour transform
    0, 0, 0, 0,                                      // kept bounds
    0x3F800000, 0, 0, 0, 0x3F800000, 0,              // identity matrix
    0, 0, 0,
};

// Version 8: a 16-byte blob, a bitmap on page entry 0, a shape whose subshape has fringe
// counts, and one 4 x 2 mask of runs 0x85 and 0x00.
const uint32_t kVersion8[] = {
    0x80000010, 0x00000008,                          // blob of 16 bytes, version 8
    0x11111111, 0x22222222, 0x33333333, 0x44444444,  // the blob
    0x00000002,                                      // two items
    0x00000002, 0x00000003, 0x00000001, 4, 4, 0,     // bitmap id 3, type 1, 4 x 4, page entry 0
    0x00000001, 0x00000009, 0, 0, 0, 0,              // shape id 9, kept words
    0x00000001, 0x00000001, 0x00000000, 0x00000001,  // one group: 1 fill, 0 lines, 1 subshape
    0x00000003, 0x00000001, 0x00000003,              // bitmap fill, flags 1, bitmap id 3
    0x3F800000, 0, 0, 0, 0x3F800000, 0, 0, 0, 0,     // its matrix and three words
    0, 0, 0xFFFFFFFF, 3, 0, 1, 0, 0, 1, 3, 0, 0,     // 3 verts, 1 tri, 1 fringe edge, 3 offsets
    0, 0, 0x41A00000, 0, 0, 0x41A00000,              // vertices
    0, 1, 2,                                         // the triangle
    0, 1,                                            // the fringe edge
    0x3F800000, 0, 0, 0x3F800000, 0xBF800000, 0,     // the offsets (1, 0), (0, 1), (-1, 0)
    0, 1, 0, 0, 0, 0,                                // T0, one frame, bounds
    1, 4, 2,                                         // one mask of 4 x 2
    0, 0, 0, 0, 0,                                   // a frame without objects
    2, 0x00000085,                                   // the mask: two bytes 0x85 0x00, padded
};

std::vector<uint8_t> Bytes(const uint32_t* words, size_t count) {
  Words w;
  for (size_t i = 0; i < count; ++i) w << words[i];
  return w.bytes;
}

TEST_F(VectorLoad, AFirstWordOfZeroIsVersion4WithoutBlobOrFringeCounts) {
  const std::vector<uint8_t> payload = Bytes(kVersion4, std::size(kVersion4));
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(payload.data(), payload.size(), 3, 4));
  ASSERT_NE(s.vectorData, nullptr);
  const VectorSpriteData& v = *s.vectorData;
  EXPECT_EQ(v.version, 4);
  ASSERT_EQ(v.items.size(), 1u);
  EXPECT_EQ(v.items[0].id, 7u);
  const VectorSubshape& sub = v.items[0].groups[0].subshapes[0];
  EXPECT_EQ(sub.fillVerts.size(), 3u);
  EXPECT_EQ(sub.fillTris.size(), 1u);
  EXPECT_TRUE(sub.fillFringeOffsets.empty());
  EXPECT_FLOAT_EQ(sub.fillVerts[1].x, 20.0f);
  EXPECT_EQ(v.items[0].groups[0].fills[0].colour, 0xFF0000FFu);
  // No masks: the size is the timeline's right and bottom bound, precise collision off.
  EXPECT_EQ(s.width, 20);
  EXPECT_EQ(s.height, 10);
  EXPECT_FALSE(s.precise);
  EXPECT_EQ(s.frameCount, 1);
  EXPECT_EQ(s.bboxRight, 20);
  EXPECT_EQ(s.bboxBottom, 10);
  EXPECT_EQ(s.originX, 3);
  EXPECT_EQ(s.maxRadius, 18);  // (20, 10) from (3, 4): sqrt(17 * 17 + 6 * 6) = 18.03
}

TEST_F(VectorLoad, AFlaggedLengthWordCarriesVersion8ABlobAndEveryCount) {
  const std::vector<uint8_t> payload = Bytes(kVersion8, std::size(kVersion8));
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(payload.data(), payload.size(), 0, 0));
  const VectorSpriteData& v = *s.vectorData;
  EXPECT_EQ(v.version, 8);
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[0].kind, VECTOR_ITEM_BITMAP);
  EXPECT_EQ(v.items[0].pageEntry, 0);
  EXPECT_EQ(v.items[0].textureId, -1);  // drawn from the sprite's page, owns no texture
  const VectorFillStyle& fill = v.items[1].groups[0].fills[0];
  EXPECT_EQ(fill.type, VECTOR_FILL_BITMAP);
  EXPECT_EQ(fill.bitmapItem, 0);
  const VectorSubshape& sub = v.items[1].groups[0].subshapes[0];
  EXPECT_EQ(sub.fillFringeEdges.size(), 1u);
  ASSERT_EQ(sub.fillFringeOffsets.size(), 3u);
  EXPECT_FLOAT_EQ(sub.fillFringeOffsets[2].x, -1.0f);
  // Masks: the sprite takes their size; 0x85 is six set pixels, 0x00 one clear one.
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 2);
  EXPECT_TRUE(s.precise);
  ASSERT_EQ(s.expandedMaskCount, 1);
  EXPECT_EQ(std::vector<uint8_t>(s.expandedMasks[0].bytes, s.expandedMasks[0].bytes + 8),
            (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
}

// Every payload cut short ends in a refusal, never a read past its end.
TEST_F(VectorLoad, EveryTruncationIsRefused) {
  for (const auto& [words, count] : {std::pair{kVersion4, std::size(kVersion4)}, {kVersion8, std::size(kVersion8)}}) {
    const std::vector<uint8_t> payload = Bytes(words, count);
    testing::internal::CaptureStdout();
    for (size_t size = 0; size + 4 <= payload.size(); size += 4) {
      std::vector<uint8_t> cut(payload.begin(), payload.begin() + (ptrdiff_t)size);
      CSprite s;
      EXPECT_FALSE(s.LoadVectorData(cut.data(), cut.size(), 0, 0)) << size;
      EXPECT_EQ(s.vectorData, nullptr);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("runs past the end of its data"), std::string::npos);
  }
  CSprite s;
  EXPECT_FALSE(s.LoadVectorData(nullptr, 0, 0, 0));
}

TEST_F(VectorLoad, CountsBeyondTheDataAreRefusedBeforeAnythingIsMade) {
  Words w;
  w << 0u << 0x40000000u;  // a billion items in eight bytes
  CSprite s;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.LoadVectorData(w.bytes.data(), w.bytes.size(), 0, 0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("the item list"), std::string::npos);
}

TEST_F(VectorLoad, GradientColours) {
  VectorFillStyle g;
  g.type = VECTOR_FILL_GRADIENT;
  EXPECT_EQ(VectorGradient_ColourAt(g, 10), 0u);  // no entries
  g.entries = {{0, 0xFF0000FF}, {255, 0xFFFF0000}};  // red to blue
  struct Case {
    int32_t ratio;
    uint32_t colour;
  } cases[] = {
      // f = 128 * 256 / 255 = 128: each channel (128 x c1 >> 8) + (c0 x 128 >> 8).
      {128, 0xFE7F007F},
      {0, 0xFF0000FF},
      {255, 0xFFFF0000},
      {-40, 0xFF0000FF},   // clamped to 0
      {999, 0xFFFF0000},  // clamped to 255
  };
  for (const Case& c : cases) EXPECT_EQ(VectorGradient_ColourAt(g, c.ratio), c.colour) << c.ratio;
  g.entries = {{50, 0xFF00FF00}, {100, 0xFF0000FF}, {100, 0xFFFF0000}};
  EXPECT_EQ(VectorGradient_ColourAt(g, 10), 0xFF00FF00u);   // below the first ratio
  EXPECT_EQ(VectorGradient_ColourAt(g, 200), 0xFFFF0000u);  // past the last
  g.entries = {{100, 0xFF0000FF}, {100, 0xFFFF0000}};
  EXPECT_EQ(VectorGradient_ColourAt(g, 100), 0xFF0000FFu);  // one ratio twice: the earlier colour
}

TEST_F(VectorLoad, GradientTexturesAreMadeAtLoad) {
  LoadedGame game(BuildVectorGame(".sprite g version=1 kind=1 vector=4\n.vshape 1\n.vstyles\n"
                                  ".vgradient 0 stops=0:0xFF0000FF,255:0xFFFF0000\n"
                                  ".vgradient 1 stops=0:0xFFFFFFFF\n.vgradient 5 stops=0:1\n"
                                  ".vtimeline bounds=0,200,0,200\n.vframe"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const auto& fills = SpriteTable_Get(0)->vectorData->items[0].groups[0].fills;
  ASSERT_EQ(fills.size(), 3u);
  ASSERT_TRUE(TextureTable_IsValid(fills[0].textureId));
  EXPECT_EQ(TextureTable_GetSlot(fills[0].textureId)->width, 256);
  EXPECT_EQ(TextureTable_GetSlot(fills[0].textureId)->height, 1);
  ASSERT_TRUE(TextureTable_IsValid(fills[1].textureId));
  EXPECT_EQ(TextureTable_GetSlot(fills[1].textureId)->width, 64);
  EXPECT_EQ(fills[2].textureId, -1);  // a kind with no texture
}

// The builder's payload through the SPRT chunk: a vector sprite read from the game data
// keeps the box of its entry unless its collision is precise.
TEST_F(VectorLoad, TheChunkReadsTheBuildersPayload) {
  LoadedGame game(BuildVectorGame(
      ".sprite box version=1 kind=1 vector=6 left=1 right=2 top=3 bottom=4 ox=5 oy=6\n.vshape 1\n.vstyles\n"
      ".vsolid 0xFF00FF00\n.vline 0xFF000000\n"
      ".vsub fill=0 line=0 verts=0,0,40,0,0,40 tris=0,1,2 lverts=0,0,1,1,2,2 ltris=0,1,2 ffe=0,1 ffo=1,0,1,0 "
      "lfe=1,2 lfo=0,1,0,1,0,1\n"
      ".vitem 7 44\n.vtimeline bounds=-20,400,-40,600\n.vframe\n.vobject item=0 depth=2\n.vframe\n"
      ".sprite precise version=1 kind=1 vector=6 collision=1 left=1\n.vshape 1\n"
      ".vtimeline bounds=20,400,40,600 mask=3,1\n.vframe\n.vmask runs=0x82"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const CSprite* box = SpriteTable_Get(0);
  ASSERT_NE(box->vectorData, nullptr);
  EXPECT_EQ(box->kind, SPRITE_KIND_VECTOR);
  EXPECT_EQ(box->frameCount, 2);
  EXPECT_EQ(box->bboxLeft, 1);
  EXPECT_EQ(box->bboxBottom, 4);
  EXPECT_EQ(box->width, 20);
  EXPECT_EQ(box->height, 30);
  const VectorSubshape& sub = box->vectorData->items[0].groups[0].subshapes[0];
  EXPECT_EQ(sub.fillFringeEdges.size(), 1u);
  EXPECT_EQ(sub.lineFringeOffsets.size(), 3u);
  EXPECT_EQ(box->vectorData->items[1].kind, 7);
  EXPECT_EQ(box->vectorData->items[1].id, 44u);
  EXPECT_EQ(box->vectorData->timeline.frames[0].objects[0].depth, 2);
  const CSprite* precise = SpriteTable_Get(1);
  EXPECT_EQ(precise->bboxLeft, 1);  // the timeline's left, truncated
  EXPECT_EQ(precise->bboxTop, 2);
  EXPECT_EQ(precise->width, 3);
  ASSERT_EQ(precise->expandedMaskCount, 1);
  EXPECT_EQ(precise->expandedMasks[0].bytes[2], 1);
}

// A vector sprite's frame rectangles and its automatic or full box come from its timeline:
// the frame's bounds and the whole timeline's, truncated; a manual box stays as set.
TEST_F(VectorLoad, FrameRectanglesAndRecomputedBoxesComeFromTheTimeline) {
  LoadedGame game(BuildVectorGame(
      ".sprite box version=1 kind=1 vector=6 bbox=2\n.vshape 1\n"
      ".vtimeline bounds=-30,410,-50,610\n.vframe bounds=0,200,20,100\n.vobject item=0 depth=1\n"
      ".vframe bounds=-30,410,-50,610\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CSprite* box = SpriteTable_Get(0);
  EXPECT_EQ(box->bboxRight, 0);  // the entry's manual box
  struct Rect {
    int32_t frame, left, top, right, bottom;
  };
  for (const Rect& r : {Rect{0, 0, 1, 10, 5}, Rect{1, -1, -2, 20, 30}, Rect{2, 0, 0, 0, 0}, Rect{-1, 0, 0, 0, 0}}) {
    const SpriteFrameRect f = box->GetFrameRect(r.frame);
    EXPECT_EQ((std::vector<int32_t>{f.left, f.top, f.right, f.bottom}), (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}))
        << "frame " << r.frame;
  }
  for (int32_t mode : {SPRITE_BBOX_AUTOMATIC, SPRITE_BBOX_FULL}) {
    box->SetBBoxMode(SPRITE_BBOX_MANUAL);
    box->bboxLeft = box->bboxTop = box->bboxRight = box->bboxBottom = 0;
    box->SetBBoxMode(mode);
    EXPECT_EQ((std::vector<int32_t>{box->bboxLeft, box->bboxTop, box->bboxRight, box->bboxBottom}),
              (std::vector<int32_t>{-1, -2, 20, 30}))
        << "mode " << mode;
  }
}

// A broken part inside a sound payload is left out with a console line; the rest loads.
TEST_F(VectorLoad, ShortBlocksAndMasksAreLeftOut) {
  struct Case {
    const char* item;
    const char* line;
  } cases[] = {
      {".vbitmap 1 type=6 w=2 h=2 words=1,2,3", "its pixels are shorter than its size"},
      {".vbitmap 1 type=9 w=0 h=2", "its pixels are shorter than its size"},
      {".vbitmap 1 type=5 w=2 h=2 bytes=0,0,0,0,0 palette=0xFF0000FF", "its palette indices are shorter"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    LoadedGame game(BuildVectorGame(std::string(".sprite v version=1 kind=1 collision=1\n") + c.item +
                                    "\n.vtimeline mask=2,2\n.vframe\n.vmask runs=0x83,0x00"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.item << "\n" << out;
    EXPECT_NE(out.find("mask 0 runs past its 2 x 2 pixels"), std::string::npos) << out;
    const CSprite* s = SpriteTable_Get(0);
    EXPECT_EQ(s->vectorData->items[0].textureId, -1);
    ASSERT_EQ(s->expandedMaskCount, 1);
    EXPECT_EQ(std::string(s->expandedMasks[0].bytes, s->expandedMasks[0].bytes + 4), std::string(4, '\0'));
  }
}

TEST_F(VectorLoad, RawAndPaletteBitmapsBecomeTextures) {
  LoadedGame game(BuildVectorGame(
      ".sprite v version=1 kind=1\n.vbitmap 1 type=7 w=1 h=2 words=0xFF0000FF,0x80FF0000\n"
      ".vbitmap 2 type=8 w=2 h=1 bytes=1,0,9,9 palette=0xFF00FF00,0xFFFFFFFF\n.vbitmap 3 type=12 w=1 h=1\n"
      ".vshape 4\n.vstyles\n.vbitfill 2\n.vbitfill 99\n.vtimeline\n.vframe"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  const auto& items = SpriteTable_Get(0)->vectorData->items;
  ASSERT_TRUE(TextureTable_IsValid(items[0].textureId));
  EXPECT_EQ(TextureTable_GetSlot(items[0].textureId)->height, 2);
  ASSERT_TRUE(TextureTable_IsValid(items[1].textureId));
  EXPECT_EQ(TextureTable_GetSlot(items[1].textureId)->width, 2);
  EXPECT_EQ(items[2].textureId, -1);  // types above 9 make none
  EXPECT_EQ(items[3].groups[0].fills[0].bitmapItem, 1);
  EXPECT_EQ(items[3].groups[0].fills[1].bitmapItem, -1);  // no earlier item has the id
}

// sprite_add of a ".kxs" file: a vector sprite under a file's rules, its masks making its
// collision precise and its box the timeline's.
TEST_F(VectorLoad, AKxsFileIsAddedAsAVectorSprite) {
  TestSupport::SaveAreaScope area;
  const std::vector<uint8_t> payload = Bytes(kVersion8, std::size(kVersion8));
  ASSERT_TRUE(LoadSave_ReplaceFile("shape.KXS", payload.data(), (int)payload.size()));
  const std::vector<uint8_t> cut(payload.begin(), payload.begin() + 40);
  ASSERT_TRUE(LoadSave_ReplaceFile("cut.kxs", cut.data(), (int)cut.size()));
  SpriteTable_Reset(0);
  const int32_t index = SpriteTable_Add("shape.KXS", 1, false, false, false, false, 1, 1);
  ASSERT_EQ(index, 0);
  const CSprite* s = SpriteTable_Get(index);
  EXPECT_EQ(s->kind, SPRITE_KIND_VECTOR);
  EXPECT_FALSE(s->vector);
  EXPECT_TRUE(s->precise);
  EXPECT_EQ(s->bboxMode, SPRITE_BBOX_AUTOMATIC);
  EXPECT_EQ(s->originX, 1);
  EXPECT_EQ(s->frameCount, 1);
  ASSERT_NE(s->vectorData, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SpriteTable_Add("cut.kxs", 1, false, false, false, false, 0, 0), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(SpriteTable_Add("missing.kxs", 1, false, false, false, false, 0, 0), -1);
  EXPECT_EQ(SpriteTable_Count(), 1);
}

}  // namespace

}  // namespace vector_load_test
