// CBitmap32: the runner's own 32-bit image with the clean-up operations of image loading.
//
// A pixel is a 32-bit word whose highest byte is alpha; a word not above 0x00FFFFFF is fully
// transparent. Images made from decoded files keep the decoder's byte order (red lowest);
// the colour constructor makes 0xFF000000 | red << 16 | green << 8 | blue from a script
// colour 0x00BBGGRR. A valid bitmap owns width * height words (rows top to bottom, no gaps)
// and byteSize is their size; an invalid one holds no pixels and every operation on it does
// nothing.
#pragma once

#include <cstdint>

class CByteStream;
class IBitmap;
class TBitmap;

struct Bitmap32Data {
  int32_t byteSize;
  uint32_t* pixels;
};

struct Bitmap32Bounds {
  int32_t left, top, right, bottom;
};

class CBitmap32 {
 public:
  // max(1, width) x max(1, height) of the colour at alpha 255.
  CBitmap32(int width, int height, uint32_t colour);
  // max(1, width) x max(1, height) of a gradient from colour1 to colour2, opaque: kind 0
  // horizontal, 1 vertical, 2 rectangle (colour1 at the edges), 3 ellipse (colour1 outside,
  // nested ellipses towards colour2), 4 double horizontal, 5 double vertical; black for any
  // other kind.
  CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
  CBitmap32(const CBitmap32& other);
  // The rectangle of the source; invalid unless the source is valid, x, y >= 0 and the
  // rectangle is non-empty and inside it.
  CBitmap32(const CBitmap32& source, int x, int y, int width, int height);
  // Stream form 800 (int32 800, width, height, sub-stream of pixel bytes) or 540 (int32 540,
  // bool valid, width, height, zlib sub-stream); anything else is invalid. Pixels the
  // stream does not hold stay zero.
  explicit CBitmap32(CByteStream* stream);
  // From a format 6 or 7 image with alpha 255 (keepAlpha: a format 7 image with its own
  // alpha); any other format is invalid. Then removeBack removes the background and bleeds
  // the edges, and smooth (with removeBack only) smooths them.
  CBitmap32(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha = false);
  ~CBitmap32();
  CBitmap32& operator=(const CBitmap32&) = delete;

  bool IsValid() const { return m_Valid; }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  Bitmap32Data GetData() const { return {m_ByteSize, m_Pixels}; }

  // The colour of the bottom-left pixel becomes transparent everywhere; then every
  // transparent pixel takes the colour (still at alpha 0) of its first opaque neighbour:
  // left, right, above, below.
  void RemoveBack();
  // Row by row, each transparent pixel takes 32 of alpha from every pixel of its 3 x 3
  // neighbourhood that has at least 32.
  void SmoothEdges();
  // Over the overlap, alpha := min(alpha, mean of the other's three colour bytes).
  void AlphaFromBitmap(const CBitmap32* other);
  // Nearest neighbour; nothing for the same size or an empty one.
  void Resize(int width, int height);
  // {width - 1, height - 1, 0, 0} widened by every pixel with non-zero alpha; {0, 0, 0, 0}
  // for an invalid bitmap.
  Bitmap32Bounds GetOpaqueBounds() const;
  // New bitmaps (caller deletes) of format 7 (the words byte for byte) and format 6 (the
  // three low bytes of each word); null when invalid.
  TBitmap* ToBitmap() const;
  TBitmap* ToBitmap24() const;

 private:
  bool Allocate(int64_t width, int64_t height);
  TBitmap* ToBitmapOf(int format, int bytes) const;
  void ReadStream800(CByteStream* stream);
  void ReadStream540(CByteStream* stream);

  bool m_Valid = false;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_ByteSize = 0;
  uint32_t* m_Pixels = nullptr;
};
