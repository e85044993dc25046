/*
 * Keeps two growing buffers beside the tree: ids whose pairs must be looked for again, and the
 * pairs found. Creating, touching or effectively moving a proxy appends its id, and the tree
 * answers each query through QueryCallback, which appends pairs. UpdatePairs drains the ids, then
 * needs SortPairs to bring equal pairs together before it reports them.
 */
#include "physics/engine/broad_phase.h"

#include <algorithm>
#include <cstring>

namespace PhysicsEngine {

namespace {

constexpr int32 kInitialMoveCapacity = 16;
constexpr int32 kInitialPairCapacity = 16;

// A new array of twice the capacity holding the first `count` entries; the old one is freed.
template <typename T>
T* Doubled(T* old, int32 count, int32* capacity) {
  *capacity *= 2;
  T* grown = static_cast<T*>(b2Alloc(*capacity * static_cast<int32>(sizeof(T))));
  // Entries move as raw bytes, so T must be trivially copyable. Entries past count stay
  // uninitialised.
  std::memcpy(static_cast<void*>(grown), old, count * sizeof(T));
  b2Free(old);
  return grown;
}

}  // namespace

b2BroadPhase::b2BroadPhase() {
  m_moveCapacity = kInitialMoveCapacity;
  m_moveBuffer = static_cast<int32*>(b2Alloc(m_moveCapacity * static_cast<int32>(sizeof(int32))));
  m_pairCapacity = kInitialPairCapacity;
  m_pairBuffer = static_cast<b2Pair*>(b2Alloc(m_pairCapacity * static_cast<int32>(sizeof(b2Pair))));
}

b2BroadPhase::~b2BroadPhase() {
  b2Free(m_moveBuffer);
  b2Free(m_pairBuffer);
}

int32 b2BroadPhase::CreateProxy(const b2AABB& aabb, void* userData) {
  int32 proxyId = m_tree.CreateProxy(aabb, userData);
  ++m_proxyCount;
  BufferMove(proxyId);
  return proxyId;
}

void b2BroadPhase::DestroyProxy(int32 proxyId) {
  // The id leaves the move buffer before the tree drops the proxy, or the next UpdatePairs would
  // query an id that no longer exists.
  UnBufferMove(proxyId);
  --m_proxyCount;
  m_tree.DestroyProxy(proxyId);
}

void b2BroadPhase::MoveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
  // When the tree returns false nothing is buffered, so such a move causes no pair search.
  if (m_tree.MoveProxy(proxyId, aabb, displacement)) BufferMove(proxyId);
}

void b2BroadPhase::TouchProxy(int32 proxyId) { BufferMove(proxyId); }

void b2BroadPhase::BufferMove(int32 proxyId) {
  if (m_moveCount == m_moveCapacity) m_moveBuffer = Doubled(m_moveBuffer, m_moveCount, &m_moveCapacity);
  m_moveBuffer[m_moveCount++] = proxyId;
}

void b2BroadPhase::UnBufferMove(int32 proxyId) {
  for (int32 i = 0; i < m_moveCount; ++i) {
    // Every match is blanked, since one id can be buffered several times. Entries are not shifted;
    // UpdatePairs skips e_nullProxy.
    if (m_moveBuffer[i] == proxyId) m_moveBuffer[i] = e_nullProxy;
  }
}

bool b2BroadPhase::QueryCallback(int32 proxyId) {
  // A proxy's own box overlaps itself, so the query also finds the proxy that started it.
  if (proxyId == m_queryProxyId) return true;
  if (m_pairCount == m_pairCapacity) m_pairBuffer = Doubled(m_pairBuffer, m_pairCount, &m_pairCapacity);
  // Smaller id first: 7 finding 3 and 3 finding 7 both store (3, 7), which lets the sorted list
  // expose the duplicate.
  m_pairBuffer[m_pairCount].proxyIdA = std::min(proxyId, m_queryProxyId);
  m_pairBuffer[m_pairCount].proxyIdB = std::max(proxyId, m_queryProxyId);
  ++m_pairCount;
  return true;
}

void b2BroadPhase::SortPairs() {
  std::sort(m_pairBuffer, m_pairBuffer + m_pairCount, [](const b2Pair& a, const b2Pair& b) {
    return a.proxyIdA < b.proxyIdA || (a.proxyIdA == b.proxyIdA && a.proxyIdB < b.proxyIdB);
  });
}

}  // namespace PhysicsEngine
