// Hand-made RIFF/WAVE images for the tests: chunks, a "fmt " body, the RIFF wrapper.
#pragma once

#include <cstdint>
#include <string>

namespace WavImage {

// Copies the value in host byte order, which is RIFF's order on a little-endian machine.
inline void Put16(std::string* out, uint16_t v) { out->append((const char*)&v, 2); }
inline void Put32(std::string* out, uint32_t v) { out->append((const char*)&v, 4); }
inline std::string Chunk(const char* tag, const std::string& body) {
  std::string out(tag, 4);
  Put32(&out, (uint32_t)body.size());
  out += body;
  // The size written above leaves out this pad byte: "odd" gives size 3 in a 12-byte chunk.
  if (body.size() & 1) out += '\0';
  return out;
}
inline std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int extra = 0) {
  std::string body;
  Put16(&body, tag);
  Put16(&body, channels);
  Put32(&body, rate);
  // 16-bit stereo at 44100 Hz gives 176400 bytes a second and 4 bytes a frame.
  Put32(&body, rate * channels * bits / 8);
  Put16(&body, (uint16_t)(channels * bits / 8));
  Put16(&body, bits);
  body.append(extra, '\0');
  return Chunk("fmt ", body);
}
inline std::string Riff(const std::string& chunks) {
  std::string out = "RIFF";
  // Counts "WAVE" and the chunks, so it is the image's length less 8.
  Put32(&out, (uint32_t)(chunks.size() + 4));
  return out + "WAVE" + chunks;
}

}  // namespace WavImage
