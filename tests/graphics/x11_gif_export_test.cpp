// GIF export from real surfaces on Mesa's software GL: frames, loop and delay blocks, the
// fixed palette, surface offsets, the background, quantised frames, refusals and errors. The
// GIFs are read back with giflib's decoder.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer_table.h"
#include "graphics/gif_export.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/surface.h"
#include "graphics/x11_device_fixture.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"

namespace x11_gif_export_test {

namespace {

// Drives the gif_* built-ins the way a script would, then decodes the bytes they produced. Painted
// and Filled make source surfaces, Call runs a built-in by name with real arguments, and Decoded
// reads the finished buffer through giflib so that sizes, indices, colours and delays can be
// checked pixel by pixel. An open GIF holds a buffer until it is saved or dropped, which ties the
// order of the teardown to that hold. Surfaces need the GL device, so the tests begin with
// REQUIRE_GL.
constexpr int kWindowSide = 32;
constexpr uint32_t kRed = 0xFF0000FFu;  // a<<24 | b<<16 | g<<8 | r
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlueColour = 0xFF0000;  // a script colour, 0xBBGGRR

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A GIF read back whole; colours resolved through each frame's own map.
class Decoded {
 public:
  // Takes its own copy of the used bytes, so the buffer may go away afterwards. The buffer must
  // not be null. If decoding fails, Gif() is null, and callers check that before they ask for
  // pixels.
  explicit Decoded(const IBuffer* buffer) {
    m_Bytes.assign(buffer->m_data, buffer->m_data + buffer->m_usedSize);
    int error = 0;
    // Passes this object as giflib's user data, which Read casts back; the bytes must already be
    // in place because opening reads the header at once.
    m_Gif = DGifOpen(this, Read, &error);
    if (m_Gif && DGifSlurp(m_Gif) != GIF_OK) {
      DGifCloseFile(m_Gif, &error);
      // Cleared so that the destructor does not close the handle a second time.
      m_Gif = nullptr;
    }
  }
  ~Decoded() {
    int error = 0;
    if (m_Gif) DGifCloseFile(m_Gif, &error);
  }
  // A copy would close the same giflib handle twice, and the handle's user data would still point
  // at the first object.
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;

  const GifFileType* Gif() const { return m_Gif; }
  // The raster holds one index per pixel, row after row, as wide as the frame. Nothing is checked:
  // frame, x and y must lie inside the decoded image.
  int Index(int frame, int x, int y) const {
    const SavedImage& image = m_Gif->SavedImages[frame];
    return image.RasterBits[y * image.ImageDesc.Width + x];
  }
  Rgb Colour(int frame, int x, int y) const {
    const SavedImage& image = m_Gif->SavedImages[frame];
    // A frame's own colour map takes precedence over the file's global one.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : m_Gif->SColorMap;
    const GifColorType& c = map->Colors[Index(frame, x, y)];
    return {c.Red, c.Green, c.Blue};
  }
  // Hundredths of a second, or -1 when the frame has no graphics control block.
  int Delay(int frame) const {
    GraphicsControlBlock control{};
    return DGifSavedExtensionToGCB(m_Gif, frame, &control) == GIF_OK ? control.DelayTime : -1;
  }

 private:
  static int Read(GifFileType* gif, GifByteType* out, int n) {
    Decoded* self = (Decoded*)gif->UserData;
    const int left = (int)(self->m_Bytes.size() - self->m_Position);
    // Near the end giflib gets fewer bytes than it asked for, and finally 0, which it treats as a
    // read failure rather than running past the copy.
    n = std::min(n, left);
    memcpy(out, self->m_Bytes.data() + self->m_Position, (size_t)n);
    self->m_Position += (size_t)n;
    return n;
  }

  std::vector<uint8_t> m_Bytes;
  size_t m_Position = 0;
  GifFileType* m_Gif = nullptr;
};

class X11GifExport : public X11DeviceTest {
 protected:
  X11GifExport() : X11DeviceTest(kWindowSide) {}
  void SetUp() override {
    int32_t id;
    // Registration outlasts a single test, so it is done only when the name is not yet known.
    if (!FunctionId_FromName("gif_open", &id)) Gif_RegisterBuiltins();
    X11DeviceTest::SetUp();
  }
  void TearDown() override {
    // Open GIFs hold references to their buffers, so they go before the buffers do; surfaces are
    // shut down while the device is still up.
    Gif_FreeAll();
    Buffer_FreeAll();
    Surface_Shutdown();
    FBStack_Reset();
    X11DeviceTest::TearDown();
  }

  // The built-in's real result; the message of the error it raised goes to *error (none
  // expected when error is null).
  static double Call(const char* name, const std::vector<double>& values, std::string* error = nullptr) {
    std::vector<RValue> args;
    for (double v : values) args.push_back(Real(v));
    RValue result;
    RValue_SetUndefined(&result);
    const std::string raised = CallBuiltinCatching(name, args, &result);
    if (error)
      *error = raised;
    else
      EXPECT_EQ(raised, "") << name;
    // -99 marks a result that is not a real, so it cannot be mistaken for the -1 of a refusal. The
    // value is read before the result is released.
    const double real = RValue_Kind(&result) == VALUE_REAL ? result.real : -99;
    RValue_Release(&result);
    return real;
  }

  // A w x h surface whose pixel (x, y) is colour(x, y).
  template <typename Colour>
  static int32_t Painted(int w, int h, Colour colour) {
    std::vector<uint32_t> pixels;
    // Rows are the outer loop because the pixels are handed over row by row, w to a row.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(colour(x, y));
    const int32_t id = Surface_Create(w, h, -1);
    Surface_WritePixels(id, (const uint8_t*)pixels.data(), w, h);
    return id;
  }
  static int32_t Filled(int w, int h, uint32_t colour) {
    return Painted(w, h, [=](int, int) { return colour; });
  }

};

TEST_F(X11GifExport, TwoFramesOfAHundredByFiftyLoopForeverAndCarryTheirDelays) {
  REQUIRE_GL();
  const int32_t red = Filled(100, 50, kRed), green = Filled(100, 50, kGreen);
  const double gif = Call("gif_open", {100, 50});
  ASSERT_EQ(gif, 0);
  // The buffer the GIF writes into is held: no script can delete it under the encoder.
  ASSERT_NE(Buffer_GetByIndex(0), nullptr);
  EXPECT_EQ(Buffer_GetByIndex(0)->m_refCount, 1);
  EXPECT_EQ(Call("gif_add_surface", {gif, double(red), 10}), 0);
  EXPECT_EQ(Call("gif_add_surface", {gif, double(green), 25}), 0);
  // Saving hands over the same buffer the GIF was writing to, index 0, and lets go of the hold:
  // the count falls from 1 to 0.
  const double buffer = Call("gif_save_buffer", {gif});
  ASSERT_EQ(buffer, 0);
  ASSERT_EQ(Buffer_GetByIndex(0)->m_refCount, 0);

  Decoded decoded(Buffer_GetByIndex(0));
  const GifFileType* g = decoded.Gif();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->SWidth, 100);
  EXPECT_EQ(g->SHeight, 50);
  ASSERT_EQ(g->ImageCount, 2);
  for (int frame = 0; frame < 2; ++frame) {
    const SavedImage& image = g->SavedImages[frame];
    EXPECT_EQ(image.ImageDesc.Width, 100);
    EXPECT_EQ(image.ImageDesc.Height, 50);
    // Each frame carries the looping application block, its continuation with the loop count, and
    // the graphics control block with the delay.
    ASSERT_EQ(image.ExtensionBlockCount, 3) << frame;
    const ExtensionBlock* blocks = image.ExtensionBlocks;
    EXPECT_EQ(blocks[0].Function, APPLICATION_EXT_FUNC_CODE);
    EXPECT_EQ(std::string((const char*)blocks[0].Bytes, (size_t)blocks[0].ByteCount), "NETSCAPE2.0");
    EXPECT_EQ(blocks[1].Function, CONTINUE_EXT_FUNC_CODE);
    ASSERT_EQ(blocks[1].ByteCount, 3);
    // The first byte is the sub-block's id; the other two form the 16-bit loop count, and zero
    // means no end.
    EXPECT_EQ(blocks[1].Bytes[0], 1);
    EXPECT_EQ(blocks[1].Bytes[1] | blocks[1].Bytes[2], 0);  // loop forever
    EXPECT_EQ(blocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
  }
  EXPECT_EQ(decoded.Delay(0), 10);
  EXPECT_EQ(decoded.Delay(1), 25);
  // A canvas of one colour quantises to that colour exactly.
  EXPECT_EQ(decoded.Colour(0, 57, 31), (Rgb{255, 0, 0}));
  EXPECT_EQ(decoded.Colour(1, 0, 49), (Rgb{0, 255, 0}));
  // Saving closes the GIF, so its id is refused from here on.
  EXPECT_EQ(Call("gif_save_buffer", {gif}), -1);
  EXPECT_EQ(Call("gif_open", {8, 8}), 0);  // the slot is free again
}

TEST_F(X11GifExport, TheFixedPaletteShowsRedAsIndex224) {
  REQUIRE_GL();
  // The index packs three bits of red, three of green and two of blue: 255 >> 5 is 7, and 7 << 5
  // is 224. For (31, 32, 63) only green reaches a step, 1 << 2 = 4.
  static_assert(Gif_PaletteIndex(255, 0, 0) == 224);
  static_assert(Gif_PaletteIndex(0, 255, 0) == 28);
  static_assert(Gif_PaletteIndex(0, 0, 255) == 3);
  static_assert(Gif_PaletteIndex(255, 255, 255) == 255);
  static_assert(Gif_PaletteIndex(31, 32, 63) == 4);
  const int32_t red = Filled(20, 10, kRed);
  const double gif = Call("gif_open", {20, 10});
  // The arguments after the delay are the x and y offset and the quantise switch; 0 selects the
  // fixed palette, while the short form quantises.
  EXPECT_EQ(Call("gif_add_surface", {gif, double(red), 0, 0, 0, 0}), 0);
  Decoded decoded(Buffer_GetByIndex((int32_t)Call("gif_save_buffer", {gif})));
  ASSERT_NE(decoded.Gif(), nullptr);
  EXPECT_EQ(decoded.Index(0, 19, 9), 224);
  // Entries sit in the middle of their step: red 7 * 32 + 15 = 239, green 15, blue 31. Pure red
  // therefore does not come back exactly.
  EXPECT_EQ(decoded.Colour(0, 0, 0), (Rgb{239, 15, 31}));
  const ColorMapObject* map = decoded.Gif()->SavedImages[0].ImageDesc.ColorMap;
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->ColorCount, 256);
  EXPECT_EQ((Rgb{map->Colors[0].Red, map->Colors[0].Green, map->Colors[0].Blue}), (Rgb{15, 15, 31}));
  EXPECT_EQ((Rgb{map->Colors[255].Red, map->Colors[255].Green, map->Colors[255].Blue}), (Rgb{239, 239, 223}));
}

// The surface's columns 0..9 are red, the rest green; the canvas is wider than what is left.
TEST_F(X11GifExport, TheOffsetPicksTheSurfaceCornerAndTheRestShowsTheBackgroundOrBlack) {
  REQUIRE_GL();
  const int32_t surface = Painted(40, 30, [](int x, int) { return x < 10 ? kRed : kGreen; });
  const double gif = Call("gif_open", {60, 30, kBlueColour});
  // From corner (10, 5) the 40x30 surface still covers 30 columns and 25 rows of the canvas, so x
  // = 30 and y = 25 are the first positions outside it.
  EXPECT_EQ(Call("gif_add_surface", {gif, double(surface), 0, 10, 5, 0}), 0);
  EXPECT_EQ(Call("gif_add_surface", {gif, double(surface), 0, 10, 0, 1}), 0);
  Decoded decoded(Buffer_GetByIndex((int32_t)Call("gif_save_buffer", {gif})));
  ASSERT_NE(decoded.Gif(), nullptr);
  ASSERT_EQ(decoded.Gif()->ImageCount, 2);
  // Blue maps to index 3 of the fixed palette, the same index that fills the uncovered area.
  EXPECT_EQ(decoded.Gif()->SBackGroundColor, 3);
  // Fixed palette: green inside the surface, the background index past it and below it.
  EXPECT_EQ(decoded.Index(0, 0, 0), 28);
  EXPECT_EQ(decoded.Index(0, 29, 24), 28);
  EXPECT_EQ(decoded.Index(0, 30, 0), 3);
  EXPECT_EQ(decoded.Index(0, 59, 0), 3);
  EXPECT_EQ(decoded.Index(0, 0, 25), 3);
  // Quantised: green exactly, black past the surface.
  EXPECT_EQ(decoded.Colour(1, 0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(decoded.Colour(1, 29, 29), (Rgb{0, 255, 0}));
  EXPECT_EQ(decoded.Colour(1, 30, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(decoded.Colour(1, 59, 29), (Rgb{0, 0, 0}));
}

TEST_F(X11GifExport, BadSizesIdsAndSurfacesAddNothingAndSmallQuantisedFramesAreRefused) {
  REQUIRE_GL();
  std::string error;
  EXPECT_EQ(Call("gif_open", {100}, &error), -1);
  EXPECT_EQ(error, "gif_open: must specify dimensions for gif");
  // Both sides must lie in 1 to 65535, as GIF stores them in 16 bits. These refusals raise no
  // error, unlike a missing argument, and leave no buffer behind.
  for (const auto& size : std::vector<std::vector<double>>{{0, 10}, {10, 0}, {-5, 10}, {65536, 10}, {10, 65536}})
    EXPECT_EQ(Call("gif_open", size), -1) << size[0] << " x " << size[1];
  EXPECT_EQ(Buffer_CountLive(), 0);

  const int32_t red = Filled(8, 8, kRed);
  const double small = Call("gif_open", {2, 251});  // 502 pixels
  // One pixel more than the refused size; 503 is the smallest count accepted for quantising. The
  // fixed palette takes the 502-pixel canvas as well.
  const double enough = Call("gif_open", {1, 503});
  EXPECT_EQ(Call("gif_add_surface", {small, double(red), 0}, &error), -1);
  EXPECT_EQ(error, "Gif too small");
  EXPECT_EQ(Call("gif_add_surface", {small, double(red), 0, 0, 0, 0}), 0);
  EXPECT_EQ(Call("gif_add_surface", {enough, double(red), 0}), 0);
  EXPECT_EQ(Call("gif_add_surface", {enough, 99, 0}), -1);
  EXPECT_EQ(Call("gif_add_surface", {7, double(red), 0}), -1);
  EXPECT_EQ(Call("gif_add_surface", {-1, double(red), 0}), -1);
  // A surface whose pixels cannot be read back adds nothing.
  ASSERT_TRUE(Surface_DropTexture(red));
  ASSERT_TRUE(Surface_Exists(red));
  EXPECT_EQ(Call("gif_add_surface", {enough, double(red), 0}), -1);

  const double buffer = Call("gif_save_buffer", {enough});
  Decoded decoded(Buffer_GetByIndex((int32_t)buffer));
  ASSERT_NE(decoded.Gif(), nullptr);
  // Of the additions tried on this GIF only one succeeded; the refused ones left no empty frame.
  EXPECT_EQ(decoded.Gif()->ImageCount, 1);
  EXPECT_EQ(Call("gif_save_buffer", {enough}), -1);
  EXPECT_EQ(Call("gif_save_buffer", {99}), -1);
}

TEST_F(X11GifExport, GifSaveWritesTheFileOnceAndTheSecondSaveIsRefused) {
  REQUIRE_GL();
  TestSupport::SaveAreaScope area;
  const int32_t red = Filled(30, 20, kRed);
  const double gif = Call("gif_open", {30, 20});
  EXPECT_EQ(Call("gif_add_surface", {gif, double(red), 4}), 0);
  RValue saved;
  RValue_SetUndefined(&saved);
  EXPECT_EQ(CallBuiltinCatching("gif_save", {Real(gif), Str("anim/out.gif")}, &saved), "");
  EXPECT_EQ(saved.real, 0);
  // Unlike gif_save_buffer, gif_save leaves no buffer for the script: it is freed once the file is
  // written.
  EXPECT_EQ(Buffer_CountLive(), 0);
  // The second save raises no error either; only the result of -1 tells that the id is closed.
  EXPECT_EQ(CallBuiltinCatching("gif_save", {Real(gif), Str("anim/out.gif")}, &saved), "");
  EXPECT_EQ(saved.real, -1);
  RValue_Release(&saved);
  const int32_t loaded = Buffer_Create(0, BUFFER_GROW, 1);
  ASSERT_TRUE(Buffer_GetByIndex(loaded)->Load("anim/out.gif", 0, -1, 0));
  Decoded decoded(Buffer_GetByIndex(loaded));
  ASSERT_NE(decoded.Gif(), nullptr);
  EXPECT_EQ(decoded.Gif()->ImageCount, 1);
  EXPECT_EQ(decoded.Delay(0), 4);
}

// Frames still open when the game ends are dropped with their buffers.
TEST_F(X11GifExport, OpenGifsAreDroppedWithTheirBuffers) {
  REQUIRE_GL();
  const int32_t red = Filled(30, 20, kRed);
  for (int k = 0; k < 3; ++k) {
    const double gif = Call("gif_open", {30, 20});
    // Ids count up from the lowest free slot, so three open GIFs get 0, 1 and 2, each with a
    // buffer of its own. After Gif_FreeAll the numbering starts at 0 again.
    EXPECT_EQ(gif, k);
    EXPECT_EQ(Call("gif_add_surface", {gif, double(red), 4}), 0);
  }
  EXPECT_EQ(Buffer_CountLive(), 3);
  Gif_FreeAll();
  EXPECT_EQ(Buffer_CountLive(), 0);
  EXPECT_EQ(Call("gif_open", {30, 20}), 0);
}

}  // namespace

}  // namespace x11_gif_export_test
