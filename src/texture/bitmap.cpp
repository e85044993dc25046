// TBitmap, its BMP reader, and BitmapLoader.
#include "texture/bitmap.h"

#include <cstring>

#include "platform/byte_stream.h"
#include "platform/memory.h"
#include "texture/image.h"

namespace {

constexpr const char* kTag = "Platform/TBitmap";
constexpr int kSignatureSize = 2;  // "BM", not kept in the buffer
constexpr int kInfoHeaderSize = 40;

// Header fields, as offsets into a buffer (a BMP file's offsets less the signature).
constexpr int kPixelOffsetAt = 8;
constexpr int kInfoSizeAt = 12;
constexpr int kWidthAt = 16;
constexpr int kHeightAt = 20;
constexpr int kPlanesAt = 24;
constexpr int kBitsAt = 26;
constexpr int kCompressionAt = 28;
constexpr int kColoursUsedAt = 44;

// memcpy avoids reading through a cast byte pointer, so alignment does not matter. Bytes are taken
// in the machine's own order, which matches BMP's little-endian fields on a little-endian machine.
int32_t Get32(const uint8_t* buffer, int at) {
  int32_t v;
  memcpy(&v, buffer + at, 4);
  return v;
}
uint16_t Get16(const uint8_t* buffer, int at) {
  uint16_t v;
  memcpy(&v, buffer + at, 2);
  return v;
}
void Put32(uint8_t* buffer, int at, int32_t v) { memcpy(buffer + at, &v, 4); }
void Put16(uint8_t* buffer, int at, uint16_t v) { memcpy(buffer + at, &v, 2); }

// ReadBmp passes only 1, 4, 8, 16, 24 or 32, so from there the default case means 32 bits.
int FormatOfBits(int bits) {
  switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return kBitmapFormat24;
    default: return kBitmapFormat32;
  }
}

// Bytes in a packed row: 10 pixels at 1 bit give (10 + 7) / 8 = 2, and 5 pixels at 4 bits give (5
// + 1) / 2 = 3. The 64-bit type keeps width * 4 from overflowing for any int width.
int64_t StrideOf(int format, int64_t width) {
  switch (format) {
    case 1: return (width + 7) / 8;
    case 2: return (width + 1) / 2;
    case 3: return width;
    case 4:
    case 5: return width * 2;
    case kBitmapFormat24: return width * 3;
    default: return width * 4;
  }
}

// A built-in-memory header for a 32-bit image.
void WriteHeader(uint8_t* buffer, int width, int height) {
  // The offset counts from the start of the buffer, so it is 52 and not the 54 a file with its
  // signature would hold. Attach reads it in the same sense.
  Put32(buffer, kPixelOffsetAt, kBitmapHeaderSize);
  Put32(buffer, kInfoSizeAt, kInfoHeaderSize);
  Put32(buffer, kWidthAt, width);
  // Stored as a positive number although the rows run top to bottom; Attach refuses a negative
  // height.
  Put32(buffer, kHeightAt, height);
  Put16(buffer, kPlanesAt, 1);
  Put16(buffer, kBitsAt, 32);
  Put32(buffer, kCompressionAt, 0);
}

}  // namespace

TBitmap::~TBitmap() { MemoryManager::Free(m_Buffer); }

TBitmap* TBitmap_New() { return new TBitmap(); }

// A buffer that no longer holds the rows of the new size is dropped, so no row address
// ever points past it.
void TBitmap::UpdateStride() {
  const int64_t stride = StrideOf(m_Format, m_Width > 0 ? m_Width : 0);
  // A stride beyond int32 becomes 0. In format 7 that starts at width 536870912, whose row would
  // take 2147483648 bytes.
  m_Stride = stride <= INT32_MAX ? (int32_t)stride : 0;
  ++m_ChangeCount;
  // Growing can drop the buffer, shrinking keeps it. A 10 x 10 format 7 image has 52 + 400 = 452
  // bytes; height 11 needs 492, so the buffer goes, while height 5 needs 252 and the pixels stay.
  if (m_Buffer && (m_PixelStart - m_Buffer) + (int64_t)m_Stride * (m_Height > 0 ? m_Height : 0) > m_BufferSize) Free();
}

void TBitmap::SetWidth(int width) {
  m_Width = width;
  UpdateStride();
}

void TBitmap::SetHeight(int height) {
  m_Height = height;
  UpdateStride();
}

void TBitmap::SetFormat(int format) {
  m_Format = format >= 1 && format <= kBitmapFormat32 ? format : kBitmapFormat32;
  UpdateStride();
}

// Size, format and stride survive, so the next LockRows makes a fresh buffer for the same
// dimensions.
void TBitmap::Free() {
  MemoryManager::Free(m_Buffer);
  m_Buffer = m_PixelStart = nullptr;
  m_BufferSize = 0;
  ++m_ChangeCount;
}

uint8_t* TBitmap::LockRows(int row, uint8_t** rowAddress, int* stride) {
  const int height = m_Height > 0 ? m_Height : 0;
  if (!m_Buffer) {
    // Computed in 64 bits, as stride times height can exceed int32. Above the limit no buffer is
    // made and the function returns null.
    const uint64_t size = (uint64_t)m_Stride * height + kBitmapHeaderSize;
    if (size <= INT32_MAX) {
      m_Buffer = (uint8_t*)MemoryManager::Alloc(size, kTag, __LINE__, true);
      // Only the pixel offset is filled in here; the other header fields are not written, since
      // the members hold the size and format.
      Put32(m_Buffer, kPixelOffsetAt, kBitmapHeaderSize);
      m_PixelStart = m_Buffer + kBitmapHeaderSize;
      m_BufferSize = (int32_t)size;
    }
  }
  if (rowAddress) *rowAddress = m_PixelStart && row >= 0 && row < height ? m_PixelStart + (int64_t)m_Stride * row : nullptr;
  if (stride) *stride = m_Stride;
  return m_PixelStart;
}

void TBitmap::Attach(void* buffer, int size) {
  Free();
  // The block is owned from this point, before any check, so the Free calls on the refusing paths
  // release it. The caller must not free it in either case.
  m_Buffer = (uint8_t*)buffer;
  m_BufferSize = size;
  if (!m_Buffer || size < kBitmapHeaderSize) {
    Free();
    return;
  }
  const int64_t offset = Get32(m_Buffer, kPixelOffsetAt), width = Get32(m_Buffer, kWidthAt),
                height = Get32(m_Buffer, kHeightAt);
  if (offset < kBitmapHeaderSize || width < 0 || height < 0 || offset + width * 4 * height > size) {
    Free();
    return;
  }
  m_PixelStart = m_Buffer + offset;
  m_Width = (int32_t)width;
  m_Height = (int32_t)height;
  m_Format = kBitmapFormat32;
  // The check above has shown that the rows fit in the block, so this sets the stride without
  // dropping the buffer.
  UpdateStride();
}

void TBitmap::CopyFrom(IBitmap* other) {
  // Without this test, Free would destroy the pixels that are about to be copied.
  if (other == this) return;
  Free();
  m_Width = other->GetWidth();
  m_Height = other->GetHeight();
  TBitmap* source = dynamic_cast<TBitmap*>(other);
  if (source && source->m_Buffer) {
    m_Buffer = (uint8_t*)MemoryManager::Alloc(source->m_BufferSize, kTag, __LINE__, false);
    memcpy(m_Buffer, source->m_Buffer, source->m_BufferSize);
    m_BufferSize = source->m_BufferSize;
    // The pixel start is carried over as an offset, because the source's pointer refers to the
    // source's own block.
    m_PixelStart = m_Buffer + (source->m_PixelStart - source->m_Buffer);
    m_Format = source->m_Format;
    m_Stride = source->m_Stride;
  }
  ++m_ChangeCount;
}

void TBitmap::LoadFromStream(CByteStream* stream) {
  Free();
  if (!ReadBmp(stream)) {
    Free();
    // ReadBmp can refuse a file before it touches the dimensions, so those of the previous image
    // are cleared here. The format stays as it was.
    m_Width = m_Height = 0;
    UpdateStride();
  }
}

// The file's rows are padded to 4 bytes and stored bottom-up; they are kept packed and top
// to bottom behind a copy of everything before them (headers and palette).
bool TBitmap::ReadBmp(CByteStream* stream) {
  // Sizes count from the current position, so the image may begin partway through a stream;
  // everything from there to the end is taken as the file.
  const int64_t start = stream->GetPosition(), fileSize = stream->GetSize() - start;
  uint8_t signature[kSignatureSize];
  if (fileSize < kSignatureSize + kBitmapHeaderSize || fileSize > INT32_MAX ||
      stream->ReadBytes(signature, kSignatureSize) != kSignatureSize || memcmp(signature, "BM", 2) != 0)
    return false;
  const int64_t size = fileSize - kSignatureSize;
  uint8_t* file = (uint8_t*)MemoryManager::Alloc(size, kTag, __LINE__, false);
  const bool read = stream->ReadBytes(file, size) == size;
  // The file's offset includes the signature that the buffer lacks: 54 in the file becomes 52
  // here.
  const int64_t pixelOffset = (int64_t)Get32(file, kPixelOffsetAt) - kSignatureSize;
  const int64_t infoSize = Get32(file, kInfoSizeAt), width = Get32(file, kWidthAt), height = Get32(file, kHeightAt);
  const int bits = Get16(file, kBitsAt);
  // Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes, of which 15 are pixels.
  const int64_t fileStride = (width * bits + 31) / 32 * 4;
  // Height must be positive, which rules out top-down files. The size limit assumes 4 bytes a
  // pixel at every depth because 8-bit images are expanded to that. The last line puts the pixels
  // behind the information header and all padded rows inside the file, which the copy loops below
  // depend on.
  const bool usable = read && infoSize >= kInfoHeaderSize && Get32(file, kCompressionAt) == 0 && width > 0 &&
                      height > 0 && Image_SizeAllowed(width, height) &&
                      width * height * 4 + kBitmapHeaderSize <= INT32_MAX &&
                      (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
                      pixelOffset >= kInfoSizeAt + infoSize && pixelOffset + fileStride * height <= size;
  if (!usable) {
    MemoryManager::Free(file);
    return false;
  }
  m_Width = (int32_t)width;
  m_Height = (int32_t)height;
  m_Format = FormatOfBits(bits);
  UpdateStride();
  if (bits == 8) {
    // Palette entries (blue, green, red, reserved) follow the information header.
    const int64_t paletteAt = kInfoSizeAt + infoSize;
    int64_t entries = Get32(file, kColoursUsedAt);
    // A count of 0 means the full palette in a BMP; a count out of range is treated the same way.
    if (entries <= 0 || entries > 256) entries = 256;
    // The palette cannot run into the pixels: a gap of 64 bytes before them allows 16 entries,
    // whatever the header claims.
    if (entries > (pixelOffset - paletteAt) / 4) entries = (pixelOffset - paletteAt) / 4;
    const int64_t bytes = kBitmapHeaderSize + width * height * 4;
    m_Buffer = (uint8_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, false);
    // The file's header is reused, then the bit count and pixel offset are changed to match the
    // expanded pixels. The palette is left out, so the pixels start at 52.
    memcpy(m_Buffer, file, kBitmapHeaderSize);
    Put16(m_Buffer, kBitsAt, 32);
    Put32(m_Buffer, kPixelOffsetAt, kBitmapHeaderSize);
    uint8_t* out = m_Buffer + kBitmapHeaderSize;
    for (int64_t y = 0; y < height; ++y) {
      // Flips the image: with height 3, output row 0 comes from file row 2.
      const uint8_t* in = file + pixelOffset + (height - 1 - y) * fileStride;
      for (int64_t x = 0; x < width; ++x, out += 4) {
        const int index = in[x];
        const uint8_t* entry = file + paletteAt + index * 4;
        // An index past the palette gives opaque black; its entry address is computed but not
        // read.
        const bool inPalette = index < entries;
        out[0] = inPalette ? entry[0] : 0;
        out[1] = inPalette ? entry[1] : 0;
        out[2] = inPalette ? entry[2] : 0;
        out[3] = 0xFF;
      }
    }
    MemoryManager::Free(file);
    m_BufferSize = (int32_t)bytes;
    m_PixelStart = m_Buffer + kBitmapHeaderSize;
    m_Format = kBitmapFormat32;
    // Must come after the buffer size and pixel start are set, because UpdateStride frees a buffer
    // that looks too small for its rows.
    UpdateStride();
    return true;
  }
  // Cannot exceed the file's size, since a packed row is never longer than a padded one; the cast
  // to int32 below therefore holds.
  const int64_t bytes = pixelOffset + (int64_t)m_Stride * height;
  m_Buffer = (uint8_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, false);
  memcpy(m_Buffer, file, pixelOffset);
  m_PixelStart = m_Buffer + pixelOffset;
  // Copies only the packed stride from each file row, which leaves the padding behind.
  for (int64_t y = 0; y < height; ++y)
    memcpy(m_PixelStart + y * m_Stride, file + pixelOffset + (height - 1 - y) * fileStride, m_Stride);
  MemoryManager::Free(file);
  m_BufferSize = (int32_t)bytes;
  return true;
}

BitmapLoader::~BitmapLoader() { MemoryManager::Free(m_Buffer); }

// The size is tested before anything is allocated, and the header counts towards the int32 limit,
// so GetBitmap can later compute the block size in plain int.
BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || !Image_SizeAllowed(width, height) ||
      (uint64_t)width * height * 4 + kBitmapHeaderSize > INT32_MAX)
    return nullptr;
  BitmapLoader* loader = new BitmapLoader();
  const uint64_t bytes = (uint64_t)width * height * 4;
  loader->m_Buffer = (uint8_t*)MemoryManager::Alloc(kBitmapHeaderSize + bytes, kTag, __LINE__, true);
  WriteHeader(loader->m_Buffer, width, height);
  memcpy(loader->m_Buffer + kBitmapHeaderSize, pixels, bytes);
  loader->m_Count = 1;
  return loader;
}

IBitmap* BitmapLoader::GetBitmap(int index) {
  if (index < 0 || index >= m_Count) return nullptr;
  const int width = Get32(m_Buffer, kWidthAt), height = Get32(m_Buffer, kHeightAt);
  const int size = kBitmapHeaderSize + width * height * 4;
  // Each call hands out its own copy, which Attach makes the bitmap's property. The loader keeps
  // its block, so bitmaps may outlive it and can be requested repeatedly.
  uint8_t* copy = (uint8_t*)MemoryManager::Alloc(size, kTag, __LINE__, false);
  memcpy(copy, m_Buffer, size);
  TBitmap* bitmap = TBitmap_New();
  bitmap->Attach(copy, size);
  return bitmap;
}
