// Vector sprites: frames that are display lists of shapes tessellated when the game was made.
// The payload (after the vector version and the page-entry list of the sprite entry) becomes
// the records below, owned by the sprite and freed with it.
//
// - Shape coordinates and matrix translations stay in twentieths of a pixel; the sprite's
//   world transform carries the 0.05. Bounds are scaled to pixels when loaded.
// - Every count and length is checked against the bytes that remain before anything is made
//   of it. A payload whose structure runs past its end does not load; a broken part inside a
//   sound structure (an inline bitmap block too short for its image, a mask whose runs pass
//   its pixels) is left out with a console line and the rest loads.
// - Index words are kept as unsigned 16-bit indices: they address the module's fixed 65536-entry
//   scratch arrays, so no index can reach outside them.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/matrix.h"
#include "sprite/sprite.h"

class CSprite;
struct CGLTexture;

constexpr int32_t VECTOR_ITEM_SHAPE = 1;
constexpr int32_t VECTOR_ITEM_BITMAP = 2;

constexpr int32_t VECTOR_FILL_SOLID = 1;
constexpr int32_t VECTOR_FILL_GRADIENT = 2;
constexpr int32_t VECTOR_FILL_BITMAP = 3;

constexpr int32_t VECTOR_GRADIENT_LINEAR = 0;
constexpr int32_t VECTOR_GRADIENT_RADIAL = 1;

constexpr float kVectorUnit = 0.05f;          // twentieths of a pixel to pixels
constexpr int32_t kVectorMaxVerts = 65536;    // per subshape array
constexpr int32_t kVectorLinearTextureWidth = 256;
constexpr int32_t kVectorRadialTextureSide = 64;

struct VectorGradientEntry {
  uint32_t ratio;  // 0..255
  uint32_t colour;
};

// One fill style of any type; the fields of the other types stay at their defaults.
struct VectorFillStyle {
  int32_t type = 0;
  uint32_t colour = 0;       // solid
  int32_t gradientKind = 0;  // gradient
  int32_t pageEntry = -1;    // gradient, version 8 and up: index into the sprite's page entries
  std::vector<VectorGradientEntry> entries;
  int32_t textureId = -1;  // the gradient's own texture; -1 until made
  CGLTexture* texture = nullptr;
  uint32_t flags = 0;         // bitmap: 0 and 2 repeat, 1 and 3 clamp
  uint32_t bitmapId = 0;      // bitmap: the id of the bitmap item
  int32_t bitmapItem = -1;    // bitmap: index of the first earlier item with that id; -1 none
  Matrix44 matrix = kIdentityMatrix;  // gradient and bitmap fill matrix
};

struct VectorPoint {
  float x, y;
};
struct VectorEdge {
  uint16_t a, b;
};
struct VectorTriangle {
  uint16_t a, b, c;
};

// header: q0, fill style, line style, Nv, Ne, Nt, Lv, Lt, Fe, Fo, Le, Lo (absent counts 0).
struct VectorSubshape {
  int32_t header[12] = {};
  std::vector<VectorPoint> fillVerts;
  std::vector<VectorEdge> edges;
  std::vector<VectorTriangle> fillTris;
  std::vector<VectorPoint> lineVerts;
  std::vector<VectorTriangle> lineTris;
  std::vector<VectorEdge> fillFringeEdges;
  std::vector<VectorPoint> fillFringeOffsets;
  std::vector<VectorEdge> lineFringeEdges;
  std::vector<VectorPoint> lineFringeOffsets;
  int32_t FillStyle() const { return header[1]; }
  int32_t LineStyle() const { return header[2]; }
};

struct VectorStyleGroup {
  std::vector<VectorSubshape> subshapes;
  std::vector<VectorFillStyle> fills;
  std::vector<uint32_t> lineColours;
};

// A shape (kind 1), a bitmap (kind 2) or an item of another kind, which only keeps its kind
// and id.
struct VectorItem {
  int32_t kind = 0;
  uint32_t id = 0;
  int32_t kept[4] = {};  // shape words no drawing reads
  std::vector<VectorStyleGroup> groups;
  int32_t textureId = -1;  // bitmap: its own texture (below version 8); -1 none
  CGLTexture* texture = nullptr;
  int32_t pageEntry = -1;  // bitmap, version 8 and up
  int32_t width = 0, height = 0;
};

struct VectorDisplayObject {
  int32_t present = 0;  // 0: nothing is drawn
  int32_t item = 0;
  int32_t depth = 0;
  int32_t clipDepth = 0;  // above 0: a mask for the objects up to that depth
  int32_t colourMul[4] = {};  // r, g, b, a; 256 = 1.0
  int32_t colourAdd[4] = {};
  int32_t fringeAdd[4] = {};  // 0, add g, add b, add a
  float bounds[4] = {};
  Matrix44 matrix = kIdentityMatrix;
};

struct VectorFrame {
  std::vector<VectorDisplayObject> objects;
  float bounds[4] = {};  // left, right, top, bottom in pixels
};

struct VectorTimeline {
  int32_t t0 = 0;
  float bounds[4] = {};  // left, right, top, bottom in pixels
  std::vector<VectorFrame> frames;
};

// What a sprite owns of its vector payload.
struct VectorSpriteData {
  int32_t version = 4;
  std::vector<VectorItem> items;
  VectorTimeline timeline;
  ~VectorSpriteData();
};

// Stored bounds {left, right, top, bottom} as a rectangle {left, top, right, bottom}, each
// truncated (saturating; NaN gives 0).
SpriteFrameRect VectorBounds_Rect(const float bounds[4]);

// The colour of the gradient at ratio t (clamped to 0..255); 0 without entries.
uint32_t VectorGradient_ColourAt(const VectorFillStyle& gradient, int32_t ratio);
// The gradient's 256 x 1 (linear) or 64 x 64 (radial) texture; none for another kind.
void VectorGradient_CreateTexture(VectorFillStyle* gradient);
// An inline bitmap of type 0..9 into the item's texture (and the item's size); a block too short
// for its image, or data that does not decode, leaves the item without one. blob is the
// payload's shared JPEG header block (may be empty).
void VectorBitmap_CreateTexture(VectorItem* item, uint32_t type, int32_t width, int32_t height, const uint8_t* b1,
                                uint32_t len1, const uint8_t* b2, uint32_t len2, const uint8_t* b3, uint32_t len3,
                                const uint8_t* blob, uint32_t blobLength);

// One display object of a frame; the colours are 0..255 bytes r, g, b, a.
void VectorObject_Draw(const CSprite& sprite, const VectorDisplayObject& object, const Matrix44& world,
                       const Matrix44& gradientSquare, const int32_t colour[4], const int32_t fringe[4], bool antiAlias);

// The fringe scale of a shape drawn through the combined matrix under the current world, view
// and projection: one anti-alias level of screen pixels per unit offset.
float VectorObject_FringeScale(const Matrix44& combined);
