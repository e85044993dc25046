// GIF decoding over giflib 5. Only the records up to the first frame are read; the frame's
// rows are placed on the screen as they arrive (interlaced frames in their four passes), and
// whatever lies outside the screen is dropped.
#include "texture/gif.h"

#include <gif_lib.h>

#include <cstring>

#include "platform/memory.h"
#include "texture/image.h"

namespace {

constexpr int kGraphicControl = 0xF9;
constexpr int kGraphicControlSize = 4;
constexpr int kNoTransparency = -1;

struct ReadJob {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Never past the end: a short count makes giflib fail the read.
int ReadFromJob(GifFileType* gif, GifByteType* out, int count) {
  ReadJob* job = (ReadJob*)gif->UserData;
  size_t n = count > 0 ? (size_t)count : 0;
  if (n > job->size - job->position) n = job->size - job->position;
  memcpy(out, job->data + job->position, n);
  job->position += n;
  return (int)n;
}

// Reads the extension records before the first frame; the last graphic-control block that
// marks a transparent index gives it. False at the end of the file or on a read error.
bool ReachFirstFrame(GifFileType* gif, int* transparent) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return true;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code;
    GifByteType* block;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == kGraphicControl && block && block[0] == kGraphicControlSize && (block[1] & 1))
      *transparent = block[4];
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

void PlaceRow(const GifByteType* line, int y, const GifImageDesc& frame, const ColorMapObject* map, int transparent,
              uint8_t* pixels, int screenWidth, int screenHeight) {
  if (y < 0 || y >= screenHeight || !map) return;
  uint8_t* out = pixels + ((uint64_t)y * screenWidth) * 4;
  for (int i = 0; i < frame.Width; ++i) {
    const int x = frame.Left + i;
    if (x >= screenWidth) break;
    const int index = line[i];
    if (index >= map->ColorCount) continue;  // stays transparent black
    const GifColorType& c = map->Colors[index];
    uint8_t* p = out + (uint64_t)x * 4;
    p[0] = c.Red;
    p[1] = c.Green;
    p[2] = c.Blue;
    p[3] = index == transparent ? 0 : 0xFF;
  }
}

bool ReadFirstFrame(GifFileType* gif, uint8_t* pixels, GifByteType* line, int transparent) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  const int width = gif->SWidth, height = gif->SHeight;
  if (!frame.Interlace) {
    for (int y = 0; y < frame.Height; ++y) {
      if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return false;
      PlaceRow(line, frame.Top + y, frame, map, transparent, pixels, width, height);
    }
    return true;
  }
  static const int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kPassStart[pass]; y < frame.Height; y += kPassStep[pass]) {
      if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return false;
      PlaceRow(line, frame.Top + y, frame, map, transparent, pixels, width, height);
    }
  }
  return true;
}

}  // namespace

uint8_t* GIF_Decode(const void* data, int size, int* outWidth, int* outHeight) {
  if (!data || size <= 0) return nullptr;
  ReadJob job = {(const uint8_t*)data, (size_t)size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&job, ReadFromJob, &error);
  if (!gif) return nullptr;
  uint8_t* pixels = nullptr;
  GifByteType* line = nullptr;
  int transparent = kNoTransparency;
  bool read = Image_SizeAllowed(gif->SWidth, gif->SHeight) && ReachFirstFrame(gif, &transparent) &&
              DGifGetImageDesc(gif) != GIF_ERROR && gif->Image.Width > 0 && gif->Image.Height > 0 &&
              Image_SizeAllowed(gif->Image.Width, gif->Image.Height);
  if (read) {
    pixels = (uint8_t*)MemoryManager::Alloc((uint64_t)gif->SWidth * gif->SHeight * 4, "Graphics_API/JPEG_Main",
                                            __LINE__, true);
    line = (GifByteType*)MemoryManager::Alloc((uint64_t)gif->Image.Width, "Graphics_API/JPEG_Main", __LINE__, false);
    read = ReadFirstFrame(gif, pixels, line, transparent);
  }
  const int width = gif->SWidth, height = gif->SHeight;
  DGifCloseFile(gif, &error);
  MemoryManager::Free(line);
  if (!read) {
    MemoryManager::Free(pixels);
    return nullptr;
  }
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
  return pixels;
}
