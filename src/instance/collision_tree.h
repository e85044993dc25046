// The collision tree: the room's spatial index of instance bounding boxes (an R-tree), the
// list of instances whose entry is out of date, the collision candidate list, and the pairs
// one collision pass collects.
//
// Invariants: an instance has an entry exactly while its INSTFLAG_IN_COLLISION_TREE bit is
// set and a tree exists; an instance is on the dirty and the candidate list at most once
// each (its link is self-linked when not).
#pragma once

#include <algorithm>
#include <cstdint>

#include "instance/instance.h"
#include "instance/object.h"
#include "platform/memory.h"

// --- The R-tree ---------------------------------------------------------------------------
// Guttman's R-tree with the quadratic split over inclusive integer rectangles. Nodes come
// from a pool of fixed blocks with a free list, so once the pool has grown to the tree's
// size inserts and removals allocate nothing. Branch order inside a node is observable
// (searches report in it), so every step that moves branches follows one fixed rule.
template <class DATA, class ELEM, class AREA, int MAXNODES, int MINNODES>
class RTree {
 public:
  struct Rect {
    ELEM minx, miny, maxx, maxy;
  };
  struct Node;
  struct Branch {
    Rect rect;
    Node* child;  // internal nodes
    DATA data;    // leaves
  };
  struct Node {
    int32_t count;
    int32_t level;  // 0 for a leaf; -1 until the owner sets it
    Branch branch[MAXNODES];
  };
  // False stops the whole search.
  using Callback = bool (*)(DATA data, void* context);

  explicit RTree(int32_t nodesPerBlock = kNodesPerBlock) : m_perBlock(nodesPerBlock) { m_root = NewLeafRoot(); }
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;
  virtual ~RTree() {
    for (int32_t i = 0; i < m_blockCount; ++i) MemoryManager::Free(m_blocks[i]);
    MemoryManager::Free(m_blocks);
  }

  // A rectangle with its data (level 0) or a whole subtree at its level.
  void Insert(const Branch& branch, int32_t level) {
    Node* newNode = nullptr;
    if (!InsertRec(branch, m_root, &newNode, level)) return;
    Node* root = TakeNode();
    root->level = m_root->level + 1;
    AddBranch(Branch{NodeCover(m_root), m_root, DATA()}, root, nullptr);
    AddBranch(Branch{NodeCover(newNode), newNode, DATA()}, root, nullptr);
    m_root = root;
  }
  void Insert(const Rect& rect, DATA data) { Insert(Branch{rect, nullptr, data}, 0); }

  // True when the data was not found.
  bool Remove(const Rect& rect, DATA data) {
    Node* reinsert = nullptr;
    if (!RemoveRec(rect, data, m_root, &reinsert)) return true;
    while (Node* node = reinsert) {
      reinsert = NextReinsert(node);
      for (int32_t i = 0; i < node->count; ++i) Insert(node->branch[i], node->level);
      FreeNode(node);
    }
    if (m_root->count == 1 && m_root->level > 0) {
      Node* child = m_root->branch[0].child;
      FreeNode(m_root);
      m_root = child;
    }
    return false;
  }

  // Counts (and reports, with a callback) the leaves overlapping the rectangle; false when
  // the callback stopped the search.
  bool Search(const Rect& rect, int32_t& count, Callback callback, void* context) const {
    return SearchRec(m_root, rect, count, callback, context);
  }

  // The same along the segment from (sx, sy) of width dx >= 0 and signed height dy.
  bool SearchLine(float sx, float sy, float dx, float dy, int32_t& count, Callback callback, void* context) const {
    return SearchLineRec(m_root, sx, sy, dx, dy, count, callback, context);
  }

  // Walks the nodes that meet the rectangle from the root down: visit(box, level, false) for
  // every child box of an inner node at that level, then the walk descends into the children
  // whose boxes meet it; visit(box, 0, true) for each leaf entry that meets it.
  template <typename Visit>
  void VisitNodes(const Rect& rect, Visit&& visit) const {
    VisitRec(m_root, rect, visit);
  }

  static Rect NodeCover(const Node* node) {
    Rect r = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
    return r;
  }
  static AREA Area(const Rect& r) { return ((AREA)r.maxx - (AREA)r.minx) * ((AREA)r.maxy - (AREA)r.miny); }
  static Rect Combine(const Rect& a, const Rect& b) {
    return Rect{std::min(a.minx, b.minx), std::min(a.miny, b.miny), std::max(a.maxx, b.maxx), std::max(a.maxy, b.maxy)};
  }
  static bool Overlap(const Rect& q, const Rect& b) {
    return b.maxx >= q.minx && q.maxx >= b.minx && b.maxy >= q.miny && q.maxy >= b.miny;
  }

  const Node* Root() const { return m_root; }
  // The root's cover: a rectangle every entry overlaps (a point for an empty tree).
  Rect Cover() const { return m_root->count ? NodeCover(m_root) : Rect{}; }
  int32_t BlockCount() const { return m_blockCount; }

  static constexpr int32_t kNodesPerBlock = 1024;

 private:
  static constexpr int32_t kSplitEntries = MAXNODES + 1;

  struct Partition {
    Branch buffer[kSplitEntries];
    int32_t group[kSplitEntries];  // -1 unassigned
    int32_t count[2];
    Rect cover[2];
    AREA area[2];
  };

  Node* NewLeafRoot() {
    Node* root = TakeNode();
    root->level = 0;
    return root;
  }

  Node* TakeNode() {
    Node* node = m_free;
    if (node) {
      m_free = *reinterpret_cast<Node**>(node);
    } else {
      if (m_blockCount == 0 || m_usedInLast == m_perBlock) {
        m_blocks = (Node**)MemoryManager::Realloc(m_blocks, sizeof(Node*) * (uint64_t)(m_blockCount + 1), "rtree", __LINE__);
        m_blocks[m_blockCount++] = (Node*)MemoryManager::Alloc(sizeof(Node) * (uint64_t)m_perBlock, "rtree", __LINE__, false);
        m_usedInLast = 0;
      }
      node = &m_blocks[m_blockCount - 1][m_usedInLast++];
    }
    node->count = 0;
    node->level = -1;
    return node;
  }

  // Freed nodes are reused last in, first out.
  void FreeNode(Node* node) {
    *reinterpret_cast<Node**>(node) = m_free;
    m_free = node;
  }

  // A node waiting for reinsertion has fewer than MINNODES branches, so its last slot is
  // free to chain the list without allocating.
  static Node* NextReinsert(Node* node) { return node->branch[MAXNODES - 1].child; }
  static void PushReinsert(Node* node, Node** list) {
    node->branch[MAXNODES - 1].child = *list;
    *list = node;
  }

  // True when the node split; *newNode then holds the second half.
  bool InsertRec(const Branch& branch, Node* node, Node** newNode, int32_t level) {
    if (node->level > level) {
      int32_t index = PickBranch(branch.rect, node);
      Node* child = node->branch[index].child;
      Node* other = nullptr;
      if (!InsertRec(branch, child, &other, level)) {
        node->branch[index].rect = Combine(branch.rect, node->branch[index].rect);
        return false;
      }
      node->branch[index].rect = NodeCover(child);
      return AddBranch(Branch{NodeCover(other), other, DATA()}, node, newNode);
    }
    return AddBranch(branch, node, newNode);
  }

  bool AddBranch(const Branch& branch, Node* node, Node** newNode) {
    if (node->count < MAXNODES) {
      node->branch[node->count++] = branch;
      return false;
    }
    SplitNode(node, branch, newNode);
    return true;
  }

  // Least growth, then least area, then the first.
  static int32_t PickBranch(const Rect& rect, const Node* node) {
    int32_t best = 0;
    AREA bestGrowth = 0, bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
      const Rect& r = node->branch[i].rect;
      AREA area = Area(r);
      AREA growth = Area(Combine(rect, r)) - area;
      if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
        best = i;
        bestGrowth = growth;
        bestArea = area;
      }
    }
    return best;
  }

  void SplitNode(Node* node, const Branch& branch, Node** newNode) {
    Partition p;
    for (int32_t i = 0; i < MAXNODES; ++i) p.buffer[i] = node->branch[i];
    p.buffer[MAXNODES] = branch;
    Rect cover = p.buffer[0].rect;
    for (int32_t i = 1; i < kSplitEntries; ++i) cover = Combine(cover, p.buffer[i].rect);
    ChoosePartition(&p, Area(cover));
    int32_t level = node->level;
    node->count = 0;
    *newNode = TakeNode();
    (*newNode)->level = level;
    for (int32_t i = 0; i < kSplitEntries; ++i) AddBranch(p.buffer[i], p.group[i] == 0 ? node : *newNode, nullptr);
  }

  static void Classify(Partition* p, int32_t index, int32_t group) {
    p->group[index] = group;
    p->cover[group] = p->count[group] ? Combine(p->buffer[index].rect, p->cover[group]) : p->buffer[index].rect;
    p->area[group] = Area(p->cover[group]);
    ++p->count[group];
  }

  static void ChoosePartition(Partition* p, AREA coverArea) {
    constexpr int32_t kMostInGroup = kSplitEntries - MINNODES;
    p->count[0] = p->count[1] = 0;
    AREA areas[kSplitEntries];
    for (int32_t i = 0; i < kSplitEntries; ++i) p->group[i] = -1, areas[i] = Area(p->buffer[i].rect);
    // Seeds: the pair wasting most area together; the first such pair wins.
    AREA worst = -coverArea - 1;
    int32_t seed0 = 0, seed1 = 1;
    for (int32_t i = 0; i < kSplitEntries - 1; ++i)
      for (int32_t j = i + 1; j < kSplitEntries; ++j) {
        AREA waste = Area(Combine(p->buffer[i].rect, p->buffer[j].rect)) - areas[i] - areas[j];
        if (waste > worst) worst = waste, seed0 = i, seed1 = j;
      }
    Classify(p, seed0, 0);
    Classify(p, seed1, 1);
    while (p->count[0] + p->count[1] < kSplitEntries && p->count[0] < kMostInGroup && p->count[1] < kMostInGroup) {
      AREA biggest = -1;
      int32_t chosen = 0, chosenGroup = 0;
      for (int32_t i = 0; i < kSplitEntries; ++i) {
        if (p->group[i] >= 0) continue;
        const Rect& r = p->buffer[i].rect;
        AREA growth0 = Area(Combine(r, p->cover[0])) - p->area[0];
        AREA growth1 = Area(Combine(r, p->cover[1])) - p->area[1];
        AREA diff = growth1 - growth0;
        int32_t group = 0;
        if (diff < 0) group = 1, diff = -diff;
        if (diff > biggest) {
          biggest = diff, chosen = i, chosenGroup = group;
        } else if (diff == biggest && p->count[group] < p->count[chosenGroup]) {
          chosen = i, chosenGroup = group;
        }
      }
      Classify(p, chosen, chosenGroup);
    }
    if (p->count[0] + p->count[1] < kSplitEntries) {
      int32_t group = p->count[0] >= kMostInGroup ? 1 : 0;
      for (int32_t i = 0; i < kSplitEntries; ++i)
        if (p->group[i] < 0) Classify(p, i, group);
    }
  }

  // True when found and removed; underfull children go on the reinsertion list.
  bool RemoveRec(const Rect& rect, DATA data, Node* node, Node** reinsert) {
    if (node->level > 0) {
      for (int32_t i = 0; i < node->count; ++i) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        Node* child = node->branch[i].child;
        if (!RemoveRec(rect, data, child, reinsert)) continue;
        if (child->count >= MINNODES) {
          node->branch[i].rect = NodeCover(child);
        } else {
          PushReinsert(child, reinsert);
          Disconnect(node, i);
        }
        return true;
      }
      return false;
    }
    for (int32_t i = 0; i < node->count; ++i)
      if (node->branch[i].data == data) {
        Disconnect(node, i);
        return true;
      }
    return false;
  }

  static void Disconnect(Node* node, int32_t index) { node->branch[index] = node->branch[--node->count]; }

  static bool SearchRec(const Node* node, const Rect& rect, int32_t& count, Callback callback, void* context) {
    if (node->level > 0) {
      for (int32_t i = 0; i < node->count; ++i)
        if (Overlap(rect, node->branch[i].rect) && !SearchRec(node->branch[i].child, rect, count, callback, context))
          return false;
      return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
      if (!Overlap(rect, node->branch[i].rect)) continue;
      ++count;
      if (callback && !callback(node->branch[i].data, context)) return false;
    }
    return true;
  }

  template <typename Visit>
  static void VisitRec(const Node* node, const Rect& rect, Visit& visit) {
    if (node->level == 0) {
      for (int32_t i = 0; i < node->count; ++i)
        if (Overlap(rect, node->branch[i].rect)) visit(node->branch[i].rect, 0, true);
      return;
    }
    for (int32_t i = 0; i < node->count; ++i) visit(node->branch[i].rect, node->level, false);
    for (int32_t i = 0; i < node->count; ++i)
      if (Overlap(rect, node->branch[i].rect)) VisitRec(node->branch[i].child, rect, visit);
  }

  // Whether the segment's own box misses the rectangle.
  static bool LineBoxMisses(const Rect& b, float sx, float sy, float dx, float dy) {
    float ex = sx + dx, ey = sy + dy;
    return sx >= (float)b.maxx + 1 || (float)b.minx > ex || std::min(sy, ey) >= (float)b.maxy + 1 ||
           (float)b.miny > std::max(sy, ey);
  }

  // The clipped test of a leaf's box.
  static bool LineMisses(const Rect& b, float sx, float sy, float dx, float dy) {
    if (LineBoxMisses(b, sx, sy, dx, dy)) return true;
    float ex = sx + dx, ey = sy + dy;
    float minx = (float)b.minx, miny = (float)b.miny, maxx = (float)b.maxx, maxy = (float)b.maxy;
    float y0 = minx > sx ? sy + (minx - sx) * ((ey - sy + 1) / (ex - sx + 1)) : sy;
    float left = std::max(sx, minx);
    if (ex > maxx) ey = ey + (maxx - ex) * ((ey - y0 + 1) / (ex - left + 1));
    return (miny > y0 && miny > ey) || (y0 >= maxy + 1 && ey >= maxy + 1);
  }

  static bool SearchLineRec(const Node* node, float sx, float sy, float dx, float dy, int32_t& count,
                            Callback callback, void* context) {
    // The clipped test is not monotone (a cover can fail it while a box inside passes), so
    // internal branches take only the segment's box test, which is.
    for (int32_t i = 0; i < node->count; ++i) {
      if (node->level > 0 ? LineBoxMisses(node->branch[i].rect, sx, sy, dx, dy)
                          : LineMisses(node->branch[i].rect, sx, sy, dx, dy))
        continue;
      if (node->level > 0) {
        if (!SearchLineRec(node->branch[i].child, sx, sy, dx, dy, count, callback, context)) return false;
        continue;
      }
      ++count;
      if (callback && !callback(node->branch[i].data, context)) return false;
    }
    return true;
  }

  Node* m_root = nullptr;
  Node** m_blocks = nullptr;  // the block table, one entry per block
  int32_t m_blockCount = 0;
  int32_t m_usedInLast = 0;  // nodes handed out from the last block
  int32_t m_perBlock;
  Node* m_free = nullptr;  // chained through each freed node's first word
};

using CollisionRTree = RTree<CInstance*, int32_t, float, 6, 2>;

// Keeps every instance in the tree, colliding or not.
extern bool g_CollisionAllInstances;
// Number of the collision pass; an instance that searched in this pass has it as its stamp.
extern int32_t g_CollisionPass;

void InstanceLink_Init(CInstanceLink* link);
void InstanceLink_Unlink(CInstanceLink* link);

// Whether the runner keeps the instance in the tree: a collision-enabled object and the
// instance solid, its object a participant or a query target, or every instance kept.
bool CollisionTree_Keeps(const CInstance* instance);
// Moves the instance to the head of the dirty list when it takes part in collisions, and
// participants to the head of the candidate list.
void Instance_MarkBBoxDirty(CInstance* instance);
bool CollisionTree_IsDirty(const CInstance* instance);
bool CollisionTree_IsCandidate(const CInstance* instance);
// Moves the entry from the box before the update to the current one (inserting the
// instance when the tree keeps it).
void RTree_UpdateInstance(CInstance* instance, const InstanceBBox& oldBox);
// Deletes the entry when present and leaves the dirty and candidate lists.
void RTree_RemoveInstance(CInstance* instance);
// The box the tree holds for the instance; false when it has no entry.
bool RTree_GetEntry(const CInstance* instance, InstanceBBox* out);
CollisionRTree* RTree_Get();  // null when none
// Destroys the tree (none afterwards); instance flags and lists stay as they are.
void RTree_Clear();
bool RTree_Exists();
// A new room instance: boxes it into the tree at once and makes participants candidates.
void CollisionTree_AddRoomInstance(CInstance* instance);
// The tree, made empty when there is none.
CollisionRTree* RTree_Ensure();
// A new empty tree and empty dirty and candidate lists; instance flags stay as they are.
void CollisionTree_Clear();
// Whether the object's instances search for collision pairs (it has collision events).
inline bool CollisionTree_IsParticipant(const CObject* object) {
  return object && (object->flags & OBJECT_COLLISION_EVENTS);
}
// Puts a participant's instance at the head of the candidate list.
void CollisionTree_MarkCandidate(CInstance* instance);
// A query target's instance joins the tree with an up-to-date box (live instances only;
// with needsSprite, only those with collision frames).
void CollisionTree_EnterQueryTarget(CInstance* instance, bool needsSprite);

// --- The collision pass --------------------------------------------------------------------
struct CollisionInstancePair {
  CInstance* first;
  CInstance* second;
};

// Recomputes the box of every instance on the dirty list and empties it.
void Collision_FlushDirty();
// Each candidate searches the tree and collects its pairs; then the pass number advances
// and the candidate list keeps only the multi-frame precise instances. Answers the pairs
// in collection order (valid until the next pass).
int32_t Collision_CollectPairs(const CollisionInstancePair** pairs);
// Search callback: records (searcher, found) when either object has a collision event for
// the other and found has not searched in this pass.
bool Collision_AddPair(CInstance* found, void* searcher);
