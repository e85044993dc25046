// Ogg Vorbis files for the tests, made by sox in a process of its own, and sox's own decode of
// them as the reference; waiting on the decoding threads with a generous bound.
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"

// A folder of its own for one test's files, removed with it.
struct OggScratch {
  std::string dir;
  OggScratch() {
    char pattern[] = "/tmp/ogg_test_XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
  }
  ~OggScratch() { (void)system(("rm -rf '" + dir + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using TestSupport::WriteBytes;

// A sine tone written by sox as Ogg Vorbis; the bytes of the file (empty when sox failed).
// The noise fills several Ogg pages where a tone of the same length fits in one.
inline std::vector<uint8_t> SoxTone(const std::string& path, int rate, int channels, double seconds,
                                    const std::string& wave = "sine 440") {
  std::string command = "sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " '" + path +
                        "' synth " + std::to_string(seconds) + " " + wave + " 2>/dev/null";
  if (system(command.c_str()) != 0) return {};
  return ReadBytes(path);
}

// sox's decode of an Ogg file as interleaved 16-bit samples.
inline std::vector<int16_t> SoxDecode(const std::string& path) {
  std::string raw = path + ".raw";
  std::string command = "sox -q -D '" + path + "' -t raw -e signed-integer -b 16 '" + raw + "' 2>/dev/null";
  if (system(command.c_str()) != 0) return {};
  std::vector<uint8_t> bytes = ReadBytes(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) memcpy(samples.data(), bytes.data(), 2 * samples.size());
  return samples;
}

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection, zero start).
inline uint32_t OggPageCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= (uint32_t)data[i] << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The file with its last page claiming another granule position (the stream's end in frames),
// its checksum made right again so that the decoder believes it.
inline std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule) {
  size_t at = 0;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i)
    if (memcmp(&ogg[i], "OggS", 4) == 0) at = i;
  size_t segments = ogg[at + 26], size = 27 + segments;
  for (size_t s = 0; s < segments; ++s) size += ogg[at + 27 + s];
  memcpy(&ogg[at + 6], &granule, 8);
  memset(&ogg[at + 22], 0, 4);
  uint32_t crc = OggPageCrc(&ogg[at], size);
  memcpy(&ogg[at + 22], &crc, 4);
  return ogg;
}

// Polls until the condition holds; false after the bound. Only for conditions a worker thread
// brings about in a few of its 16 ms passes.
template <typename F>
bool WaitUntil(F condition, int boundMs = 10000) {
  for (int waited = 0; waited < boundMs; ++waited) {
    if (condition()) return true;
    SleepMs(1);
  }
  return condition();
}
