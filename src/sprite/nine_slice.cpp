// Nine-slice sprites: the settings object and its properties, the sprite's collector anchor,
// the cached mesh of the tile modes, and the 54-vertex draw of a sprite whose cells all stretch.
#include "sprite/nine_slice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/plain_object.h"
#include "vm/error.h"

namespace {

const char* const kTag = "Files/Sprite/NineSlice";
constexpr int32_t kQuadVertices = 6;
constexpr int32_t kGridCells = 9;
constexpr int32_t kStretchVertices = kGridCells * kQuadVertices;
// A quad's two triangles as (column, row) corners: top-left, top-right, bottom-left, then
// bottom-left, top-right, bottom-right.
constexpr int32_t kQuadCorners[kQuadVertices][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
// A tiny source tiled across a huge destination stops here instead of exhausting memory.
constexpr int32_t kMaxMeshVertices = 1 << 21;
constexpr int64_t kMaxCopies = kMaxMeshVertices / kQuadVertices;

KXObjectBase* s_Prototype = nullptr;  // "NineSlicePrototype", a global root once made

// --- the properties -------------------------------------------------------------------------

// The routines are reachable from any object through the prototype (a script can read the
// prototype itself): only a nine-slice object is read or written.
CNineSliceData* AsNineSlice(KXObjectBase* self) {
  return self && self->m_objectKind == OBJECT_KIND_NINESLICE ? (CNineSliceData*)self : nullptr;
}

template <int32_t CNineSliceData::*Inset>
void GetInset(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  RValue_Release(&result);
  RValue_SetReal(&result, d->*Inset);
}

template <int32_t CNineSliceData::*Inset>
void SetInset(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  d->*Inset = RValue_AsI32(args[0]);
  d->dirty = true;
}

void GetEnabled(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  RValue_Release(&result);
  RValue_SetBool(&result, d->enabled);
}

// The mesh does not depend on it.
void SetEnabled(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  d->enabled = RValue_AsBool(args[0]);
}

bool ModeIndexInRange(int64_t index) {
  if (index >= 0 && index < NINESLICE_CELLS_WITH_MODES) return true;
  VM_Error("trying to access index %d from an array with %d elements", (int32_t)index, NINESLICE_CELLS_WITH_MODES);
  return false;
}

void GetTileMode(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d) return;
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    double modes[NINESLICE_CELLS_WITH_MODES];
    for (int32_t i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) modes[i] = d->tileModes[i];
    ReturnRealArray(result, NINESLICE_CELLS_WITH_MODES, modes);
    return;
  }
  if (!ModeIndexInRange(index)) return;
  RValue_Release(&result);
  RValue_SetReal(&result, d->tileModes[index]);
}

// A whole array is checked mode by mode; one element is stored as given.
void SetTileMode(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  CNineSliceData* d = AsNineSlice(self);
  if (!d) return;
  const int64_t index = NativeAccessor_SetterIndex(args);
  if (index != ARRAY_NO_INDEX) {
    if (!ModeIndexInRange(index)) return;
    d->tileModes[index] = RValue_AsI32(args[0]);
    d->dirty = true;
    return;
  }
  if (RValue_Kind(args[0]) != VALUE_ARRAY) return;
  const RefDynamicArrayOfRValue* array = args[0]->arr;
  if (array && array->m_length > 0 && !array->m_items) {
    VM_Error("Invalid array passed to tilemode property");
    return;
  }
  if (!array || array->m_length < NINESLICE_CELLS_WITH_MODES) {
    VM_Error("Array passed to tilemode property is too small - should have %d elements", NINESLICE_CELLS_WITH_MODES);
    return;
  }
  for (int32_t i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) {
    int32_t mode = RValue_AsI32(&array->m_items[i]);
    if (mode < NINESLICE_STRETCH || mode >= kNineSliceModeCount) {
      g_pReleaseConsole->Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                mode);
      mode = NINESLICE_STRETCH;
    }
    d->tileModes[i] = mode;
  }
  d->dirty = true;
}

const NativeAccessor kAccessors[] = {
    {"left", GetInset<&CNineSliceData::left>, SetInset<&CNineSliceData::left>},
    {"top", GetInset<&CNineSliceData::top>, SetInset<&CNineSliceData::top>},
    {"right", GetInset<&CNineSliceData::right>, SetInset<&CNineSliceData::right>},
    {"bottom", GetInset<&CNineSliceData::bottom>, SetInset<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

// --- the frame's image ----------------------------------------------------------------------

// Where a frame's pixels are: the texture, the stored rectangle within the frame (the rest of
// a trimmed frame is transparent and not stored) and where the stored pixels start on the
// texture, all in pixels.
struct FrameImage {
  CGLTexture* texture;
  float uScale, vScale;
  float left, top, right, bottom;
  float sourceX, sourceY;
};

bool FindFrameImage(const CSprite* s, int32_t frame, FrameImage* out) {
  if (!s) return false;
  if (s->pageEntries) {
    const TexturePageEntry* e = s->FrameEntry(frame);
    const TextureSlot* slot = TexturePage_GetSlot(e);
    if (!slot || !slot->texture) return false;
    *out = {slot->texture,
            slot->uScale,
            slot->vScale,
            (float)e->targetX,
            (float)e->targetY,
            (float)e->targetX + (float)e->targetWidth,
            (float)e->targetY + (float)e->targetHeight,
            (float)e->sourceX,
            (float)e->sourceY};
    return true;
  }
  const int32_t id = s->textures && frame >= 0 && frame < s->textureCount ? s->textures[frame] : -1;
  const TextureSlot* slot = TextureTable_GetSlot(id);
  if (!slot || !slot->texture) return false;
  *out = {slot->texture, slot->uScale, slot->vScale, 0.0f, 0.0f, (float)s->width, (float)s->height, 0.0f, 0.0f};
  return true;
}

// The sprite's origin scaled to a destination size; a sprite of no size has it at 0.
float ScaledOrigin(int32_t origin, float destination, int32_t size) {
  return size != 0 ? (float)origin * destination / (float)size : 0.0f;
}

// Mesh positions relative to the drawing point: the scaled origin taken off, turned by the
// angle (degrees) about it unless the angle is exactly 0, then moved to (x, y).
struct Placement {
  float originX, originY, x, y;
  bool turned;
  Matrix44 turn;

  Placement(float ox, float oy, float px, float py, float angle)
      : originX(ox), originY(oy), x(px), y(py), turned(angle != 0.0f), turn(kIdentityMatrix) {
    if (turned) Matrix_RotationZ(&turn, angle);
  }
  void Place(float px, float py, float* outX, float* outY) const {
    px -= originX;
    py -= originY;
    if (turned) {
      const float tx = px * turn.m[0] + py * turn.m[4];
      py = px * turn.m[1] + py * turn.m[5];
      px = tx;
    }
    *outX = px + x;
    *outY = py + y;
  }
};

uint32_t VertexColour(uint32_t colour, float alpha) { return MergeAlpha(colour, AlphaToByte(alpha)); }

// --- building the mesh ----------------------------------------------------------------------

// One axis of a cell: its source and destination ranges, the stored part of the frame along
// the axis, and where the stored pixels start on the texture.
struct Axis {
  float s0, s1;
  float d0, d1;
  float lo, hi;
  float offset;

  float Size() const { return s1 - s0; }
  float StoredStart() const { return std::max(s0, lo); }
  float StoredEnd() const { return std::min(s1, hi); }
  float Texel(float framePixel) const { return framePixel - lo + offset; }
};

// Along one axis: a destination range and the texture pixels drawn over it.
struct Span {
  float p0, p1;
  float t0, t1;
};

// The stored part of the source stretched over the destination, whose edges move by what was
// cut from the source, in proportion.
bool StretchSpan(const Axis& a, Span* out) {
  const float range = a.d1 - a.d0, size = a.Size();
  const float c0 = a.StoredStart(), c1 = a.StoredEnd();
  out->p0 = a.s0 < a.lo ? a.d0 + range * (a.lo - a.s0) / size : a.d0;
  out->p1 = a.s1 > a.hi ? a.d1 - range * (a.s1 - a.hi) / size : a.d1;
  out->t0 = a.Texel(c0);
  out->t1 = a.Texel(c1);
  return out->p0 < out->p1 && c0 < a.hi;
}

// Tile and mirror fill the cell with copies (the last one cut); every other mode has one.
int64_t CopyCount(const Axis& a, int32_t mode) {
  if (mode != NINESLICE_TILE && mode != NINESLICE_MIRROR) return 1;
  const double copies = std::ceil(((double)a.d1 - a.d0) / a.Size());
  if (!(copies > 0.0)) return 0;
  return copies < (double)kMaxCopies ? (int64_t)copies : kMaxCopies;
}

// Copy i at its own size from the cell's start, its stored part (mirrored in odd copies when
// mirrored) cut at the cell's end with its texture range cut alike; false when nothing of it
// lies in the cell.
bool CopySpan(const Axis& a, bool mirrored, int64_t i, Span* out) {
  const float size = a.Size(), start = a.d0 + (float)i * size;
  const float c0 = a.StoredStart(), c1 = a.StoredEnd();
  float l0 = c0 - a.s0, l1 = c1 - a.s0, t0 = a.Texel(c0), t1 = a.Texel(c1);
  if (mirrored && (i & 1)) {
    const float flipped = size - l1;
    l1 = size - l0;
    l0 = flipped;
    std::swap(t0, t1);
  }
  float p0 = start + l0, p1 = start + l1;
  if (p0 >= a.d1) return false;
  if (p1 > a.d1) {
    t1 = t0 + (t1 - t0) * (a.d1 - p0) / (p1 - p0);
    p1 = a.d1;
  }
  *out = {p0, p1, t0, t1};
  return true;
}

// The mode of the cell in row r, column c; the corners always stretch.
int32_t CellMode(const CNineSliceData& d, int32_t r, int32_t c) {
  if (r != 1 && c != 1) return NINESLICE_STRETCH;
  if (r == 1 && c == 1) return d.tileModes[NINESLICE_CENTRE];
  if (r == 0) return d.tileModes[NINESLICE_TOP];
  if (r == 2) return d.tileModes[NINESLICE_BOTTOM];
  return d.tileModes[c == 0 ? NINESLICE_LEFT : NINESLICE_RIGHT];
}

// Appends one quad as two triangles; false once the mesh is full.
bool AddQuad(CNineSliceData* d, const Span& x, const Span& y, const FrameImage& image) {
  if (d->vertexCount + kQuadVertices > kMaxMeshVertices) return false;
  while (d->vertexCount + kQuadVertices > d->vertexCapacity) {
    d->vertexCapacity = d->vertexCapacity > 0 ? d->vertexCapacity * 2 : 1;
    const uint64_t bytes = sizeof(float) * 2 * (uint64_t)d->vertexCapacity;
    d->positions = (float*)MemoryManager::Realloc(d->positions, bytes, kTag, __LINE__);
    d->uvs = (float*)MemoryManager::Realloc(d->uvs, bytes, kTag, __LINE__);
  }
  const float px[2] = {x.p0, x.p1}, py[2] = {y.p0, y.p1};
  const float u[2] = {x.t0 * image.uScale, x.t1 * image.uScale}, v[2] = {y.t0 * image.vScale, y.t1 * image.vScale};
  for (const auto& k : kQuadCorners) {
    float* p = d->positions + 2 * d->vertexCount;
    float* t = d->uvs + 2 * d->vertexCount;
    p[0] = px[k[0]], p[1] = py[k[1]], t[0] = u[k[0]], t[1] = v[k[1]];
    ++d->vertexCount;
  }
  return true;
}

// False once the mesh is full.
bool AddCell(CNineSliceData* d, int32_t mode, const Axis& ax, const Axis& ay, const FrameImage& image) {
  if (mode == NINESLICE_HIDE || ay.s1 < image.top || ax.s1 < image.left) return true;
  if (!(ax.Size() > 0.0f) || !(ay.Size() > 0.0f)) return true;
  Span x, y;
  if (mode == NINESLICE_STRETCH) return !(StretchSpan(ax, &x) && StretchSpan(ay, &y)) || AddQuad(d, x, y, image);
  if (ax.StoredStart() >= ax.StoredEnd() || ay.StoredStart() >= ay.StoredEnd()) return true;
  const bool mirrored = mode == NINESLICE_MIRROR;
  const int64_t across = CopyCount(ax, mode), down = CopyCount(ay, mode);
  for (int64_t j = 0; j < down; ++j) {
    if (!CopySpan(ay, mirrored, j, &y)) continue;
    for (int64_t i = 0; i < across; ++i)
      if (CopySpan(ax, mirrored, i, &x) && !AddQuad(d, x, y, image)) return false;
  }
  return true;
}

}  // namespace

// --- the object -----------------------------------------------------------------------------

CNineSliceData::CNineSliceData() : KXObjectBase(0, VALUE_UNSET) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  m_objectKind = OBJECT_KIND_NINESLICE;
  KXObjectBase_InitNativeClass(this, &s_Prototype, "NineSlice", "NineSlicePrototype", kAccessors,
                               (int32_t)(sizeof kAccessors / sizeof kAccessors[0]));
}

CNineSliceData::~CNineSliceData() {
  MemoryManager::Free(positions);
  MemoryManager::Free(uvs);
}

bool CNineSliceData::AllStretch() const {
  for (int32_t mode : tileModes)
    if (mode != NINESLICE_STRETCH) return false;
  return true;
}

void CNineSliceData::GetMesh(uint32_t colour, int32_t frame, const CSprite* sprite, float x, float y, float width,
                             float height, float angle, float alpha) {
  const bool cached = !dirty && width == cachedWidth && height == cachedHeight && frame == cachedFrame &&
                      (!sprite || sprite->index == cachedSprite);
  if (!cached) BuildMesh(frame, sprite, width, height);
  DrawMesh(colour, sprite, x, y, angle, alpha);
}

void CNineSliceData::BuildMesh(int32_t frame, const CSprite* sprite, float width, float height) {
  cachedWidth = width;
  cachedHeight = height;
  cachedSprite = sprite ? sprite->index : -1;
  cachedFrame = frame;
  vertexCount = 0;
  dirty = false;
  FrameImage image;
  if (!FindFrameImage(sprite, frame, &image)) return;
  const float w = (float)sprite->width, h = (float)sprite->height;
  const float l = (float)left, t = (float)top, r = (float)right, b = (float)bottom;
  const float dw = std::max(l + r, width), dh = std::max(t + b, height);
  const float sx[4] = {0.0f, l, w - r, w}, sy[4] = {0.0f, t, h - b, h};
  const float dx[4] = {0.0f, l, dw - r, dw}, dy[4] = {0.0f, t, dh - b, dh};
  originX = ScaledOrigin(sprite->originX, dw, sprite->width);
  originY = ScaledOrigin(sprite->originY, dh, sprite->height);
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) {
      const Axis ax{sx[col], sx[col + 1], dx[col], dx[col + 1], image.left, image.right, image.sourceX};
      const Axis ay{sy[row], sy[row + 1], dy[row], dy[row + 1], image.top, image.bottom, image.sourceY};
      if (!AddCell(this, CellMode(*this, row, col), ax, ay, image)) return;
    }
}

void CNineSliceData::DrawMesh(uint32_t colour, const CSprite* sprite, float x, float y, float angle,
                              float alpha) const {
  FrameImage image;
  if (vertexCount < 3 || !FindFrameImage(sprite, cachedFrame, &image)) return;
  const uint32_t word = VertexColour(colour, alpha);
  const float z = GR_GetDrawDepth();
  const Placement place(originX, originY, x, y, angle);
  const int32_t perBatch = GetMaxBatchVerts() / 3 * 3;  // whole triangles
  for (int32_t first = 0; first < vertexCount; first += perBatch) {
    int32_t n = std::min(perBatch, vertexCount - first);
    n -= n % 3;
    if (n == 0) break;
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, image.texture, kKeyTexColourPos, n);
    for (int32_t k = 0; k < n; ++k) {
      const float* p = positions + 2 * (first + k);
      const float* t = uvs + 2 * (first + k);
      v[k] = {t[0], t[1], word, 0.0f, 0.0f, z};
      place.Place(p[0], p[1], &v[k].x, &v[k].y);
    }
  }
}

// --- the sprite's side ------------------------------------------------------------------------

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : KXObjectBase(0, VALUE_UNSET), m_owner(owner) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  m_objectKind = OBJECT_KIND_CONTAINER;
  GlobalRoots_Add(this);
}

// The object it anchored goes with it.
Sprite_GCProxy::~Sprite_GCProxy() {
  if (!m_owner) return;
  m_owner->proxy = nullptr;
  m_owner->nineSlice = nullptr;
}

bool Sprite_GCProxy::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (m_owner && m_owner->nineSlice) GC_MarkObject(m_owner->nineSlice, false);
  return true;
}

void CSprite::SetNineSlice(CNineSliceData* object) {
  nineSlice = object;
  if (object) {
    if (!proxy) proxy = new Sprite_GCProxy(this);
    GC_WriteBarrier(proxy, object);
    return;
  }
  if (!proxy) return;
  proxy->m_owner = nullptr;
  GlobalRoots_Remove(proxy);  // the collector frees it
  proxy = nullptr;
}

bool CSprite::DrawsNineSlice() const { return kind == SPRITE_KIND_BITMAP && nineSlice && nineSlice->enabled; }

// All stretch: the nine cells as one run of 54 vertices. The grid's inner lines scale with the
// destination; the outer ones are the frame's, pulled in to the stored rectangle.
void CSprite::DrawNineSlice(uint32_t colour, int32_t frame, float x, float y, float w, float h, float angle,
                            float alpha) const {
  CNineSliceData* d = nineSlice;
  if (!d || kind != SPRITE_KIND_BITMAP || frameCount < 1) return;
  int32_t f = frame % frameCount;
  if (f < 0) f += frameCount;
  if (!d->AllStretch()) {
    d->GetMesh(colour, f, this, x, y, w, h, angle, alpha);
    return;
  }
  FrameImage image;
  if (!FindFrameImage(this, f, &image)) return;
  const float sw = (float)width, sh = (float)height;
  const float l = (float)d->left, t = (float)d->top, r = (float)d->right, b = (float)d->bottom;
  const float dw = std::max(l + r, w), dh = std::max(t + b, h);
  float cols[4] = {0.0f, l, sw - r, sw}, rows[4] = {0.0f, t, sh - b, sh};
  for (float& c : cols) {
    if (image.left > 0.0f) c = std::max(c, image.left);
    if (sw > image.right) c = std::min(c, image.right);
  }
  for (float& c : rows) {
    if (image.top > 0.0f) c = std::max(c, image.top);
    if (sh > image.bottom) c = std::min(c, image.bottom);
  }
  // The centre's scale; a frame without a centre keeps the outer cells at the destination's edges.
  auto inner = [](const float (&edges)[4], float destCentre, float sourceCentre) {
    const float stretched = sourceCentre != 0.0f ? destCentre / sourceCentre * (edges[2] - edges[1]) : destCentre;
    return stretched + edges[1];
  };
  const float x2 = inner(cols, dw - l - r, sw - l - r), y2 = inner(rows, dh - t - b, sh - t - b);
  const float px[4] = {cols[0], cols[1], x2, cols[3] - cols[2] + x2};
  const float py[4] = {rows[0], rows[1], y2, rows[3] - rows[2] + y2};
  float u[4], v[4];
  for (int32_t i = 0; i < 4; ++i) {
    u[i] = (image.sourceX + cols[i] - image.left) * image.uScale;
    v[i] = (image.sourceY + rows[i] - image.top) * image.vScale;
  }
  const Placement place(ScaledOrigin(originX, dw, width), ScaledOrigin(originY, dh, height), x, y, angle);
  const uint32_t word = VertexColour(colour, alpha);
  const float z = GR_GetDrawDepth();
  auto* out = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, image.texture, kKeyTexColourPos, kStretchVertices);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i)
      for (const auto& k : kQuadCorners) {
        const int32_t a = i + k[0], c = j + k[1];
        *out = {u[a], v[c], word, 0.0f, 0.0f, z};
        place.Place(px[a], py[c], &out->x, &out->y);
        ++out;
      }
}

// The prototype dies with the other objects at the end of the run; the next game makes its own.
void NineSlice_Shutdown() { s_Prototype = nullptr; }
