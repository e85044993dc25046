// Image bytes for the run-time image loads of backgrounds and sprites: a PNG of known pixels,
// a pixel of a decoded bitmap, writing bytes to a file, and a loopback site serving images.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "io/http.h"
#include "platform/memory.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "texture/bitmap32.h"
#include "texture/png.h"

// A w x h PNG whose pixel (x, y) is (x, y, 7, 255) in the red, green, blue and alpha bytes.
inline std::vector<uint8_t> Png(int w, int h) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[((size_t)y * w + x) * 4];
      p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 7, p[3] = 255;
    }
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), w, h, &size);
  std::vector<uint8_t> bytes(png, png + size);
  MemoryManager::Free(png);
  return bytes;
}

inline uint32_t Pixel(const CBitmap32* b, int x, int y) {
  return b->GetData().pixels[(size_t)y * b->GetWidth() + x];
}

using TestSupport::WriteBytes;

// A loopback server over a folder of the given files and "junk.png", which is no image, with
// short transfer timeouts while it lives.
struct ImageSite {
  TestSupport::TempDir folder;
  TestSupport::LoopbackHttpServer server;
  ImageSite(std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> files) : server(folder.Path()) {
    for (const auto& [name, bytes] : files) WriteBytes(folder.Join(name), bytes);
    std::ofstream(folder.Join("junk.png")) << "not an image";
    Http_SetTimeouts(2, 2);
  }
  ~ImageSite() { Http_SetTimeouts(0, 0); }
};
