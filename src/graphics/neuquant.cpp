// NeuQuant: a one-dimensional self-organising network of 256 colours learns from a sample of
// the pixels (every step-th pixel, the step a prime that does not divide the count, so the
// samples spread over the whole image), then is rounded into a colour map sorted by green
// for the nearest-colour search.
#include "graphics/neuquant.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/assert.h"

namespace {

constexpr int kReserved = 3;  // black, white, the first sampled colour
constexpr int kBackgroundSlot = 2;
constexpr int kLastPosition = kNeuQuantColours - 1;
constexpr int kCycles = 100;         // learning steps over which alpha and the radius decay
constexpr int kSamplingFactor = 30;  // one pixel in this many is sampled
constexpr int kInitialRadius = 32;
constexpr int kRadiusBiasShift = 6;
constexpr int kInitialBiasedRadius = kInitialRadius << kRadiusBiasShift;
constexpr int kRadiusDecrement = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitialAlpha = 1 << kAlphaBiasShift;
constexpr int kAlphaDecrement = 30 + (kSamplingFactor - 1) / 3;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
// Larger than any distance the search meets (three channels of 0..255).
constexpr int kSearchStart = 1000;
constexpr int64_t kStepPrimes[] = {499, 491, 487};
constexpr int64_t kLastStepPrime = 503;

enum Channel { BLUE, GREEN, RED };

struct Network {
  double entry[kNeuQuantColours][3];
  double frequency[kNeuQuantColours];
  double bias[kNeuQuantColours];
};

struct ColourMap {
  int entry[kNeuQuantColours][3];  // sorted by green once indexed
  int greenIndex[256];             // where the search starts for a green value
};

int RadiusOf(int biasedRadius) {
  const int rad = biasedRadius >> kRadiusBiasShift;
  return rad < 2 ? 0 : rad;
}

void Init(Network& net) {
  for (int c = 0; c < 3; ++c) {
    net.entry[0][c] = 0.0;
    net.entry[1][c] = 255.0;
    net.entry[kBackgroundSlot][c] = 0.0;
  }
  for (int k = 0; k + kReserved < kNeuQuantColours; ++k)
    for (int c = 0; c < 3; ++c) net.entry[kReserved + k][c] = k * 255.0 / (kNeuQuantColours - kReserved);
  for (int i = 0; i < kNeuQuantColours; ++i) {
    net.frequency[i] = 1.0 / kNeuQuantColours;
    net.bias[i] = 0.0;
  }
}

int64_t StepFor(int64_t n) {
  for (int64_t prime : kStepPrimes)
    if (n % prime != 0) return prime;
  return kLastStepPrime;
}

// The winning entry: a reserved one the colour equals, else the one of smallest biased
// distance; the frequencies and biases move toward the closest entry as they go.
int Contest(Network& net, const double colour[3]) {
  for (int k = 0; k < kReserved; ++k)
    if (net.entry[k][BLUE] == colour[BLUE] && net.entry[k][GREEN] == colour[GREEN] && net.entry[k][RED] == colour[RED])
      return k;
  double bestDistance = DBL_MAX, bestBiased = DBL_MAX;
  int closest = kReserved, winner = kReserved;
  for (int i = kReserved; i < kNeuQuantColours; ++i) {
    const double* e = net.entry[i];
    const double distance =
        std::abs(e[BLUE] - colour[BLUE]) + std::abs(e[GREEN] - colour[GREEN]) + std::abs(e[RED] - colour[RED]);
    if (distance < bestDistance) {
      bestDistance = distance;
      closest = i;
    }
    const double biased = distance - net.bias[i];
    if (biased < bestBiased) {
      bestBiased = biased;
      winner = i;
    }
    net.frequency[i] -= net.frequency[i] * kBeta;
    net.bias[i] += net.frequency[i] * kBetaGamma;
  }
  net.frequency[closest] += kBeta;
  net.bias[closest] -= kBetaGamma;
  return winner;
}

void MoveToward(double* e, double factor, const double colour[3]) {
  for (int c = 0; c < 3; ++c) e[c] -= factor * (e[c] - colour[c]);
}

// The winner and its neighbours within rad (never the reserved entries) move toward the
// colour, the neighbours the less the farther they are.
void Learn(Network& net, int winner, int alpha, int rad, const double colour[3]) {
  const double a = alpha / (double)kInitialAlpha;
  MoveToward(net.entry[winner], a, colour);
  if (rad <= 0) return;
  const int lo = std::max(winner - rad, kBackgroundSlot);
  const int hi = std::min(winner + rad, kNeuQuantColours);
  const double radSquared = (double)rad * rad;
  for (int k = 0, up = winner + 1, down = winner - 1; up < hi || down > lo; ++k, ++up, --down) {
    const double factor = a * (radSquared - (double)k * k) / radSquared;
    if (up < hi) MoveToward(net.entry[up], factor, colour);
    if (down > lo) MoveToward(net.entry[down], factor, colour);
  }
}

void Train(Network& net, const uint32_t* pixels, int64_t n) {
  Init(net);
  const int64_t step = StepFor(n);
  const int64_t samples = n / kSamplingFactor;
  // At least one: below 3,000 pixels the quotient would be 0.
  const int64_t delta = std::max<int64_t>(1, samples / kCycles);
  int alpha = kInitialAlpha, radius = kInitialBiasedRadius;
  int rad = RadiusOf(radius);
  int64_t position = 0;
  for (int64_t i = 0; i < samples;) {
    const uint32_t p = pixels[position];
    const double colour[3] = {(double)((p >> 16) & 0xFF), (double)((p >> 8) & 0xFF), (double)(p & 0xFF)};
    if (i == 0)
      for (int c = 0; c < 3; ++c) net.entry[kBackgroundSlot][c] = colour[c];
    const int winner = Contest(net, colour);
    if (winner >= kReserved) Learn(net, winner, alpha, rad, colour);
    position = (position + step) % n;
    if (++i % delta == 0) {
      alpha -= alpha / kAlphaDecrement;
      radius -= radius / kRadiusDecrement;
      rad = RadiusOf(radius);
    }
  }
}

void Round(const Network& net, ColourMap& map) {
  for (int i = 0; i < kNeuQuantColours; ++i)
    for (int c = 0; c < 3; ++c) map.entry[i][c] = std::clamp((int)(net.entry[i][c] + 0.5), 0, 255);
}

// Sorts the map by green (a selection sort) and marks, for each green value, the middle of
// the run of entries that have it, or the next entry when none has it.
void IndexByGreen(ColourMap& map) {
  int previous = 0, start = 0;
  for (int i = 0; i < kNeuQuantColours; ++i) {
    int smallest = i;
    for (int j = i + 1; j < kNeuQuantColours; ++j)
      if (map.entry[j][GREEN] < map.entry[smallest][GREEN]) smallest = j;
    if (smallest != i) std::swap(map.entry[i], map.entry[smallest]);
    const int green = map.entry[i][GREEN];
    if (green != previous) {
      map.greenIndex[previous] = (start + i) / 2;
      for (int v = previous + 1; v < green; ++v) map.greenIndex[v] = i;
      previous = green;
      start = i;
    }
  }
  map.greenIndex[previous] = (start + kLastPosition) / 2;
  for (int v = previous + 1; v < 256; ++v) map.greenIndex[v] = kLastPosition;
}

// Walks up and down from the green index at once; a direction stops once the green
// difference alone reaches the best distance.
int Search(const ColourMap& map, int b, int g, int r) {
  int best = kSearchStart, result = -1;
  int up = map.greenIndex[g], down = up - 1;
  auto consider = [&](int i, int greenDistance) {
    int distance = std::abs(greenDistance) + std::abs(map.entry[i][BLUE] - b);
    if (distance >= best) return;
    distance += std::abs(map.entry[i][RED] - r);
    if (distance < best) {
      best = distance;
      result = i;
    }
  };
  while (up < kNeuQuantColours || down >= 0) {
    if (up < kNeuQuantColours) {
      const int greenDistance = map.entry[up][GREEN] - g;
      if (greenDistance >= best) {
        up = kNeuQuantColours;
      } else {
        consider(up, greenDistance);
        ++up;
      }
    }
    if (down >= 0) {
      const int greenDistance = g - map.entry[down][GREEN];
      if (greenDistance >= best) {
        down = -1;
      } else {
        consider(down, greenDistance);
        --down;
      }
    }
  }
  return result;
}

}  // namespace

void NeuQuant_Quantise(const uint32_t* pixels, int64_t count, NeuQuantColour palette[kNeuQuantColours],
                       uint8_t* indices) {
  RUNNER_ASSERT(count >= kNeuQuantMinPixels);
  Network net;
  Train(net, pixels, count);
  ColourMap map;
  Round(net, map);
  IndexByGreen(map);
  for (int k = 0; k < kNeuQuantColours; ++k)
    palette[k] = {(uint8_t)map.entry[k][RED], (uint8_t)map.entry[k][GREEN], (uint8_t)map.entry[k][BLUE]};
  // Runs of one colour are common in a frame: the last answer is kept.
  uint32_t last = 0;
  uint8_t lastIndex = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t rgb = pixels[i] & 0xFFFFFFu;
    if (i == 0 || rgb != last) {
      last = rgb;
      lastIndex = (uint8_t)Search(map, (int)(rgb >> 16), (int)((rgb >> 8) & 0xFF), (int)(rgb & 0xFF));
    }
    indices[i] = lastIndex;
  }
}
