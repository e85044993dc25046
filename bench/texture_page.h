// A 2048 x 2048 texture page for the image benchmarks, encoded once per run as PNG: smooth
// gradients, flat areas and some noise, so that the filters and inflate do real work.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "texture/png.h"

namespace BenchPage {

constexpr int kSide = 2048;

inline const std::vector<uint8_t>& Png() {
  static std::vector<uint8_t> png = [] {
    MemoryManager::Init();
    std::vector<uint8_t> rgba((size_t)kSide * kSide * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        uint8_t* p = &rgba[((size_t)y * kSide + x) * 4];
        seed = seed * 1664525u + 1013904223u;
        const bool flat = ((x / 128) + (y / 128)) % 3 == 0;
        p[0] = flat ? 40 : (uint8_t)(x + (seed >> 29));
        p[1] = flat ? 80 : (uint8_t)(y + (seed >> 30));
        p[2] = flat ? 120 : (uint8_t)((x ^ y) >> 2);
        p[3] = flat ? 0 : 255;
      }
    }
    int size = 0;
    uint8_t* encoded = PNG_EncodeRGBA(rgba.data(), kSide, kSide, &size);
    std::vector<uint8_t> out(encoded, encoded + size);
    MemoryManager::Free(encoded);
    return out;
  }();
  return png;
}

}  // namespace BenchPage
