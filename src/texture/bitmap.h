// Bitmaps in a BMP-like memory layout: TBitmap (behind IBitmap) holds one image, filled by
// the BMP reader or through a BitmapLoader made from decoded pixels.
//
// A TBitmap's buffer is either a BMP file less its 2-byte "BM" signature, as read, or a
// 52-byte header (the rest of the BMP file header and the 40-byte information header)
// followed by the pixels, as built in memory; the pixel start points into it. Rows run top
// to bottom, each exactly stride bytes long (no padding), stride set by the format:
//   format      1      2      3    4, 5   6      7
//   bits        1      4      8    15/16  24     32 (and any other)
//   stride      w/8    w/2    w    w*2    w*3    w*4   (w/8 and w/2 rounded up)
// Format 6 rows hold 3 bytes a pixel and format 7 rows 4, in the byte order the image came
// with. The change counter starts at -1 and goes up at every set, free or load.
#pragma once

#include <cstdint>

class CByteStream;

constexpr int kBitmapHeaderSize = 52;  // BMP file header less "BM" + information header
constexpr int kBitmapFormat32 = 7;
constexpr int kBitmapFormat24 = 6;

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual void LoadFromStream(CByteStream* stream) = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetHeight() = 0;
  virtual void SetFormat(int format) = 0;
  virtual int GetFormat() = 0;
  // The pixel start (a zeroed buffer is made when there is none); the row's address (null for
  // a row outside the image) and the stride through the out arguments.
  virtual uint8_t* LockRows(int row, uint8_t** rowAddress, int* stride) = 0;
  virtual void UnlockRows(void* token) = 0;
  virtual void CopyFrom(IBitmap* other) = 0;
  virtual void Free() = 0;
  // Adopts a memory-manager block built in memory (header + pixels); a block too small for
  // what its header says is freed and the bitmap left empty.
  virtual void Attach(void* buffer, int size) = 0;
};

class TBitmap final : public IBitmap {
 public:
  ~TBitmap() override;
  // The BMP reader: uncompressed bottom-up files of 1, 4, 8, 16, 24 or 32 bits, rows on
  // 4-byte boundaries; 8-bit images become format 7 (blue, green, red, 255 from the palette).
  // Anything else leaves the bitmap empty.
  void LoadFromStream(CByteStream* stream) override;
  void SetWidth(int width) override;
  int GetWidth() override { return m_Width; }
  void SetHeight(int height) override;
  int GetHeight() override { return m_Height; }
  void SetFormat(int format) override;
  int GetFormat() override { return m_Format; }
  uint8_t* LockRows(int row, uint8_t** rowAddress, int* stride) override;
  void UnlockRows(void*) override {}
  void CopyFrom(IBitmap* other) override;
  void Free() override;
  void Attach(void* buffer, int size) override;

  int GetStride() const { return m_Stride; }
  int GetChangeCount() const { return m_ChangeCount; }

 private:
  void UpdateStride();
  bool ReadBmp(CByteStream* stream);

  uint8_t* m_Buffer = nullptr;
  uint8_t* m_PixelStart = nullptr;
  int32_t m_BufferSize = 0;
  int32_t m_Format = kBitmapFormat32;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_Stride = 0;
  int32_t m_ChangeCount = -1;
};

TBitmap* TBitmap_New();  // empty, format 7

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual int GetCount() = 0;
  virtual IBitmap* GetBitmap(int index) = 0;  // a new bitmap the caller deletes, or null
};

// One 32-bit image behind a built-in-memory header.
class BitmapLoader final : public IBitmapLoader {
 public:
  ~BitmapLoader() override;
  int GetCount() override { return m_Count; }
  IBitmap* GetBitmap(int index) override;

 private:
  friend BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height);
  uint8_t* m_Buffer = nullptr;
  int32_t m_Count = 0;
};

// A loader holding a copy of width * height * 4 pixel bytes; null for an empty or too large
// image.
BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height);
