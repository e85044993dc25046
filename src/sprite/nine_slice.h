// Nine-slice settings of a sprite: four insets cut each frame into a 3 x 3 grid of cells; the
// corners keep their size while the four edges and the centre are stretched, tiled, mirrored,
// drawn once or hidden, each by its own tile mode. The settings are a script object (class
// "NineSlice") whose six properties live on one shared prototype; a sprite keeps its object
// alive through its Sprite_GCProxy, a global root that marks the object.
//
// Invariants:
// - dirty is set by every write of an inset or a mode (also of an equal value) and cleared
//   only by BuildMesh; the cached mesh is what BuildMesh made for the key (width, height,
//   sprite index, frame).
// - positions and uvs hold vertexCount pairs each (room for vertexCapacity), six vertices per
//   quad, positions relative to the destination's top-left corner.
// - Modes are stored as given by the SPRT block and by an indexed write; every value other than
//   0, 1, 2 and 4 draws as one copy (mode 3).
#pragma once

#include <cstdint>

#include "value/object.h"

class CSprite;

enum NineSliceMode : int32_t {
  NINESLICE_STRETCH = 0,
  NINESLICE_TILE = 1,
  NINESLICE_MIRROR = 2,  // as tile, odd columns and rows flipped
  NINESLICE_SINGLE = 3,  // one copy at the cell's top-left corner
  NINESLICE_HIDE = 4,
};
constexpr int32_t kNineSliceModeCount = 5;

// The cells that have a mode of their own, in the order of the stored modes.
enum NineSliceCell : int32_t {
  NINESLICE_LEFT = 0,
  NINESLICE_TOP = 1,
  NINESLICE_RIGHT = 2,
  NINESLICE_BOTTOM = 3,
  NINESLICE_CENTRE = 4,
  NINESLICE_CELLS_WITH_MODES = 5,
};

// The block of a SPRT entry: left, top, right, bottom, enabled, the five modes.
constexpr uint32_t kNineSliceBlockSize = 4 * 4 + 4 + 4 * NINESLICE_CELLS_WITH_MODES;

class CNineSliceData : public KXObjectBase {
 public:
  // Zero insets, disabled, every mode stretch, dirty; registered with the collector.
  CNineSliceData();
  ~CNineSliceData() override;

  bool AllStretch() const;
  // The cached mesh, rebuilt first when dirty or when the key differs; then drawn.
  void GetMesh(uint32_t colour, int32_t frame, const CSprite* sprite, float x, float y, float width, float height,
               float angle, float alpha);
  // The mesh of the frame (0 <= frame < frame count) at width x height: empty when the
  // frame's texture cannot be used.
  void BuildMesh(int32_t frame, const CSprite* sprite, float width, float height);
  // The cached mesh with the sprite's origin scaled to it at (x, y), turned by angle degrees.
  void DrawMesh(uint32_t colour, const CSprite* sprite, float x, float y, float angle, float alpha) const;

  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool enabled = false;
  int32_t tileModes[NINESLICE_CELLS_WITH_MODES] = {};
  bool dirty = true;
  float cachedWidth = 0.0f, cachedHeight = 0.0f;
  int32_t cachedSprite = 0, cachedFrame = 0;
  float originX = 0.0f, originY = 0.0f;  // the sprite's origin scaled to the destination
  int32_t vertexCapacity = 0, vertexCount = 0;
  float* positions = nullptr;  // x, y of every vertex
  float* uvs = nullptr;        // u, v of every vertex
};

// The collector anchor of a sprite's nine-slice object: a global root while its sprite holds
// it, marking the sprite's object.
class Sprite_GCProxy : public KXObjectBase {
 public:
  explicit Sprite_GCProxy(CSprite* owner);
  ~Sprite_GCProxy() override;  // a proxy freed first (every object freed at once) is forgotten
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  CSprite* m_owner;  // null once detached
};
