// The PNG, JPEG and GIF decoders against reference pixels made by other decoders (PngSuite
// by Pillow, JPEG files by djpeg, GIF files by Pillow), their failures, and texture-scale
// halving.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "texture/gif.h"
#include "texture/image.h"
#include "texture/image_test_data.h"
#include "texture/jpeg.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "value/value_test_support.h"

namespace image_decode_test {

using namespace ImageTest;

namespace {

// Checks the decoders along three routes: fixtures compared with stored reference pixels, damaged
// or cut buffers that must fail in a fixed way, and small PNGs encoded on the spot to test sizes
// and ownership. CheckFixtures walks the reference list, DecodeFixture picks a decoder by
// extension and fills a Decoded, and the Decoded frees its pixels when it goes out of scope, so it
// must not be copied. CountingPng supplies PNG input with predictable bytes. The texture scale is
// global state: the halving test sets it for each case and puts it back to 1 at its end.
struct Decoded {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ~Decoded() { MemoryManager::Free(pixels); }
};

// Answers through out because the ASSERT macros can only return from a void function. After a
// missing file out keeps its null pixels, so callers test the pointer before they use the sizes.
void DecodeFixture(const std::string& name, Decoded* out) {
  std::vector<uint8_t> data = ReadFile(Fixture(name));
  ASSERT_FALSE(data.empty()) << name;
  // The JPEG and GIF decoders share one signature, so one pointer serves both. The PNG decoder
  // takes a fifth argument, so nullptr stands for it and the call below passes false to keep
  // halving off.
  auto decode = name.ends_with(".jpg") ? JPEG_Decode : name.ends_with(".gif") ? GIF_Decode : nullptr;
  out->pixels = decode ? decode(data.data(), (int)data.size(), &out->width, &out->height)
                       : PNG_DecodeRGBA(data.data(), (int)data.size(), &out->width, &out->height, false);
}

// Decodes each fixture whose name ends with the extension and compares it with its
// reference; answers how many were compared.
int CheckFixtures(const char* extension) {
  int checked = 0;
  for (const Reference& ref : ReadReferences(Fixture("fixtures.ref"))) {
    if (!ref.name.ends_with(extension)) continue;
    Decoded d;
    DecodeFixture(ref.name, &d);
    // Counted before the result is looked at, so a file that fails to decode still counts. The
    // callers' totals therefore catch a missing reference entry, while decode failures are
    // reported one by one.
    ++checked;
    if (!d.pixels) {
      ADD_FAILURE() << ref.name << " did not decode";
      continue;
    }
    EXPECT_EQ(d.width, ref.width) << ref.name;
    EXPECT_EQ(d.height, ref.height) << ref.name;
    // FirstDifference reads as many bytes as the reference holds, so a smaller decoded image would
    // be read past its end. Both sizes must agree before the call.
    if (d.width == ref.width && d.height == ref.height) {
      EXPECT_EQ(FirstDifference(ref, d.pixels), "") << ref.name;
    }
  }
  return checked;
}

// A PNG made by our own encoder: w x h pixels whose bytes count up from seed.
std::vector<uint8_t> CountingPng(int w, int h, uint8_t seed = 0) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  // The cast wraps at 256: a 4 x 4 image with seed 0 holds 0 to 63, while a 9 x 7 one has 252
  // bytes and ends at 251. Larger images start again from 0.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (uint8_t)(seed + i);
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), w, h, &size);
  // The copy lets the encoder's buffer be freed at once, so tests can patch or cut the bytes
  // without owning manager memory.
  std::vector<uint8_t> out(png, png + size);
  MemoryManager::Free(png);
  return out;
}

}  // namespace

TEST(PngSuite, EveryValidImageDecodesToTheReferencePixels) {
  const std::string folder = PngSuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "PngSuite");
  std::vector<Reference> refs = ReadReferences(Fixture("pngsuite.ref"));
  // ReadReferences answers an empty list when its file is missing or does not unpack. Without this
  // count the loop would then compare nothing and pass.
  ASSERT_EQ(refs.size(), 161u);
  for (const Reference& ref : refs) {
    std::vector<uint8_t> data = ReadFile(folder + "/" + ref.name);
    Decoded d;
    d.pixels = PNG_DecodeRGBA(data.data(), (int)data.size(), &d.width, &d.height, false);
    // Stops the test here, since the comparison below would read through a null pointer.
    ASSERT_NE(d.pixels, nullptr) << ref.name;
    ASSERT_EQ(d.width, ref.width) << ref.name;
    ASSERT_EQ(d.height, ref.height) << ref.name;
    EXPECT_EQ(FirstDifference(ref, d.pixels), "") << ref.name;
  }
}

TEST(PngSuite, EachCorruptFileFailsWithTheLogLine) {
  const std::string folder = PngSuiteFolder();
  REQUIRE_OR_SKIP(!folder.empty(), "PngSuite");
  const char* corrupt[] = {"xc1n0g08", "xc9n2c08", "xcrn0g04", "xcsn0g01", "xd0n2c08", "xd3n2c08", "xd9n2c08",
                           "xdtn0g01", "xhdn0g08", "xlfn0g04", "xs1n0g01", "xs2n0g01", "xs4n0g01", "xs7n0g01"};
  for (const char* name : corrupt) {
    std::vector<uint8_t> data = ReadFile(folder + "/" + name + ".png");
    // A missing file reads as empty. This keeps its absence from being taken for the refusal of a
    // corrupt image.
    ASSERT_FALSE(data.empty()) << name;
    // Made anew for each file, so the text checked below holds nothing from the file before.
    CaptureRelease log;
    // Starts at 0 so that the -1 expected below must have been written by the decoder.
    int w = 0, h = 0;
    EXPECT_EQ(PNG_DecodeRGBA(data.data(), (int)data.size(), &w, &h, false), nullptr) << name;
    EXPECT_EQ(w, -1) << name;
    EXPECT_EQ(h, -1) << name;
    // Just the end is compared: other lines may come first, and the general line has to be the
    // last.
    EXPECT_TRUE(log.text.ends_with("ReadPNG :: a PNG error occured\n")) << name << ": " << log.text;
  }
}

TEST(PngDecode, ASignatureMismatchSaysNotAPng) {
  CaptureRelease log;
  // The remaining ten bytes are zero. The buffer is longer than the 8-byte PNG signature, so it is
  // refused for its content and not for its length.
  const uint8_t notPng[16] = {'G', 'I', 'F', '8', '9', 'a'};
  int w = 0, h = 0;
  EXPECT_EQ(PNG_DecodeRGBA(notPng, sizeof notPng, &w, &h, false), nullptr);
  EXPECT_EQ(log.text, "Not a PNG\nReadPNG :: a PNG error occured\n");
  EXPECT_EQ(w, -1);
}

TEST(PngDecode, EveryCutOfAFileFailsWithoutReadingPastIt) {
  std::vector<uint8_t> png = CountingPng(7, 5);
  CaptureRelease log;
  // Starts with an empty buffer and grows by one byte. IEND is 4 bytes of length, 4 of type, no
  // data and 4 of CRC, 12 in all, so the first cut that may succeed is png.size() - 12.
  for (size_t cut = 0; cut < png.size(); ++cut) {
    std::vector<uint8_t> part(png.begin(), png.begin() + cut);  // exact size: ASan sees an overread
    int w, h;
    uint8_t* pixels = PNG_DecodeRGBA(part.data(), (int)part.size(), &w, &h, false);
    // Only the trailing IEND chunk may be missing.
    EXPECT_EQ(pixels != nullptr, cut >= png.size() - 12) << cut;
    // Also receives null, on each cut that failed as expected.
    PNG_FreeDecoded(pixels);
  }
}

TEST(PngDecode, AHeaderAnnouncingMoreRowsThanTheDataCanHoldIsRefused) {
  std::vector<uint8_t> png = CountingPng(4, 4);
  // IHDR width and height at 16 and 20, big-endian; its CRC (at 29) is not checked first.
  const uint8_t huge[4] = {0, 0, 0x40, 0};
  // The field reads as 0x00004000, so the header announces 16384 x 16384 pixels, which is 1 GiB as
  // RGBA, over the data of a 4 x 4 image.
  memcpy(&png[16], huge, 4);
  memcpy(&png[20], huge, 4);
  CaptureRelease log;
  int w, h;
  EXPECT_EQ(PNG_DecodeRGBA(png.data(), (int)png.size(), &w, &h, false), nullptr);
}

TEST(PngDecode, EachCallReturnsItsOwnImage) {
  std::vector<uint8_t> a = CountingPng(3, 2, 0), b = CountingPng(2, 5, 100);
  // Both results are held at the same time, so a buffer shared between calls would show as equal
  // pointers here and would be freed twice at the end.
  Decoded first, second;
  first.pixels = PNG_DecodeRGBA(a.data(), (int)a.size(), &first.width, &first.height, false);
  second.pixels = PNG_DecodeRGBA(b.data(), (int)b.size(), &second.width, &second.height, false);
  ASSERT_TRUE(first.pixels && second.pixels);
  EXPECT_NE(first.pixels, second.pixels);
  EXPECT_EQ(first.width, 3);
  EXPECT_EQ(second.width, 2);
  EXPECT_EQ(second.height, 5);
  // The bytes of b count from 100 and those of a from 0, so this value can only have come from the
  // second image.
  EXPECT_EQ(second.pixels[0], 100);
}

// One row of the halving table: the global scale, the source size, whether the caller allows
// scaling, and the size expected back.
struct HalvingCase {
  int scale, width, height;
  bool allow;
  int wantWidth, wantHeight;
};

TEST(PngDecode, TextureScaleHalvesScalableImages) {
  // Scale 4 means two halvings: 256 x 64 goes to 128 x 32 and then 64 x 16. Odd sides round down,
  // 9 x 7 to 4 x 3. A side of 1 ends the halving, so 1 x 64 stays as it is and 4 x 2 stops at 2 x
  // 1 even at scale 8.
  const HalvingCase cases[] = {
      {4, 256, 64, true, 64, 16},  {4, 1, 64, true, 1, 64},  {4, 256, 64, false, 256, 64},
      {2, 9, 7, true, 4, 3},       {8, 64, 64, true, 8, 8},  {1, 256, 64, true, 256, 64},
      {8, 4, 2, true, 2, 1},
  };
  for (const HalvingCase& c : cases) {
    // The scale is no argument of the decoder, so it has to be set before the decode.
    Texture_SetGlobalScale(c.scale);
    std::vector<uint8_t> png = CountingPng(c.width, c.height);
    Decoded d;
    d.pixels = PNG_DecodeRGBA(png.data(), (int)png.size(), &d.width, &d.height, c.allow);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.width, c.wantWidth) << c.scale << " " << c.width << "x" << c.height;
    EXPECT_EQ(d.height, c.wantHeight) << c.scale << " " << c.width << "x" << c.height;
  }
  // Later tests in the same process would otherwise decode scalable images at a reduced size.
  Texture_SetGlobalScale(1);
}

TEST(ImageDownsample, EachPixelIsTheMeanOfItsTwoByTwoBlock) {
  // 4 x 2 source: the blocks {0, 4, 8, 12} and {16, 20, 24, 28} per channel, with alpha too.
  uint32_t src[8];
  // Listed row by row: 0 4 16 20 above 8 12 24 31. The left block sums to 24 and gives exactly 6.
  // The right one sums to 91, and 91 / 4 leaves a remainder, which shows truncation apart from
  // rounding.
  const uint8_t values[8] = {0, 4, 16, 20, 8, 12, 24, 31};
  // Repeats the value in all four bytes. None exceeds 255, so nothing carries into the next
  // channel, and a whole pixel can be compared as one word whatever the byte order.
  for (int i = 0; i < 8; ++i) src[i] = values[i] * 0x01010101u;
  uint32_t dst[2] = {};
  Image_Downsample(2, 1, dst, 4, 2, src);
  EXPECT_EQ(dst[0], 6u * 0x01010101u);
  EXPECT_EQ(dst[1], 22u * 0x01010101u);  // (16 + 20 + 24 + 31) / 4, truncated
  Image_Downsample(2, 1, src, 4, 2, src);  // in place
  // Compared with the result of the separate buffers. Just the first two words are the image now;
  // the rest of src is left over.
  EXPECT_EQ(src[0], dst[0]);
  EXPECT_EQ(src[1], dst[1]);
}

TEST(JpegDecode, FilesDecodeAsDjpegDecodesThem) {
  EXPECT_EQ(CheckFixtures(".jpg"), 4);  // baseline, progressive, grey, CMYK
}

TEST(JpegDecode, ATruncatedFileRaisesTheLibraryMessage) {
  std::vector<uint8_t> data = ReadFile(Fixture("baseline.jpg"));
  // Each cut must be shorter than the file for the iterator below to be valid. The last one keeps
  // the two bytes of the start marker and one byte of the next marker.
  for (size_t cut : {data.size() / 2, (size_t)300, (size_t)40, (size_t)3}) {
    std::vector<uint8_t> part(data.begin(), data.begin() + cut);
    int w, h;
    EXPECT_EQ(RaisedMessage([&] { JPEG_Decode(part.data(), (int)part.size(), &w, &h); }),
              "Premature end of JPEG file")
        << cut;
  }
}

TEST(JpegDecode, AFileWithoutItsClosingMarkerIsWhole) {
  std::vector<uint8_t> data = ReadFile(Fixture("baseline.jpg"));
  // A JPEG file ends with the two-byte marker FF D9. Losing just that is tolerated, unlike the
  // larger cuts of the test above.
  data.resize(data.size() - 2);
  Decoded d;
  d.pixels = JPEG_Decode(data.data(), (int)data.size(), &d.width, &d.height);
  EXPECT_NE(d.pixels, nullptr);
}

TEST(JpegDecode, CorruptHeadersRaiseTheirMessages) {
  std::vector<uint8_t> data = ReadFile(Fixture("baseline.jpg"));
  const uint8_t sof0[2] = {0xFF, 0xC0};
  // After the two marker bytes of a frame header come two bytes of length, so the sample precision
  // is at offset 4 from the match.
  auto at = std::search(data.begin(), data.end(), sof0, sof0 + 2);
  ASSERT_NE(at, data.end());
  at[4] = 7;  // sample precision
  int w, h;
  EXPECT_EQ(RaisedMessage([&] { JPEG_Decode(data.data(), (int)data.size(), &w, &h); }),
            "Unsupported JPEG data precision 7");
  // A start marker followed directly by an end marker holds no image. The decoder looks on for one
  // and runs out of data.
  const uint8_t tablesOnly[] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(RaisedMessage([&] { JPEG_Decode(tablesOnly, sizeof tablesOnly, &w, &h); }), "Premature end of JPEG file");
  // The same empty stream with two more bytes: the search for an image goes on after the end
  // marker and meets 'x' and 'y', the 0x78 and 0x79 of the message.
  const uint8_t notJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9, 'x', 'y'};
  EXPECT_EQ(RaisedMessage([&] { JPEG_Decode(notJpeg, sizeof notJpeg, &w, &h); }),
            "Not a JPEG file: starts with 0x78 0x79");
}

TEST(JpegDecode, InQuietModeAFaultGivesNull) {
  std::vector<uint8_t> data = ReadFile(Fixture("progressive.jpg"));
  data.resize(data.size() / 2);
  // Inside this scope the fault does not raise: the decode returns null and g_VMErrorSeen tells
  // that something went wrong.
  VMErrorQuietScope quiet;
  int w, h;
  EXPECT_EQ(JPEG_Decode(data.data(), (int)data.size(), &w, &h), nullptr);
  EXPECT_TRUE(g_VMErrorSeen);
}

TEST(GifDecode, FilesDecodeAsPillowDecodesThem) {
  // Global and local maps, transparency, a frame at an offset, interlace, indexes past the map.
  EXPECT_EQ(CheckFixtures(".gif"), 6);
}

TEST(GifDecode, TransparentIndexFiveHasAlphaZeroExactlyThere) {
  Decoded d;
  DecodeFixture("transparent5.gif", &d);
  ASSERT_NE(d.pixels, nullptr);
  // The raster of transparent5.gif holds (x + y + 3) % 8 at (x, y).
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      EXPECT_EQ(d.pixels[(y * d.width + x) * 4 + 3], (x + y + 3) % 8 == 5 ? 0 : 255) << x << "," << y;
  // The counterpart: an image without a transparent index must come out with alpha 255 throughout.
  Decoded opaque;
  DecodeFixture("global.gif", &opaque);
  for (int i = 0; i < opaque.width * opaque.height; ++i) EXPECT_EQ(opaque.pixels[i * 4 + 3], 255);
}

TEST(GifDecode, EveryCutOfAFileFailsWithoutReadingPastIt) {
  std::vector<uint8_t> data = ReadFile(Fixture("interlaced.gif"));
  // The longest cut tried is data.size() - 2. The one that lacks just the trailer is left out
  // because it still decodes.
  for (size_t cut = 0; cut + 1 < data.size(); ++cut) {  // the trailer byte is not needed
    std::vector<uint8_t> part(data.begin(), data.begin() + cut);
    int w, h;
    uint8_t* pixels = GIF_Decode(part.data(), (int)part.size(), &w, &h);
    EXPECT_EQ(pixels, nullptr) << cut;
    // Keeps a cut that decodes against expectation from leaking its image as well.
    MemoryManager::Free(pixels);
  }
}

TEST(ImageKind, TheFirstBytesTellTheKind) {
  // The size is given apart from the bytes, so a correct but too short beginning can be tested:
  // two bytes of a JPEG or three of a PNG signature are not enough to name the kind.
  const struct {
    const char* bytes;
    int size;
    ImageKind kind;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", 4, ImageKind::Jpeg}, {"GIF89a", 6, ImageKind::Gif}, {"GIF87a", 6, ImageKind::Gif},
      {"\x89PNG\r\n", 6, ImageKind::Png},       {"\xFF\xD8", 2, ImageKind::Unknown}, {"BM", 2, ImageKind::Unknown},
      {"\x89PN", 3, ImageKind::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(Image_KindOf(c.bytes, c.size), c.kind) << c.bytes;
}

}  // namespace image_decode_test
