// Screen capture files: PNGs written into the save area, read back by our decoder, by
// pngcheck and by Pillow; the in-memory BMP encoder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "graphics/screen_capture.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"
#include "texture/image_test_data.h"
#include "texture/png.h"

namespace screen_capture_test {

using namespace ImageTest;

namespace {

// Checks that captured pixels survive the trip into a file and back, and that the in-memory BMP
// has the exact header, row order and padding expected. The PNG tests open a SaveAreaScope first,
// write through GR_SavePNG, and use SavePath to turn the same short name into the path on disk
// that they then read. Pattern supplies pixels for the larger round trips, while small
// hand-written arrays pin down row order and colour order. The BMP tests touch no files; they look
// into the returned buffer and give it back with MemoryManager::Free.
std::string SavePath(const char* name) {
  char path[kLoadSavePathSize];
  EXPECT_EQ(LoadSave_SavePath(path, sizeof path, name), 0);
  return path;
}

// The shell's own lookup exits with 0 only when it finds the tool, and its output is dropped, so
// the exit status is the whole answer.
bool HaveTool(const char* command) { return system((std::string("command -v ") + command + " >/dev/null").c_str()) == 0; }

// w x h pixels with distinct bytes, some alpha below 255.
std::vector<uint32_t> Pattern(int w, int h) {
  // The first pixel is 0x10203040 and the second 0x11233547. With alpha as low as 0x10, a writer
  // that forced opaque pixels or multiplied colour by alpha would not read back the same.
  std::vector<uint32_t> px((size_t)w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint32_t)(i * 0x01030507u + 0x10203040u);
  return px;
}

}  // namespace

TEST(ScreenCapture, APngIsWrittenAfterItsFoldersAreMadeAndReadsBackIdentical) {
  TestSupport::SaveAreaScope area;
  std::vector<uint32_t> px = Pattern(5, 3);
  ASSERT_TRUE(GR_SavePNG("shots/new/deeper/capture.png", px.data(), 5, 3));
  std::vector<uint8_t> file = ReadFile(SavePath("shots/new/deeper/capture.png"));
  ASSERT_FALSE(file.empty());
  int w, h;
  uint8_t* back = PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // This compares 5 x 3 x 4 = 60 bytes, which also pins the channel order: the lowest byte of each
  // word is red.
  EXPECT_EQ(memcmp(back, px.data(), px.size() * 4), 0);
  PNG_FreeDecoded(back);
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SavePath("shots/new/deeper")), {}), 1);
}

TEST(ScreenCapture, AOneByTwoImageKeepsItsFirstRowOnTop) {
  TestSupport::SaveAreaScope area;
  const uint32_t px[2] = {0xFF0000FF, 0xFFFF0000};  // red above blue
  ASSERT_TRUE(GR_SavePNG("tall.png", px, 1, 2));
  std::vector<uint8_t> file = ReadFile(SavePath("tall.png"));
  int w, h;
  uint8_t* back = PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back[0], 0xFF);  // red first
  // One pixel per row puts the second row at byte 4, so its blue byte is 4 + 2 = 6. An upside-down
  // file would already fail on back[0].
  EXPECT_EQ(back[6], 0xFF);  // then blue
  PNG_FreeDecoded(back);
}

TEST(ScreenCapture, AWrittenPngPassesPngcheckAndReadsBackIdenticalInPillow) {
  REQUIRE_OR_SKIP(HaveTool("pngcheck"), "pngcheck");
  // The import is tried with the same interpreter path that runs the script below; another python3
  // on the search path might have different packages.
  REQUIRE_OR_SKIP(system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "Pillow");
  TestSupport::SaveAreaScope area;
  std::vector<uint32_t> px = Pattern(7, 4);
  ASSERT_TRUE(GR_SavePNG("check.png", px.data(), 7, 4));
  const std::string path = SavePath("check.png");
  EXPECT_EQ(system(("pngcheck -q '" + path + "'").c_str()), 0);
  const std::string raw = path + ".rgba";
  // The script keeps to single quotes because the shell command wraps it in double quotes. A
  // failed assert makes Python exit with a non-zero status, which stops the test at the system
  // call.
  const std::string script = "from PIL import Image; import sys; im = Image.open(sys.argv[1]); "
                             "assert im.mode == 'RGBA' and im.size == (7, 4); open(sys.argv[2], 'wb').write(im.tobytes())";
  ASSERT_EQ(system(("/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + raw + "'").c_str()), 0);
  std::vector<uint8_t> pillow = ReadFile(raw);
  // The size, 7 x 4 x 4 = 112 bytes, is settled first so that memcmp stays inside both buffers.
  ASSERT_EQ(pillow.size(), px.size() * 4);
  EXPECT_EQ(memcmp(pillow.data(), px.data(), pillow.size()), 0);
}

TEST(ScreenCapture, AFailedWriteLeavesWhatWasThere) {
  TestSupport::SaveAreaScope area;
  const uint32_t px[1] = {0xFFFFFFFF};
  ASSERT_TRUE(GR_SavePNG("keep/old.png", px, 1, 1));
  std::vector<uint8_t> before = ReadFile(SavePath("keep/old.png"));
  // A folder in the file's place cannot be replaced: the write fails and nothing is left.
  std::filesystem::create_directories(SavePath("keep/folder.png"));
  ImageTest::CaptureRelease log;
  EXPECT_FALSE(GR_SavePNG("keep/folder.png", px, 1, 1));
  EXPECT_NE(log.text.find("could not be opened for writing"), std::string::npos);
  // The two entries are old.png and folder.png; a temporary file left by the failed write would
  // make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SavePath("keep")), {}), 2);
  EXPECT_EQ(ReadFile(SavePath("keep/old.png")), before);
  // A name that climbs out of the save area and an image with no width are both refused.
  EXPECT_FALSE(GR_SavePNG("../outside.png", px, 1, 1));
  EXPECT_FALSE(GR_SavePNG("empty.png", px, 0, 1));
}

TEST(BmpEncoder, ThreeByOneHasRowSizeTwelveAndFileSizeSixtySix) {
  const uint32_t px[3] = {0xFF030201, 0xFF060504, 0xFF090807};
  int32_t size = 0;
  uint8_t* bmp = BMP_EncodeToMemory(px, 3, 1, &size, 4);
  ASSERT_NE(bmp, nullptr);
  // Three pixels of 3 bytes make 9, padded to a multiple of four, 12; the headers add 14 + 40,
  // giving 66.
  EXPECT_EQ(size, 66);
  // The copy avoids an unaligned read: the fields at 2, 10 and 14 do not start on a multiple of
  // four.
  auto get32 = [&](int at) {
    uint32_t v;
    memcpy(&v, bmp + at, 4);
    return v;
  };
  EXPECT_EQ(memcmp(bmp, "BM", 2), 0);
  EXPECT_EQ(get32(2), 66u);
  EXPECT_EQ(get32(10), 54u);
  EXPECT_EQ(get32(14), 40u);
  EXPECT_EQ(get32(18), 3u);
  EXPECT_EQ(get32(22), 1u);
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(get32(34), 12u);
  // The low three bytes of each word are written from the lowest up and the alpha byte is dropped,
  // so 0xFF030201 becomes 1, 2, 3. Three zero bytes pad the row.
  const uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  EXPECT_EQ(memcmp(bmp + 54, row, 12), 0);
  MemoryManager::Free(bmp);
}

TEST(BmpEncoder, RowsAreWrittenBottomUpAtThePixelStride) {
  // Two rows of one pixel, each pixel 8 bytes apart: only the first word of each is read.
  const uint32_t px[4] = {0x00AABBCC, 0xDEADBEEF, 0x00112233, 0xDEADBEEF};
  int32_t size = 0;
  uint8_t* bmp = BMP_EncodeToMemory(px, 1, 2, &size, 8);
  ASSERT_EQ(size, 54 + 8);
  // The second pixel, 0x00112233, comes first as 33 22 11, and one zero byte pads each 3-byte row
  // to 4.
  const uint8_t rows[8] = {0x33, 0x22, 0x11, 0, 0xCC, 0xBB, 0xAA, 0};
  EXPECT_EQ(memcmp(bmp + 54, rows, 8), 0);
  MemoryManager::Free(bmp);
}

}  // namespace screen_capture_test
