// Building groups: filling a shape with particles on the lattice, joining two groups, the
// springs and triangles between neighbours, and the surface depth of solid groups.
//  - Triangles come from the dual of a discrete Voronoi diagram on a grid of half a lattice
//    stride, flood-filled from the particles: cost grows with the grid's cells, and all its
//    memory comes from the world's stack allocator.
//  - The fill queue holds 4 x countX^2 tasks; a full queue drops tasks, which only leaves
//    some cells with a farther particle.
#include <algorithm>
#include <limits>

#include "physics/engine/particle_system.h"
#include "physics/engine/shape.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

namespace {

// Triangle sides must be shorter than two diameters.
constexpr float32 kMaxTriadDistanceSquared = 4.0f;
// Particles whose summed contact weight is below this lie on the surface.
constexpr float32 kSurfaceWeight = 0.8f;

// Grid whose cells come to name a nearby generator; where three different generators meet in a
// two-by-two block, GetNodes reports a triangle. Use it in order: AddGenerator, one call of
// Generate, then GetNodes.
class b2VoronoiDiagram {
 public:
  // The centre is in world units until Generate rewrites it in grid units. The tag comes back
  // through the GetNodes callback, and the callers here pass the particle index.
  struct Generator {
    b2Vec2 center;
    int32 tag = 0;
  };

  b2VoronoiDiagram(b2StackAllocator* allocator, int32 capacity) : m_allocator(allocator) {
    // The stack allocator packs blocks end to end: rounding keeps the grid after this buffer
    // aligned for its pointers.
    int32 bytes = (int32)sizeof(Generator) * std::max(capacity, 1);
    // With 12-byte generators, three of them take 36 bytes and the request becomes 40.
    m_generatorBuffer = (Generator*)m_allocator->Allocate((bytes + 7) & ~7);
  }
  // Frees in the reverse order of allocation, as a stack allocator needs. The grid pointer is
  // still null if Generate did not run or turned the group down.
  ~b2VoronoiDiagram() {
    if (m_diagram) m_allocator->Free(m_diagram);
    m_allocator->Free(m_generatorBuffer);
  }
  // A copy would free the same two blocks a second time.
  b2VoronoiDiagram(const b2VoronoiDiagram&) = delete;
  b2VoronoiDiagram& operator=(const b2VoronoiDiagram&) = delete;

  // There is no bounds check, so callers must not add more than the capacity given to the
  // constructor. The grid later stores pointers into this buffer, which stays in place.
  void AddGenerator(const b2Vec2& center, int32 tag) {
    Generator& g = m_generatorBuffer[m_generatorCount++];
    g.center = center;
    g.tag = tag;
  }

  void Generate(float32 radius);

  // Cuts each block of cells a b over c d along the diagonal from b to c, giving the candidates
  // a-b-c and b-d-c. A candidate counts when its three generators differ: if a equals b but c and
  // d differ from it and each other, just b-d-c is reported.
  template <typename Callback>
  void GetNodes(Callback callback) const {
    for (int32 y = 0; y < m_countY - 1; ++y) {
      for (int32 x = 0; x < m_countX - 1; ++x) {
        int32 i = x + y * m_countX;
        const Generator* a = m_diagram[i];
        const Generator* b = m_diagram[i + 1];
        const Generator* c = m_diagram[i + m_countX];
        const Generator* d = m_diagram[i + 1 + m_countX];
        // A cell the flood never reached (its tasks dropped) joins no triangle.
        if (!a || !b || !c || !d || b == c) continue;
        // Both calls walk their cells in the same turning direction.
        if (a != b && a != c) callback(a->tag, b->tag, c->tag);
        if (d != b && d != c) callback(b->tag, d->tag, c->tag);
      }
    }
  }

 private:
  // A request to give cell (x, y) to a generator. The index i equals x + y * m_countX; x and y are
  // kept beside it for the edge tests and the distance.
  struct Task {
    int32 x, y, i;
    Generator* generator;
  };
  // A FIFO in a fixed block; a push onto a full block first slides the pending tasks down.
  struct TaskQueue {
    Task* tasks;
    int32 capacity;
    // The next task to pop is at front, and back is one past the last. Pop leaves a gap at the
    // start that Push reclaims later.
    int32 front = 0, back = 0;
    bool Empty() const { return front == back; }
    Task Pop() { return tasks[front++]; }
    // With capacity 4, front 3 and back 4, the one pending task moves to slot 0 and the new one
    // goes into slot 1. If front is 0 there is no gap to reclaim and the task is dropped.
    void Push(int32 x, int32 y, int32 i, Generator* g) {
      if (back == capacity && front > 0) {
        std::move(tasks + front, tasks + back, tasks);
        back -= front;
        front = 0;
      }
      if (back == capacity) return;
      tasks[back++] = {x, y, i, g};
    }
  };
  // Offers g to the four side neighbours. The edge tests matter because i - 1 at x = 0 would be
  // the last cell of the row before.
  void PushNeighbours(TaskQueue* queue, const Task& task, Generator* g) const {
    if (task.x > 0) queue->Push(task.x - 1, task.y, task.i - 1, g);
    if (task.y > 0) queue->Push(task.x, task.y - 1, task.i - m_countX, g);
    if (task.x < m_countX - 1) queue->Push(task.x + 1, task.y, task.i + 1, g);
    if (task.y < m_countY - 1) queue->Push(task.x, task.y + 1, task.i + m_countX, g);
  }

  b2StackAllocator* m_allocator;
  Generator* m_generatorBuffer = nullptr;
  int32 m_generatorCount = 0;
  int32 m_countX = 0, m_countY = 0;
  // Row by row, m_countX * m_countY cells; null marks a cell no generator has claimed.
  Generator** m_diagram = nullptr;
};

// Truncated towards zero; out of range (NaN included) gives 0.
int32 TruncateToInt32(float32 v) { return v > -2.0e9f && v < 2.0e9f ? (int32)v : 0; }

// Sizes a grid over the generators' bounding box, floods it from their cells, then corrects the
// borders by distance. The radius is the side of a cell and must be positive.
void b2VoronoiDiagram::Generate(float32 radius) {
  if (m_generatorCount == 0) return;
  const float32 inverseRadius = 1.0f / radius;
  b2Vec2 lower(b2_maxFloat, b2_maxFloat);
  b2Vec2 upper(-b2_maxFloat, -b2_maxFloat);
  for (int32 k = 0; k < m_generatorCount; ++k) {
    lower = b2Min(lower, m_generatorBuffer[k].center);
    upper = b2Max(upper, m_generatorBuffer[k].center);
  }
  // The extra cell holds the generator on the upper edge: an extent of 2.5 cells gives 3 columns,
  // and that generator lands in column 2.
  m_countX = 1 + TruncateToInt32(inverseRadius * (upper.x - lower.x));
  m_countY = 1 + TruncateToInt32(inverseRadius * (upper.y - lower.y));
  // The grid's bytes must fit the allocator's 32-bit sizes; a larger group gets no triangles.
  const int64 cells = (int64)m_countX * m_countY;
  const int64 queueTasks = 4 * (int64)m_countX * m_countX;
  if (m_countX <= 0 || m_countY <= 0 || cells * (int64)sizeof(Generator*) > INT32_MAX ||
      queueTasks * (int64)sizeof(Task) > INT32_MAX) {
    // With zero counts the loops of GetNodes do not run, so the null grid is not read.
    m_countX = m_countY = 0;
    return;
  }
  m_diagram = (Generator**)m_allocator->Allocate((int32)(cells * (int64)sizeof(Generator*)));
  std::fill(m_diagram, m_diagram + cells, nullptr);
  TaskQueue queue{(Task*)m_allocator->Allocate((int32)(queueTasks * (int64)sizeof(Task))), (int32)queueTasks};

  for (int32 k = 0; k < m_generatorCount; ++k) {
    Generator& g = m_generatorBuffer[k];
    // Centres move to grid units so that the later passes can compare them directly with cell
    // coordinates: 1.5 radii right of the lower bound becomes 1.5, in column 1.
    g.center = inverseRadius * (g.center - lower);
    int32 x = std::clamp(TruncateToInt32(g.center.x), 0, m_countX - 1);
    int32 y = std::clamp(TruncateToInt32(g.center.y), 0, m_countY - 1);
    queue.Push(x, y, x + y * m_countX, &g);
  }
  // Breadth-first fill in which the first arrival keeps the cell. When two generators start in one
  // cell, the one added earlier takes it and the other gets no cell at all.
  while (!queue.Empty()) {
    Task task = queue.Pop();
    if (m_diagram[task.i] == nullptr) {
      m_diagram[task.i] = task.generator;
      PushNeighbours(&queue, task, task.generator);
    }
  }

  // The fill counted steps between cells, not true distance. Each pass queues both sides of every
  // border and lets nearer generators take over; the pass limit bounds the work if changes keep
  // coming.
  for (int32 pass = 0; pass < m_countX + m_countY; ++pass) {
    for (int32 y = 0; y < m_countY; ++y) {
      for (int32 x = 0; x < m_countX - 1; ++x) {
        int32 i = x + y * m_countX;
        Generator* a = m_diagram[i];
        Generator* b = m_diagram[i + 1];
        if (a != b) {
          // Each side of the border is offered the other side's generator. An empty side has
          // nothing to offer.
          if (b) queue.Push(x, y, i, b);
          if (a) queue.Push(x + 1, y, i + 1, a);
        }
      }
    }
    for (int32 y = 0; y < m_countY - 1; ++y) {
      for (int32 x = 0; x < m_countX; ++x) {
        int32 i = x + y * m_countX;
        Generator* a = m_diagram[i];
        Generator* b = m_diagram[i + m_countX];
        if (a != b) {
          if (b) queue.Push(x, y, i, b);
          if (a) queue.Push(x, y + 1, i + m_countX, a);
        }
      }
    }
    bool updated = false;
    while (!queue.Empty()) {
      Task task = queue.Pop();
      Generator* a = m_diagram[task.i];
      Generator* b = task.generator;
      // The same offer may be queued from several neighbours, and later copies end here.
      if (a == b) continue;
      b2Vec2 cell((float32)task.x, (float32)task.y);
      // A cell left empty by dropped tasks takes any generator that reaches it.
      if (!a || b2DistanceSquared(a->center, cell) > b2DistanceSquared(b->center, cell)) {
        // The new owner is offered onwards at once, so a correction spreads within one pass. Cell
        // (2, 0) held from (0, 0) at squared distance 4 goes to a generator at (3, 0) at distance
        // 1; a tie keeps the holder.
        m_diagram[task.i] = b;
        PushNeighbours(&queue, task, b);
        updated = true;
      }
    }
    if (!updated) break;
  }
  // The queue was allocated after the grid, so it has to be freed before it. The grid stays for
  // GetNodes.
  m_allocator->Free(queue.tasks);
}

}  // namespace

// The current distance becomes the rest length, so a new spring starts without force. If the
// buffer cannot grow, the pair is left out.
void b2ParticleSystem::AddPair(int32 a, int32 b, uint32 flags, float32 strength) {
  if (!GrowRecordsIfFull(&m_pairBuffer, m_pairCount, &m_pairCapacity)) return;
  b2ParticlePair& pair = m_pairBuffer[m_pairCount++];
  pair.indexA = a;
  pair.indexB = b;
  pair.flags = flags;
  pair.strength = strength;
  pair.distance = b2Distance(m_positionBuffer.data[a], m_positionBuffer.data[b]);
}

// Stores the triangle's present shape as its rest shape, with corners relative to their centroid;
// SolveElastic later pulls the corners back to it.
void b2ParticleSystem::AddTriad(int32 a, int32 b, int32 c, float32 strength) {
  const b2Vec2& pa = m_positionBuffer.data[a];
  const b2Vec2& pb = m_positionBuffer.data[b];
  const b2Vec2& pc = m_positionBuffer.data[c];
  b2Vec2 dab = pa - pb, dbc = pb - pc, dca = pc - pa;
  const float32 maxDistanceSquared = kMaxTriadDistanceSquared * m_squaredDiameter;
  // For a squared diameter of 1 the limit is 4: a side of 1.9 gives 3.61 and passes, a side of
  // exactly 2 is refused. Testing before the buffer grows means a refused triangle costs no
  // memory.
  if (b2Dot(dab, dab) >= maxDistanceSquared || b2Dot(dbc, dbc) >= maxDistanceSquared ||
      b2Dot(dca, dca) >= maxDistanceSquared) {
    return;
  }
  if (!GrowRecordsIfFull(&m_triadBuffer, m_triadCount, &m_triadCapacity)) return;
  b2ParticleTriad& triad = m_triadBuffer[m_triadCount++];
  triad.indexA = a;
  triad.indexB = b;
  triad.indexC = c;
  // The union of the corners' flags, so one elastic corner is enough for SolveElastic to handle
  // the triad.
  triad.flags = m_flagsBuffer.data[a] | m_flagsBuffer.data[b] | m_flagsBuffer.data[c];
  triad.strength = strength;
  // Offsets from the centroid sum to zero, which lets SolveElastic fit a rotation without first
  // removing the translation.
  b2Vec2 midPoint = 0.33333334f * (pa + pb + pc);
  triad.pa = pa - midPoint;
  triad.pb = pb - midPoint;
  triad.pc = pc - midPoint;
  // Each of these is the dot product of the two sides leaving that corner. For (0,0), (1,0), (0,1)
  // they are 0, 1 and 1, the zero marking the right angle.
  triad.ka = -b2Dot(dca, dab);
  triad.kb = -b2Dot(dab, dbc);
  triad.kc = -b2Dot(dbc, dca);
  // Twice the signed area, positive when a, b, c run counter-clockwise; 1 for that same triangle.
  triad.s = b2Cross(pa, pb) + b2Cross(pb, pc) + b2Cross(pc, pa);
}

b2ParticleGroup* b2ParticleSystem::CreateParticleGroup(const b2ParticleGroupDef& groupDef) {
  const float32 stride = GetParticleStride();
  // The group's range is whatever the particle count grows by from here, so it needs no separate
  // tally of successful creations.
  const int32 firstIndex = m_count;
  b2Transform transform;
  transform.SetIdentity();
  if (const b2Shape* shape = groupDef.shape) {
    b2ParticleDef particleDef;
    particleDef.flags = groupDef.flags;
    particleDef.color = groupDef.color;
    particleDef.userData = groupDef.userData;
    transform.Set(groupDef.position, groupDef.angle);
    b2Transform identity;
    identity.SetIdentity();
    b2AABB aabb;
    // The box is taken in the shape's own frame. Points are tested there and transformed
    // afterwards, so the lattice turns with the group.
    shape->ComputeAABB(&aabb, identity, 0);
    for (int32 child = 1; child < shape->GetChildCount(); ++child) {
      b2AABB childAABB;
      shape->ComputeAABB(&childAABB, identity, child);
      aabb.Combine(childAABB);
    }
    // A box too large for the lattice would never finish; such a shape makes no particles.
    const float32 columns = (aabb.upperBound.x - aabb.lowerBound.x) / stride;
    const float32 rows = (aabb.upperBound.y - aabb.lowerBound.y) / stride;
    // The comparisons are phrased so that a NaN extent fails them. A zero stride fails too, since
    // the loops would not advance.
    if (stride > 0.0f && columns >= 0.0f && rows >= 0.0f && columns * rows < 1.0e9f) {
      // Starts on a multiple of the stride, so the lattice is tied to the shape's origin and not
      // to the box corner: a lower bound of -0.3 with stride 0.25 starts at -0.5.
      for (float32 y = std::floor(aabb.lowerBound.y / stride) * stride; y < aabb.upperBound.y; y += stride) {
        for (float32 x = std::floor(aabb.lowerBound.x / stride) * stride; x < aabb.upperBound.x; x += stride) {
          b2Vec2 p(x, y);
          if (!shape->TestPoint(identity, p)) continue;
          p = b2Mul(transform, p);
          particleDef.position = p;
          // Velocity of a rigid motion about the group's position: angular velocity 2 and an
          // offset of (1, 0) add (0, 2).
          particleDef.velocity = groupDef.linearVelocity + b2Cross(groupDef.angularVelocity, p - groupDef.position);
          CreateParticle(particleDef);
        }
      }
    }
  }
  const int32 lastIndex = m_count;

  b2ParticleGroup* group = InsertGroup(firstIndex, lastIndex, groupDef);
  group->m_transform = transform;

  // Springs and depths below are read from the contact list, which must include the new particles
  // first.
  UpdateContacts(true);
  if (groupDef.flags & b2_springParticle) {
    for (int32 k = 0; k < m_contactCount; ++k) {
      const b2ParticleContact& contact = m_contactBuffer[k];
      int32 a = std::min(contact.indexA, contact.indexB);
      int32 b = std::max(contact.indexA, contact.indexB);
      // Both ends must be new. For the range [10, 20) a contact between 9 and 12 makes no spring.
      if (firstIndex <= a && b < lastIndex) AddPair(a, b, contact.flags, groupDef.strength);
    }
  }
  if (groupDef.flags & b2_elasticParticle) {
    b2VoronoiDiagram diagram(&m_world->m_stackAllocator, lastIndex - firstIndex);
    for (int32 i = firstIndex; i < lastIndex; ++i) diagram.AddGenerator(m_positionBuffer.data[i], i);
    // Half a stride per cell puts lattice neighbours two cells apart, so they do not compete for a
    // starting cell.
    diagram.Generate(stride / 2);
    diagram.GetNodes([&](int32 a, int32 b, int32 c) { AddTriad(a, b, c, groupDef.strength); });
  }
  if (groupDef.groupFlags & b2_solidParticleGroup) ComputeDepthForGroup(group);
  return group;
}

// Makes the two ranges adjacent at the end of the buffers, ties them together across the seam and
// leaves everything in groupA. The groupB pointer must not be used afterwards.
void b2ParticleSystem::JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB) {
  b2Assert(groupA != groupB);
  if (groupA == nullptr || groupB == nullptr || groupA == groupB) return;
  // B goes to the end first, because the second call reads B's new start. With A [0, 2), B [4, 7)
  // and 10 particles, B becomes [7, 10) and then A becomes [5, 7).
  RotateBuffer(groupB->m_firstIndex, groupB->m_lastIndex, m_count);
  RotateBuffer(groupA->m_firstIndex, groupA->m_lastIndex, groupB->m_firstIndex);

  uint32 particleFlags = 0;
  for (int32 i = groupA->m_firstIndex; i < groupB->m_lastIndex; ++i) particleFlags |= m_flagsBuffer.data[i];
  UpdateContacts(true);
  // The weaker group sets the strength of the new links.
  const float32 strength = b2Min(groupA->m_strength, groupB->m_strength);
  if (particleFlags & b2_springParticle) {
    for (int32 k = 0; k < m_contactCount; ++k) {
      const b2ParticleContact& contact = m_contactBuffer[k];
      int32 a = std::min(contact.indexA, contact.indexB);
      int32 b = std::max(contact.indexA, contact.indexB);
      // Links inside either group exist already, so just contacts across the seam count. A lies
      // before B, hence the smaller index must be in A.
      if (groupA->m_firstIndex <= a && a < groupA->m_lastIndex && groupB->m_firstIndex <= b &&
          b < groupB->m_lastIndex) {
        AddPair(a, b, contact.flags, strength);
      }
    }
  }
  if (particleFlags & b2_elasticParticle) {
    b2VoronoiDiagram diagram(&m_world->m_stackAllocator, groupB->m_lastIndex - groupA->m_firstIndex);
    for (int32 i = groupA->m_firstIndex; i < groupB->m_lastIndex; ++i) {
      // Particles marked for removal would take their triads with them at the next Solve.
      if (!(m_flagsBuffer.data[i] & b2_zombieParticle)) diagram.AddGenerator(m_positionBuffer.data[i], i);
    }
    diagram.Generate(GetParticleStride() / 2);
    const int32 seam = groupB->m_firstIndex;
    diagram.GetNodes([&](int32 a, int32 b, int32 c) {
      // Counts the corners in A; 0 or 3 means the triangle lies inside one group. With the seam at
      // 7, (5, 6, 8) gives 2 and is kept.
      int32 inA = (a < seam) + (b < seam) + (c < seam);
      if (inA == 0 || inA == 3) return;
      if (!(m_flagsBuffer.data[a] & m_flagsBuffer.data[b] & m_flagsBuffer.data[c] & b2_elasticParticle)) return;
      AddTriad(a, b, c, strength);
    });
  }

  for (int32 i = groupB->m_firstIndex; i < groupB->m_lastIndex; ++i) m_groupBuffer[i] = groupA;
  groupA->m_groupFlags |= groupB->m_groupFlags;
  groupA->m_lastIndex = groupB->m_lastIndex;
  // B is emptied before it is destroyed, since its particles now belong to A.
  groupB->m_firstIndex = groupB->m_lastIndex;
  DestroyParticleGroup(groupB);
  // A may have become solid through B's flags, and the new contacts can bury what was surface
  // before.
  if (groupA->m_groupFlags & b2_solidParticleGroup) ComputeDepthForGroup(groupA);
}

// Swaps the blocks [start, mid) and [mid, end) in the per-particle arrays, keeping the order
// inside each, and then corrects the stored indices to match. A new per-particle array or index
// record must be added here and in SolveZombie.
void b2ParticleSystem::RotateBuffer(int32 start, int32 mid, int32 end) {
  if (start == mid || mid == end) return;
  b2Assert(0 <= start && start <= mid && mid <= end && end <= m_count);
  if (start < 0 || start > mid || mid > end || end > m_count) return;
  auto rotate = [&](auto* buffer) {
    if (buffer) std::rotate(buffer + start, buffer + mid, buffer + end);
  };
  rotate(m_flagsBuffer.data);
  rotate(m_positionBuffer.data);
  rotate(m_velocityBuffer.data);
  rotate(m_groupBuffer);
  rotate(m_depthBuffer);
  rotate(m_colorBuffer.data);
  rotate(m_userDataBuffer.data);

  // With start 4, mid 7 and end 10, index 5 becomes 8 and index 8 becomes 5. Indices outside the
  // range stay.
  auto remap = [&](int32* i) {
    if (*i < start) return;
    if (*i < mid) *i += end - mid;
    else if (*i < end) *i += start - mid;
  };
  for (int32 k = 0; k < m_proxyCount; ++k) remap(&m_proxyBuffer[k].index);
  for (int32 k = 0; k < m_contactCount; ++k) {
    remap(&m_contactBuffer[k].indexA);
    remap(&m_contactBuffer[k].indexB);
  }
  for (int32 k = 0; k < m_bodyContactCount; ++k) remap(&m_bodyContactBuffer[k].index);
  for (int32 k = 0; k < m_pairCount; ++k) {
    remap(&m_pairBuffer[k].indexA);
    remap(&m_pairBuffer[k].indexB);
  }
  for (int32 k = 0; k < m_triadCount; ++k) {
    remap(&m_triadBuffer[k].indexA);
    remap(&m_triadBuffer[k].indexB);
    remap(&m_triadBuffer[k].indexC);
  }
  for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
    // An empty range keeps its place; remapping last - 1 would move it.
    if (group->m_firstIndex >= group->m_lastIndex) continue;
    remap(&group->m_firstIndex);
    // The end is exclusive and may belong to the next block, so the last member is mapped instead.
    // With start 4, a group [0, 4) would otherwise have its end moved.
    int32 lastIndex = group->m_lastIndex - 1;
    remap(&lastIndex);
    group->m_lastIndex = lastIndex + 1;
  }
}

// Gives surface particles depth 0 and the others their shortest path to the surface along contacts
// inside the group. The contact list must be current.
void b2ParticleSystem::ComputeDepthForGroup(b2ParticleGroup* group) {
  const int32 first = group->m_firstIndex, last = group->m_lastIndex;
  auto inGroup = [&](int32 i) { return first <= i && i < last; };
  for (int32 i = first; i < last; ++i) m_accumulationBuffer[i] = 0.0f;
  for (int32 k = 0; k < m_contactCount; ++k) {
    const b2ParticleContact& contact = m_contactBuffer[k];
    if (inGroup(contact.indexA) && inGroup(contact.indexB)) {
      m_accumulationBuffer[contact.indexA] += contact.weight;
      m_accumulationBuffer[contact.indexB] += contact.weight;
    }
  }
  float32* depth = RequestDepthBuffer();
  for (int32 i = first; i < last; ++i) depth[i] = m_accumulationBuffer[i] < kSurfaceWeight ? 0.0f : b2_maxFloat;
  // Repeated relaxation: each pass carries shorter paths further along the contacts, and a pass
  // without change ends it.
  for (int32 pass = 0; pass < last - first; ++pass) {
    bool updated = false;
    for (int32 k = 0; k < m_contactCount; ++k) {
      const b2ParticleContact& contact = m_contactBuffer[k];
      int32 a = contact.indexA, b = contact.indexB;
      if (!inGroup(a) || !inGroup(b)) continue;
      // The step length in diameters: a weight of 0.25 next to a surface particle gives depth
      // 0.75. Between two unset particles nothing happens, as the largest float plus r rounds back
      // to itself.
      float32 r = 1.0f - contact.weight;
      float32 depthA = depth[a], depthB = depth[b];
      if (depthA > depthB + r) {
        depth[a] = depthB + r;
        updated = true;
      }
      if (depthB > depthA + r) {
        depth[b] = depthA + r;
        updated = true;
      }
    }
    if (!updated) break;
  }
  // Turns diameters into a length. Particles with no path to a surface still hold the largest
  // float and get 0.
  for (int32 i = first; i < last; ++i) depth[i] = depth[i] < b2_maxFloat ? depth[i] * m_particleDiameter : 0.0f;
}

}  // namespace PhysicsEngine
