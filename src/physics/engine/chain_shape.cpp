/*
 * Owns a chain's vertex array and answers each shape query for one segment of it. The array is
 * filled once, by CreateLoop or CreateChain, which also set the state of the end neighbours;
 * SetPrevVertex and SetNextVertex may replace that afterwards. Distance queries go through
 * GetChildEdge, while ray casts and boxes read the two end vertices directly.
 */
#include "physics/engine/chain_shape.h"

#include <cstring>
#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/edge_shape.h"
#include "platform/assert.h"

namespace PhysicsEngine {

b2ChainShape::~b2ChainShape() {
  b2Free(m_vertices);
  m_vertices = nullptr;
  m_count = 0;
}

void b2ChainShape::CreateLoop(const b2Vec2* vertices, int32 count) {
  RUNNER_ASSERT(m_vertices == nullptr && m_count == 0);
  if (count <= 0) return;  // the neighbours would be read from outside the array
  // One extra slot holds the closing copy of vertex 0: four corners give m_count 5 and four
  // children.
  m_count = count + 1;
  m_vertices = (b2Vec2*)b2Alloc(m_count * (int32)sizeof(b2Vec2));
  std::memcpy(m_vertices, vertices, count * sizeof(b2Vec2));
  m_vertices[count] = m_vertices[0];
  // Index m_count - 2 is the last distinct vertex. With four corners the seam's neighbours are
  // vertex 3 before vertex 0 and vertex 1 after the closing copy.
  m_prevVertex = m_vertices[m_count - 2];
  m_nextVertex = m_vertices[1];
  m_hasPrevVertex = true;
  m_hasNextVertex = true;
}

void b2ChainShape::CreateChain(const b2Vec2* vertices, int32 count) {
  RUNNER_ASSERT(m_vertices == nullptr && m_count == 0);
  if (count <= 0) return;
  m_count = count;
  m_vertices = (b2Vec2*)b2Alloc(count * (int32)sizeof(b2Vec2));
  std::memcpy(m_vertices, vertices, count * sizeof(b2Vec2));
  m_hasPrevVertex = false;
  m_hasNextVertex = false;
}

void b2ChainShape::SetPrevVertex(const b2Vec2& prevVertex) {
  m_prevVertex = prevVertex;
  m_hasPrevVertex = true;
}

void b2ChainShape::SetNextVertex(const b2Vec2& nextVertex) {
  m_nextVertex = nextVertex;
  m_hasNextVertex = true;
}

b2Shape* b2ChainShape::Clone(b2BlockAllocator* allocator) const {
  void* mem = allocator->Allocate(sizeof(b2ChainShape));
  b2ChainShape* clone = new (mem) b2ChainShape;
  // The stored array already includes a loop's closing vertex, so CreateChain copies it as it is;
  // CreateLoop would add another. CreateChain also clears the neighbour flags, so they must be
  // copied after it.
  clone->CreateChain(m_vertices, m_count);
  clone->m_prevVertex = m_prevVertex;
  clone->m_nextVertex = m_nextVertex;
  clone->m_hasPrevVertex = m_hasPrevVertex;
  clone->m_hasNextVertex = m_hasNextVertex;
  return clone;
}

void b2ChainShape::GetChildEdge(b2EdgeShape* edge, int32 index) const {
  RUNNER_ASSERT(0 <= index && index < m_count - 1);
  edge->m_type = e_edge;
  edge->m_radius = m_radius;

  edge->m_vertex1 = m_vertices[index + 0];
  edge->m_vertex2 = m_vertices[index + 1];

  // Inner neighbours come from the array, the outer ones from m_prevVertex and m_nextVertex. In an
  // open chain of four vertices, child 1 gets vertices 0 and 3, while child 2 gets vertex 1 and
  // m_nextVertex. An outer vertex is copied even when its flag is false, so readers must check the
  // flag.
  if (index > 0) {
    edge->m_vertex0 = m_vertices[index - 1];
    edge->m_hasVertex0 = true;
  } else {
    edge->m_vertex0 = m_prevVertex;
    edge->m_hasVertex0 = m_hasPrevVertex;
  }

  if (index < m_count - 2) {
    edge->m_vertex3 = m_vertices[index + 2];
    edge->m_hasVertex3 = true;
  } else {
    edge->m_vertex3 = m_nextVertex;
    edge->m_hasVertex3 = m_hasNextVertex;
  }
}

void b2ChainShape::ComputeDistance(const b2Transform& xf, const b2Vec2& p, float32* distance, b2Vec2* normal,
                                   int32 childIndex) const {
  b2EdgeShape edge;
  GetChildEdge(&edge, childIndex);
  edge.ComputeDistance(xf, p, distance, normal, 0);
}

bool b2ChainShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                           int32 childIndex) const {
  RUNNER_ASSERT(childIndex < m_count);
  int32 i1 = childIndex;
  int32 i2 = childIndex + 1 == m_count ? 0 : childIndex + 1;
  b2EdgeShape edgeShape;
  edgeShape.m_vertex1 = m_vertices[i1];
  edgeShape.m_vertex2 = m_vertices[i2];
  return edgeShape.RayCast(output, input, xf, 0);
}

void b2ChainShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32 childIndex) const {
  RUNNER_ASSERT(childIndex < m_count);
  int32 i1 = childIndex;
  int32 i2 = childIndex + 1 == m_count ? 0 : childIndex + 1;
  b2Vec2 v1 = b2Mul(xf, m_vertices[i1]);
  b2Vec2 v2 = b2Mul(xf, m_vertices[i2]);
  // Taken per component because rotation can put either end lower on either axis.
  aabb->lowerBound = b2Min(v1, v2);
  aabb->upperBound = b2Max(v1, v2);
}

// Segments enclose no area, so the chain adds no mass whatever its density.
void b2ChainShape::ComputeMass(b2MassData* massData, float32) const {
  massData->mass = 0.0f;
  massData->center.SetZero();
  massData->I = 0.0f;
}

}  // namespace PhysicsEngine
