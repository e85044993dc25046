// Animated GIF export: gif_open starts a GIF, gif_add_surface appends a surface's pixels as a
// frame (NeuQuant colours by default, else the fixed 3-3-2 palette), gif_save and
// gif_save_buffer encode it through giflib into a buffer of the buffer table.
// - A GIF's id is its slot in the GIF table; the slot is empty again once it is saved.
// - Each open GIF holds a use on its buffer, so no script can delete it under the encoder;
//   gif_save_buffer hands the buffer over to the script.
#pragma once

#include <cstdint>

// The 3-3-2 palette index of a colour: red and green in 8 levels, blue in 4.
constexpr int32_t Gif_PaletteIndex(uint32_t red, uint32_t green, uint32_t blue) {
  return (int32_t)((red >> 5) << 5 | (green >> 5) << 2 | blue >> 6);
}

// A new GIF of width x height (1..65535 each) with the 3-3-2 palette as its global map and,
// when given, the background colour's index (0xBBGGRR); its id, or -1.
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background);
// Appends a frame of RGBA pixels (red in the low byte, top row first) placed so that pixel
// (x, y) is the frame's top-left corner; the delay in hundredths of a second. 0, or -1 when
// nothing was added (no such GIF, a quantised canvas under kNeuQuantMinPixels, no memory).
int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t width, int32_t height, int32_t delay, int32_t x,
                     int32_t y, bool quantise);
// Encodes the GIF and closes it. Gif_Save writes the file into the save area (false when the
// id names no GIF or nothing was written); Gif_SaveBuffer answers the buffer, now the
// caller's, or -1.
bool Gif_Save(int32_t id, const char* name);
int32_t Gif_SaveBuffer(int32_t id);

// Enters gif_add_surface, gif_save, gif_save_buffer and gif_open in that order.
void Gif_RegisterBuiltins();
// Drops every open GIF unwritten, with its buffer.
void Gif_FreeAll();
