// A stand-alone position-based rope: point masses held at rest lengths (stretch) and rest
// angles (bend) by Gauss-Seidel projection, with gravity and damping. Independent of the
// world; the embedding program makes and steps it. The rope owns its six arrays (b2Alloc).
#pragma once

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

class b2Draw;

struct b2RopeDef {
  b2Vec2* vertices = nullptr;
  int32 count = 0;
  float32* masses = nullptr;  // one per vertex; 0 pins the vertex
  b2Vec2 gravity;
  float32 damping = 0.0f;
  float32 k2 = 1.0f;  // stretch stiffness
  float32 k3 = 0.1f;  // bend stiffness
};

class b2Rope {
 public:
  b2Rope() = default;
  ~b2Rope();
  b2Rope(const b2Rope&) = delete;
  b2Rope& operator=(const b2Rope&) = delete;

  // Fewer than 3 vertices leave the rope empty. A second call replaces the first.
  void Initialize(const b2RopeDef* def);
  void Step(float32 h, int32 iterations);
  int32 GetVertexCount() const { return m_count; }
  const b2Vec2* GetVertices() const { return m_ps; }
  void Draw(b2Draw* draw) const;
  // Every rest angle.
  void SetAngle(float32 angle);

 private:
  void SolveC2();
  void SolveC3();
  void FreeArrays();

  int32 m_count = 0;
  b2Vec2* m_ps = nullptr;
  b2Vec2* m_p0s = nullptr;
  b2Vec2* m_vs = nullptr;
  float32* m_ims = nullptr;
  float32* m_Ls = nullptr;  // m_count - 1 rest lengths
  float32* m_as = nullptr;  // m_count - 2 rest angles
  b2Vec2 m_gravity;
  float32 m_damping = 0.0f;
  float32 m_k2 = 1.0f;
  float32 m_k3 = 0.1f;
};

}  // namespace PhysicsEngine
