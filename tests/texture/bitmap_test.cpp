// CBitmap32's constructors and clean-up operations, TBitmap with its BMP reader, and
// BitmapLoader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/screen_capture.h"
#include "platform/byte_stream.h"
#include "platform/memory.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"

namespace bitmap_test {

namespace {

// Decoded-pixel words (red in the low byte).
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;

// A bitmap of the words given row by row, made as the image loaders make one.
std::unique_ptr<CBitmap32> FromWords(const std::vector<uint32_t>& words, int width, bool removeBack = false,
                                     bool smooth = false, bool keepAlpha = true) {
  // The loader and its image are both gone when this returns, so the result must hold its own
  // pixels. The height is the word count divided by the width, so the list has to contain whole
  // rows.
  std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(words.data(), width, (int)words.size() / width));
  std::unique_ptr<IBitmap> image(loader->GetBitmap(0));
  return std::make_unique<CBitmap32>(image.get(), removeBack, smooth, keepAlpha);
}

// A stream that frees its bytes.
struct Stream : CByteStream {
  ~Stream() { FreeData(); }
};

// byteSize counts bytes and a pixel takes four, hence the division.
std::vector<uint32_t> Words(const CBitmap32& b) {
  Bitmap32Data d = b.GetData();
  return std::vector<uint32_t>(d.pixels, d.pixels + d.byteSize / 4);
}

}  // namespace

TEST(Bitmap32, RemovingTheBackgroundClearsItsColourAndBleedsNeighbours) {
  // Bottom-left is white: every white pixel goes; each takes its first opaque neighbour's
  // colour (left, right, above, below), never one cleared earlier in the scan.
  auto b = FromWords({kWhite, kRed, kWhite,  //
                      kWhite, kWhite, kBlue},
                     3, true, false, false);
  // The top corners both reach red. The middle white of the lower row has red above it but blue to
  // its right, and right is tried before above, so it takes blue. The cleared pixels keep alpha 0
  // and carry just the borrowed colour.
  EXPECT_EQ(Words(*b), (std::vector<uint32_t>{kRed & 0xFFFFFF, kRed, kRed & 0xFFFFFF,  //
                                              0x00FFFFFF, kBlue & 0xFFFFFF, kBlue}));
}

TEST(Bitmap32, ImagesWithoutKeepAlphaAreOpaque) {
  auto b = FromWords({0x00102030, 0x80405060}, 2, false, false, false);
  // Without keepAlpha the top byte is overwritten with 0xFF whether it was 0x00 or 0x80; the
  // colour bytes stay as they were.
  EXPECT_EQ(Words(*b), (std::vector<uint32_t>{0xFF102030, 0xFF405060}));
  auto kept = FromWords({0x00102030, 0x80405060}, 2);
  EXPECT_EQ(Words(*kept), (std::vector<uint32_t>{0x00102030, 0x80405060}));
  // Smoothing needs the background removed first.
  auto smoothOnly = FromWords({0x00102030, kRed}, 2, false, true);
  // The first pixel is transparent, so smoothing would have lowered the alpha of the red one
  // beside it; both words coming back unchanged shows that it did not run.
  EXPECT_EQ(Words(*smoothOnly), (std::vector<uint32_t>{0x00102030, kRed}));
}

TEST(Bitmap32, SmoothingLowersTheThreeNeighboursOfATransparentCorner) {
  CBitmap32 b(3, 3, 0x0000FF);
  Bitmap32Data d = b.GetData();
  // Clears the alpha of the top-left pixel and leaves its colour, which the expected first word
  // still shows.
  d.pixels[0] &= 0x00FFFFFF;
  b.SmoothEdges();
  // The right, lower and diagonal neighbours each lose 0x20 of alpha: 0xFF - 0x20 = 0xDF. Pixels
  // two steps away keep 0xFF.
  const uint32_t red = 0xFFFF0000, lowered = 0xDFFF0000;
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x00FF0000, lowered, red,  //
                                             lowered, lowered, red,       //
                                             red, red, red}));
}

TEST(Bitmap32, AlphaFromASmallerBitmapChangesOnlyTheOverlap) {
  CBitmap32 b(3, 2, 0xFFFFFF);
  auto mask = FromWords({0xFF000000, 0xFF303030,  //
                         0xFF0A141E, 0xFFFFFFFF},
                        2);
  b.AlphaFromBitmap(mask.get());
  // The new alpha comes from the mask's colour and not from its alpha, which is 0xFF throughout:
  // black gives 0x00 and 0x303030 gives 0x30. The third column lies outside the 2 x 2 mask and
  // stays opaque.
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x00FFFFFF, 0x30FFFFFF, 0xFFFFFFFF,  //
                                             0x14FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  b.AlphaFromBitmap(nullptr);  // nothing to take
}

TEST(Bitmap32, ResizingFourByFourToTwoByTwoKeepsTheEvenPixels) {
  std::vector<uint32_t> words(16);
  // Each pixel carries its own index in the low bits, so the words that survive tell where they
  // came from.
  for (int i = 0; i < 16; ++i) words[i] = 0xFF000000u | i;
  auto b = FromWords(words, 4);
  // Resizing to the present size must leave the pixels as they are.
  b->Resize(4, 4);
  EXPECT_EQ(Words(*b), words);
  b->Resize(2, 2);
  EXPECT_EQ(b->GetWidth(), 2);
  EXPECT_EQ(b->GetData().byteSize, 16);
  // Halving steps by two in both directions, so (0, 0), (2, 0), (0, 2) and (2, 2) remain, at
  // indices 0, 2, 8 and 10. They are copied and not averaged.
  EXPECT_EQ(Words(*b), (std::vector<uint32_t>{words[0], words[2], words[8], words[10]}));
  b->Resize(0, 5);  // refused
  EXPECT_EQ(b->GetWidth(), 2);
}

TEST(Bitmap32, OpaqueBounds) {
  std::vector<uint32_t> blank(100, 0x00FFFFFF);
  auto empty = FromWords(blank, 10);
  Bitmap32Bounds b = empty->GetOpaqueBounds();
  // With no opaque pixel the bounds come out inverted, left and top at the last index and right
  // and bottom at 0, so left > right tells an empty image.
  EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({9, 9, 0, 0}));
  // An alpha of 1 already counts as opaque. Indices 43 and 67 are the pixels (3, 4) and (7, 6),
  // and the expected right and bottom are those of the last pixel, not one past it.
  blank[4 * 10 + 3] = 0x01000000;
  blank[6 * 10 + 7] = 0x01000000;
  b = FromWords(blank, 10)->GetOpaqueBounds();
  EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({3, 4, 7, 6}));
  // A 10 x 10 part starting at (5, 5) runs past the 10 x 10 source, so it is invalid. Its all-zero
  // bounds would otherwise read as one pixel at the origin, so validity has to be asked
  // separately.
  CBitmap32 invalid(*empty, 5, 5, 10, 10);
  b = invalid.GetOpaqueBounds();
  EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({0, 0, 0, 0}));
}

TEST(Bitmap32, TheColourConstructorSwapsRedAndBlueAndMakesAtLeastOnePixel) {
  CBitmap32 zero(0, 3, 0x00332211);
  EXPECT_TRUE(zero.IsValid());
  EXPECT_EQ(zero.GetWidth(), 1);
  EXPECT_EQ(zero.GetHeight(), 3);
  // 0x332211 is stored as 0x112233 with the alpha set to 0xFF, and the width of 0 has become 1
  // while the height of 3 is kept.
  EXPECT_EQ(Words(zero), (std::vector<uint32_t>(3, 0xFF112233)));
  CBitmap32 negative(-4, -4, 0);
  EXPECT_EQ(negative.GetWidth() * negative.GetHeight(), 1);
}

// From black to red (script colour 0x0000FF): the red byte of one row of each kind.
TEST(Bitmap32, GradientKinds) {
  struct Case {
    int kind, width, height, row;
    std::vector<uint32_t> red;
  };
  // Fractions are scaled to 255 and rounded: a quarter is 63.75 and gives 64, three quarters is
  // 191.25 and gives 191. In the rectangle x = 1 is one pixel from the edge, 1 / 2.5 = 0.4, which
  // gives 102. The double kinds rise to the middle and fall again, so 1 / 2 gives 128 on both
  // sides.
  const Case cases[] = {
      {0, 4, 1, 0, {0, 64, 128, 191}},      // horizontal: x / width
      {1, 1, 4, 0, {0}},                    // vertical: the first row
      {1, 1, 4, 3, {191}},                  // and the last
      {2, 5, 5, 2, {0, 102, 204, 102, 0}},  // rectangle: distance to the edge / 2.5
      {3, 4, 4, 1, {0, 0, 128, 0}},         // ellipse: the inner one covers (2, 1)
      {3, 4, 4, 2, {0, 128, 128, 0}},       // and (1, 2), (2, 2)
      {4, 4, 1, 0, {0, 128, 128, 0}},       // double horizontal
      {5, 1, 4, 2, {128}},                  // double vertical
  };
  for (const Case& c : cases) {
    CBitmap32 b(c.width, c.height, 0x000000, 0x0000FF, c.kind);
    std::vector<uint32_t> row;
    for (int x = 0; x < c.width; ++x) {
      const uint32_t word = Words(b)[(size_t)c.row * c.width + x];
      // The mask leaves out bits 16 to 23, where this constructor puts red, so the check demands
      // full alpha and zero in the other two colours.
      EXPECT_EQ(word & 0xFF00FFFF, 0xFF000000) << "kind " << c.kind;  // opaque, only red
      row.push_back(word >> 16 & 0xFF);
    }
    EXPECT_EQ(row, c.red) << "kind " << c.kind << " row " << c.row;
  }
  // Kind 6 is none of the gradients above: the pixels come out opaque black although both colours
  // given are white.
  CBitmap32 other(2, 2, 0xFFFFFF, 0xFFFFFF, 6);
  EXPECT_EQ(Words(other), (std::vector<uint32_t>(4, 0xFF000000)));
}

TEST(Bitmap32, APartMustLieInsideTheSource) {
  std::vector<uint32_t> words(12);
  for (int i = 0; i < 12; ++i) words[i] = 0xFF000000u | i;
  auto source = FromWords(words, 4);  // 4 x 3
  // A part may fill the source exactly, but 3 + 2 passes the width of 4 and 2 + 2 passes the
  // height of 3. Negative origins and sizes of zero or less are refused as well.
  const struct {
    int x, y, w, h;
    bool valid;
  } cases[] = {{1, 1, 2, 2, true}, {0, 0, 4, 3, true}, {3, 0, 2, 1, false}, {0, 2, 1, 2, false},
               {-1, 0, 2, 2, false}, {0, -1, 2, 2, false}, {1, 1, 0, 1, false}, {1, 1, 1, -1, false}};
  for (const auto& c : cases) {
    CBitmap32 part(*source, c.x, c.y, c.w, c.h);
    EXPECT_EQ(part.IsValid(), c.valid) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  CBitmap32 part(*source, 1, 1, 2, 2);
  // The part starts at index 1 * 4 + 1 = 5, and its second row lies one source row further on, at
  // 9.
  EXPECT_EQ(Words(part), (std::vector<uint32_t>{words[5], words[6], words[9], words[10]}));
  CBitmap32 copy(part);
  EXPECT_EQ(Words(copy), Words(part));
}

TEST(Bitmap32, StreamForms) {
  const uint32_t pixels[2] = {0x11223344, 0x55667788};
  Stream plain, block;
  block.WriteBytes(pixels, sizeof pixels);
  // The form for version 800: version, width, height, byte count, then the raw pixel bytes.
  plain.WriteInt32(800);
  plain.WriteInt32(2);
  plain.WriteInt32(1);
  plain.WriteInt32((int32_t)block.GetPosition());
  plain.WriteBytes(block.GetBuffer(), block.GetPosition());
  // Writing leaves the position at the end, so the stream is rewound before the constructor reads
  // it.
  plain.SetPosition(0);
  CBitmap32 fromPlain(&plain);
  EXPECT_EQ(Words(fromPlain), (std::vector<uint32_t>{pixels[0], pixels[1]}));

  Stream packed;
  // The form for version 540 has a bool ahead of the width and height, and its pixels follow as a
  // compressed stream with no byte count written here.
  packed.WriteInt32(540);
  packed.WriteBool(true);
  packed.WriteInt32(1);
  packed.WriteInt32(2);
  packed.WriteCompressedStream(&block);
  packed.SetPosition(0);
  CBitmap32 fromPacked(&packed);
  EXPECT_EQ(fromPacked.GetHeight(), 2);
  EXPECT_EQ(Words(fromPacked), (std::vector<uint32_t>{pixels[0], pixels[1]}));

  // A pixel block shorter than the image leaves the rest zero.
  Stream shortBlock;
  shortBlock.WriteInt32(800);
  shortBlock.WriteInt32(2);
  shortBlock.WriteInt32(2);
  // A 2 x 2 image needs 16 bytes and just 4 are supplied, enough for the first pixel.
  shortBlock.WriteInt32(4);
  shortBlock.WriteBytes(pixels, 4);
  shortBlock.SetPosition(0);
  CBitmap32 partial(&shortBlock);
  EXPECT_EQ(Words(partial), (std::vector<uint32_t>{pixels[0], 0, 0, 0}));

  // 541 and 799 lie just inside the gap between the two accepted versions, so neither form may be
  // taken for a whole range of numbers.
  for (int32_t version : {0, 541, 799}) {
    Stream other;
    other.WriteInt32(version);
    other.WriteInt32(1);
    other.WriteInt32(1);
    other.SetPosition(0);
    EXPECT_FALSE(CBitmap32(&other).IsValid()) << version;
  }
}

TEST(Bitmap32, ToBitmapKeepsTheWordsAndToBitmap24DropsAlpha) {
  auto b = FromWords({0x80112233, 0x00445566}, 1);
  std::unique_ptr<TBitmap> full(b->ToBitmap()), rgb(b->ToBitmap24());
  ASSERT_TRUE(full && rgb);
  EXPECT_EQ(full->GetFormat(), 7);
  EXPECT_EQ(rgb->GetFormat(), 6);
  // One pixel of three bytes gives a stride of exactly 3: rows in memory are not padded to four
  // bytes as they are in a BMP file.
  EXPECT_EQ(rgb->GetStride(), 3);
  CBitmap32 back(full.get(), false, false, true);
  EXPECT_EQ(Words(back), Words(*b));
  CBitmap32 back24(rgb.get(), false, false);
  // The alphas 0x80 and 0x00 were lost in the 24-bit copy, so both pixels return opaque.
  EXPECT_EQ(Words(back24), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
  EXPECT_FALSE(CBitmap32(rgb.get(), false, false, true).IsValid());  // no alpha to keep
  CBitmap32 invalid(*b, 1, 0, 1, 1);
  EXPECT_EQ(invalid.ToBitmap(), nullptr);
}

TEST(TBitmap, FormatsSetTheStride) {
  std::unique_ptr<TBitmap> b(TBitmap_New());
  EXPECT_EQ(b->GetFormat(), 7);
  EXPECT_EQ(b->GetChangeCount(), -1);
  b->SetWidth(10);
  // Bytes a row for a width of 10, indexed by format; entry 0 is unused. Format 1 needs 10 bits,
  // rounded up to 2 bytes, format 2 packs two pixels in a byte, and formats 6 and 7 take 3 and 4
  // bytes a pixel.
  const int strides[8] = {0, 2, 5, 10, 20, 20, 30, 40};
  for (int format = 1; format <= 7; ++format) {
    b->SetFormat(format);
    EXPECT_EQ(b->GetStride(), strides[format]) << format;
  }
  // The count starts at -1; one width change and seven format changes bring it to 7.
  EXPECT_EQ(b->GetChangeCount(), 7);
  b->SetHeight(2);
  uint8_t* row = nullptr;
  int stride = 0;
  // The return value is the start of the whole buffer, while row points at the requested row, here
  // one stride of 40 bytes further on.
  uint8_t* start = b->LockRows(1, &row, &stride);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(row, start + 40);
  EXPECT_EQ(stride, 40);
  // Rows run from 0 to height - 1, so row 2 of a bitmap two high yields a null row pointer.
  b->LockRows(2, &row, &stride);
  EXPECT_EQ(row, nullptr);
  b->SetWidth(1000);  // the buffer no longer fits: dropped, and made again at the new size
  start = b->LockRows(1, &row, &stride);
  EXPECT_EQ(row, start + 4000);
}

TEST(TBitmap, TheBmpReaderTakesPaddedBottomUpRows) {
  // Three pixels a row: 9 bytes and 3 of padding.
  const uint32_t words[6] = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
  int32_t size = 0;
  uint8_t* bmp = BMP_EncodeToMemory(words, 3, 2, &size, 4);
  Stream stream;
  stream.WriteBytes(bmp, size);
  stream.SetPosition(0);
  MemoryManager::Free(bmp);
  std::unique_ptr<TBitmap> b(TBitmap_New());
  b->LoadFromStream(&stream);
  ASSERT_EQ(b->GetFormat(), 6);
  EXPECT_EQ(b->GetWidth(), 3);
  EXPECT_EQ(b->GetHeight(), 2);
  // 3 pixels of 3 bytes: the stride in memory has lost the file's padding.
  EXPECT_EQ(b->GetStride(), 9);
  CBitmap32 image(b.get(), false, false);
  // The rows return in the order they were given, though the file stores the bottom one first. The
  // file has no alpha, so it is filled in as 0xFF.
  EXPECT_EQ(Words(image), (std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F,
                                                 0xFF101112}));
}

TEST(TBitmap, TheBmpReaderExpandsEightBitPalettes) {
  // 2 x 2, two palette entries, rows of 2 bytes padded to 4, bottom row first.
  std::vector<uint8_t> file(54 + 8 + 8);
  // memcpy because offsets such as 2 and 10 are not aligned for a 32-bit store. It writes the
  // host's byte order, which matches the little-endian file on a little-endian machine.
  auto put32 = [&](int at, uint32_t v) { memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, (uint32_t)file.size());
  // The pixel data starts after the headers and the palette: 54 + 8 = 62.
  put32(10, 62);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  file[26] = 1;
  file[28] = 8;
  // The number of palette entries in use. Without it an 8-bit file is taken to have 256, far more
  // than are present here.
  put32(46, 2);
  // Entries are stored blue, green, red and a spare byte, so the first one is the word 0x302010
  // once red is in the low byte of the decoded pixel's reversed order.
  const uint8_t palette[8] = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  memcpy(&file[54], palette, 8);
  const uint8_t rows[8] = {1, 0, 0, 0, 0, 7, 0, 0};  // index 7 is past the palette
  memcpy(&file[62], rows, 8);
  Stream stream;
  stream.WriteBytes(file.data(), (int64_t)file.size());
  stream.SetPosition(0);
  std::unique_ptr<TBitmap> b(TBitmap_New());
  b->LoadFromStream(&stream);
  ASSERT_EQ(b->GetFormat(), 7);
  CBitmap32 image(b.get(), false, false, true);
  // The second file row, indices 0 and 7, is the top of the image: entry 0, then opaque black for
  // the index without an entry. The first file row, indices 1 and 0, comes out below it.
  EXPECT_EQ(Words(image), (std::vector<uint32_t>{0xFF302010, 0xFF000000, 0xFF605040, 0xFF302010}));
}

TEST(TBitmap, TheBmpReaderRefusesWhatItCannotRead) {
  const uint32_t words[4] = {1, 2, 3, 4};
  int32_t size = 0;
  uint8_t* bmp = BMP_EncodeToMemory(words, 2, 2, &size, 4);
  std::vector<uint8_t> good(bmp, bmp + size);
  MemoryManager::Free(bmp);
  auto load = [](const std::vector<uint8_t>& file) {
    Stream stream;
    stream.WriteBytes(file.data(), (int64_t)file.size());
    stream.SetPosition(0);
    std::unique_ptr<TBitmap> b(TBitmap_New());
    b->LoadFromStream(&stream);
    uint8_t* row;
    int stride;
    // Success is judged by the bitmap's state after loading: a width must be set and row 0 must be
    // lockable. Each call starts from a new bitmap, so no earlier load can make it true.
    return b->GetWidth() > 0 && b->LockRows(0, &row, &stride) != nullptr;
  };
  EXPECT_TRUE(load(good));
  std::vector<uint8_t> compressed = good;
  // Byte 30 begins the header's compression field, where 0 means plain rows.
  compressed[30] = 1;  // run-length
  EXPECT_FALSE(load(compressed));
  std::vector<uint8_t> topDown = good;
  // Byte 25 is the top byte of the height stored at 22, so 0xFF makes the signed value negative.
  topDown[25] = 0xFF;  // negative height
  EXPECT_FALSE(load(topDown));
  std::vector<uint8_t> notBmp = good;
  notBmp[1] = 'X';
  EXPECT_FALSE(load(notBmp));
  // Tries each shorter prefix, from the empty file to one lacking just its last byte, so a cut in
  // the headers and a cut in the pixels are both covered.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(load(std::vector<uint8_t>(good.begin(), good.begin() + cut))) << cut;
}

TEST(BitmapLoader, HandsOutCopiesOfItsImage) {
  const uint32_t words[2] = {kGreen, kBlue};
  std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(words, 2, 1));
  ASSERT_EQ(loader->GetCount(), 1);
  std::unique_ptr<IBitmap> a(loader->GetBitmap(0)), b(loader->GetBitmap(0));
  EXPECT_EQ(loader->GetBitmap(1), nullptr);
  EXPECT_EQ(loader->GetBitmap(-1), nullptr);
  uint8_t* row;
  int stride;
  uint8_t* pa = a->LockRows(0, &row, &stride);
  // Different buffer addresses show that the two bitmaps do not share pixels; the caller owns and
  // deletes each one.
  EXPECT_NE(pa, b->LockRows(0, &row, &stride));
  EXPECT_EQ(stride, 8);
  EXPECT_EQ(a->GetFormat(), 7);
  EXPECT_EQ(memcmp(pa, words, 8), 0);
  std::unique_ptr<TBitmap> copy(TBitmap_New());
  // Copies through the general bitmap interface, and the pixels must arrive unchanged in a bitmap
  // that began empty.
  copy->CopyFrom(a.get());
  EXPECT_EQ(memcmp(copy->LockRows(0, &row, &stride), words, 8), 0);
  EXPECT_EQ(BitmapLoader_FromPixels(words, 0, 1), nullptr);
}

}  // namespace bitmap_test
