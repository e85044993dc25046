// The engine's only way to graphics: an interface the embedding program implements and hands
// to the world (and the rope), called with geometry in metres. The flags say what the world
// draws.
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

struct b2ParticleColor;

// No alpha.
struct b2Color {
  float32 r = 0.0f, g = 0.0f, b = 0.0f;

  b2Color() = default;
  b2Color(float32 rIn, float32 gIn, float32 bIn) : r(rIn), g(gIn), b(bIn) {}
  void Set(float32 rIn, float32 gIn, float32 bIn) { r = rIn, g = gIn, b = bIn; }
};

class b2Draw {
 public:
  enum {
    e_shapeBit = 0x0001,         // shapes, and the particles of the world's particle system
    e_jointBit = 0x0002,         // joints
    e_aabbBit = 0x0004,          // the fat boxes of active bodies' proxies
    e_pairBit = 0x0008,          // draws nothing
    e_centerOfMassBit = 0x0010,  // a transform at each body's centre of mass
  };

  b2Draw() = default;
  virtual ~b2Draw() = default;

  void SetFlags(uint32 flags) { m_drawFlags = flags; }
  uint32 GetFlags() const { return m_drawFlags; }
  void AppendFlags(uint32 flags) { m_drawFlags |= flags; }
  void ClearFlags(uint32 flags) { m_drawFlags &= ~flags; }

  virtual void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) = 0;
  virtual void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) = 0;
  virtual void DrawCircle(const b2Vec2& center, float32 radius, const b2Color& color) = 0;
  virtual void DrawSolidCircle(const b2Vec2& center, float32 radius, const b2Vec2& axis, const b2Color& color) = 0;
  // colors may be null.
  virtual void DrawParticles(const b2Vec2* centers, float32 radius, const b2ParticleColor* colors, int32 count) = 0;
  virtual void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) = 0;
  virtual void DrawTransform(const b2Transform& xf) = 0;

 protected:
  uint32 m_drawFlags = 0;
};

}  // namespace PhysicsEngine
