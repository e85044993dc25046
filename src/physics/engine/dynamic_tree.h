// The dynamic box tree: leaves hold fat boxes (a proxy's box grown by b2_aabbExtension and
// stretched ahead of its motion), internal nodes the union of their two children.
//
// Invariants: every internal node has two children and its height is 1 + the larger of
// theirs; a leaf has height 0 and no children; a free node has height -1 and links the free
// list through `next`. Proxy ids are node indices, valid until the proxy is destroyed.
#pragma once

#include <cstring>

#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

constexpr int32 b2_nullNode = -1;

struct b2TreeNode {
  bool IsLeaf() const { return child1 == b2_nullNode; }

  b2AABB aabb;
  void* userData = nullptr;
  union {
    int32 parent;
    int32 next;
  };
  int32 child1 = b2_nullNode;
  int32 child2 = b2_nullNode;
  int32 height = -1;
};

// A node-index stack with room for a typical traversal inline; it doubles on the heap.
class b2GrowableStack {
 public:
  b2GrowableStack() = default;
  ~b2GrowableStack() {
    if (m_stack != m_array) b2Free(m_stack);
  }
  b2GrowableStack(const b2GrowableStack&) = delete;
  b2GrowableStack& operator=(const b2GrowableStack&) = delete;

  void Push(int32 element) {
    if (m_count == m_capacity) {
      int32* old = m_stack;
      m_capacity *= 2;
      m_stack = static_cast<int32*>(b2Alloc(m_capacity * static_cast<int32>(sizeof(int32))));
      std::memcpy(m_stack, old, m_count * sizeof(int32));
      if (old != m_array) b2Free(old);
    }
    m_stack[m_count++] = element;
  }
  int32 Pop() { return m_stack[--m_count]; }
  int32 GetCount() const { return m_count; }

 private:
  static constexpr int32 kInline = 256;
  int32 m_array[kInline];
  int32* m_stack = m_array;
  int32 m_count = 0;
  int32 m_capacity = kInline;
};

class b2DynamicTree {
 public:
  b2DynamicTree();
  ~b2DynamicTree();
  b2DynamicTree(const b2DynamicTree&) = delete;
  b2DynamicTree& operator=(const b2DynamicTree&) = delete;

  int32 CreateProxy(const b2AABB& aabb, void* userData);
  void DestroyProxy(int32 proxyId);
  // True when the leaf left its fat box and was re-inserted.
  bool MoveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement);

  void* GetUserData(int32 proxyId) const { return m_nodes[proxyId].userData; }
  const b2AABB& GetFatAABB(int32 proxyId) const { return m_nodes[proxyId].aabb; }

  // callback->QueryCallback(id) -> bool for each leaf overlapping aabb; false stops.
  template <typename T>
  void Query(T* callback, const b2AABB& aabb) const;
  // callback->RayCastCallback(input, id) -> float32: 0 ends the cast, a positive value clips
  // it to that fraction, a negative one changes nothing.
  template <typename T>
  void RayCast(T* callback, const b2RayCastInput& input) const;

  int32 GetHeight() const { return m_root == b2_nullNode ? 0 : m_nodes[m_root].height; }
  int32 GetMaxBalance() const;
  float32 GetAreaRatio() const;
  int32 ComputeHeight() const;
  void RebuildBottomUp();
  void ShiftOrigin(const b2Vec2& newOrigin);

  // Walks the whole structure and the free list; false on the first broken invariant.
  bool Validate() const;

 private:
  int32 AllocateNode();
  void FreeNode(int32 nodeId);
  void InsertLeaf(int32 leaf);
  void RemoveLeaf(int32 leaf);
  int32 Balance(int32 iA);
  int32 ComputeHeight(int32 nodeId) const;
  bool ValidateNode(int32 index, int32 parent, int32* leaves) const;

  int32 m_root = b2_nullNode;
  b2TreeNode* m_nodes = nullptr;
  int32 m_nodeCount = 0;
  int32 m_nodeCapacity = 0;
  int32 m_freeList = b2_nullNode;
};

template <typename T>
void b2DynamicTree::Query(T* callback, const b2AABB& aabb) const {
  b2GrowableStack stack;
  stack.Push(m_root);
  while (stack.GetCount() > 0) {
    int32 nodeId = stack.Pop();
    if (nodeId == b2_nullNode) continue;
    const b2TreeNode* node = m_nodes + nodeId;
    if (!b2TestOverlap(node->aabb, aabb)) continue;
    if (node->IsLeaf()) {
      if (!callback->QueryCallback(nodeId)) return;
    } else {
      stack.Push(node->child1);
      stack.Push(node->child2);
    }
  }
}

template <typename T>
void b2DynamicTree::RayCast(T* callback, const b2RayCastInput& input) const {
  b2Vec2 p1 = input.p1;
  b2Vec2 p2 = input.p2;
  b2Vec2 r = p2 - p1;
  r.Normalize();
  // The line's normal; a box the line misses is skipped whatever the fraction.
  b2Vec2 v = b2Cross(1.0f, r);
  b2Vec2 absV = b2Abs(v);
  float32 maxFraction = input.maxFraction;

  b2AABB segmentAABB;
  {
    b2Vec2 t = p1 + maxFraction * (p2 - p1);
    segmentAABB.lowerBound = b2Min(p1, t);
    segmentAABB.upperBound = b2Max(p1, t);
  }

  b2GrowableStack stack;
  stack.Push(m_root);
  while (stack.GetCount() > 0) {
    int32 nodeId = stack.Pop();
    if (nodeId == b2_nullNode) continue;
    const b2TreeNode* node = m_nodes + nodeId;
    if (!b2TestOverlap(node->aabb, segmentAABB)) continue;

    b2Vec2 c = node->aabb.GetCenter();
    b2Vec2 h = node->aabb.GetExtents();
    float32 separation = std::fabs(b2Dot(v, p1 - c)) - b2Dot(absV, h);
    if (separation > 0.0f) continue;

    if (node->IsLeaf()) {
      b2RayCastInput subInput;
      subInput.p1 = input.p1;
      subInput.p2 = input.p2;
      subInput.maxFraction = maxFraction;
      float32 value = callback->RayCastCallback(subInput, nodeId);
      if (value == 0.0f) return;
      if (value > 0.0f) {
        maxFraction = value;
        b2Vec2 t = p1 + maxFraction * (p2 - p1);
        segmentAABB.lowerBound = b2Min(p1, t);
        segmentAABB.upperBound = b2Max(p1, t);
      }
    } else {
      stack.Push(node->child1);
      stack.Push(node->child2);
    }
  }
}

}  // namespace PhysicsEngine
