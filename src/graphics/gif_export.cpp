// Animated GIF export over giflib 5. Frames pile up inside giflib's GifFileType until
// EGifSpew writes the whole file through the write callback into the GIF's buffer.
// Whatever is handed to giflib is allocated with malloc, since giflib frees it with free.
#include "graphics/gif_export.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "buffer/buffer_table.h"
#include "graphics/neuquant.h"
#include "graphics/surface.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr int32_t kMaxSide = 65535;  // a GIF stores its sizes in 16 bits
constexpr int32_t kBufferStartSize = 16384;
constexpr int kColourResolution = 8;
constexpr int kNoTransparentColour = -1;
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr int kLoopApplicationSize = sizeof kLoopApplication - 1;
constexpr GifByteType kLoopForever[] = {1, 0, 0};  // sub-block 1, loop count 0
constexpr int kGraphicControlSize = 4;
constexpr size_t kPixelBytes = 4;

// giflib 5.2.1 and earlier leave two blocks to the caller after EGifSpew: the screen map it
// was given (EGifPutScreenDesc writes from a copy of it) and the saved images (EGifCloseFile
// frees neither).
constexpr bool kGiflibLeavesBlocks = GIFLIB_MAJOR * 10000 + GIFLIB_MINOR * 100 + GIFLIB_RELEASE <= 50201;

struct GifTable {
  GifFileType** slots = nullptr;  // null: an empty slot
  int32_t count = 0;
};
GifTable s_Gifs;

int32_t BufferOf(const GifFileType* gif) { return (int32_t)(intptr_t)gif->UserData; }

GifFileType* GifAt(int32_t id) { return id >= 0 && id < s_Gifs.count ? s_Gifs.slots[id] : nullptr; }

// The first empty slot; the table doubles when none is.
int32_t TakeSlot() {
  for (int32_t i = 0; i < s_Gifs.count; ++i)
    if (!s_Gifs.slots[i]) return i;
  const int32_t first = s_Gifs.count;
  const int32_t count = first ? first * 2 : 1;
  s_Gifs.slots = (GifFileType**)MemoryManager::Realloc(s_Gifs.slots, sizeof(GifFileType*) * (uint64_t)count,
                                                       "Files/Graphics/GifExport", __LINE__);
  std::fill(s_Gifs.slots + first, s_Gifs.slots + count, nullptr);
  s_Gifs.count = count;
  return first;
}

// Reports every byte written; a buffer that is gone (it cannot be while the GIF holds its
// use) fails the write, as giflib expects, rather than raising an error through giflib.
int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int n) {
  IBuffer* buffer = Buffer_GetByIndex(BufferOf(gif));
  if (!buffer || buffer->WriteRaw(BUFFER_U8, bytes, n) != BUFFER_OK) return 0;
  return n;
}

ColorMapObject* FixedPaletteMap() {
  GifColorType colours[kNeuQuantColours];
  for (int index = 0; index < kNeuQuantColours; ++index) {
    const int r3 = index >> 5, g3 = (index >> 2) & 7, b2 = index & 3;
    colours[index].Red = (GifByteType)((r3 + 0.5) * 255 * 0.125);
    colours[index].Green = (GifByteType)((g3 + 0.5) * 255 * 0.125);
    colours[index].Blue = (GifByteType)((b2 + 0.5) * 255 / 4);
  }
  return GifMakeMapObject(kNeuQuantColours, colours);
}

void FreeImages(SavedImage* images, int count) {
  if (!kGiflibLeavesBlocks || !images) return;
  GifFileType owner{};
  owner.SavedImages = images;
  owner.ImageCount = count;
  GifFreeSavedImages(&owner);
}

// Writes the GIF into its buffer (spew) or not, and releases it. False when the file could
// not be written whole.
bool Finish(GifFileType* gif, bool spew) {
  SavedImage* images = gif->SavedImages;
  const int count = gif->ImageCount;
  ColorMapObject* screenMap = gif->SColorMap;
  bool written = false;
  if (spew) {
    written = EGifSpew(gif) == GIF_OK;
    if (!written) EGifCloseFile(gif, nullptr);  // a failed spew returns before closing
    if (kGiflibLeavesBlocks) GifFreeMapObject(screenMap);
  } else {
    gif->UserData = (void*)(intptr_t)-1;  // the trailer goes nowhere
    EGifCloseFile(gif, nullptr);
  }
  FreeImages(images, count);
  return written;
}

// Empties the GIF's slot and drops its use of its buffer; the buffer's id.
int32_t Release(int32_t id) {
  const int32_t buffer = BufferOf(s_Gifs.slots[id]);
  s_Gifs.slots[id] = nullptr;
  if (IBuffer* b = Buffer_GetByIndex(buffer)) Buffer_DropUse(b);
  return buffer;
}

// The blocks of one frame, freed on every way out unless handed to giflib.
struct FramePieces {
  GifByteType* raster = nullptr;
  ColorMapObject* map = nullptr;
  int extensionCount = 0;
  ExtensionBlock* extensions = nullptr;
  uint32_t* canvas = nullptr;

  FramePieces() = default;
  FramePieces(const FramePieces&) = delete;
  FramePieces& operator=(const FramePieces&) = delete;
  ~FramePieces() {
    free(raster);
    GifFreeMapObject(map);
    GifFreeExtensions(&extensionCount, &extensions);
    free(canvas);
  }
};

// Every frame loops the animation forever and carries its delay.
bool AddExtensions(FramePieces& frame, int32_t delay) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = kNoTransparentColour;
  GifByteType controlBytes[kGraphicControlSize];
  EGifGCBToExtension(&control, controlBytes);
  return GifAddExtensionBlock(&frame.extensionCount, &frame.extensions, APPLICATION_EXT_FUNC_CODE,
                              kLoopApplicationSize, (unsigned char*)kLoopApplication) == GIF_OK &&
         GifAddExtensionBlock(&frame.extensionCount, &frame.extensions, CONTINUE_EXT_FUNC_CODE, sizeof kLoopForever,
                              (unsigned char*)kLoopForever) == GIF_OK &&
         GifAddExtensionBlock(&frame.extensionCount, &frame.extensions, GRAPHICS_EXT_FUNC_CODE, kGraphicControlSize,
                              controlBytes) == GIF_OK;
}

// Canvas pixel (i, j) shows surface pixel (i + x, j + y): the canvas columns [first, last)
// and the rows whose surface row lies inside it.
struct Placement {
  int64_t x, y, surfaceWidth, surfaceHeight;
  int64_t first, last;
};

Placement Place(int64_t x, int64_t y, int64_t surfaceWidth, int64_t surfaceHeight, int64_t canvasWidth) {
  Placement p{x, y, surfaceWidth, surfaceHeight, 0, 0};
  p.first = std::clamp<int64_t>(-x, 0, canvasWidth);
  p.last = std::clamp<int64_t>(surfaceWidth - x, p.first, canvasWidth);
  return p;
}

template <typename Visit>
void ForEachShownPixel(const Placement& p, int64_t canvasWidth, int64_t canvasHeight, const uint8_t* pixels,
                       Visit visit) {
  for (int64_t j = 0; j < canvasHeight; ++j) {
    const int64_t sy = j + p.y;
    if (sy < 0 || sy >= p.surfaceHeight) continue;
    const uint8_t* row = pixels + (size_t)(sy * p.surfaceWidth) * kPixelBytes;
    for (int64_t i = p.first; i < p.last; ++i) {
      uint32_t word;
      memcpy(&word, row + (size_t)(i + p.x) * kPixelBytes, sizeof word);
      visit(j * canvasWidth + i, word);
    }
  }
}

void F_GifOpen(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Return_Real(result, -1);
  if (argc < 2) {
    VM_Error("gif_open: must specify dimensions for gif");
    return;
  }
  const int32_t width = KXGI32(args, 0), height = KXGI32(args, 1);
  const bool hasBackground = argc > 2;
  const uint32_t background = hasBackground ? (uint32_t)KXGI32(args, 2) : 0;
  Return_Real(result, Gif_Open(width, height, hasBackground, background));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Return_Real(result, -1);
  const int32_t id = KXGId(args, 0), surface = KXGId(args, 1), delay = KXGI32(args, 2);
  const int32_t x = argc > 3 ? KXGI32(args, 3) : 0;
  const int32_t y = argc > 4 ? KXGI32(args, 4) : 0;
  const bool quantise = argc > 5 ? KXGI32(args, 5) != 0 : true;
  const GifFileType* gif = GifAt(id);
  if (!gif || !Surface_Exists(surface)) return;
  if (quantise && (int64_t)gif->SWidth * gif->SHeight < kNeuQuantMinPixels) {
    VM_Error("Gif too small");
    return;
  }
  const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
  uint8_t* pixels = Surface_ReadPixels(surface, 0, 0, w, h);
  if (!pixels) return;
  Return_Real(result, Gif_AddFrame(id, pixels, w, h, delay, x, y, quantise));
  MemoryManager::Free(pixels);
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t id = KXGId(args, 0);
  const char* name = KXGS(args, 1);
  Return_Real(result, Gif_Save(id, name) ? 0 : -1);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, Gif_SaveBuffer(KXGId(args, 0)));
}

const BuiltinRow kGifRows[] = {
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};

}  // namespace

int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return -1;
  const int32_t buffer = Buffer_Create(kBufferStartSize, BUFFER_GROW, 1);
  IBuffer* b = Buffer_GetByIndex(buffer);
  if (!b) return -1;
  int error = 0;
  GifFileType* gif = EGifOpen((void*)(intptr_t)buffer, WriteToBuffer, &error);
  ColorMapObject* map = gif ? FixedPaletteMap() : nullptr;
  if (!map) {
    if (gif) EGifCloseFile(gif, nullptr);
    Buffer_Free(buffer);
    return -1;
  }
  gif->SWidth = width;
  gif->SHeight = height;
  gif->SColorResolution = kColourResolution;
  gif->SColorMap = map;
  if (hasBackground)
    gif->SBackGroundColor = Gif_PaletteIndex(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
  Buffer_AddUse(b);
  const int32_t id = TakeSlot();
  s_Gifs.slots[id] = gif;
  return id;
}

int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t surfaceWidth, int32_t surfaceHeight, int32_t delay,
                     int32_t x, int32_t y, bool quantise) {
  GifFileType* gif = GifAt(id);
  if (!gif || !pixels || surfaceWidth < 0 || surfaceHeight < 0) return -1;
  const int64_t width = gif->SWidth, height = gif->SHeight, n = width * height;
  if (quantise && n < kNeuQuantMinPixels) return -1;
  FramePieces frame;
  frame.raster = (GifByteType*)malloc((size_t)n);
  if (!frame.raster || !AddExtensions(frame, delay)) return -1;
  memset(frame.raster, gif->SBackGroundColor, (size_t)n);
  const Placement place = Place(x, y, surfaceWidth, surfaceHeight, width);
  if (quantise) {
    // Pixels outside the surface are black.
    frame.canvas = (uint32_t*)calloc((size_t)n, sizeof(uint32_t));
    if (!frame.canvas) return -1;
    ForEachShownPixel(place, width, height, pixels, [&](int64_t at, uint32_t word) { frame.canvas[at] = word; });
    NeuQuantColour palette[kNeuQuantColours];
    NeuQuant_Quantise(frame.canvas, n, palette, frame.raster);
    frame.map = GifMakeMapObject(kNeuQuantColours, nullptr);
    if (!frame.map) return -1;
    for (int k = 0; k < kNeuQuantColours; ++k) frame.map->Colors[k] = {palette[k].red, palette[k].green, palette[k].blue};
  } else {
    ForEachShownPixel(place, width, height, pixels, [&](int64_t at, uint32_t word) {
      frame.raster[at] = (GifByteType)Gif_PaletteIndex(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
    });
    frame.map = GifMakeMapObject(kNeuQuantColours, gif->SColorMap->Colors);
    if (!frame.map) return -1;
  }
  // giflib's copy of a frame would share the extension bytes with ours, so the new image
  // takes our blocks instead.
  SavedImage* image = GifMakeSavedImage(gif, nullptr);
  if (!image) return -1;
  image->ImageDesc.Left = 0;
  image->ImageDesc.Top = 0;
  image->ImageDesc.Width = (int)width;
  image->ImageDesc.Height = (int)height;
  image->ImageDesc.Interlace = false;
  image->ImageDesc.ColorMap = std::exchange(frame.map, nullptr);
  image->RasterBits = std::exchange(frame.raster, nullptr);
  image->ExtensionBlockCount = std::exchange(frame.extensionCount, 0);
  image->ExtensionBlocks = std::exchange(frame.extensions, nullptr);
  return 0;
}

bool Gif_Save(int32_t id, const char* name) {
  GifFileType* gif = GifAt(id);
  if (!gif) return false;
  const int32_t buffer = Release(id);
  const bool written = Finish(gif, true);
  IBuffer* b = Buffer_GetByIndex(buffer);
  bool saved = written && b;
  if (saved && !b->Save(name, 0, -1)) {
    LoadSave_ReportUnwritten("gif_save", name);
    saved = false;
  }
  Buffer_Free(buffer);
  return saved;
}

int32_t Gif_SaveBuffer(int32_t id) {
  GifFileType* gif = GifAt(id);
  if (!gif) return -1;
  const int32_t buffer = Release(id);
  if (Finish(gif, true)) return buffer;
  Buffer_Free(buffer);
  return -1;
}

void Gif_RegisterBuiltins() { BuiltinTable_AddRows(kGifRows); }

void Gif_FreeAll() {
  for (int32_t id = 0; id < s_Gifs.count; ++id) {
    GifFileType* gif = s_Gifs.slots[id];
    if (!gif) continue;
    const int32_t buffer = Release(id);
    Finish(gif, false);
    Buffer_Free(buffer);
  }
  MemoryManager::Free(s_Gifs.slots);
  GifTable fresh;
  s_Gifs = fresh;
}
