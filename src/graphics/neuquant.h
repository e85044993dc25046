// The NeuQuant colour quantiser (floating-point network, three reserved colours) that reduces
// a GIF frame to 256 colours.
// - Entries 0 and 1 of the network are black and white, entry 2 the first sampled colour;
//   none of the three ever learns, so black and white are always in the palette exactly.
// - The palette comes back sorted by green; each index names the palette entry nearest its
//   pixel by the sum of the channel differences.
#pragma once

#include <cstdint>

constexpr int32_t kNeuQuantColours = 256;
// Fewer pixels than this give too few samples to learn from.
constexpr int64_t kNeuQuantMinPixels = 503;

struct NeuQuantColour {
  uint8_t red, green, blue;
};

// Learns a palette from count pixels (32-bit words, red in the low byte, alpha ignored; count
// at least kNeuQuantMinPixels) and writes each pixel's palette index into indices.
void NeuQuant_Quantise(const uint32_t* pixels, int64_t count, NeuQuantColour palette[kNeuQuantColours],
                       uint8_t* indices);
