// The broad phase: one tree proxy per fixture child, the ids created, moved or touched since
// the last UpdatePairs (the move buffer), and the overlapping pairs found from them. A pair
// is reported once however many of its proxies moved, never a proxy with itself.
#pragma once

#include "physics/engine/dynamic_tree.h"

namespace PhysicsEngine {

struct b2Pair {
  int32 proxyIdA;  // proxyIdA <= proxyIdB
  int32 proxyIdB;
};

class b2BroadPhase {
 public:
  enum { e_nullProxy = -1 };

  b2BroadPhase();
  ~b2BroadPhase();
  b2BroadPhase(const b2BroadPhase&) = delete;
  b2BroadPhase& operator=(const b2BroadPhase&) = delete;

  int32 CreateProxy(const b2AABB& aabb, void* userData);
  void DestroyProxy(int32 proxyId);
  void MoveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement);
  // Pairs the proxy again at the next update though it did not move.
  void TouchProxy(int32 proxyId);

  void* GetUserData(int32 proxyId) const { return m_tree.GetUserData(proxyId); }
  const b2AABB& GetFatAABB(int32 proxyId) const { return m_tree.GetFatAABB(proxyId); }
  bool TestOverlap(int32 proxyIdA, int32 proxyIdB) const {
    return b2TestOverlap(m_tree.GetFatAABB(proxyIdA), m_tree.GetFatAABB(proxyIdB));
  }
  int32 GetProxyCount() const { return m_proxyCount; }

  // callback->AddPair(userDataA, userDataB) once per overlapping pair involving a moved proxy.
  template <typename T>
  void UpdatePairs(T* callback);

  template <typename T>
  void Query(T* callback, const b2AABB& aabb) const {
    m_tree.Query(callback, aabb);
  }
  template <typename T>
  void RayCast(T* callback, const b2RayCastInput& input) const {
    m_tree.RayCast(callback, input);
  }

  int32 GetTreeHeight() const { return m_tree.GetHeight(); }
  int32 GetTreeBalance() const { return m_tree.GetMaxBalance(); }
  float32 GetTreeQuality() const { return m_tree.GetAreaRatio(); }
  void ShiftOrigin(const b2Vec2& newOrigin) { m_tree.ShiftOrigin(newOrigin); }

  // The tree's answer during UpdatePairs: collects the pair with the query proxy.
  bool QueryCallback(int32 proxyId);

 private:
  void BufferMove(int32 proxyId);
  void UnBufferMove(int32 proxyId);
  void SortPairs();

  b2DynamicTree m_tree;
  int32 m_proxyCount = 0;

  int32* m_moveBuffer = nullptr;
  int32 m_moveCapacity = 0;
  int32 m_moveCount = 0;

  b2Pair* m_pairBuffer = nullptr;
  int32 m_pairCapacity = 0;
  int32 m_pairCount = 0;

  int32 m_queryProxyId = e_nullProxy;
};

template <typename T>
void b2BroadPhase::UpdatePairs(T* callback) {
  m_pairCount = 0;
  for (int32 i = 0; i < m_moveCount; ++i) {
    m_queryProxyId = m_moveBuffer[i];
    if (m_queryProxyId == e_nullProxy) continue;
    const b2AABB& fatAABB = m_tree.GetFatAABB(m_queryProxyId);
    m_tree.Query(this, fatAABB);
  }
  m_moveCount = 0;

  SortPairs();

  int32 i = 0;
  while (i < m_pairCount) {
    const b2Pair* primaryPair = m_pairBuffer + i;
    callback->AddPair(m_tree.GetUserData(primaryPair->proxyIdA), m_tree.GetUserData(primaryPair->proxyIdB));
    ++i;
    while (i < m_pairCount) {
      const b2Pair* pair = m_pairBuffer + i;
      if (pair->proxyIdA != primaryPair->proxyIdA || pair->proxyIdB != primaryPair->proxyIdB) break;
      ++i;
    }
  }
}

}  // namespace PhysicsEngine
