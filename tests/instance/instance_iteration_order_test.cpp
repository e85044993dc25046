/*
 * Pins down the order in which an instance cursor gives objects for each kind of target. Visit
 * runs a cursor to its end and returns what it gave as ids, which the first two tests compare with
 * an exact sequence: room depth order, object lists, then the pending arrays. The last test drives
 * the cursor by hand to show that the loop body may remove the current instance, provided the
 * cursor was advanced first.
 */
#include "instance/instance_iterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "instance/instance_lists.h"
#include "runner/runner_test_support.h"
#include "value/variables.h"

namespace instance_iteration_order_test {

using namespace runner_test;

namespace {

class InstanceIteration : public RunnerTest {
 protected:
  // Every object the cursor gives, in order (instances by id, the global object as -5).
  static std::vector<int32_t> Visit(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr) {
    std::vector<int32_t> seen;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    // The limit turns a cursor that never ends into a failed comparison instead of a hang.
    for (int guard = 0; guard < 100; ++guard) {
      KXObjectBase* o = InstanceIterator_Current(&it);
      if (!o) break;
      InstanceIterator_Next(&it);
      // The global object is compared first, because it need not be a CInstance and has no id to
      // read in that case.
      seen.push_back(o == GlobalObject ? -5 : static_cast<CInstance*>(o)->id);
    }
    return seen;
  }
};

TEST_F(InstanceIteration, TargetsVisitInTheirOrder) {
  Def(0);
  // Object 1 is a child of object 0, which is why target 0 below also gives 100002 and 100004.
  Def(1, 0);
  Def(2);
  Object_LinkHierarchy();
  // The last argument is the depth. Sorted, -5 and 0 come first, and the two instances at 5 keep
  // the order they were placed in: 100001, then 100004.
  CInstance* a = Place(0, 100001, 5);
  CInstance* b = Place(1, 100002, -5);
  Place(2, 100003, 0);
  Place(1, 100004, 5);
  using V = std::vector<int32_t>;
  EXPECT_EQ(Visit(-3), (V{100002, 100003, 100001, 100004}));  // the room's depth order
  EXPECT_EQ(Visit(0), (V{100001, 100002, 100004}));           // with the child's instances
  EXPECT_EQ(Visit(1), (V{100002, 100004}));
  EXPECT_EQ(Visit(-1, a, b), (V{100001}));
  EXPECT_EQ(Visit(-2, a, b), (V{100002}));
  EXPECT_EQ(Visit(100003), (V{100003}));
  // An id without an instance and, further down, an object index that was never defined both give
  // an empty sequence, not an error.
  EXPECT_EQ(Visit(100005), V{});
  EXPECT_EQ(Visit(-4), V{});
  EXPECT_EQ(Visit(-9), V{});
  EXPECT_EQ(Visit(7), V{});
  KXObjectBase* global = GlobalObject;
  GlobalObject = a;  // any object stands in for the global one
  EXPECT_EQ(Visit(-5), (V{-5}));
  GlobalObject = global;
  g_RunRoom = nullptr;
  // Without a running room the target for all instances has no list to walk and ends at once.
  EXPECT_EQ(Visit(-3), V{});
  g_RunRoom = &room;
}

TEST_F(InstanceIteration, PendingArraysAddExactObjectMatchesAfterTheList) {
  Def(0);
  Def(1, 0);
  Def(3);
  Object_LinkHierarchy();
  Place(0, 100001);
  CInstance* changed = Place(3, 100002);
  CInstance* changedChild = Place(3, 100003);
  CInstance* activating = Place(3, 100004);
  // Changed into 0 and 1 this frame, not yet moved to their new object's lists.
  changed->objectIndex = 0;
  // Writing objectIndex directly leaves the instance on object 3's lists, so only the pending
  // arrays can lead the cursor to it.
  changedChild->objectIndex = 1;
  activating->objectIndex = 0;
  Pending_Add(PENDING_OBJECT_CHANGE, changedChild);
  Pending_Add(PENDING_OBJECT_CHANGE, changed);
  Pending_Add(PENDING_ACTIVATE, activating);
  // 100001 comes from the object's list, 100002 from the object changes and 100004 from the
  // activations. 100003 is left out although its object is a child of 0, since pending entries
  // must match the target index exactly.
  EXPECT_EQ(Visit(0), (std::vector<int32_t>{100001, 100002, 100004}));
  EXPECT_EQ(Visit(1), (std::vector<int32_t>{100003}));
  Pending_FreeAll();
  // The indexes go back to the object whose lists still hold these instances.
  changed->objectIndex = changedChild->objectIndex = activating->objectIndex = 3;
}

TEST_F(InstanceIteration, NextBeforeUseLetsTheUseDestroyTheInstance) {
  Def(0);
  for (int32_t id = 100001; id <= 100004; ++id) Place(0, id, (float)id);
  int visited = 0;
  InstanceIterator it;
  InstanceIterator_Init(&it, -3, nullptr, nullptr);
  while (CInstance* i = static_cast<CInstance*>(InstanceIterator_Current(&it))) {
    InstanceIterator_Next(&it);
    // The cursor already stands on the following instance, so taking this one out of the list does
    // not cost it its place.
    Room_UnlinkInstance(&room, i);
    ++visited;
  }
  EXPECT_EQ(visited, 4);
  EXPECT_EQ(room.activeCount, 0);
}

}  // namespace

}  // namespace instance_iteration_order_test
