// Fixture and reference readers of the image tests.
#include "test_paths.h"
#include "texture/image_test_data.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ImageTest {

// Unpacks stored reference images and compares decoded pixels with them. ReadReferences gets the
// file's bytes from ReadFile, inflates them with zlib and cuts the result into records in order;
// FirstDifference then holds a decoder's output against one record. A missing or undecodable file
// gives an empty list, while a record that runs past the unpacked data throws, so callers should
// check how many records they received.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const std::string& name) { return std::string(RUNNER_SOURCE_DIR) + "/tests/texture/data/" + name; }

std::vector<Reference> ReadReferences(const std::string& path) {
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<Reference> refs;
  if (file.size() < 4) return refs;
  uint32_t rawSize;
  // The file starts with its unpacked size in the machine's byte order; the zlib stream follows at
  // byte 4.
  memcpy(&rawSize, file.data(), 4);
  std::vector<uint8_t> raw(rawSize);
  uLongf length = rawSize;
  // length goes in as the room available and comes back as the bytes written. A stream that
  // unpacks to fewer than announced is refused too.
  if (uncompress(raw.data(), &length, file.data() + 4, file.size() - 4) != Z_OK || length != rawSize) return refs;
  size_t at = 0;
  auto take = [&](void* out, size_t n) {
    // Checked before the copy, so at never passes the end of raw.
    if (at + n > raw.size()) throw std::runtime_error("reference file cut short");
    memcpy(out, raw.data() + at, n);
    at += n;
  };
  uint32_t count;
  take(&count, 4);
  // A record is the name's length in one byte, the name, width and height in four bytes each, the
  // tolerance in one, then the RGBA pixels. A 2 x 2 image with a five-letter name takes 1 + 5 + 4
  // + 4 + 1 + 16 = 31 bytes.
  for (uint32_t i = 0; i < count; ++i) {
    Reference r;
    uint8_t nameLength, tolerance;
    take(&nameLength, 1);
    r.name.resize(nameLength);
    take(r.name.data(), nameLength);
    uint32_t w, h;
    take(&w, 4);
    take(&h, 4);
    take(&tolerance, 1);
    r.width = (int)w;
    r.height = (int)h;
    r.tolerance = tolerance;
    r.rgba.resize((size_t)w * h * 4);
    take(r.rgba.data(), r.rgba.size());
    refs.push_back(std::move(r));
  }
  return refs;
}

std::string PngSuiteFolder() {
  std::string folder = std::string(RUNNER_TEST_DATA) + "/pngsuite/png";
  return std::filesystem::is_directory(folder) ? folder : "";
}

std::string FirstDifference(const Reference& want, const uint8_t* got) {
  // Runs over the reference's length, so got must hold at least width x height x 4 bytes.
  for (size_t i = 0; i < want.rgba.size(); ++i) {
    if (abs((int)want.rgba[i] - (int)got[i]) <= want.tolerance) continue;
    // p is the first byte of the pixel that holds byte i. With width 4, byte 22 belongs to pixel
    // 5, so p is 20 and the text names 1,1.
    const size_t p = i / 4 * 4, pixel = i / 4;
    char text[160];
    snprintf(text, sizeof text, "%zu,%zu: got %d %d %d %d, want %d %d %d %d", pixel % want.width, pixel / want.width,
             got[p], got[p + 1], got[p + 2], got[p + 3], want.rgba[p], want.rgba[p + 1], want.rgba[p + 2],
             want.rgba[p + 3]);
    return text;
  }
  return "";
}

}  // namespace ImageTest
