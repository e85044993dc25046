// Little-endian words read from byte buffers at any alignment; the caller has checked the range.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Bytes_U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline int32_t Bytes_I32(const uint8_t* p) { return (int32_t)Bytes_U32(p); }

inline uint16_t Bytes_U16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
