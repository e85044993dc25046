// A shape is a fixture's geometry in body coordinates: circle, edge, convex polygon or chain.
// Shapes know nothing of bodies. A fixture keeps a clone made in the world's block allocator
// and frees it with the size of its kind.
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

class b2BlockAllocator;

// Mass, centre of mass (body coordinates) and rotational inertia about the body origin.
struct b2MassData {
  float32 mass = 0.0f;
  b2Vec2 center;
  float32 I = 0.0f;
};

class b2Shape {
 public:
  enum Type { e_circle = 0, e_edge = 1, e_polygon = 2, e_chain = 3, e_typeCount = 4 };

  virtual ~b2Shape() = default;

  virtual b2Shape* Clone(b2BlockAllocator* allocator) const = 0;
  virtual int32 GetChildCount() const = 0;
  virtual bool TestPoint(const b2Transform& xf, const b2Vec2& p) const = 0;
  virtual void ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                               int32 childIndex) const = 0;
  virtual bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
                       int32 childIndex) const = 0;
  virtual void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const = 0;
  virtual void ComputeMass(b2MassData* massData, float32 density) const = 0;

  Type GetType() const { return m_type; }

  Type m_type;
  float32 m_radius;  // the skin radius

 protected:
  b2Shape(Type type, float32 radius) : m_type(type), m_radius(radius) {}
  b2Shape(const b2Shape&) = default;
  b2Shape& operator=(const b2Shape&) = default;
};

}  // namespace PhysicsEngine
