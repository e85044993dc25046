// CBitmap32's constructors, clean-up operations and conversions.
#include "texture/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/byte_stream.h"
#include "platform/memory.h"
#include "texture/bitmap.h"
#include "texture/image.h"

namespace {

constexpr const char* kTag = "Graphics_Bitmap32";
constexpr int32_t kStreamPlain = 800;
constexpr int32_t kStreamCompressed = 540;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kSmoothStep = 32u << 24;  // the alpha a transparent pixel takes from a neighbour

// Comparing the whole word is enough: any non-zero alpha makes it larger than 0x00FFFFFF.
bool Transparent(uint32_t word) { return word <= kColourMask; }

// A script colour 0x00BBGGRR as an opaque word 0xFFRRGGBB.
uint32_t WordOf(uint32_t colour) { return kOpaque | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF); }

// The word at fraction f of the way from colour1 to colour2, channel by channel.
uint32_t Blend(uint32_t colour1, uint32_t colour2, double f) {
  // Mixes in the script's byte order and lets WordOf swap red and blue at the end. From 0x000000
  // to 0x0000FF at f = 0.5, the low byte is 127.5, rounded to 128 in the default rounding mode,
  // and the result is 0xFF800000.
  uint32_t word = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double a = colour1 >> shift & 0xFF, b = colour2 >> shift & 0xFF;
    word |= (uint32_t)lrint(f * b + (1.0 - f) * a) << shift;
  }
  return WordOf(word);
}

// The ellipse gradient paints nested ellipses k = 0, 1, ... each over the last; ellipse k
// (half-axes shrunk by k, within rows and columns k from the edges) lies inside ellipse k - 1,
// so a pixel ends with the colour of the largest k that covers it, found by bisection.
int InnermostEllipse(int x, int y, int width, int height) {
  const double half = std::min(width, height) * 0.5, cx = width * 0.5, cy = height * 0.5;
  auto covers = [&](int k) {
    if (x < k || x > width - 1 - k || y < k || y > height - 1 - k) return false;
    const double ax = (width - 2.0 * k) / 2, ay = (height - 2.0 * k) / 2;
    return (x - cx) * (x - cx) / (ax * ax) + (y - cy) * (y - cy) / (ay * ay) <= 1.0;
  };
  // At k = ceil(half) the allowed rows or columns are empty, so covers fails before it divides.
  // Any smaller k is below half, which keeps both half-axes above zero.
  int lo = -1, hi = (int)std::ceil(half);  // covers(lo) holds (or lo = -1), covers(hi) does not
  // Bisection works because the ellipses are nested. In a 4 x 4 image, pixel (1, 1) is covered by
  // k = 0 (0.25 + 0.25) but not by k = 1 (1 + 1), so 0 is returned; corner (0, 0) fails at k = 0
  // and gives -1.
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (covers(mid) ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace

// On failure no member changes, which Resize relies on. An existing pixel block is not freed here,
// so a caller that has one must keep hold of it.
bool CBitmap32::Allocate(int64_t width, int64_t height) {
  if (!Image_SizeAllowed(width, height) || width * height * 4 > INT32_MAX) return false;
  m_Width = (int32_t)width;
  m_Height = (int32_t)height;
  m_ByteSize = (int32_t)(width * height * 4);
  m_Pixels = (uint32_t*)MemoryManager::Alloc(m_ByteSize, kTag, __LINE__, true);
  m_Valid = true;
  return true;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour) {
  if (!Allocate(std::max(1, width), std::max(1, height))) return;
  std::fill(m_Pixels, m_Pixels + (int64_t)m_Width * m_Height, WordOf(colour));
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind) {
  if (!Allocate(std::max(1, width), std::max(1, height))) return;
  const int w = m_Width, h = m_Height;
  const double half = std::min(w, h) * 0.5;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double f = 0.0;
      switch (kind) {
        // Divides by the width and not by width - 1, so colour2 itself is not reached: 4 columns
        // give 0, 0.25, 0.5 and 0.75.
        case 0: f = (double)x / w; break;
        case 1: f = (double)y / h; break;
        // Uses the distance to the nearest edge: in a 4 x 4 image the border has f = 0 and the
        // inner 2 x 2 block has 1 / 2 = 0.5.
        case 2: f = std::min({x, w - 1 - x, y, h - 1 - y}) / half; break;
        case 3: {
          const int k = InnermostEllipse(x, y, w, h);
          f = k < 0 ? 0.0 : k / half;
          break;
        }
        case 4: f = std::min(x, w - 1 - x) / (w * 0.5); break;
        case 5: f = std::min(y, h - 1 - y) / (h * 0.5); break;
        // The continue belongs to the x loop, so it skips the blend below and the black pixel
        // stays.
        default: m_Pixels[(int64_t)y * w + x] = kOpaque; continue;
      }
      m_Pixels[(int64_t)y * w + x] = Blend(colour1, colour2, f);
    }
  }
}

CBitmap32::CBitmap32(const CBitmap32& other) {
  // The copy gets its own block; an invalid source leaves this bitmap invalid as well.
  if (other.m_Valid && Allocate(other.m_Width, other.m_Height)) memcpy(m_Pixels, other.m_Pixels, m_ByteSize);
}

CBitmap32::CBitmap32(const CBitmap32& source, int x, int y, int width, int height) {
  // The sums are 64-bit so that a large x plus width cannot wrap and pass. Allocate stands last,
  // so a refused rectangle allocates nothing.
  if (!source.m_Valid || x < 0 || y < 0 || width <= 0 || height <= 0 || (int64_t)x + width > source.m_Width ||
      (int64_t)y + height > source.m_Height || !Allocate(width, height))
    return;
  for (int row = 0; row < height; ++row)
    memcpy(m_Pixels + (int64_t)row * width, source.m_Pixels + (int64_t)(y + row) * source.m_Width + x,
           (size_t)width * 4);
}

CBitmap32::CBitmap32(CByteStream* stream) {
  const int32_t version = stream->ReadInt32();
  if (version == kStreamPlain) ReadStream800(stream);
  if (version == kStreamCompressed) ReadStream540(stream);
}

void CBitmap32::ReadStream800(CByteStream* stream) {
  const int32_t width = stream->ReadInt32(), height = stream->ReadInt32();
  // Taken from the stream before the size is judged, so the sub-stream is consumed even when the
  // dimensions are refused.
  CByteStream* block = stream->ReadStream();
  if (Allocate(width, height)) block->ReadBytes(m_Pixels, m_ByteSize);
  CByteStream::Delete(block);
}

void CBitmap32::ReadStream540(CByteStream* stream) {
  if (!stream->ReadBool()) return;
  const int32_t width = stream->ReadInt32(), height = stream->ReadInt32();
  CByteStream* block = stream->ReadCompressedStream();
  // Allocate comes first, so a missing block still leaves a valid bitmap of zero pixels.
  if (Allocate(width, height) && block) block->ReadBytes(m_Pixels, m_ByteSize);
  if (block) CByteStream::Delete(block);
}

CBitmap32::CBitmap32(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
  const int format = image->GetFormat();
  // keepAlpha needs a fourth byte in each pixel, so format 6 is accepted only without it.
  if (format != kBitmapFormat32 && (keepAlpha || format != kBitmapFormat24)) return;
  int stride = 0;
  uint8_t* row = nullptr;
  uint8_t* start = image->LockRows(0, &row, &stride);
  if (!start || !Allocate(image->GetWidth(), image->GetHeight())) {
    image->UnlockRows(start);
    return;
  }
  const int bytes = format == kBitmapFormat32 ? 4 : 3;
  uint32_t* out = m_Pixels;
  for (int y = 0; y < m_Height; ++y) {
    // Each row is found through the stride that LockRows reported, so the source's rows need not
    // be packed.
    const uint8_t* in = start + (int64_t)y * stride;
    for (int x = 0; x < m_Width; ++x, in += bytes) {
      // The fourth byte is read only with keepAlpha, which the format test above limits to 4-byte
      // pixels.
      const uint32_t alpha = keepAlpha ? (uint32_t)in[3] << 24 : kOpaque;
      *out++ = in[0] | in[1] << 8 | in[2] << 16 | alpha;
    }
  }
  image->UnlockRows(start);
  if (removeBack) {
    // The order matters: smoothing works outward from transparent pixels, and in an image loaded
    // as opaque it is RemoveBack that creates them.
    RemoveBack();
    if (smooth) SmoothEdges();
  }
}

CBitmap32::~CBitmap32() { MemoryManager::Free(m_Pixels); }

void CBitmap32::RemoveBack() {
  if (!m_Valid) return;
  const int64_t count = (int64_t)m_Width * m_Height;
  // The first pixel of the last row. Its alpha is masked off, so the key doubles as the
  // transparent word written to matching pixels, and matching ignores alpha.
  const uint32_t key = m_Pixels[(int64_t)(m_Height - 1) * m_Width] & kColourMask;
  for (int64_t i = 0; i < count; ++i)
    if ((m_Pixels[i] & kColourMask) == key) m_Pixels[i] = key;
  // Bleed: a pixel made transparent earlier in the scan is never a source.
  for (int y = 0; y < m_Height; ++y) {
    for (int x = 0; x < m_Width; ++x) {
      uint32_t* p = m_Pixels + (int64_t)y * m_Width + x;
      if (!Transparent(*p)) continue;
      // Null stands for a neighbour beyond the image edge. As only opaque pixels give colour and
      // they are not changed here, colour spreads exactly one pixel deep whatever the scan order.
      const uint32_t* neighbours[4] = {x > 0 ? p - 1 : nullptr, x + 1 < m_Width ? p + 1 : nullptr,
                                       y > 0 ? p - m_Width : nullptr, y + 1 < m_Height ? p + m_Width : nullptr};
      for (const uint32_t* n : neighbours) {
        if (n && !Transparent(*n)) {
          *p = *n & kColourMask;
          break;
        }
      }
    }
  }
}

void CBitmap32::SmoothEdges() {
  if (!m_Valid) return;
  for (int y = 0; y < m_Height; ++y) {
    for (int x = 0; x < m_Width; ++x) {
      // Works in place. A pixel starting at alpha 255 stops at 31 after seven steps and so does
      // not turn transparent, but one whose alpha is a multiple of 32 can reach 0 and then count
      // as transparent if the scan has yet to reach it.
      if (!Transparent(m_Pixels[(int64_t)y * m_Width + x])) continue;
      for (int ny = std::max(0, y - 1); ny <= std::min(m_Height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(m_Width - 1, x + 1); ++nx) {
          uint32_t& n = m_Pixels[(int64_t)ny * m_Width + nx];
          // The test keeps the subtraction from wrapping below zero, and the step touches only the
          // alpha byte. Beside a straight transparent edge an opaque pixel has three such
          // neighbours and ends at 255 - 96 = 159.
          if (n >= kSmoothStep) n -= kSmoothStep;
        }
      }
    }
  }
}

void CBitmap32::AlphaFromBitmap(const CBitmap32* other) {
  if (!m_Valid || !other || !other->m_Valid) return;
  const int width = std::min(m_Width, other->m_Width), height = std::min(m_Height, other->m_Height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t o = other->m_Pixels[(int64_t)y * other->m_Width + x];
      // Colour bytes 30, 60 and 90 give 180 / 3 = 60. The other image's own alpha plays no part.
      const uint32_t grey = ((o & 0xFF) + (o >> 8 & 0xFF) + (o >> 16 & 0xFF)) / 3;
      uint32_t& p = m_Pixels[(int64_t)y * m_Width + x];
      if (grey < p >> 24) p = (p & kColourMask) | grey << 24;
    }
  }
}

void CBitmap32::Resize(int width, int height) {
  if (!m_Valid || (width == m_Width && height == m_Height)) return;
  uint32_t* old = m_Pixels;
  const int oldWidth = m_Width, oldHeight = m_Height;
  // The old block lives on in the local pointer while Allocate sets up the new one. If that fails,
  // the size members are unchanged and restoring the pointer undoes everything.
  m_Pixels = nullptr;
  if (!Allocate(width, height)) {
    m_Pixels = old;
    return;
  }
  for (int y = 0; y < height; ++y) {
    // Rounds down and stays below the old height: shrinking 4 rows to 2 takes rows 0 and 2,
    // growing 2 to 4 takes 0, 0, 1, 1. Columns work the same way.
    const int64_t sy = (int64_t)oldHeight * y / height;
    for (int x = 0; x < width; ++x) m_Pixels[(int64_t)y * width + x] = old[sy * oldWidth + (int64_t)oldWidth * x / width];
  }
  MemoryManager::Free(old);
}

Bitmap32Bounds CBitmap32::GetOpaqueBounds() const {
  if (!m_Valid) return {0, 0, 0, 0};
  // Starts inside out so that the first visible pixel sets all four sides; right and bottom are
  // inclusive. An 8 x 8 image with nothing visible returns {7, 7, 0, 0}, where left exceeds right.
  Bitmap32Bounds b = {m_Width - 1, m_Height - 1, 0, 0};
  for (int y = 0; y < m_Height; ++y) {
    for (int x = 0; x < m_Width; ++x) {
      if ((m_Pixels[(int64_t)y * m_Width + x] >> 24) == 0) continue;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// Copies the low `bytes` bytes of each word into a new bitmap of the format.
TBitmap* CBitmap32::ToBitmapOf(int format, int bytes) const {
  if (!m_Valid) return nullptr;
  TBitmap* bitmap = TBitmap_New();
  bitmap->SetFormat(format);
  bitmap->SetWidth(m_Width);
  bitmap->SetHeight(m_Height);
  // Format and size must be set before this call, since it allocates the buffer from them. The
  // rows of both formats are packed, so one pointer can run through the whole image without
  // skipping at row ends.
  uint8_t* out = bitmap->LockRows(0, nullptr, nullptr);
  const int64_t count = (int64_t)m_Width * m_Height;
  for (int64_t i = 0; i < count; ++i, out += bytes) memcpy(out, m_Pixels + i, bytes);
  return bitmap;
}

// Keeps the alpha bytes, which the constructor from an IBitmap reads back when keepAlpha is set.
TBitmap* CBitmap32::ToBitmap() const { return ToBitmapOf(kBitmapFormat32, 4); }
TBitmap* CBitmap32::ToBitmap24() const { return ToBitmapOf(kBitmapFormat24, 3); }
