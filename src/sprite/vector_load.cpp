// The vector payload of a sprite: items (shapes with their fill and line styles and subshapes,
// inline bitmaps), the timeline of display lists and the run-length collision masks; the
// textures of gradients and inline bitmaps are made as they are read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/byte_stream.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "texture/gif.h"
#include "texture/image.h"
#include "texture/image_load.h"
#include "texture/jpeg.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "vm/error.h"

namespace {

// LoadVectorData reads a payload in one pass through PayloadReader: the shared image block, the
// items with their styles and textures, the timeline and last the mask runs. A failed read sets a
// flag that stays set, and ReadPayload returns the name of the part that broke. The new
// VectorSpriteData is attached to the sprite only when everything was read; deleting it frees the
// textures made so far. The sprite's size, masks, box, origin and radius follow in an order where
// later steps use earlier ones.
constexpr uint32_t kLengthHasVersion = 0x80000000u;  // the blob length word's flag: a version follows
// Without the flag a payload counts as version 4, older than the three additions below, so it has
// no fringe counts and no page entries.
constexpr int32_t kDefaultVersion = 4;
constexpr int32_t kFringeCountsVersion = 5;   // fill fringe counts in subshape headers
constexpr int32_t kLineFringeVersion = 6;     // line fringe counts too
constexpr int32_t kPageEntryVersion = 8;      // bitmaps and gradients on the sprite's pages
constexpr uint32_t kDisplayObjectWords = 25;
constexpr uint32_t kFillStyleWordsBitmap = 12;
constexpr uint32_t kGradientSkipWords = 3;
constexpr uint32_t kBitmapFillSkipWords = 3;
constexpr float kRadialCentre = 31.0f;
// All the masks of one sprite together: more than any real sprite needs, little enough that a
// lying size cannot take the process's memory.
constexpr uint64_t kMaxMaskBytes = 1ull << 28;
constexpr uint32_t kRunLengthMask = 0x7f;

const char* NameOf(const CSprite& s) { return s.name ? s.name : ""; }

// Reads of the payload, each checked against its end. A failed read sets `bad` and reads 0, so
// the reader can finish a record and then stop.
struct PayloadReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool bad = false;

  size_t Left() const { return size - at; }
  // Compares with what is left rather than adding to the position, so a huge count cannot wrap
  // round. Once bad is set, later reads fail too and the position stands still.
  bool Need(uint64_t bytes) {
    if (!bad && bytes <= Left()) return true;
    bad = true;
    return false;
  }
  // count records of `bytes` each must remain.
  bool NeedRecords(uint64_t count, uint64_t bytes) { return count <= Left() / bytes && Need(count * bytes); }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v;
    memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  int32_t I32() { return (int32_t)U32(); }
  float F32() {
    const uint32_t bits = U32();
    float v;
    memcpy(&v, &bits, 4);
    return v;
  }
  // Returns a pointer into the payload, not a copy, so the payload must outlive its use.
  const uint8_t* Bytes(uint64_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = data + at;
    at += (size_t)n;
    return p;
  }
  // Padding counts from the payload's start: position 6 moves on by 2, and the outer modulo makes
  // position 8 move by 0 instead of 4.
  void Align4() {
    const size_t pad = (4 - at % 4) % 4;
    if (Need(pad)) at += pad;
  }
};

// A float truncated to an int, saturating where the value does not fit (a NaN gives 0).
int32_t TruncToInt(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31. From there up the result is INT32_MAX, as casting
  // a float outside the int range is undefined.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

// a, c, tx, b, d, ty as a 4 x 4 matrix for row vectors.
Matrix44 FillMatrix(PayloadReader& r) {
  // The reads stand in separate declarators, which run in order; as arguments of one call their
  // order would be open. A point x, y becomes a*x + c*y + tx, b*x + d*y + ty.
  const float a = r.F32(), c = r.F32(), tx = r.F32(), b = r.F32(), d = r.F32(), ty = r.F32();
  Matrix44 m = kIdentityMatrix;
  m.m[0] = a, m.m[1] = b, m.m[4] = c, m.m[5] = d, m.m[12] = tx, m.m[13] = ty;
  return m;
}

bool ReadPoints(PayloadReader& r, int32_t count, std::vector<VectorPoint>* out) {
  // The bytes must be there before the resize, so a false count cannot cause a large allocation.
  if (count < 0 || !r.NeedRecords((uint64_t)count, 8)) return false;
  out->resize((size_t)count);
  for (auto& p : *out) p.x = r.F32(), p.y = r.F32();
  return true;
}

bool ReadEdges(PayloadReader& r, int32_t count, std::vector<VectorEdge>* out) {
  if (count < 0 || !r.NeedRecords((uint64_t)count, 8)) return false;
  out->resize((size_t)count);
  for (auto& e : *out) e.a = (uint16_t)r.U32(), e.b = (uint16_t)r.U32();
  return true;
}

bool ReadTriangles(PayloadReader& r, int32_t count, std::vector<VectorTriangle>* out) {
  if (count < 0 || !r.NeedRecords((uint64_t)count, 12)) return false;
  out->resize((size_t)count);
  for (auto& t : *out) t.a = (uint16_t)r.U32(), t.b = (uint16_t)r.U32(), t.c = (uint16_t)r.U32();
  return true;
}

bool ReadSubshape(PayloadReader& r, int32_t version, VectorSubshape* s) {
  // Version 4 has 8 header words, version 5 has 10, and 6 or later 12. The counts an older version
  // lacks stay as the fresh subshape had them.
  const int words = version >= kLineFringeVersion ? 12 : version >= kFringeCountsVersion ? 10 : 8;
  for (int i = 0; i < words; ++i) s->header[i] = r.I32();
  const int32_t* h = s->header;
  // The arrays follow the header in this fixed order, and the first failure stops the chain.
  return !r.bad && ReadPoints(r, h[3], &s->fillVerts) && ReadEdges(r, h[4], &s->edges) &&
         ReadTriangles(r, h[5], &s->fillTris) && ReadPoints(r, h[6], &s->lineVerts) &&
         ReadTriangles(r, h[7], &s->lineTris) && ReadEdges(r, h[8], &s->fillFringeEdges) &&
         ReadPoints(r, h[9], &s->fillFringeOffsets) && ReadEdges(r, h[10], &s->lineFringeEdges) &&
         ReadPoints(r, h[11], &s->lineFringeOffsets);
}

// The first earlier item with the id, or -1.
int32_t FindItem(const std::vector<VectorItem>& items, size_t before, uint32_t id) {
  // Looks only at items ahead of the shape, as later ones are not read yet. With a repeated id the
  // first wins.
  for (size_t i = 0; i < before; ++i)
    if (items[i].id == id) return (int32_t)i;
  return -1;
}

bool ReadFillStyle(PayloadReader& r, int32_t version, const std::vector<VectorItem>& items, size_t itemIndex,
                   VectorFillStyle* f) {
  f->type = r.I32();
  switch (f->type) {
    case VECTOR_FILL_SOLID:
      f->colour = r.U32();
      break;
    case VECTOR_FILL_GRADIENT: {
      f->gradientKind = r.I32();
      f->pageEntry = version >= kPageEntryVersion ? r.I32() : -1;
      f->matrix = FillMatrix(r);
      for (uint32_t i = 0; i < kGradientSkipWords; ++i) r.U32();
      const uint32_t count = r.U32();
      if (!r.NeedRecords(count, 8)) return false;
      f->entries.resize(count);
      for (auto& e : f->entries) e.ratio = r.U32(), e.colour = r.U32();
      // Made even when a page entry is given, though TexturedFill then draws from the page.
      VectorGradient_CreateTexture(f);
      break;
    }
    case VECTOR_FILL_BITMAP:
      static_assert(kFillStyleWordsBitmap == 3 + 6 + kBitmapFillSkipWords);
      f->flags = r.U32();
      f->bitmapId = r.U32();
      f->matrix = FillMatrix(r);
      for (uint32_t i = 0; i < kBitmapFillSkipWords; ++i) r.U32();
      f->bitmapItem = FindItem(items, itemIndex, f->bitmapId);
      break;
    // An unknown type takes up its type word alone, and DrawFill draws nothing for it.
    default:
      break;
  }
  return !r.bad;
}

bool ReadShape(PayloadReader& r, int32_t version, std::vector<VectorItem>& items, size_t index) {
  VectorItem& item = items[index];
  for (int32_t& k : item.kept) k = r.I32();
  const uint32_t groups = r.U32();
  if (!r.NeedRecords(groups, 12)) return false;  // three counts each
  item.groups.resize(groups);
  for (VectorStyleGroup& g : item.groups) {
    const uint32_t fills = r.U32(), lines = r.U32(), subshapes = r.U32();
    // A fill style is one word at least, a line style one, a subshape eight.
    if (!r.NeedRecords(fills, 4) || !r.NeedRecords(lines, 4) || !r.NeedRecords(subshapes, 32)) return false;
    g.fills.resize(fills);
    for (VectorFillStyle& f : g.fills)
      if (!ReadFillStyle(r, version, items, index, &f)) return false;
    // Checked again because the fill styles have used up bytes since the first check.
    if (!r.NeedRecords(lines, 4)) return false;
    g.lineColours.resize(lines);
    for (uint32_t& c : g.lineColours) c = r.U32();
    g.subshapes.resize(subshapes);
    for (VectorSubshape& s : g.subshapes)
      if (!ReadSubshape(r, version, &s)) return false;
  }
  return true;
}

bool ReadBitmapItem(PayloadReader& r, int32_t version, const uint8_t* blob, uint32_t blobLength, VectorItem* item) {
  const uint32_t type = r.U32();
  item->width = r.I32();
  item->height = r.I32();
  // From version 8 the picture lies on one of the sprite's pages, so the record ends with the page
  // index and carries no image data.
  if (version >= kPageEntryVersion) {
    item->pageEntry = r.I32();
    return !r.bad;
  }
  const uint32_t len1 = r.U32(), len2 = r.U32(), len3 = r.U32();
  const uint8_t* b1 = r.Bytes(len1);
  const uint8_t* b2 = r.Bytes(len2);
  const uint8_t* b3 = r.Bytes(len3);
  r.Align4();
  if (r.bad) return false;
  // A picture that cannot be decoded does not fail the load: the item is left without a texture,
  // and fills that use it are not drawn.
  VectorBitmap_CreateTexture(item, type, item->width, item->height, b1, len1, b2, len2, b3, len3, blob, blobLength);
  return true;
}

bool ReadDisplayObject(PayloadReader& r, VectorDisplayObject* o) {
  // Ties the record size checked in ReadTimeline to the fields read below; a new field must change
  // both.
  static_assert(kDisplayObjectWords == 4 + 4 + 4 + 4 + 6 + 3);
  o->present = r.I32();
  o->item = r.I32();
  o->depth = r.I32();
  o->clipDepth = r.I32();
  for (int32_t& m : o->colourMul) m = r.I32();
  for (int32_t& a : o->colourAdd) a = r.I32();
  for (float& b : o->bounds) b = r.F32() * kVectorUnit;
  o->matrix = FillMatrix(r);
  for (int i = 0; i < 3; ++i) r.U32();
  o->fringeAdd[0] = 0, o->fringeAdd[1] = o->colourAdd[1], o->fringeAdd[2] = o->colourAdd[2];
  o->fringeAdd[3] = o->colourAdd[3];
  return !r.bad;
}

void ReadBounds(PayloadReader& r, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = r.F32() * kVectorUnit;
}

struct MaskHeader {
  uint32_t count = 0, width = 0, height = 0;
};

bool ReadTimeline(PayloadReader& r, VectorTimeline* t, MaskHeader* masks) {
  t->t0 = r.I32();
  const uint32_t frames = r.U32();
  ReadBounds(r, t->bounds);
  // The mask count and size stand ahead of the frames but the mask data after them, so they are
  // handed back for ReadPayload and LoadVectorData to use.
  masks->count = r.U32(), masks->width = r.U32(), masks->height = r.U32();
  if (!r.NeedRecords(frames, 20)) return false;  // a count and four bounds each
  t->frames.resize(frames);
  for (VectorFrame& f : t->frames) {
    const uint32_t objects = r.U32();
    ReadBounds(r, f.bounds);
    if (!r.NeedRecords(objects, kDisplayObjectWords * 4)) return false;
    f.objects.resize(objects);
    for (VectorDisplayObject& o : f.objects)
      if (!ReadDisplayObject(r, &o)) return false;
  }
  return !r.bad;
}

// Returns the payload's failure reason, or null when it was read whole.
const char* ReadPayload(PayloadReader& r, VectorSpriteData* v, MaskHeader* masks,
                        std::vector<const uint8_t*>* maskData, std::vector<uint32_t>* maskLengths) {
  const uint32_t lengthWord = r.U32();
  uint32_t blobLength = lengthWord;
  v->version = kDefaultVersion;
  // The top bit is a flag and not part of the length: 0x80000064 means that a version word follows
  // and then a block of 100 bytes.
  if (lengthWord & kLengthHasVersion) {
    blobLength = lengthWord & ~kLengthHasVersion;
    v->version = r.I32();
  }
  const uint8_t* blob = r.Bytes(blobLength);
  r.Align4();
  if (r.bad) return "the shared image block";
  const uint32_t count = r.U32();
  if (!r.NeedRecords(count, 8)) return "the item list";
  // Sized once, before the loop: ReadShape holds a reference into this vector, which growing it
  // could break.
  v->items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    VectorItem& item = v->items[i];
    item.kind = r.I32();
    item.id = r.U32();
    if (item.kind == VECTOR_ITEM_SHAPE && !ReadShape(r, v->version, v->items, i)) return "a shape";
    if (item.kind == VECTOR_ITEM_BITMAP && !ReadBitmapItem(r, v->version, blob, blobLength, &item)) return "a bitmap";
  }
  if (!ReadTimeline(r, &v->timeline, masks)) return "the timeline";
  if (!r.NeedRecords(masks->count, 4)) return "the masks";
  for (uint32_t m = 0; m < masks->count; ++m) {
    const uint32_t length = r.U32();
    const uint8_t* bytes = r.Bytes(length);
    r.Align4();
    if (r.bad) return "the masks";
    maskData->push_back(bytes);
    maskLengths->push_back(length);
  }
  return nullptr;
}

// Distance from the origin to the farthest corner of the box, truncated.
int32_t BoxRadius(const CSprite& s) {
  // All four corners are tried because the origin may lie anywhere. A box from 0 to 30 by 0 to 40
  // with its origin at 0, 0 gives 50. Doubles keep the differences and squares from overflowing.
  double best = 0;
  for (int32_t x : {s.bboxLeft, s.bboxRight})
    for (int32_t y : {s.bboxTop, s.bboxBottom}) {
      const double dx = (double)x - s.originX, dy = (double)y - s.originY;
      best = std::max(best, std::sqrt(dx * dx + dy * dy));
    }
  return best >= 2147483647.0 ? INT32_MAX : (int32_t)best;
}

void KeepTexture(int32_t id, int32_t* outId, CGLTexture** outTexture) {
  *outId = id;
  *outTexture = TextureTable_IsValid(id) ? TextureTable_GetGPUTexture(id) : nullptr;
}

// Pixels made of RGBA bytes as colour words (red in the low byte) are the same bytes.
int32_t TextureFromWords(int32_t w, int32_t h, const uint8_t* pixels) {
  return TextureTable_CreateFromPixels(w, h, pixels, w * h * 4);
}

// JPEG bytes, decoded without letting a fault in them reach a script: the caller reports it.
uint8_t* DecodeJpeg(const uint8_t* bytes, uint64_t size, int* w, int* h) {
  if (size > (uint64_t)INT32_MAX) return nullptr;
  VMErrorQuietScope quiet;
  return JPEG_Decode(bytes, (int)size, w, h);
}

// B2 inflated: one alpha byte per pixel, or false.
bool ApplyAlpha(uint8_t* pixels, int w, int h, const uint8_t* packed, uint32_t length) {
  CByteStream source, out;
  source.Attach((void*)packed, length);
  out.Init(1024);
  const bool inflated = packed && length > 0 && CByteStream::Inflate(&source, &out) == 0;
  const uint64_t need = (uint64_t)w * (uint64_t)h;
  // The pixels change only when each has its alpha byte; extra bytes are ignored.
  const bool enough = inflated && (uint64_t)out.GetPosition() >= need;
  if (enough)
    for (uint64_t i = 0; i < need; ++i) pixels[i * 4 + 3] = out.GetBuffer()[i];
  out.FreeData();
  return enough;
}

}  // namespace

VectorSpriteData::~VectorSpriteData() {
  // Frees just the textures made for this payload. An id below 0 means none was made, and the
  // sprite's pages are not touched.
  for (VectorItem& item : items) {
    if (item.textureId >= 0) TextureTable_Free(item.textureId);
    for (VectorStyleGroup& g : item.groups)
      for (VectorFillStyle& f : g.fills)
        if (f.textureId >= 0) TextureTable_Free(f.textureId);
  }
}

uint32_t VectorGradient_ColourAt(const VectorFillStyle& g, int32_t t) {
  const auto& e = g.entries;
  if (e.empty()) return 0;
  t = std::clamp(t, 0, 255);
  if ((uint32_t)t < e[0].ratio) return e[0].colour;
  // Stops at the first entry at or past t, so t lies between entries i - 1 and i and the weight
  // below stays within 0..256. Past the last entry its colour holds.
  size_t i = 1;
  while (i < e.size() && e[i].ratio < (uint32_t)t) ++i;
  if (i >= e.size()) return e.back().colour;
  const int64_t r0 = e[i - 1].ratio, r1 = e[i].ratio;
  const uint32_t c0 = e[i - 1].colour, c1 = e[i].colour;
  // The weight of the later entry in 256ths. Between ratios 0 and 255, t 128 gives 32768 / 255 =
  // 128, and a channel going from 100 to 200 becomes 100 + 50 = 150. Two entries with the same
  // ratio give 0, so the earlier colour, instead of a division by zero.
  const int64_t f = r1 == r0 ? 0 : ((int64_t)t - r0) * 256 / (r1 - r0);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t a = (c0 >> shift) & 0xff, b = (c1 >> shift) & 0xff;
    // Each half is shifted down alone, so 255 blended with 255 at weight 128 gives 127 + 127 =
    // 254.
    out |= (uint32_t)(((f * b >> 8) + (a * (256 - f) >> 8)) & 0xff) << shift;
  }
  return out;
}

void VectorGradient_CreateTexture(VectorFillStyle* g) {
  int32_t w, h;
  if (g->gradientKind == VECTOR_GRADIENT_LINEAR)
    w = kVectorLinearTextureWidth, h = 1;
  else if (g->gradientKind == VECTOR_GRADIENT_RADIAL)
    w = h = kVectorRadialTextureSide;
  else
    return;
  std::vector<uint32_t> pixels((size_t)w * (size_t)h);
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j) {
      int32_t ratio = j;
      if (g->gradientKind == VECTOR_GRADIENT_RADIAL) {
        const float dx = (float)j - kRadialCentre, dy = (float)i - kRadialCentre;
        // A distance of 31 texels from the centre is ratio 255. The corner at 0, 0 is about 43.8
        // away and gives 360, which VectorGradient_ColourAt limits to 255, so corners take the
        // colour of the rim.
        ratio = (int32_t)(std::sqrt(dx * dx + dy * dy) / kRadialCentre * 255.0f);
      }
      pixels[(size_t)i * (size_t)w + (size_t)j] = VectorGradient_ColourAt(*g, ratio);
    }
  KeepTexture(TextureFromWords(w, h, (const uint8_t*)pixels.data()), &g->textureId, &g->texture);
}

void VectorBitmap_CreateTexture(VectorItem* item, uint32_t type, int32_t width, int32_t height, const uint8_t* b1,
                                uint32_t len1, const uint8_t* b2, uint32_t len2, const uint8_t* b3, uint32_t len3,
                                const uint8_t* blob, uint32_t blobLength) {
  // Types 0 to 4 end in decoded, which must be freed on the way out, and types 5 to 9 in raw. A
  // fault text means that no texture is made from either.
  int w = width, h = height;
  uint8_t* decoded = nullptr;
  std::vector<uint8_t> raw;
  const char* fault = nullptr;
  switch (type) {
    case 0: {
      // The shared block goes in front of the item's own bytes, and the two decode as one JPEG.
      std::vector<uint8_t> joined(blob, blob + blobLength);
      joined.insert(joined.end(), b1, b1 + len1);
      decoded = DecodeJpeg(joined.data(), joined.size(), &w, &h);
      break;
    }
    case 1:
    case 2:
      decoded = DecodeJpeg(b1, len1, &w, &h);
      if (decoded && type == 2 && !ApplyAlpha(decoded, w, h, b2, len2)) fault = "its alpha data is shorter than its pixels";
      break;
    case 3: decoded = PNG_DecodeRGBA(b1, (int)std::min<uint32_t>(len1, INT32_MAX), &w, &h, false); break;
    case 4: decoded = GIF_Decode(b1, (int)std::min<uint32_t>(len1, INT32_MAX), &w, &h); break;
    case 5:
    case 8: {
      // Index rows are padded to a multiple of 4 bytes: width 5 takes 8. The max keeps a negative
      // width from turning into a huge unsigned one.
      const uint64_t stride = ((uint64_t)std::max(width, 0) + 3) / 4 * 4;
      if (width <= 0 || height <= 0 || !Image_SizeAllowed((uint64_t)width, (uint64_t)height) ||
          stride * (uint64_t)height > len1) {
        fault = "its palette indices are shorter than its pixels";
        break;
      }
      const uint32_t paletteSize = len3 / 4;
      // The resize fills with zeros, which pixels with an index past the palette keep.
      raw.resize((size_t)width * (size_t)height * 4);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t index = b1[(uint64_t)y * stride + (uint64_t)x];
          // An index past the palette is transparent black.
          if (index < paletteSize) memcpy(&raw[((size_t)y * (size_t)width + (size_t)x) * 4], b3 + 4u * index, 4);
        }
      break;
    }
    case 6:
    case 7:
    case 9:
      if (width <= 0 || height <= 0 || !Image_SizeAllowed((uint64_t)width, (uint64_t)height) ||
          (uint64_t)width * (uint64_t)height * 4 > len1) {
        fault = "its pixels are shorter than its size";
        break;
      }
      raw.assign(b1, b1 + (size_t)width * (size_t)height * 4);
      break;
    default:
      return;
  }
  if (type <= 4 && !decoded && !fault) fault = "its image does not decode";
  if (fault) {
    g_pReleaseConsole->Output("Vector bitmap %u of type %u left without a texture: %s\n", item->id, type, fault);
    MemoryManager::Free(decoded);
    return;
  }
  const uint8_t* pixels = decoded ? decoded : raw.data();
  KeepTexture(TextureFromWords(w, h, pixels), &item->textureId, &item->texture);
  item->width = w, item->height = h;
  MemoryManager::Free(decoded);
}

void CSprite::BuildVectorMasks(const uint8_t* const* data, const uint32_t* lengths, int32_t count) const {
  FreeMasks();
  if (count > 0 && precise) {
    const uint64_t pixels = (uint64_t)std::max(width, 0) * (uint64_t)std::max(height, 0);
    // The pixel count can come close to 2^62, so its product with the mask count may wrap. The
    // second test catches those cases, as below 2^31 pixels the product fits.
    if (pixels * (uint64_t)count > kMaxMaskBytes || pixels > (uint64_t)INT32_MAX) {
      g_pReleaseConsole->Output("Vector sprite %s: %d masks of %d x %d are too large; loaded without them\n",
                                NameOf(*this), count, width, height);
    } else {
      expandedMasks = (SpriteMask*)MemoryManager::Alloc(sizeof(SpriteMask) * (uint64_t)count,
                                                        "Files/Sprite/Sprite_Class.cpp", __LINE__, true);
      expandedMaskCount = count;
      for (int32_t m = 0; m < count; ++m) {
        SpriteMask& mask = expandedMasks[m];
        mask.byteSize = (int32_t)pixels;
        mask.bytes = (uint8_t*)MemoryManager::Alloc(std::max<uint64_t>(pixels, 1), "Files/Sprite/Sprite_Class.cpp",
                                                    __LINE__, true);
        uint64_t at = 0;
        for (uint32_t i = 0; i < lengths[m]; ++i) {
          // The top bit is the value and the low seven bits the length less one: 0x83 is four
          // pixels of 1, and 0x7f is 128 pixels of 0.
          const uint8_t run = data[m][i];
          const uint64_t n = (run & kRunLengthMask) + 1u;
          if (n > pixels - at) {
            g_pReleaseConsole->Output("Vector sprite %s: mask %d runs past its %d x %d pixels; left empty\n",
                                      NameOf(*this), m, width, height);
            // What earlier runs wrote is cleared too, and the loop goes on with the next mask.
            memset(mask.bytes, 0, (size_t)pixels);
            break;
          }
          memset(mask.bytes + at, run >> 7, (size_t)n);
          at += n;
        }
      }
    }
  }
  // Set on every path, so masks that were skipped are marked as handled too.
  masksExpanded = true;
}

SpriteFrameRect VectorBounds_Rect(const float bounds[4]) {
  return {TruncToInt(bounds[0]), TruncToInt(bounds[2]), TruncToInt(bounds[1]), TruncToInt(bounds[3])};
}

void CSprite::FreeVectorData() {
  delete vectorData;
  vectorData = nullptr;
}

bool CSprite::LoadVectorData(const uint8_t* payload, size_t size, int32_t ox, int32_t oy) {
  if (!payload) return false;
  // The old data is gone from here on, even if the new payload turns out broken; a null payload
  // leaves it alone.
  FreeVectorData();
  auto* v = new VectorSpriteData;
  PayloadReader r{payload, size};
  MaskHeader masks;
  std::vector<const uint8_t*> maskData;
  std::vector<uint32_t> maskLengths;
  if (const char* where = ReadPayload(r, v, &masks, &maskData, &maskLengths)) {
    g_pReleaseConsole->Output("Vector sprite %s: %s runs past the end of its data\n", NameOf(*this), where);
    delete v;
    return false;
  }
  vectorData = v;
  const float* b = v->timeline.bounds;  // left, right, top, bottom
  // With masks the sprite takes the mask size. Without them it takes the right and bottom bounds,
  // so a box from 10 to 50 has width 50.
  if (masks.count > 0) {
    width = (int32_t)std::min<uint32_t>(masks.width, INT32_MAX);
    height = (int32_t)std::min<uint32_t>(masks.height, INT32_MAX);
    if (!vector) precise = true;
    // Needs the width, height and precise flag set above, and the payload still in memory, since
    // maskData points into it.
    BuildVectorMasks(maskData.data(), maskLengths.data(), (int32_t)masks.count);
  } else {
    width = TruncToInt(b[1]);
    height = TruncToInt(b[3]);
    if (!vector) precise = false;
  }
  if (!vector) bboxMode = SPRITE_BBOX_AUTOMATIC, preload = true;
  // A sprite with vector set and precise off keeps the box and origin it had.
  if (!vector || precise) {
    const SpriteFrameRect box = VectorBounds_Rect(b);
    bboxLeft = box.left, bboxTop = box.top, bboxRight = box.right, bboxBottom = box.bottom;
    originX = ox, originY = oy;
  }
  frameCount = (int32_t)std::min<size_t>(v->timeline.frames.size(), INT32_MAX);
  transparent = true;
  // Comes after the box and origin are settled, because it measures one from the other.
  maxRadius = BoxRadius(*this);
  return true;
}

bool CSprite::LoadVectorFromFile(const char* path, int32_t ox, int32_t oy) {
  int size = 0;
  void* bytes = ImageLoad_ReadFile(path, &size);
  if (!bytes) return false;
  const bool loaded = LoadVectorData((const uint8_t*)bytes, (size_t)std::max(size, 0), ox, oy);
  if (loaded) kind = SPRITE_KIND_VECTOR;
  // LoadVectorData keeps no pointer into the bytes, so they can go whether or not it succeeded.
  MemoryManager::Free(bytes);
  return loaded;
}
