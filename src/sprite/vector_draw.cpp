// Drawing vector sprites: a frame's display list walked with a stencil stack of clip items,
// each shape transformed into fixed scratch arrays and copied into the vertex batch as
// triangles, with anti-alias fringes when asked.
#include <algorithm>
#include <cmath>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_builtins.h"
#include "platform/console.h"
#include "platform/support.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "texture/texture.h"

namespace {

// DrawVector picks a frame, builds the world matrix and passes the frame's objects in order to
// VectorObject_Draw, where DrawShape sends each subshape's fill and lines through transform and
// colour into Emit. The scratch arrays are shared by all shapes, so vertices must be emitted
// before the next transform overwrites them. Clip items are drawn into the stencil alone, and once
// more to take their count back out. DrawTiledVector repeats DrawVector over a view. The two
// reservation sizes hold whole edges of 6 vertices or whole triangles of 3.
constexpr int kEdgesPerReservation = kMaxBatchVerts / 6;      // 2730
constexpr int kTrianglesPerReservation = kMaxBatchVerts / 3;  // 5461
constexpr float kGradientSquareScale = 1.0f / 32768.0f;       // -16384..16384 onto -0.5..0.5
constexpr uint32_t kStencilCmpEqual = 3;
constexpr uint32_t kStencilCmpAlways = 8;
constexpr uint32_t kStencilOpKeep = 1;
constexpr uint32_t kStencilOpIncrement = 7;
constexpr uint32_t kStencilOpDecrement = 8;
constexpr uint32_t kAddressRepeat = 0;
constexpr uint32_t kAddressClamp = 1;
constexpr float kMaxTilesPerAxis = 1 << 20;

// Transformed positions and texture coordinates of one subshape's vertices and fringe vertices.
VectorPoint s_Pos[kVectorMaxVerts];
VectorPoint s_FringePos[kVectorMaxVerts];
VectorPoint s_Uv[kVectorMaxVerts];
VectorPoint s_FringeUv[kVectorMaxVerts];

// Channels are not masked, so callers must clamp them to 0..255 first: a 300 in c[0] would spill a
// bit into c[1].
uint32_t ColourWord(const int32_t c[4]) {
  return (uint32_t)c[3] << 24 | (uint32_t)c[2] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[0];
}

VectorPoint Apply(const Matrix44& m, float x, float y) {
  return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}

Matrix44 Scaling(float sx, float sy) {
  Matrix44 m = kIdentityMatrix;
  m.m[0] = sx, m.m[5] = sy;
  return m;
}

Matrix44 Translation(float tx, float ty) {
  Matrix44 m = kIdentityMatrix;
  m.m[12] = tx, m.m[13] = ty;
  return m;
}

// The first matrix is applied to a point first and the second after it, so the chains below read
// from left to right.
Matrix44 Then(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  Matrix_Multiply(&out, a, b);
  return out;
}

// What every subshape of one display object is drawn with.
struct ShapeContext {
  const CSprite* sprite;
  bool antiAlias;
  bool textured;  // solid fills through the base texture (a game shader is applied)
  Matrix44 gradientSquare;
  // The pointers borrow the caller's arrays and the display object's, so a context must not
  // outlive the VectorObject_Draw call that fills it.
  const int32_t* colour;  // D
  float fringeScale;
  float baseU, baseV;
  Matrix44 combined;  // M
  const int32_t* fringe;  // Fm
  const int32_t* objectMul;
  const int32_t* objectAdd;
  const int32_t* fringeAdd;
  CGLTexture* baseTexture;
  float z;
};

// The vertex sources of one emission.
struct Emission {
  int key;
  CGLTexture* texture;
  bool ownUv;  // s_Uv and s_FringeUv hold the coordinates; else baseU, baseV
  float baseU, baseV;
  uint32_t main, fringe;
  float z;
};

void Put(uint8_t*& at, const Emission& e, uint16_t i, bool fringe) {
  const VectorPoint p = fringe ? s_FringePos[i] : s_Pos[i];
  const uint32_t colour = fringe ? e.fringe : e.main;
  if (e.key == kKeyPosColour) {
    auto* v = (VertexPosColour*)at;
    *v = {p.x, p.y, e.z, colour};
    at += sizeof *v;
    return;
  }
  const VectorPoint uv = e.ownUv ? (fringe ? s_FringeUv[i] : s_Uv[i]) : VectorPoint{e.baseU, e.baseV};
  auto* v = (VertexTexColourPos*)at;
  *v = {uv.x, uv.y, colour, p.x, p.y, e.z};
  at += sizeof *v;
}

// Fringe quads first, then the triangles, in reservations the batch can hold.
void Emit(const Emission& e, const std::vector<VectorEdge>* edges, const std::vector<VectorTriangle>& tris) {
  // A null edge list means no fringe. 3000 edges go out as 2730 and then 270, that is 16380 and
  // 1620 vertices. A refused reservation ends the emission and drops what is left.
  if (edges)
    for (size_t first = 0; first < edges->size(); first += kEdgesPerReservation) {
      const int n = (int)std::min<size_t>(kEdgesPerReservation, edges->size() - first);
      auto* at = (uint8_t*)AllocBatchVerts(PRIM_TRIANGLE_LIST, e.texture, e.key, n * 6);
      if (!at) return;
      for (int k = 0; k < n; ++k) {
        const VectorEdge& ed = (*edges)[first + (size_t)k];
        // Each edge becomes a quad of two triangles, from the outline to its fringe vertices. The
        // inner side has the main colour and the outer side the fringe colour, so blending across
        // it softens the outline.
        Put(at, e, ed.a, false), Put(at, e, ed.b, false), Put(at, e, ed.a, true);
        Put(at, e, ed.a, true), Put(at, e, ed.b, false), Put(at, e, ed.b, true);
      }
    }
  for (size_t first = 0; first < tris.size(); first += kTrianglesPerReservation) {
    const int n = (int)std::min<size_t>(kTrianglesPerReservation, tris.size() - first);
    auto* at = (uint8_t*)AllocBatchVerts(PRIM_TRIANGLE_LIST, e.texture, e.key, n * 3);
    if (!at) return;
    for (int k = 0; k < n; ++k) {
      const VectorTriangle& t = tris[first + (size_t)k];
      Put(at, e, t.a, false), Put(at, e, t.b, false), Put(at, e, t.c, false);
    }
  }
}

// Vertices through M into s_Pos; with fringes, fringe vertices into s_FringePos.
void TransformVertices(const ShapeContext& c, const std::vector<VectorPoint>& verts, size_t count,
                       const std::vector<VectorPoint>* offsets, size_t offsetCount) {
  const Matrix44& m = c.combined;
  for (size_t i = 0; i < count; ++i) s_Pos[i] = Apply(m, verts[i].x, verts[i].y);
  if (!offsets) return;
  for (size_t k = 0; k < offsetCount; ++k) {
    const float ox = (*offsets)[k].x * c.fringeScale, oy = (*offsets)[k].y * c.fringeScale;
    // Only the linear part of the matrix acts on the offset; s_Pos already holds the translation,
    // and adding it twice would throw the fringe away from the shape.
    s_FringePos[k] = {s_Pos[k].x + m.m[0] * ox + m.m[4] * oy, s_Pos[k].y + m.m[1] * ox + m.m[5] * oy};
  }
}

// Texture coordinates from the untransformed shape coordinates; a fringe vertex past the
// vertices counts from the shape's origin.
void TextureCoordinates(const ShapeContext& c, const Matrix44& tm, const VectorSubshape& s, size_t offsetCount) {
  const size_t n = std::min<size_t>(s.fillVerts.size(), kVectorMaxVerts);
  for (size_t i = 0; i < n; ++i) s_Uv[i] = Apply(tm, s.fillVerts[i].x, s.fillVerts[i].y);
  for (size_t k = 0; k < offsetCount; ++k) {
    const VectorPoint base = k < n ? s.fillVerts[k] : VectorPoint{0, 0};
    const VectorPoint o = s.fillFringeOffsets[k];
    s_FringeUv[k] = Apply(tm, base.x + o.x * c.fringeScale, base.y + o.y * c.fringeScale);
  }
}

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// A solid colour S under the draw colour and the object's transform.
uint32_t SolidColour(uint32_t s, const int32_t* d, const int32_t* mul, const int32_t* add) {
  // A multiplier of 256 leaves a channel unchanged. With s 200, d 128, mul 256 and add 10 the
  // steps are 200 * 128 >> 8 = 100, then 100, then 110. The shift costs a little at the top: 255
  // under a draw colour of 255 gives 254.
  int32_t out[4];
  for (int k = 0; k < 4; ++k) {
    const int32_t sc = (int32_t)(s >> (8 * k) & 0xff);
    out[k] = Clamp255((int32_t)(((int64_t)((sc * d[k]) >> 8) * mul[k]) >> 8) + add[k]);
  }
  return ColourWord(out);
}

// No style colour enters, since the texture supplies it. A draw colour of 255 with a multiplier of
// 256 stays 255, where SolidColour gives 254.
uint32_t TexturedColour(const int32_t* d, const int32_t* mul, const int32_t* add) {
  int32_t out[4];
  for (int k = 0; k < 4; ++k) out[k] = Clamp255((int32_t)((int64_t)mul[k] * d[k] / 256) + add[k]);
  return ColourWord(out);
}

Emission SolidEmission(const ShapeContext& c, uint32_t colour) {
  Emission e{kKeyPosColour, nullptr, false, 0, 0, 0, 0, c.z};
  e.main = SolidColour(colour, c.colour, c.objectMul, c.objectAdd);
  e.fringe = SolidColour(colour, c.fringe, c.objectMul, c.fringeAdd);
  // With a shader applied the vertices change to the textured layout; ownUv stays false, so Put
  // gives them all the one base coordinate.
  if (c.textured) e.key = kKeyTexColourPos, e.texture = c.baseTexture, e.baseU = c.baseU, e.baseV = c.baseV;
  return e;
}

void SetAddress(uint32_t mode) {
  g_RenderStateManager.SetSamplerState(0, SS_ADDRESS_U, mode);
  g_RenderStateManager.SetSamplerState(0, SS_ADDRESS_V, mode);
}

// The page texture of entry `index` of the sprite's list, with its slot; null when it is not one.
const TexturePageEntry* PageOf(const CSprite& s, int32_t index, TextureSlot** slot) {
  // On a null return *slot is left unset, so callers test the entry before they read the slot.
  if (!s.pageEntries || index < 0 || index >= s.pageEntryCount || !s.pageEntries[index]) return nullptr;
  const TexturePageEntry* e = s.pageEntries[index];
  if (!TextureTable_IsValid(e->page)) return nullptr;
  *slot = TextureTable_GetSlot(e->page);
  return e;
}

float Ratio(int16_t stored, int16_t covered) { return covered > 0 ? (float)stored / (float)covered : 1.0f; }

// None drops the fill but lets the subshape's lines draw. SkipGroup ends the style group, this
// subshape's lines included. Drawn promises that texture and matrix are set.
enum class FillResult { Drawn, None, SkipGroup };

// The texture and texture matrix of a bitmap or gradient fill.
FillResult TexturedFill(const ShapeContext& c, const VectorFillStyle& f, CGLTexture** texture, Matrix44* tm) {
  const CSprite& s = *c.sprite;
  const auto& items = s.vectorData->items;
  if (f.type == VECTOR_FILL_BITMAP) {
    if (f.bitmapItem < 0 || (size_t)f.bitmapItem >= items.size()) return FillResult::None;
    const VectorItem& b = items[(size_t)f.bitmapItem];
    if (b.pageEntry < 0) {
      if (!b.texture || !TextureTable_IsValid(b.textureId)) return FillResult::None;
      const TextureSlot* slot = TextureTable_GetSlot(b.textureId);
      *texture = b.texture;
      *tm = Then(f.matrix, Scaling(slot->uScale, slot->vScale));
    } else {
      TextureSlot* slot;
      const TexturePageEntry* e = PageOf(s, b.pageEntry, &slot);
      if (!e) return FillResult::SkipGroup;
      // The entry's position is divided by the ratio because the later scale multiplies it back.
      // With 64 texels stored for 128 covered and sourceX 32, pixel 10 becomes (10 + 64) * 0.5 =
      // 37, which is texel 5 of the entry.
      const float rx = Ratio(e->sourceWidth, e->targetWidth), ry = Ratio(e->sourceHeight, e->targetHeight);
      *texture = slot->texture;
      *tm = Then(Then(f.matrix, Translation((float)e->sourceX / rx, (float)e->sourceY / ry)),
                 Scaling(rx * slot->uScale, ry * slot->vScale));
    }
    SetAddress(f.flags == 0 || f.flags == 2 ? kAddressRepeat : kAddressClamp);
    return FillResult::Drawn;
  }
  if (f.pageEntry < 0) {
    if (!f.texture || !TextureTable_IsValid(f.textureId)) return FillResult::None;
    *texture = f.texture;
    *tm = Then(f.matrix, c.gradientSquare);
  } else {
    TextureSlot* slot;
    // The 0..1 gradient square is stretched over the size less one, so its far end lands on the
    // entry's last texel: for width 256 at sourceX 100, 0 maps to 100 and 1 to 355.
    const TexturePageEntry* e = PageOf(s, f.pageEntry, &slot);
    if (!e) return FillResult::SkipGroup;
    *texture = slot->texture;
    *tm = Then(Then(Then(f.matrix, c.gradientSquare),
                    Scaling((float)(e->sourceWidth - 1) * slot->uScale, (float)(e->sourceHeight - 1) * slot->vScale)),
               Translation((float)e->sourceX * slot->uScale, (float)e->sourceY * slot->vScale));
  }
  SetAddress(kAddressClamp);
  return FillResult::Drawn;
}

// The fill of one subshape; false when the rest of the style group is skipped. *skipLines is
// set when the subshape's lines must not be drawn either.
bool DrawFill(const ShapeContext& c, const VectorStyleGroup& g, const VectorSubshape& s, bool* skipLines) {
  const int32_t fillIndex = s.FillStyle();
  if (fillIndex < 0 || s.fillTris.empty()) return true;
  // More vertices than the scratch arrays hold would write past them, so the subshape is dropped
  // whole.
  if (s.fillVerts.size() > (size_t)kVectorMaxVerts) {
    g_pReleaseConsole->Output("SWF subshape has too many verts!!");
    *skipLines = true;
    return true;
  }
  const bool fringes = c.antiAlias && !s.fillFringeOffsets.empty();
  if (fringes && s.fillFringeOffsets.size() > (size_t)kVectorMaxVerts) {
    g_pReleaseConsole->Output("SWF subshape has too many aa verts!!");
    *skipLines = true;
    return true;
  }
  TransformVertices(c, s.fillVerts, s.fillVerts.size(), fringes ? &s.fillFringeOffsets : nullptr,
                    s.fillFringeOffsets.size());
  if ((size_t)fillIndex >= g.fills.size()) return true;
  const VectorFillStyle& f = g.fills[(size_t)fillIndex];
  const std::vector<VectorEdge>* edges = c.antiAlias && !s.fillFringeEdges.empty() ? &s.fillFringeEdges : nullptr;
  if (edges && !fringes) edges = nullptr;  // fringe edges need their offsets
  if (f.type == VECTOR_FILL_SOLID) {
    Emit(SolidEmission(c, f.colour), edges, s.fillTris);
    return true;
  }
  if (f.type != VECTOR_FILL_BITMAP && f.type != VECTOR_FILL_GRADIENT) return true;
  CGLTexture* texture = nullptr;
  Matrix44 tm;
  switch (TexturedFill(c, f, &texture, &tm)) {
    case FillResult::None: return true;
    case FillResult::SkipGroup: return false;
    case FillResult::Drawn: break;
  }
  TextureCoordinates(c, tm, s, fringes ? s.fillFringeOffsets.size() : 0);
  Emission e{kKeyTexColourPos, texture, true, 0, 0, 0, 0, c.z};
  e.main = TexturedColour(c.colour, c.objectMul, c.objectAdd);
  e.fringe = TexturedColour(c.fringe, c.objectMul, c.fringeAdd);
  Emit(e, edges, s.fillTris);
  return true;
}

// Line arrays past the scratch size are cut to it.
void DrawLines(const ShapeContext& c, const VectorStyleGroup& g, const VectorSubshape& s) {
  const int32_t lineIndex = s.LineStyle();
  if (lineIndex < 0 || s.lineTris.empty() || (size_t)lineIndex >= g.lineColours.size()) return;
  const size_t verts = std::min<size_t>(s.lineVerts.size(), kVectorMaxVerts);
  const size_t offsets = std::min<size_t>(s.lineFringeOffsets.size(), kVectorMaxVerts);
  const bool fringes = c.antiAlias && offsets > 0;
  TransformVertices(c, s.lineVerts, verts, fringes ? &s.lineFringeOffsets : nullptr, offsets);
  const std::vector<VectorEdge>* edges = fringes && !s.lineFringeEdges.empty() ? &s.lineFringeEdges : nullptr;
  Emit(SolidEmission(c, g.lineColours[(size_t)lineIndex]), edges, s.lineTris);
}

void DrawShape(const ShapeContext& c, const VectorItem& item) {
  if (item.kind != VECTOR_ITEM_SHAPE) return;
  for (const VectorStyleGroup& g : item.groups)
    for (const VectorSubshape& s : g.subshapes) {
      bool skipLines = false;
      if (!DrawFill(c, g, s, &skipLines)) break;
      // Lines come after the fill so that they lie over it. The fill's vertices are already in the
      // batch, so the scratch arrays can be reused.
      if (!skipLines) DrawLines(c, g, s);
    }
}

// The render states the clip stack changes, saved once and put back once.
struct SavedStates {
  // The order matters: ColourWrites and ZWrites read places 4 and 5 of the saved array by number.
  static constexpr uint32_t kIds[6] = {RS_STENCIL_REF,   RS_STENCIL_ENABLE,      RS_STENCIL_FUNC,
                                       RS_STENCIL_PASS,  RS_COLOUR_WRITE_ENABLE, RS_ZWRITE_ENABLE};
  uint32_t states[6];
  uint32_t addressU, addressV;

  SavedStates() {
    for (int i = 0; i < 6; ++i) states[i] = g_RenderStateManager.GetRenderState(kIds[i]);
    addressU = g_RenderStateManager.GetSamplerState(0, SS_ADDRESS_U);
    addressV = g_RenderStateManager.GetSamplerState(0, SS_ADDRESS_V);
  }
  ~SavedStates() {
    g_RenderStateManager.SetSamplerState(0, SS_ADDRESS_U, addressU);
    g_RenderStateManager.SetSamplerState(0, SS_ADDRESS_V, addressV);
    for (int i = 0; i < 6; ++i) g_RenderStateManager.SetRenderState(kIds[i], states[i]);
  }
  uint32_t ColourWrites() const { return states[4]; }
  uint32_t ZWrites() const { return states[5]; }
};

void Set(uint32_t id, uint32_t value) { g_RenderStateManager.SetRenderState(id, value); }

// The test passes everywhere and colour and depth writes are off, so a shape drawn now changes
// nothing but the stencil.
void StencilWrite(uint32_t op) {
  Set(RS_STENCIL_FUNC, kStencilCmpAlways);
  Set(RS_STENCIL_PASS, op);
  Set(RS_COLOUR_WRITE_ENABLE, 0);
  Set(RS_ZWRITE_ENABLE, 0);
}

// The depth is the number of open clips. From a stencil of 0 and with two clips open, a pixel
// covered by both holds 2 and passes, while one covered by a single clip holds 1 and is rejected.
void StencilTest(const SavedStates& saved, uint32_t depth) {
  Set(RS_STENCIL_REF, depth);
  Set(RS_STENCIL_FUNC, kStencilCmpEqual);
  Set(RS_STENCIL_PASS, kStencilOpKeep);
  Set(RS_COLOUR_WRITE_ENABLE, saved.ColourWrites());
  Set(RS_ZWRITE_ENABLE, saved.ZWrites());
}

}  // namespace

// Projects (0, 0), (1, 0) and (0, 1) through the whole matrix chain and returns how many shape
// units make one pixel, times the anti-alias level. Offsets multiplied by it keep their width on
// screen at any scale.
float VectorObject_FringeScale(const Matrix44& combined) {
  Matrix44 world, view, projection, p;
  GetMatrix(MATRIX_WORLD, &world);
  GetMatrix(MATRIX_VIEW, &view);
  GetMatrix(MATRIX_PROJECTION, &projection);
  p = Then(Then(Then(combined, world), view), projection);
  const float z = GR_GetDrawDepth();
  const float vw = (float)g_GLDevice.viewport[2], vh = (float)g_GLDevice.viewport[3];
  auto project = [&](float x, float y) {
    const float px = p.m[0] * x + p.m[4] * y + p.m[8] * z + p.m[12];
    const float py = p.m[1] * x + p.m[5] * y + p.m[9] * z + p.m[13];
    float w = p.m[3] * x + p.m[7] * y + p.m[11] * z + p.m[15];
    if (w == 0.0f) w = 1.0f;
    return VectorPoint{px / w * vw, py / w * vh};
  };
  const VectorPoint o = project(0, 0), ux = project(1, 0), uy = project(0, 1);
  const float s1 = std::hypot(ux.x - o.x, ux.y - o.y), s2 = std::hypot(uy.x - o.x, uy.y - o.y);
  // Projected coordinates span 2 across the viewport, so the half turns them into pixels. A unit
  // 0.1 long in a viewport 1000 wide gives 0.5 * 100 = 50 pixels, hence 0.02 units per pixel. The
  // larger axis decides, and a shape squashed to nothing takes 1.
  const float h = 0.5f * std::max(s1, s2);
  return (h > 0.0f ? 1.0f / h : 1.0f) * Window_GetSwfAALevel();
}

void VectorObject_Draw(const CSprite& sprite, const VectorDisplayObject& o, const Matrix44& world,
                       const Matrix44& gradientSquare, const int32_t colour[4], const int32_t fringe[4],
                       bool antiAlias) {
  const VectorSpriteData* v = sprite.vectorData;
  if (!v || o.present == 0 || o.item < 0 || (size_t)o.item >= v->items.size()) return;
  ShapeContext c{};
  c.sprite = &sprite;
  c.antiAlias = antiAlias;
  c.gradientSquare = gradientSquare;
  c.colour = colour;
  c.fringe = fringe;
  c.objectMul = o.colourMul;
  c.objectAdd = o.colourAdd;
  c.fringeAdd = o.fringeAdd;
  c.combined = Then(o.matrix, world);
  c.fringeScale = antiAlias ? VectorObject_FringeScale(c.combined) : 1.0f;
  c.z = GR_GetDrawDepth();
  TextureSlot* slot;
  if (const TexturePageEntry* e = PageOf(sprite, 0, &slot)) {
    c.baseU = (float)e->sourceX * slot->uScale;
    c.baseV = (float)e->sourceY * slot->vScale;
    c.baseTexture = slot->texture;
    c.textured = Shader_GetApplied() != nullptr;
  }
  DrawShape(c, v->items[(size_t)o.item]);
}

void CSprite::DrawVector(int32_t frame, uint32_t colour, float ox, float oy, float x, float y, float xscale,
                         float yscale, float angle, float alpha) const {
  // Leaving before SavedStates exists touches no render state, and the modulo below cannot meet a
  // list of 0 frames.
  if (!vectorData || vectorData->items.empty() || vectorData->timeline.frames.empty()) return;
  const SavedStates saved;
  const auto& frames = vectorData->timeline.frames;
  // Frames wrap both ways: of 10 frames, 12 shows 2 and -1 shows 9, since -1 % 10 is -1 and the
  // next line adds 10.
  int64_t f = (int64_t)frame % (int64_t)frames.size();
  if (f < 0) f += (int64_t)frames.size();
  // The float is limited before the cast, because casting one outside the int range is undefined.
  // Alpha 0.5 gives 127.5, cut to 127; alpha 3 gives 256, clamped to 255.
  const int32_t draw[4] = {(int32_t)(colour & 0xff), (int32_t)(colour >> 8 & 0xff), (int32_t)(colour >> 16 & 0xff),
                           Clamp255((int32_t)std::trunc(std::clamp(alpha * 255.0f, -1.0f, 256.0f)))};
  const int32_t fringe[4] = {draw[0], draw[1], draw[2], 0};
  Matrix44 rotation;
  Matrix_RotationZ(&rotation, angle);
  // The origin is in pixels, so it is divided by kVectorUnit before the scale multiplies it back:
  // a coordinate p ends at (p * kVectorUnit - ox) * xscale. Rotation follows the scale, as
  // rotating ahead of an uneven scale would shear the shape.
  const Matrix44 world =
      Then(Then(Then(Translation(-ox / kVectorUnit, -oy / kVectorUnit), Scaling(xscale * kVectorUnit, yscale * kVectorUnit)),
                rotation),
           Translation(x, y));
  const Matrix44 gradientSquare = Then(Scaling(kGradientSquareScale, kGradientSquareScale), Translation(0.5f, 0.5f));
  const bool antiAlias = Window_GetSwfAA();
  std::vector<const VectorDisplayObject*> clips;
  // Anti-aliasing is off here as it is in a clip's first draw. Both passes must cover the same
  // pixels, or the decrement would not cancel the increment.
  auto redraw = [&](const VectorDisplayObject* clip) {
    VectorObject_Draw(*this, *clip, world, gradientSquare, draw, fringe, false);
  };
  for (const VectorDisplayObject& o : frames[(size_t)f].objects) {
    // A clip reaches objects up to and including its clipDepth: with clipDepth 5 it still masks
    // depth 5 and ends at depth 6. Only the innermost is tested, so an outer clip stays until
    // those inside it are gone.
    while (!clips.empty() && clips.back()->clipDepth < o.depth) {
      StencilWrite(kStencilOpDecrement);
      redraw(clips.back());
      clips.pop_back();
      StencilTest(saved, (uint32_t)clips.size());
    }
    const bool isClip = o.clipDepth > 0;
    if (isClip) {
      // Pushed before its draw, so that the count given to StencilTest afterwards includes this
      // clip.
      clips.push_back(&o);
      Set(RS_STENCIL_ENABLE, 1);
      StencilWrite(kStencilOpIncrement);
    }
    if (clips.empty()) Set(RS_STENCIL_ENABLE, 0);
    VectorObject_Draw(*this, o, world, gradientSquare, draw, fringe, antiAlias && !isClip);
    if (isClip) StencilTest(saved, (uint32_t)clips.size());
  }
  // Clips still open at the end of the list are undone here, or their counts would disturb the
  // next clipped drawing. The order is free, as each one takes out its own count.
  if (!clips.empty()) {
    StencilWrite(kStencilOpDecrement);
    for (const VectorDisplayObject* clip : clips) redraw(clip);
  }
}

void CSprite::DrawTiledVector(int32_t frame, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                              float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                              float alpha) const {
  if (xscale == 0.0f || yscale == 0.0f) return;
  const float p = std::fabs(xscale) * (float)width, q = std::fabs(yscale) * (float)height;
  // The distance from a tile's left edge to its origin. Mirrored at xscale -1, width 64 and
  // originX 16 give -16 + 64 = 48, because the origin then lies 48 pixels from the left edge.
  float b = (float)originX * xscale, d = (float)originY * yscale;
  if (b < 0) b += p;
  if (d < 0) d += q;
  // The first tile's position and the tile count of one axis.
  auto axis = [](bool tiled, float at, float viewStart, float viewSize, float offset, float size, float* first,
                 int64_t* count) {
    *first = at, *count = 1;
    if (!tiled) return;
    // Finds the tile whose edge is at or just before the view's start. With position 100, view
    // start 0, offset 16 and size 64, 84 leaves 20, so the first origin is 16 + 20 - 64 = -28 and
    // its edge -44. A view of 320 then needs 5 + 1 = 6 tiles, which reach 340; the extra one makes
    // up for the part before the start.
    const float r = size > 0 ? PositiveFmod(at - viewStart - offset, size) : at - viewStart - offset;
    *first = viewStart + offset + (r > 0 ? r - size : r);
    // A tile smaller than a pixel over a view could mean billions of draws: one per pixel is
    // already more than the screen shows.
    const float tiles = std::min(std::ceil(viewSize / size), std::max(viewSize, 0.0f) + 1.0f);
    *count = size > 0 && tiles > 0 ? (int64_t)std::min(tiles, kMaxTilesPerAxis) + 1 : 1;
  };
  float x0, y0;
  int64_t columns, rows;
  axis(htiled, x, viewLeft, viewWidth, b, p, &x0, &columns);
  axis(vtiled, y, viewTop, viewHeight, d, q, &y0, &rows);
  // The step is the absolute tile size, so mirrored sprites are laid out from left to right too.
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t col = 0; col < columns; ++col)
      DrawVector(frame, colour, (float)originX, (float)originY, x0 + (float)col * p, y0 + (float)r * q, xscale, yscale,
                 0.0f, alpha);
}
