/*
 * Keeps boxes as the leaves of a binary tree whose inner nodes enclose their two children, with
 * the nodes pooled in one array and linked by index. A new or moved proxy is given an enlarged box
 * and inserted where it adds little perimeter; each insertion or removal then walks up to the
 * root, rotating and refitting. Unused slots form a free list and carry height -1, which scans of
 * the array rely on. AllocateNode may move the array, so pointers and references into it must not
 * be held across that call, while indices stay valid.
 */
#include "physics/engine/dynamic_tree.h"

#include <algorithm>
#include <cstring>

namespace PhysicsEngine {

namespace {

constexpr int32 kInitialNodeCapacity = 16;

// Slots first..capacity - 1 become a free chain ending in b2_nullNode.
void ChainFree(b2TreeNode* nodes, int32 first, int32 capacity) {
  // With first 16 and capacity 32, slot 16 links to 17 and so on up to 31, which ends the chain.
  // Height -1 marks a slot as free.
  for (int32 i = first; i < capacity - 1; ++i) {
    nodes[i].next = i + 1;
    nodes[i].height = -1;
  }
  nodes[capacity - 1].next = b2_nullNode;
  nodes[capacity - 1].height = -1;
}

}  // namespace

b2DynamicTree::b2DynamicTree() {
  m_nodeCapacity = kInitialNodeCapacity;
  m_nodes = static_cast<b2TreeNode*>(b2Alloc(m_nodeCapacity * static_cast<int32>(sizeof(b2TreeNode))));
  // Zeroed so that passes over the whole array, such as ShiftOrigin, find defined values in unused
  // slots too.
  std::memset(static_cast<void*>(m_nodes), 0, m_nodeCapacity * sizeof(b2TreeNode));
  ChainFree(m_nodes, 0, m_nodeCapacity);
  m_freeList = 0;
}

b2DynamicTree::~b2DynamicTree() { b2Free(m_nodes); }

int32 b2DynamicTree::AllocateNode() {
  if (m_freeList == b2_nullNode) {
    // An empty free list means that every slot is in use, which is why the node count can serve
    // below as both the copy size and the first new slot. Growing from 16 to 32 makes slot 16 the
    // new head.
    b2Assert(m_nodeCount == m_nodeCapacity);
    b2TreeNode* oldNodes = m_nodes;
    m_nodeCapacity *= 2;
    m_nodes = static_cast<b2TreeNode*>(b2Alloc(m_nodeCapacity * static_cast<int32>(sizeof(b2TreeNode))));
    std::memset(static_cast<void*>(m_nodes), 0, m_nodeCapacity * sizeof(b2TreeNode));
    std::memcpy(static_cast<void*>(m_nodes), oldNodes, m_nodeCount * sizeof(b2TreeNode));
    b2Free(oldNodes);
    ChainFree(m_nodes, m_nodeCount, m_nodeCapacity);
    m_freeList = m_nodeCount;
  }
  int32 nodeId = m_freeList;
  b2TreeNode& node = m_nodes[nodeId];
  m_freeList = node.next;
  // A reused slot still holds old links and data, so they are cleared here; the box is left for
  // the caller to set.
  node.parent = b2_nullNode;
  node.child1 = b2_nullNode;
  node.child2 = b2_nullNode;
  node.height = 0;
  node.userData = nullptr;
  ++m_nodeCount;
  return nodeId;
}

// Only returns the slot to the head of the free list. The caller must already have unlinked the
// node from the tree.
void b2DynamicTree::FreeNode(int32 nodeId) {
  b2Assert(0 <= nodeId && nodeId < m_nodeCapacity);
  b2Assert(0 < m_nodeCount);
  m_nodes[nodeId].next = m_freeList;
  m_nodes[nodeId].height = -1;
  m_freeList = nodeId;
  --m_nodeCount;
}

// The stored box is larger than the given one on each side, so small moves need no change to the
// tree. The returned id keeps naming this leaf until DestroyProxy, even when the array grows or
// the tree is rebuilt.
int32 b2DynamicTree::CreateProxy(const b2AABB& aabb, void* userData) {
  int32 proxyId = AllocateNode();
  const b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
  m_nodes[proxyId].aabb.lowerBound = aabb.lowerBound - r;
  m_nodes[proxyId].aabb.upperBound = aabb.upperBound + r;
  m_nodes[proxyId].userData = userData;
  m_nodes[proxyId].height = 0;
  InsertLeaf(proxyId);
  return proxyId;
}

void b2DynamicTree::DestroyProxy(int32 proxyId) {
  b2Assert(0 <= proxyId && proxyId < m_nodeCapacity);
  b2Assert(m_nodes[proxyId].IsLeaf());
  // Unlinking needs the leaf's parent link, so it comes before the slot is freed.
  RemoveLeaf(proxyId);
  FreeNode(proxyId);
}

// Returns false, with the tree untouched, while the new box still fits inside the stored one; true
// means the leaf was reinserted with a new box under the same id.
bool b2DynamicTree::MoveProxy(int32 proxyId, const b2AABB& aabb, const b2Vec2& displacement) {
  b2Assert(0 <= proxyId && proxyId < m_nodeCapacity);
  b2Assert(m_nodes[proxyId].IsLeaf());
  if (m_nodes[proxyId].aabb.Contains(aabb)) return false;

  RemoveLeaf(proxyId);

  b2AABB b = aabb;
  const b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
  b.lowerBound = b.lowerBound - r;
  b.upperBound = b.upperBound + r;

  // Stretch ahead of the motion so that a steady mover stays in its box longer.
  b2Vec2 d = b2_aabbMultiplier * displacement;
  // Only the sides ahead of the motion are stretched. With a multiplier of 2, a displacement of
  // (1, -0.5) moves the upper x by 2 and the lower y by -1.
  if (d.x < 0.0f) b.lowerBound.x += d.x; else b.upperBound.x += d.x;
  if (d.y < 0.0f) b.lowerBound.y += d.y; else b.upperBound.y += d.y;

  m_nodes[proxyId].aabb = b;
  InsertLeaf(proxyId);
  return true;
}

void b2DynamicTree::InsertLeaf(int32 leaf) {
  // The first leaf is the root by itself and needs no inner node.
  if (m_root == b2_nullNode) {
    m_root = leaf;
    m_nodes[m_root].parent = b2_nullNode;
    return;
  }

  // Find the best sibling by the perimeter cost of the boxes the insertion grows.
  b2AABB leafAABB = m_nodes[leaf].aabb;
  int32 index = m_root;
  while (!m_nodes[index].IsLeaf()) {
    int32 child1 = m_nodes[index].child1;
    int32 child2 = m_nodes[index].child2;

    // Perimeter stands in for area throughout the cost estimate.
    float32 area = m_nodes[index].aabb.GetPerimeter();
    b2AABB combined;
    combined.Combine(m_nodes[index].aabb, leafAABB);
    float32 combinedArea = combined.GetPerimeter();

    // Making a new parent of this node and the leaf.
    float32 cost = 2.0f * combinedArea;
    // What pushing the leaf further down adds to this node's box at least.
    float32 inheritanceCost = 2.0f * (combinedArea - area);

    // A leaf child would need a new parent, whose whole box is added cost; an inner child only
    // grows. With a child perimeter of 8 and a combined one of 10, a leaf costs 10 and an inner
    // node 2, each plus the inherited cost.
    auto descendCost = [&](int32 child) {
      b2AABB aabb;
      aabb.Combine(leafAABB, m_nodes[child].aabb);
      if (m_nodes[child].IsLeaf()) return aabb.GetPerimeter() + inheritanceCost;
      return aabb.GetPerimeter() - m_nodes[child].aabb.GetPerimeter() + inheritanceCost;
    };
    float32 cost1 = descendCost(child1);
    float32 cost2 = descendCost(child2);

    // Stops only if pairing here is strictly cheaper than both descents. Between equal children
    // the second is taken.
    if (cost < cost1 && cost < cost2) break;
    index = cost1 < cost2 ? child1 : child2;
  }
  int32 sibling = index;

  int32 oldParent = m_nodes[sibling].parent;
  // May move the node array; only indices and a copied box are in use across this call.
  int32 newParent = AllocateNode();
  m_nodes[newParent].parent = oldParent;
  m_nodes[newParent].userData = nullptr;
  m_nodes[newParent].aabb.Combine(leafAABB, m_nodes[sibling].aabb);
  m_nodes[newParent].height = m_nodes[sibling].height + 1;

  // The new parent takes the sibling's place under the old parent, or becomes the root if the
  // sibling was the root.
  if (oldParent != b2_nullNode) {
    if (m_nodes[oldParent].child1 == sibling) m_nodes[oldParent].child1 = newParent;
    else m_nodes[oldParent].child2 = newParent;
  } else {
    m_root = newParent;
  }
  m_nodes[newParent].child1 = sibling;
  m_nodes[newParent].child2 = leaf;
  m_nodes[sibling].parent = newParent;
  m_nodes[leaf].parent = newParent;

  index = m_nodes[leaf].parent;
  while (index != b2_nullNode) {
    // Balance may put another node at the top of this subtree, so the walk goes on from the index
    // it returns. Height and box are then recomputed from the children, which are already up to
    // date.
    index = Balance(index);
    int32 child1 = m_nodes[index].child1;
    int32 child2 = m_nodes[index].child2;
    m_nodes[index].height = 1 + std::max(m_nodes[child1].height, m_nodes[child2].height);
    m_nodes[index].aabb.Combine(m_nodes[child1].aabb, m_nodes[child2].aabb);
    index = m_nodes[index].parent;
  }
}

void b2DynamicTree::RemoveLeaf(int32 leaf) {
  // Removing the only leaf empties the tree. The leaf's own slot stays allocated; the caller
  // reinserts or frees it.
  if (leaf == m_root) {
    m_root = b2_nullNode;
    return;
  }

  int32 parent = m_nodes[leaf].parent;
  int32 grandParent = m_nodes[parent].parent;
  // An inner node always has two children, so when one leaves, the parent is dropped and the other
  // child moves up into its place.
  int32 sibling = m_nodes[parent].child1 == leaf ? m_nodes[parent].child2 : m_nodes[parent].child1;

  // The sibling becomes the root and nothing is left above it to refit.
  if (grandParent == b2_nullNode) {
    m_root = sibling;
    m_nodes[sibling].parent = b2_nullNode;
    FreeNode(parent);
    return;
  }

  if (m_nodes[grandParent].child1 == parent) m_nodes[grandParent].child1 = sibling;
  else m_nodes[grandParent].child2 = sibling;
  m_nodes[sibling].parent = grandParent;
  FreeNode(parent);

  // The ancestors may now be too large, too high or out of balance, so each is repaired up to the
  // root.
  int32 index = grandParent;
  while (index != b2_nullNode) {
    index = Balance(index);
    int32 child1 = m_nodes[index].child1;
    int32 child2 = m_nodes[index].child2;
    m_nodes[index].aabb.Combine(m_nodes[child1].aabb, m_nodes[child2].aabb);
    m_nodes[index].height = 1 + std::max(m_nodes[child1].height, m_nodes[child2].height);
    index = m_nodes[index].parent;
  }
}

// Rotates the taller grandchild side up when A's children differ in height by more than one.
int32 b2DynamicTree::Balance(int32 iA) {
  b2Assert(iA != b2_nullNode);
  b2TreeNode* A = m_nodes + iA;
  if (A->IsLeaf() || A->height < 2) return iA;

  int32 iB = A->child1;
  int32 iC = A->child2;
  b2TreeNode* B = m_nodes + iB;
  b2TreeNode* C = m_nodes + iC;
  int32 balance = C->height - B->height;

  // Puts `riser` in A's place under A's old parent.
  auto takePlace = [&](int32 iRiser, b2TreeNode* riser) {
    // Has to read A's old parent before the next line overwrites it.
    riser->parent = A->parent;
    A->parent = iRiser;
    if (riser->parent != b2_nullNode) {
      if (m_nodes[riser->parent].child1 == iA) m_nodes[riser->parent].child1 = iRiser;
      else m_nodes[riser->parent].child2 = iRiser;
    } else {
      m_root = iRiser;
    }
  };

  // C rises and A becomes its first child. C keeps its taller child and A takes the other in C's
  // old place. With B at height 0, F at 1 and G at 0, A ends at height 1 and C at 2, where A stood
  // at 3 before.
  if (balance > 1) {
    int32 iF = C->child1;
    int32 iG = C->child2;
    b2TreeNode* F = m_nodes + iF;
    b2TreeNode* G = m_nodes + iG;
    C->child1 = iA;
    takePlace(iC, C);
    if (F->height > G->height) {
      C->child2 = iF;
      A->child2 = iG;
      G->parent = iA;
      // A is refitted before C, because C's box and height are built from A's new values.
      A->aabb.Combine(B->aabb, G->aabb);
      C->aabb.Combine(A->aabb, F->aabb);
      A->height = 1 + std::max(B->height, G->height);
      C->height = 1 + std::max(A->height, F->height);
    } else {
      C->child2 = iG;
      A->child2 = iF;
      F->parent = iA;
      A->aabb.Combine(B->aabb, F->aabb);
      C->aabb.Combine(A->aabb, G->aabb);
      A->height = 1 + std::max(B->height, F->height);
      C->height = 1 + std::max(A->height, G->height);
    }
    return iC;
  }

  // The mirror case: B rises, keeps its taller child and hands the other to A as the first child.
  if (balance < -1) {
    int32 iD = B->child1;
    int32 iE = B->child2;
    b2TreeNode* D = m_nodes + iD;
    b2TreeNode* E = m_nodes + iE;
    B->child1 = iA;
    takePlace(iB, B);
    if (D->height > E->height) {
      B->child2 = iD;
      A->child1 = iE;
      E->parent = iA;
      A->aabb.Combine(C->aabb, E->aabb);
      B->aabb.Combine(A->aabb, D->aabb);
      A->height = 1 + std::max(C->height, E->height);
      B->height = 1 + std::max(A->height, D->height);
    } else {
      B->child2 = iE;
      A->child1 = iD;
      D->parent = iA;
      A->aabb.Combine(C->aabb, D->aabb);
      B->aabb.Combine(A->aabb, E->aabb);
      A->height = 1 + std::max(C->height, D->height);
      B->height = 1 + std::max(A->height, E->height);
    }
    return iB;
  }

  return iA;
}

// Counts from the links alone and ignores the stored heights, so it can be used to check them. The
// recursion goes as deep as the tree.
int32 b2DynamicTree::ComputeHeight(int32 nodeId) const {
  const b2TreeNode& node = m_nodes[nodeId];
  if (node.IsLeaf()) return 0;
  return 1 + std::max(ComputeHeight(node.child1), ComputeHeight(node.child2));
}

int32 b2DynamicTree::ComputeHeight() const { return m_root == b2_nullNode ? 0 : ComputeHeight(m_root); }

int32 b2DynamicTree::GetMaxBalance() const {
  int32 maxBalance = 0;
  for (int32 i = 0; i < m_nodeCapacity; ++i) {
    const b2TreeNode& node = m_nodes[i];
    // Skips free slots, leaves and parents of two leaves, none of which can be out of balance.
    if (node.height <= 1) continue;
    int32 balance = std::abs(m_nodes[node.child2].height - m_nodes[node.child1].height);
    maxBalance = std::max(maxBalance, balance);
  }
  return maxBalance;
}

// Sum of the perimeters of all nodes in use relative to the root's; a lower value means tighter
// inner boxes. A tree of one leaf gives 1.
float32 b2DynamicTree::GetAreaRatio() const {
  if (m_root == b2_nullNode) return 0.0f;
  float32 rootArea = m_nodes[m_root].aabb.GetPerimeter();
  float32 totalArea = 0.0f;
  for (int32 i = 0; i < m_nodeCapacity; ++i) {
    if (m_nodes[i].height < 0) continue;
    totalArea += m_nodes[i].aabb.GetPerimeter();
  }
  return totalArea / rootArea;
}

// Frees the inner nodes and builds new ones over the same leaves, so proxy ids stay valid.
void b2DynamicTree::RebuildBottomUp() {
  int32* nodes = static_cast<int32*>(b2Alloc(std::max(m_nodeCount, 1) * static_cast<int32>(sizeof(int32))));
  int32 count = 0;
  for (int32 i = 0; i < m_nodeCapacity; ++i) {
    if (m_nodes[i].height < 0) continue;
    if (m_nodes[i].IsLeaf()) {
      m_nodes[i].parent = b2_nullNode;
      nodes[count++] = i;
    } else {
      FreeNode(i);
    }
  }

  // Each round joins the two subtrees whose common box has the smallest perimeter. Each round
  // compares all pairs, so the time grows with the cube of the leaf count.
  while (count > 1) {
    float32 minCost = b2_maxFloat;
    int32 iMin = -1, jMin = -1;
    for (int32 i = 0; i < count; ++i) {
      const b2AABB& aabbi = m_nodes[nodes[i]].aabb;
      for (int32 j = i + 1; j < count; ++j) {
        b2AABB b;
        b.Combine(aabbi, m_nodes[nodes[j]].aabb);
        float32 cost = b.GetPerimeter();
        if (cost < minCost) {
          iMin = i;
          jMin = j;
          minCost = cost;
        }
      }
    }

    int32 index1 = nodes[iMin];
    int32 index2 = nodes[jMin];
    int32 parentIndex = AllocateNode();
    b2TreeNode& parent = m_nodes[parentIndex];
    parent.child1 = index1;
    parent.child2 = index2;
    parent.height = 1 + std::max(m_nodes[index1].height, m_nodes[index2].height);
    parent.aabb.Combine(m_nodes[index1].aabb, m_nodes[index2].aabb);
    parent.parent = b2_nullNode;
    m_nodes[index1].parent = parentIndex;
    m_nodes[index2].parent = parentIndex;

    // The last entry fills the gap at jMin and the new parent replaces iMin. As iMin is below
    // jMin, it is never the last entry, so nothing is lost: with four entries and the pair 0 and
    // 2, the list becomes parent, 1, 3.
    nodes[jMin] = nodes[count - 1];
    nodes[iMin] = parentIndex;
    --count;
  }

  // A tree without leaves has no root.
  m_root = count == 1 ? nodes[0] : b2_nullNode;
  b2Free(nodes);
}

// Subtracting the same offset from each box keeps sizes and nesting, so the tree needs no rebuild.
// A corner at (105, 20) with newOrigin (100, 0) becomes (5, 20).
void b2DynamicTree::ShiftOrigin(const b2Vec2& newOrigin) {
  for (int32 i = 0; i < m_nodeCapacity; ++i) {
    m_nodes[i].aabb.lowerBound -= newOrigin;
    m_nodes[i].aabb.upperBound -= newOrigin;
  }
}

// Checks the subtree's links, heights and boxes, and adds its leaves to the caller's count.
bool b2DynamicTree::ValidateNode(int32 index, int32 parent, int32* leaves) const {
  if (index < 0 || index >= m_nodeCapacity) return false;
  const b2TreeNode& node = m_nodes[index];
  if (node.parent != parent || node.height < 0) return false;
  if (node.IsLeaf()) {
    ++*leaves;
    return node.child2 == b2_nullNode && node.height == 0;
  }
  int32 c1 = node.child1, c2 = node.child2;
  if (c2 < 0 || c2 >= m_nodeCapacity) return false;
  if (!ValidateNode(c1, index, leaves) || !ValidateNode(c2, index, leaves)) return false;
  if (node.height != 1 + std::max(m_nodes[c1].height, m_nodes[c2].height)) return false;
  b2AABB u;
  u.Combine(m_nodes[c1].aabb, m_nodes[c2].aabb);
  // Exact comparison works because a parent's box takes its bounds directly from its children.
  return u.lowerBound == node.aabb.lowerBound && u.upperBound == node.aabb.upperBound;
}

bool b2DynamicTree::Validate() const {
  int32 leaves = 0;
  int32 inTree = 0;
  if (m_root != b2_nullNode) {
    if (!ValidateNode(m_root, b2_nullNode, &leaves)) return false;
    // A binary tree whose inner nodes all have two children has one inner node fewer than leaves:
    // 5 leaves make 9 nodes. A different node count means that a slot was lost or counted twice.
    inTree = 2 * leaves - 1;
  }
  if (inTree != m_nodeCount) return false;
  int32 freeCount = 0;
  for (int32 i = m_freeList; i != b2_nullNode; i = m_nodes[i].next) {
    // The limit on freeCount also ends the walk if the chain loops back on itself.
    if (i < 0 || i >= m_nodeCapacity || m_nodes[i].height != -1 || ++freeCount > m_nodeCapacity) return false;
  }
  // Each slot must be either in the tree or on the free list.
  return freeCount + m_nodeCount == m_nodeCapacity;
}

}  // namespace PhysicsEngine
