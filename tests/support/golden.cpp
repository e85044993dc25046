/*
 * Turns freshly drawn pixels into a pass or a self-explaining failure by holding them against a
 * PNG in the source tree. The size limit is checked first, then the environment decides between
 * writing the golden and comparing with it. A comparison decodes the stored file, counts the
 * pixels beyond the channel tolerance, and fails once that count passes the allowance. The
 * evidence images go to the build tree through the same PNG writer that updates goldens, so both
 * kinds of file are encoded alike.
 */
#include "support/golden.h"
#include "test_paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/memory.h"
#include "texture/png.h"

namespace TestSupport {

namespace {

std::string GoldenPath(const std::string& name) {
  return std::string(RUNNER_SOURCE_DIR) + "/tests/graphics/golden/" + name + ".png";
}

// Makes the output folder on demand; the result of mkdir is ignored because it also fails when the
// folder already exists. A single level is made, so the build folder itself must be there.
std::string OutputPath(const std::string& name, const char* kind) {
  const std::string folder = std::string(RUNNER_BINARY_DIR) + "/golden-output";
  mkdir(folder.c_str(), 0755);
  return folder + "/" + name + "." + kind + ".png";
}

// The value must be exactly "1"; unset, empty or "0" leaves the goldens alone.
bool Updating() {
  const char* update = getenv("RUNNER_UPDATE_GOLDENS");
  return update && strcmp(update, "1") == 0;
}

// Takes the largest of the four differences, alpha included, not their sum: (10, 20, 30, 255)
// against (12, 19, 30, 255) gives 2.
int ChannelDifference(const uint8_t* a, const uint8_t* b) {
  int most = 0;
  for (int c = 0; c < 4; ++c) most = std::max(most, std::abs((int)a[c] - (int)b[c]));
  return most;
}

// Red where a pixel is out of tolerance, yellow where it differs within it, else the
// expected pixel darkened.
std::vector<uint8_t> DiffImage(int pixels, const uint8_t* got, const uint8_t* want, int perChannel) {
  std::vector<uint8_t> diff((size_t)pixels * 4);
  for (int k = 0; k < pixels; ++k) {
    const int d = ChannelDifference(got + k * 4, want + k * 4);
    uint8_t* out = &diff[(size_t)k * 4];
    if (d > perChannel) {
      memcpy(out, "\xFF\x00\x00\xFF", 4);
    } else if (d > 0) {
      memcpy(out, "\xFF\xFF\x00\xFF", 4);
    } else {
      for (int c = 0; c < 3; ++c) out[c] = (uint8_t)(want[k * 4 + c] / 4);
      out[3] = 255;
    }
  }
  return diff;
}

}  // namespace

void PinSoftwareRenderer() {
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba) {
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba, width, height, &size);
  if (!png) return false;
  FILE* file = fopen(path.c_str(), "wb");
  bool ok = file && fwrite(png, 1, (size_t)size, file) == (size_t)size;
  // fclose comes first in the expression so that the file is closed even after a short write; its
  // result counts because buffered bytes may fail to reach the disk until then.
  if (file) ok = fclose(file) == 0 && ok;
  MemoryManager::Free(png);
  return ok;
}

testing::AssertionResult MatchesGolden(const std::string& name, int width, int height, const uint8_t* rgba,
                                       GoldenTolerance tolerance) {
  // Checked ahead of the update branch, so an oversized image cannot become a golden either.
  if (width <= 0 || height <= 0 || width > kGoldenMaxSide || height > kGoldenMaxSide)
    return testing::AssertionFailure() << "a golden is at most " << kGoldenMaxSide << " x " << kGoldenMaxSide
                                       << " pixels, not " << width << " x " << height;
  const std::string path = GoldenPath(name);
  if (Updating()) {
    if (!WritePng(path, width, height, rgba)) return testing::AssertionFailure() << "cannot write " << path;
    return testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int w = 0, h = 0;
  uint8_t* want = file.empty() ? nullptr : PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, false);
  if (!want) {
    // With nothing to compare against, the drawn image alone is saved, and a failure to save it
    // does not change the result.
    WritePng(OutputPath(name, "actual"), width, height, rgba);
    return testing::AssertionFailure() << "no readable golden " << path
                                       << " (RUNNER_UPDATE_GOLDENS=1 writes it from this run)";
  }
  testing::AssertionResult result = testing::AssertionSuccess();
  if (w != width || h != height) {
    result = testing::AssertionFailure() << "the golden " << path << " is " << w << " x " << h << ", drawn "
                                         << width << " x " << height;
  } else {
    int over = 0, firstX = -1, firstY = -1;
    // The counter advances just for pixels out of tolerance, and its old value of 0 marks the
    // first one. In a 32-wide image k = 165 is reported as 5,5.
    for (int k = 0; k < width * height; ++k)
      if (ChannelDifference(rgba + k * 4, want + k * 4) > tolerance.perChannel && over++ == 0) {
        firstX = k % width;
        firstY = k / width;
      }
    if (over > tolerance.pixels) {
      const std::vector<uint8_t> diff = DiffImage(width * height, rgba, want, tolerance.perChannel);
      WritePng(OutputPath(name, "actual"), width, height, rgba);
      WritePng(OutputPath(name, "expected"), width, height, want);
      WritePng(OutputPath(name, "diff"), width, height, diff.data());
      result = testing::AssertionFailure() << over << " pixels differ from " << path << " by more than "
                                           << tolerance.perChannel << " (first at " << firstX << "," << firstY
                                           << "); see " << OutputPath(name, "diff");
    }
  }
  // Reached with a decoded image whether the sizes differed, the pixels differed or all matched;
  // the returns above hold none.
  PNG_FreeDecoded(want);
  return result;
}

}  // namespace TestSupport
