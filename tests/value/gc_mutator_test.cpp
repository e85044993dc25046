// A randomized mutator edits an object graph through the stores every subsystem uses (cell
// plus write barrier) while the collector runs with a zero budget, so collections span many
// steps. An oracle keeps its own copy of the graph and checks after every step:
// - nothing reachable from the global object is freed, and its properties are intact;
// - a collection of generations 0..T frees everything that, when it started, was of
//   generation <= T and unreachable even from every remembered object and every older one;
// - a full collection leaves exactly the reachable objects;
// - weak references read their target while it lives and read dead once it is freed; what
//   a weak reference reads is stored back into the graph, so that an object the collection
//   has found dead but not yet freed would come back to life if the reference handed it out;
// - between collections, the collector counts in each generation the objects the table holds there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gc_test_support.h"
#include "value/weak_ref.h"

namespace gc_mutator_test {

namespace {

constexpr int kSlots = 4;
const char* const kSlotNames[kSlots] = {"m0", "m1", "m2", "m3"};

enum class NodeKind { Struct, Array, WeakRef };

struct Node {
  KXObjectBase* object;
  NodeKind kind;
  int edges[kSlots];  // target node, -1 none (a weak reference's target lives in weakTarget)
  int weakTarget;     // weak references only
  bool dead;
};

class Mutator {
 public:
  Mutator(uint32_t seed, KXObjectBase* global) : m_random(seed) {
    m_nodes.push_back(Node{global, NodeKind::Struct, {-1, -1, -1, -1}, -1, false});
    m_byPointer[global] = 0;
  }

  // --- the oracle -------------------------------------------------------------------

  std::vector<bool> Reachable(const std::vector<int>& roots) const {
    std::unordered_multimap<int, int> weakBy;  // a target keeps its weak references
    for (size_t w = 0; w < m_nodes.size(); ++w)
      if (!m_nodes[w].dead && m_nodes[w].kind == NodeKind::WeakRef && m_nodes[w].weakTarget >= 0)
        weakBy.emplace(m_nodes[w].weakTarget, (int)w);
    std::vector<bool> seen(m_nodes.size(), false);
    std::vector<int> stack(roots);
    while (!stack.empty()) {
      int n = stack.back();
      stack.pop_back();
      if (n < 0 || seen[n] || m_nodes[n].dead) continue;
      seen[n] = true;
      for (int e : m_nodes[n].edges) stack.push_back(e);
      auto range = weakBy.equal_range(n);
      for (auto it = range.first; it != range.second; ++it) stack.push_back(it->second);
    }
    return seen;
  }

  std::vector<bool> ReachableFromGlobal() const { return Reachable({0}); }

  static std::unordered_set<const KXObjectBase*> TableSet() {
    std::unordered_set<const KXObjectBase*> set;
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
      if (KXObjectBase* o = ObjectTable_Get(i)) set.insert(o);
    return set;
  }

  // Reachable nodes must be in the table with their edges intact; unreachable nodes that
  // left the table are dead from now on.
  void Check(const char* when) {
    char fault[256];
    ASSERT_EQ(GC_Validate(fault, sizeof fault), 0) << fault << " " << when;
    auto table = TableSet();
    auto reachable = ReachableFromGlobal();
    for (size_t n = 0; n < m_nodes.size(); ++n) {
      Node& node = m_nodes[n];
      if (node.dead) continue;
      bool present = table.count(node.object) != 0;
      if (!reachable[n]) {
        if (!present) Bury((int)n);
        continue;
      }
      ASSERT_TRUE(present) << "reachable node " << n << " freed " << when;
      ASSERT_EQ(ObjectTable_Get(node.object->m_tableIndex), node.object) << when;
      CheckEdges((int)n);
    }
    for (size_t n = 0; n < m_nodes.size(); ++n) {
      const Node& node = m_nodes[n];
      if (node.dead || !reachable[n] || node.kind != NodeKind::WeakRef) continue;
      const CWeakRef* weak = (const CWeakRef*)node.object;
      int t = node.weakTarget;
      if (t < 0) continue;
      if (m_nodes[t].dead) {
        ASSERT_EQ(weak->m_target, nullptr) << "weak reference to a freed object " << when;
      } else if (reachable[t]) {
        ASSERT_EQ(weak->m_target, m_nodes[t].object) << when;
      }
    }
  }

  void CheckEdges(int n) {
    Node& node = m_nodes[n];
    for (int s = 0; s < kSlots; ++s) {
      KXObjectBase* expected = node.edges[s] >= 0 ? m_nodes[node.edges[s]].object : nullptr;
      ASSERT_EQ(Read(node, s), expected) << "node " << n << " slot " << s;
    }
  }

  // Before a collection starts: what it promises to free. What a weak reference hands out
  // while it runs, with all it reaches, is excused: the collection may keep it.
  std::vector<int> PromisedGarbage(int32_t top) {
    m_excused.clear();
    std::vector<int> roots{0};
    std::unordered_set<const KXObjectBase*> remembered;
    for (int32_t g = 0; g < GC_GENERATIONS; ++g)
      GC_ForEachRemembered(g, [](KXObjectBase* o, void* c) { ((std::unordered_set<const KXObjectBase*>*)c)->insert(o); }, &remembered);
    for (size_t n = 0; n < m_nodes.size(); ++n) {
      const Node& node = m_nodes[n];
      if (node.dead) continue;
      if (remembered.count(node.object) || node.object->m_generation > top) roots.push_back((int)n);
    }
    auto reach = Reachable(roots);
    auto table = TableSet();
    std::vector<int> garbage;
    for (size_t n = 0; n < m_nodes.size(); ++n)
      if (!m_nodes[n].dead && !reach[n] && table.count(m_nodes[n].object)) garbage.push_back((int)n);
    return garbage;
  }

  void CheckFreed(const std::vector<int>& garbage) {
    auto table = TableSet();
    for (int n : garbage) {
      if (m_nodes[n].dead || m_excused.count(n)) continue;
      ASSERT_EQ(table.count(m_nodes[n].object), 0u) << "garbage node " << n << " survived its collection";
      Bury(n);
    }
  }

  void CheckExact() {
    Check("after a full collection");
    auto table = TableSet();
    auto reachable = ReachableFromGlobal();
    for (size_t n = 0; n < m_nodes.size(); ++n) {
      if (m_nodes[n].dead) continue;
      ASSERT_EQ(table.count(m_nodes[n].object) != 0, (bool)reachable[n]) << "node " << n;
    }
  }

  // --- mutations ----------------------------------------------------------------------

  void Mutate() {
    int holder = PickHolder();
    int slot = (int)(m_random() % kSlots);
    switch (m_random() % 8) {
      case 0:
      case 1: Put(holder, slot, Make(NodeKind::Struct)); break;
      case 2: Put(holder, slot, Make(NodeKind::Array)); break;
      case 3: {  // aimed at a reachable object, or at a new one only the weak reference names
        int target = m_random() % 2 ? PickReachable() : Make(NodeKind::Struct);
        int weak = Make(NodeKind::WeakRef);
        Put(holder, slot, weak);
        if (m_nodes[target].kind != NodeKind::WeakRef) Aim(weak, target);
        break;
      }
      case 4: Put(holder, slot, PickReachable()); break;
      case 5: Put(holder, slot, ReadWeak()); break;
      case 6: Put(holder, slot, -1); break;
      default: Make(NodeKind::Struct); break;  // garbage at once
    }
  }

  // A tree of structs and arrays hung from the global object, so that marking takes many
  // budgeted steps.
  void Populate(int count) {
    std::vector<int> holders{0};
    for (int i = 0; i < count; ++i) {
      int parent = holders[m_random() % holders.size()];
      int slot = (int)(m_random() % kSlots);
      if (m_nodes[parent].edges[slot] >= 0) continue;
      int child = Make(m_random() % 4 ? NodeKind::Struct : NodeKind::Array);
      Put(parent, slot, child);
      holders.push_back(child);
    }
  }

 private:
  void Bury(int n) {
    m_nodes[n].dead = true;
    auto it = m_byPointer.find(m_nodes[n].object);
    if (it != m_byPointer.end() && it->second == n) m_byPointer.erase(it);
  }

  int Make(NodeKind kind) {
    KXObjectBase* object = nullptr;
    if (kind == NodeKind::Struct) object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    if (kind == NodeKind::Array) object = RefArray_New();
    if (kind == NodeKind::WeakRef) object = CWeakRef_Create(nullptr);
    auto old = m_byPointer.find(object);
    if (old != m_byPointer.end()) {
      // the storage came back from a pool: its previous node must have been garbage
      EXPECT_FALSE(ReachableFromGlobal()[old->second]) << "reachable node " << old->second << " reused";
      m_nodes[old->second].dead = true;
    }
    m_nodes.push_back(Node{object, kind, {-1, -1, -1, -1}, -1, false});
    m_byPointer[object] = (int)m_nodes.size() - 1;
    return (int)m_nodes.size() - 1;
  }

  void Aim(int weak, int target) {
    CWeakRef* w = (CWeakRef*)m_nodes[weak].object;
    CWeakRef_SetTarget(w, m_nodes[target].object);
    WeakRefList_Append(m_nodes[target].object, w);
    m_nodes[weak].weakTarget = target;
  }

  static RValue* CellOf(Node& node, int slot, bool create) {
    if (node.kind == NodeKind::Array) {
      auto* array = (RefDynamicArrayOfRValue*)node.object;
      if (slot >= array->m_length) {
        if (!create) return nullptr;
        RefArray_SetLength(array, kSlots);
      }
      return &array->m_items[slot];
    }
    int32_t id = VariableId_FindOrAdd(nullptr, kSlotNames[slot]);
    return create ? KXObjectBase_FindOrAddSlot(node.object, id) : KXObjectBase_FindSlot(node.object, id);
  }

  KXObjectBase* Read(Node& node, int slot) {
    RValue* cell = CellOf(node, slot, false);
    if (!cell) return nullptr;
    uint32_t k = RValue_Kind(cell);
    return (k == VALUE_OBJECT || k == VALUE_ARRAY) ? cell->obj : nullptr;
  }

  // The store: release the old value, take the new one, then the barrier. Arrays are held
  // as array values, so their reference counts move as in scripts; a few stores leave a
  // string behind to exercise the deferred string releases.
  void Put(int holder, int slot, int target) {
    Node& h = m_nodes[holder];
    if (h.kind == NodeKind::WeakRef) return;
    RValue* cell = CellOf(h, slot, true);
    RValue_Release(cell);
    if (target < 0) {
      if (m_random() % 2) RValue_InitString(cell, "left behind");
    } else if (m_nodes[target].kind == NodeKind::Array) {
      auto* array = (RefDynamicArrayOfRValue*)m_nodes[target].object;
      RefArray_IncRef(array);
      RValue_SetArray(cell, array);
    } else {
      cell->obj = m_nodes[target].object;
      cell->flags = 0;
      cell->kind = VALUE_OBJECT;
    }
    h.edges[slot] = target;
    GC_WriteBarrier(h.object, target < 0 ? nullptr : m_nodes[target].object);
  }

  std::vector<int> ReachableList() {
    auto r = ReachableFromGlobal();
    std::vector<int> list;
    for (size_t n = 0; n < r.size(); ++n)
      if (r[n]) list.push_back((int)n);
    return list;
  }

  int PickReachable() {
    auto list = ReachableList();
    return list[m_random() % list.size()];
  }

  // What a reachable weak reference reads, as a node (-1 when it reads nothing or there is none).
  int ReadWeak() {
    auto list = ReachableList();
    for (int tries = 0; tries < 8; ++tries) {
      int n = list[m_random() % list.size()];
      if (m_nodes[n].kind != NodeKind::WeakRef) continue;
      KXObjectBase* target = CWeakRef_Target((CWeakRef*)m_nodes[n].object);
      if (!target) return -1;
      auto found = m_byPointer.find(target);
      EXPECT_NE(found, m_byPointer.end()) << "a weak reference reads an object the oracle never made";
      if (found == m_byPointer.end()) return -1;
      auto reached = Reachable({found->second});
      for (size_t r = 0; r < reached.size(); ++r)
        if (reached[r]) m_excused.insert((int)r);
      return found->second;
    }
    return -1;
  }

  int PickHolder() {
    auto list = ReachableList();
    for (int tries = 0; tries < 8; ++tries) {
      int n = list[m_random() % list.size()];
      if (m_nodes[n].kind != NodeKind::WeakRef) return n;
    }
    return 0;
  }

  std::mt19937 m_random;
  std::vector<Node> m_nodes;
  std::unordered_set<int> m_excused;
  std::unordered_map<const KXObjectBase*, int> m_byPointer;
};

struct MutatorCase {
  bool thread;
  uint32_t seed;
};

class GCMutator : public GCTestBase, public ::testing::WithParamInterface<MutatorCase> {};

TEST_P(GCMutator, NothingReachableIsFreedAndGarbageGoesWhenPromised) {
  StartWorld(GetParam().thread);
  GC_SetTargetFrameTime(0);  // every step stops after its minimum work: collections span steps,
  GC_SetStepCeilingForTest(0);  // in every phase
  Mutator m(GetParam().seed, GlobalObject);
  std::mt19937 random(GetParam().seed * 7 + 1);
  m.Populate(600);
  Full();
  std::vector<int> promised;
  bool tracking = false;
  for (int round = 0; round < 1500; ++round) {
    for (int i = 0, n = (int)(random() % 6); i < n; ++i) m.Mutate();
    char fault[256];
    ASSERT_EQ(GC_Validate(fault, sizeof fault), 0) << fault << " after the stores";
    if (!GC_CollectionInProgress()) {
      int32_t top = GC_NextTopGeneration();
      bool forced = random() % 10 == 0;
      if (forced) top = (int32_t)(random() % 5);
      promised = m.PromisedGarbage(top);
      tracking = true;
      GC_Step(forced ? top : -1);
    } else if (random() % 40 == 0) {  // forced mid-collection: one past its marking is finished first
      GC_Step((int32_t)(random() % 5));
      tracking = false;
    } else {
      GC_Step(-1);
    }
    ASSERT_NO_FATAL_FAILURE(m.Check("after a step"));
    if (!GC_CollectionInProgress()) {
      GCStats stats = GC_GetStats();
      for (int32_t g = 0; g < GC_GENERATIONS; ++g) ASSERT_EQ(GC_GenerationCount(g), stats.objectsPerGeneration[g]) << "generation " << g;
    }
    if (tracking && !GC_CollectionInProgress()) {
      if (GetParam().thread) GC_WaitForThread();  // the batch is already out of the table
      ASSERT_NO_FATAL_FAILURE(m.CheckFreed(promised));
      tracking = false;
    }
    if (round % 100 == 99) {
      Full();
      ASSERT_NO_FATAL_FAILURE(m.CheckExact());
      tracking = false;
    }
  }
  Full();
  ASSERT_NO_FATAL_FAILURE(m.CheckExact());
}

INSTANTIATE_TEST_SUITE_P(ThreadOffAndOn, GCMutator,
                         ::testing::Values(MutatorCase{false, 1}, MutatorCase{false, 2}, MutatorCase{false, 3},
                                           MutatorCase{true, 1}, MutatorCase{true, 2}, MutatorCase{true, 3}),
                         [](const ::testing::TestParamInfo<MutatorCase>& info) {
                           return std::string(info.param.thread ? "Thread" : "NoThread") + std::to_string(info.param.seed);
                         });

}  // namespace

}  // namespace gc_mutator_test
