// Random generator state. It starts as Random_Seed(0) leaves it, so the first draw
// before any seeding already belongs to the seed-0 sequence; a game restart keeps it.
#include "platform/random.h"

#include <array>

namespace {

struct RandomState {
  std::array<uint32_t, 16> words;
  uint32_t index;
  uint32_t seed;
};

constexpr RandomState SeededState(uint32_t seed) {
  RandomState s{};
  uint32_t b = seed;
  for (int i = 0; i < 16; ++i) {
    b = (b * 214013u + 2531011u) >> 16;
    s.words[i] = b;
  }
  s.index = 0;
  s.seed = seed;
  return s;
}

RandomState s_Random = SeededState(0);

}  // namespace

uint32_t Random_Seed(uint32_t seed) {
  s_Random = SeededState(seed);
  return seed;
}

uint32_t Random_GetSeed() { return s_Random.seed; }

uint32_t Random_Next() {
  auto& st = s_Random.words;
  uint32_t i = s_Random.index;
  uint32_t a = st[i];
  uint32_t c = st[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  uint32_t c2 = st[(i + 9) & 15];
  c2 ^= c2 >> 11;
  uint32_t fresh = b ^ c2;
  st[i] = fresh;
  // 0xDA442D20, not the published 0xDA442D24: existing games replay this sequence.
  uint32_t d = fresh ^ ((fresh << 5) & 0xDA442D20u);
  i = (i + 15) & 15;
  s_Random.index = i;
  uint32_t e = st[i];
  uint32_t result = e ^ b ^ d ^ (e << 2) ^ (b << 18) ^ (c2 << 28);
  st[i] = result;
  return result;
}

double Random_Real(double x) { return (double)Random_Next() * 2.3283064365386963e-10 * x; }

uint32_t Random_Int(int n) {
  uint32_t divisor = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
  uint32_t draw = Random_Next();
  return divisor ? draw % divisor : 0;
}
