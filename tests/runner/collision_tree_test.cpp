// The collision R-tree: against brute force, its node-level rules, and the instance entries
// kept through the module's bookkeeping.
#include "instance/collision_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "instance/instance_test_support.h"

namespace {

using Tree = CollisionRTree;
using Rect = Tree::Rect;
using Node = Tree::Node;

// The scale of 64 keeps the fake addresses distinct and the offset of one keeps entry 0 from being
// null. Fake(6) is 7 * 64 = 448, and IdOf turns it back with 448 / 64 - 1 = 6. The pointers refer
// to no object, so they must never be dereferenced.
CInstance* Fake(uint32_t n) { return reinterpret_cast<CInstance*>((uintptr_t)(n + 1) * 64); }
uint32_t IdOf(CInstance* p) { return (uint32_t)(reinterpret_cast<uintptr_t>(p) / 64 - 1); }

// The context must be a vector of ids. Returning true lets the search go on; false would end it at
// this entry.
bool Collect(CInstance* data, void* context) {
  static_cast<std::vector<uint32_t>*>(context)->push_back(IdOf(data));
  return true;
}

// Sorting makes the answer independent of the tree's shape, so it can be compared with a sorted
// brute-force list. The count reported by the search must equal the number of callbacks made.
std::vector<uint32_t> Found(const Tree& tree, const Rect& r) {
  std::vector<uint32_t> out;
  int32_t count = 0;
  EXPECT_TRUE(tree.Search(r, count, Collect, &out));
  EXPECT_EQ(count, (int32_t)out.size());
  std::sort(out.begin(), out.end());
  return out;
}

// Valid for a level 0 node only, since it reads the data side of each branch. The ids stay in
// branch order, which the split tests compare exactly.
std::vector<uint32_t> LeafData(const Node* node) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < node->count; ++i) out.push_back(IdOf(node->branch[i].data));
  return out;
}

// Shared edges count as contained, so a rectangle contains itself.
bool Contains(const Rect& outer, const Rect& inner) {
  return outer.minx <= inner.minx && outer.miny <= inner.miny && outer.maxx >= inner.maxx && outer.maxy >= inner.maxy;
}

// Levels descend by one, every node but the root holds 2..6 branches, every branch covers
// its child; answers the number of leaf entries.
int32_t Validate(const Node* node, bool root) {
  EXPECT_LE(node->count, 6);
  if (!root) {
    EXPECT_GE(node->count, 2);
  }
  // Leaves end the recursion; their branches hold instances, not child nodes to follow.
  if (node->level == 0) return node->count;
  int32_t total = 0;
  for (int32_t i = 0; i < node->count; ++i) {
    const Node* child = node->branch[i].child;
    EXPECT_EQ(child->level, node->level - 1);
    // Containment is asked for, not equality, so a branch box larger than its child's cover would
    // pass here.
    EXPECT_TRUE(Contains(node->branch[i].rect, Tree::NodeCover(child)));
    total += Validate(child, false);
  }
  return total;
}

// The segment test of one box, written out again from the rule as the brute-force side.
bool LineHits(const Rect& b, float sx, float sy, float dx, float dy) {
  float ex = sx + dx, ey = sy + dy;
  // The segment must run left to right, dx >= 0, because sx is taken as its left end and ex as its
  // right. Boxes include their last pixel, hence the + 1: with maxx 10 a start at 10.5 is still
  // inside and one at 11 is not.
  if (sx >= b.maxx + 1.0f || b.minx > ex || fminf(sy, ey) >= b.maxy + 1.0f || b.miny > fmaxf(sy, ey)) return false;
  float y0 = sy;
  // Moves the start to the box's left edge. From (0, 0) with dx 9, dy 19 and minx 5, y0 becomes 0
  // + 5 * (20 / 10) = 10.
  if (b.minx > sx) y0 = sy + (b.minx - sx) * ((ey - sy + 1) / (ex - sx + 1));
  float left = fmaxf(sx, (float)b.minx);
  // Moves the end back to the right edge, with the slope taken from the already clipped start, so
  // y0 and left must be known first. Continuing the example with maxx 7: 19 + (7 - 9) * (10 / 5) =
  // 15.
  if (ex > b.maxx) ey = ey + (b.maxx - ex) * ((ey - y0 + 1) / (ex - left + 1));
  // After clipping, the segment misses when both ends lie above the box or, in the next line, both
  // lie below it.
  if (b.miny > y0 && b.miny > ey) return false;
  return !(y0 >= b.maxy + 1.0f && ey >= b.maxy + 1.0f);
}

// The seed is fixed, so each run replays the same operations and a failing operation number can be
// reproduced.
struct Lcg {
  uint64_t s = 0x2545F4914F6CDD1DULL;
  uint32_t Next(uint32_t n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Uses the upper bits, because the low bits of a generator modulo a power of two repeat after
    // short periods. n must not be 0.
    return (uint32_t)(s >> 33) % n;
  }
};

// Corners fall in -100..899 and extents in 0..39, so negative coordinates and boxes one pixel wide
// or high both occur.
Rect RandomRect(Lcg& r) {
  int32_t x = (int32_t)r.Next(1000) - 100, y = (int32_t)r.Next(1000) - 100;
  return Rect{x, y, x + (int32_t)r.Next(40), y + (int32_t)r.Next(40)};
}

// The vector mirrors what the tree should hold. Of the operations about 35% insert, 35% remove,
// 20% search a rectangle and 10% search a line.
TEST(RTree, AgreesWithBruteForceOverRandomOperations) {
  Tree tree;
  Lcg rng;
  std::vector<std::pair<uint32_t, Rect>> live;
  uint32_t next = 0;
  // Ids are not reused after a removal, so a stale entry would show up as an unexpected id.
  auto insert = [&] {
    Rect r = RandomRect(rng);
    tree.Insert(r, Fake(next));
    live.push_back({next++, r});
  };
  for (int i = 0; i < 2000; ++i) insert();
  for (int op = 0; op < 100000; ++op) {
    uint32_t kind = rng.Next(100);
    if (kind < 35) {
      insert();
    } else if (kind < 70) {
      if (live.empty()) continue;
      size_t k = rng.Next((uint32_t)live.size());
      // Remove answers false when it removed the entry and true when it did not find it.
      ASSERT_FALSE(tree.Remove(live[k].second, Fake(live[k].first)));
      ASSERT_TRUE(tree.Remove(live[k].second, Fake(live[k].first)));  // gone
      // Filling the gap with the last element reorders the list, which does no harm because both
      // sides are sorted before they are compared.
      live[k] = live.back();
      live.pop_back();
    } else if (kind < 90) {
      Rect q = RandomRect(rng);
      // Widens the query by up to 99 each way, so that it can span several entries.
      q.maxx += (int32_t)rng.Next(100), q.maxy += (int32_t)rng.Next(100);
      std::vector<uint32_t> expect;
      for (auto& [id, r] : live)
        if (Tree::Overlap(q, r)) expect.push_back(id);
      std::sort(expect.begin(), expect.end());
      ASSERT_EQ(Found(tree, q), expect) << "search " << op;
    } else {
      float sx = (float)rng.Next(1000) - 100, sy = (float)rng.Next(1000) - 100;
      // dx is kept in 0..299 as LineHits requires, while dy may go either way, -300..299.
      float dx = (float)rng.Next(300), dy = (float)rng.Next(600) - 300;
      std::vector<uint32_t> expect, got;
      for (auto& [id, r] : live)
        if (LineHits(r, sx, sy, dx, dy)) expect.push_back(id);
      int32_t count = 0;
      ASSERT_TRUE(tree.SearchLine(sx, sy, dx, dy, count, Collect, &got));
      std::sort(expect.begin(), expect.end());
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expect) << "line search " << op;
    }
    // The walk visits the whole tree, so it runs only on every 10000th operation; the check after
    // the loop covers the final state.
    if (op % 10000 == 0) {
      ASSERT_EQ(Validate(tree.Root(), true), (int32_t)live.size());
    }
  }
  EXPECT_EQ(Validate(tree.Root(), true), (int32_t)live.size());
}

TEST(RTree, SeventhInsertSplitsTheRoot) {
  Tree tree;
  // The boxes span 0..10, 20..30 and so on up to 120..130. Six fill the root leaf and the seventh
  // overflows it.
  for (uint32_t i = 0; i < 7; ++i) tree.Insert(Rect{(int32_t)i * 20, 0, (int32_t)i * 20 + 10, 10}, Fake(i));
  const Node* root = tree.Root();
  ASSERT_EQ(root->level, 1);
  ASSERT_EQ(root->count, 2);
  for (int32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(root->branch[b].child->level, 0);
    EXPECT_GE(root->branch[b].child->count, 2);
  }
  EXPECT_EQ(Validate(root, true), 7);
}

// The debug walk: every child box of the root at level 1, then only the leaves whose boxes
// meet the rectangle, and in them only the entries that meet it.
TEST(RTree, TheNodeWalkVisitsInnerBoxesAndTheEntriesThatMeetTheRectangle) {
  Tree tree;
  // Of these boxes only 0..10 and 20..30 meet a query that ends at x 25; the next one starts at
  // 40.
  for (uint32_t i = 0; i < 7; ++i) tree.Insert(Rect{(int32_t)i * 20, 0, (int32_t)i * 20 + 10, 10}, Fake(i));
  int32_t inner = 0, entries = 0;
  tree.VisitNodes(Rect{0, 0, 25, 10}, [&](const Rect& box, int32_t level, bool entry) {
    if (entry) {
      EXPECT_EQ(level, 0);
      EXPECT_LE(box.minx, 25);
      ++entries;
    } else {
      EXPECT_EQ(level, 1);
      ++inner;
    }
  });
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(entries, 2);  // the boxes at 0 and 20
}

// L and R lie apart: every split seeds one group with each and every other entry has the
// same difference, so the tie rules alone decide the groups. The old node keeps group 0.
TEST(RTree, QuadraticSplitTieRules) {
  const Rect L = {0, 0, 10, 10}, R = {100, 0, 110, 10}, same = {5, 5, 15, 15};
  // Seven entries with at least two per node leave at most five in a group. In the third row entry
  // 0 seeds group 0 and entry 1 seeds group 1; once entries 2 to 5 have joined group 1 it holds
  // five, so entry 6 must go to group 0 although it equals the others. The last row does the
  // reverse: group 0 takes 2 to 5 and entry 6 falls to group 1.
  struct Case {
    const char* what;
    std::vector<Rect> entries;
    std::vector<uint32_t> group0, group1;
  } cases[] = {
      {"a later entry wins the tie for the smaller group", {L, R, L, L, R, R, L}, {0, 2, 3, 6}, {1, 4, 5}},
      {"seeds are the first pair of equal waste", {R, L, L, R, L, R, R}, {0, 3, 5, 6}, {1, 2, 4}},
      {"a full group sends the rest to the other", {L, R, R, R, R, R, R}, {0, 6}, {1, 2, 3, 4, 5}},
      {"equal entries fill group 0 up to its limit", {same, same, same, same, same, same, same}, {0, 2, 3, 4, 5}, {1, 6}},
  };
  for (const Case& c : cases) {
    Tree tree;
    for (uint32_t i = 0; i < 7; ++i) tree.Insert(c.entries[i], Fake(i));
    const Node* root = tree.Root();
    ASSERT_EQ(root->count, 2) << c.what;
    EXPECT_EQ(LeafData(root->branch[0].child), c.group0) << c.what;
    EXPECT_EQ(LeafData(root->branch[1].child), c.group1) << c.what;
  }
}

TEST(RTree, UnderfullLeafIsReinsertedAndTheLastRemovalLeavesOneEmptyLeaf) {
  const Rect L = {0, 0, 10, 10}, R = {100, 0, 110, 10};
  Tree tree;
  // The same entries as the third split case, which gives a leaf with the minimum of two.
  std::vector<Rect> rects = {L, R, R, R, R, R, R};
  for (uint32_t i = 0; i < 7; ++i) tree.Insert(rects[i], Fake(i));
  ASSERT_EQ(LeafData(tree.Root()->branch[0].child), (std::vector<uint32_t>{0, 6}));
  // This leaves one entry in that leaf, below the minimum of two.
  EXPECT_FALSE(tree.Remove(L, Fake(0)));
  // The leaf left with entry 6 went back through insertion; the root had one child left.
  const Node* root = tree.Root();
  EXPECT_EQ(root->level, 0);
  EXPECT_EQ(LeafData(root), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  for (uint32_t i = 1; i < 7; ++i) EXPECT_FALSE(tree.Remove(rects[i], Fake(i)));
  EXPECT_EQ(tree.Root()->level, 0);
  EXPECT_EQ(tree.Root()->count, 0);
  // Removing from an empty tree reports not found.
  EXPECT_TRUE(tree.Remove(L, Fake(0)));
}

TEST(RTree, OnePixelBoxIsFoundByAQueryTouchingIt) {
  Tree tree;
  // These boxes all lie at y 100..108, outside the queries below, and only force the tree beyond
  // one leaf. Their ids start at 1 because 0 belongs to the one-pixel box.
  for (uint32_t i = 0; i < 40; ++i) tree.Insert(Rect{(int32_t)i * 30, 100, (int32_t)i * 30 + 8, 108}, Fake(i + 1));
  tree.Insert(Rect{5, 5, 5, 5}, Fake(0));
  struct {
    Rect q;
    bool found;
  } cases[] = {{{0, 0, 5, 5}, true},  {{5, 5, 9, 9}, true},  {{5, 0, 5, 5}, true},   {{0, 5, 4, 9}, false},
               {{6, 0, 9, 9}, false}, {{0, 6, 9, 9}, false}, {{0, 0, 9, 4}, false}};
  // Edges are inclusive: a query ending at (5, 5) finds the box, while one ending at column 4 or
  // starting at column 6 does not.
  for (auto& c : cases) {
    std::vector<uint32_t> f = Found(tree, c.q);
    EXPECT_EQ(std::count(f.begin(), f.end(), 0u), c.found ? 1 : 0) << c.q.minx << "," << c.q.miny;
  }
}

TEST(RTree, CallbackStopsTheSearch) {
  Tree tree;
  for (uint32_t i = 0; i < 50; ++i) tree.Insert(Rect{(int32_t)i, 0, (int32_t)i + 5, 5}, Fake(i));
  int32_t count = 0;
  EXPECT_FALSE(tree.Search(Rect{0, 0, 100, 100}, count, [](CInstance*, void*) { return false; }, nullptr));
  // The entry whose callback ended the search is counted too.
  EXPECT_EQ(count, 1);
  count = 0;
  // Without a callback the search only counts, and it runs to the end.
  EXPECT_TRUE(tree.Search(Rect{0, 0, 100, 100}, count, nullptr, nullptr));
  EXPECT_EQ(count, 50);
}

TEST(RTree, SteadyInsertsAndRemovalsAllocateNothing) {
  // 1,000 entries never need more nodes than one block holds: every node but the root has
  // two branches at least. Without reuse of freed nodes the churn would need many blocks.
  constexpr uint32_t kEntries = 1000;
  Tree tree;
  Lcg rng;
  std::vector<Rect> rects;
  for (uint32_t i = 0; i < kEntries; ++i) rects.push_back(RandomRect(rng));
  for (uint32_t i = 0; i < kEntries; ++i) tree.Insert(rects[i], Fake(i));
  // Taken after the fill, so only the 50,000 remove and insert pairs of the churn are measured.
  MemoryManager::Stats before = MemoryManager::GetStats();
  int32_t blocks = tree.BlockCount();
  for (int round = 0; round < 50; ++round)
    for (uint32_t i = 0; i < kEntries; ++i) {
      ASSERT_FALSE(tree.Remove(rects[i], Fake(i)));
      rects[i] = RandomRect(rng);
      tree.Insert(rects[i], Fake(i));
    }
  MemoryManager::Stats after = MemoryManager::GetStats();
  EXPECT_EQ(tree.BlockCount(), blocks);
  EXPECT_EQ(after.systemBlocks, before.systemBlocks);
  EXPECT_EQ(after.systemBytes, before.systemBytes);
  EXPECT_EQ(Validate(tree.Root(), true), (int32_t)kEntries);
}

// --- Entries of instances -------------------------------------------------------------------

TEST_F(InstanceTest, EntryWhoseBoxChangedUnseenIsRemovedThroughTheWholeTree) {
  MakeSprite(1, 0, 0, 7, 7);
  MakeObject(1, 1, OBJECT_NEW | OBJECT_COLLIDES);
  std::vector<CInstance*> all;
  for (int32_t k = 0; k < 60; ++k) {
    CInstance* i = Make(1, (float)(k % 10) * 40, (float)(k / 10) * 40, 100000 + k);
    CInstance_UpdateBBox(i, true);
    all.push_back(i);
  }
  CInstance* moved = all[0];
  ASSERT_TRUE(RTree_GetEntry(moved, nullptr));
  // The entry was stored under the old box, so a descent guided by the new one would look in the
  // wrong place. The grid origins end at 360 and 200, far from 900.
  moved->bbox = {900, 900, 907, 907};  // no tree update
  RTree_RemoveInstance(moved);
  EXPECT_FALSE(moved->flags & INSTFLAG_IN_COLLISION_TREE);
  EXPECT_FALSE(RTree_GetEntry(moved, nullptr));
  int32_t count = 0;
  // The root cover takes in each stored entry, so this counts the whole tree.
  RTree_Get()->Search(RTree_Get()->Cover(), count, nullptr, nullptr);
  EXPECT_EQ(count, 59);
  EXPECT_EQ(Validate(RTree_Get()->Root(), true), 59);
}

TEST_F(InstanceTest, TreeKeepsOnlyCollisionEnabledObjectsThatTakePart) {
  MakeSprite(1, 0, 0, 7, 7);
  // An object needs OBJECT_NEW and, besides it, one reason to take part: a collision flag,
  // collision events, a solid instance or the global switch.
  struct {
    uint32_t objectFlags;
    bool solid, allInstances, kept;
  } cases[] = {
      {OBJECT_NEW | OBJECT_COLLIDES, false, false, true},
      {OBJECT_NEW | OBJECT_COLLISION_EVENTS, false, false, true},
      {OBJECT_NEW, true, false, true},
      {OBJECT_NEW, false, true, true},
      {OBJECT_NEW, false, false, false},
      {OBJECT_COLLIDES | OBJECT_COLLISION_EVENTS, true, true, false},  // not collision-enabled
  };
  int32_t object = 0;
  for (auto& c : cases) {
    MakeObject(++object, 1, c.objectFlags);
    g_CollisionAllInstances = c.allInstances;
    CInstance* i = Make(object, 10, 10, 100000 + object);
    if (c.solid) i->flags |= INSTFLAG_SOLID;
    // The switch and the solid flag must be set before this update, whose outcome is checked
    // below.
    CInstance_UpdateBBox(i, true);
    EXPECT_EQ(RTree_GetEntry(i, nullptr), c.kept) << c.objectFlags << c.solid << c.allInstances;
    // The instance flag and the lookup must agree, both for kept and for rejected instances.
    EXPECT_EQ((i->flags & INSTFLAG_IN_COLLISION_TREE) != 0, c.kept);
    RTree_RemoveInstance(i);
  }
}

}  // namespace
