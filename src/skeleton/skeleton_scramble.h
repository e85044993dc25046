// The scrambling of the skeleton and atlas texts stored in a game file, shared by the runner
// and the game builder (header only, no dependencies). Each byte is XORed with a key byte; the
// key starts at kSpineScrambleSeed and steps, after every byte, through the full-period
// sequence key = key * kSpineScrambleMultiplier + kSpineScrambleIncrement (mod 256). The text
// keeps its length, and scrambling twice gives the text back.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kSpineScrambleSeed = 0xA7;
constexpr uint8_t kSpineScrambleMultiplier = 29;  // 1 mod 4: with an odd increment, period 256
constexpr uint8_t kSpineScrambleIncrement = 113;

// Writes length bytes of in, scrambled or unscrambled (the same operation), to out; out may be in.
inline void SpineText_Scramble(const uint8_t* in, uint8_t* out, size_t length) {
  uint8_t key = kSpineScrambleSeed;
  for (size_t i = 0; i < length; ++i) {
    out[i] = (uint8_t)(in[i] ^ key);
    key = (uint8_t)(key * kSpineScrambleMultiplier + kSpineScrambleIncrement);
  }
}

inline void SpineText_Unscramble(const uint8_t* in, uint8_t* out, size_t length) { SpineText_Scramble(in, out, length); }
