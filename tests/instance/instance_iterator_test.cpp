#include "instance/instance_iterator.h"

#include <vector>

#include "instance/instance_test_support.h"
#include "value/variables.h"

namespace {

class InstanceIteratorTest : public InstanceTest {
 protected:
  static std::vector<KXObjectBase*> Visit(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr) {
    std::vector<KXObjectBase*> seen;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    while (KXObjectBase* o = InstanceIterator_Current(&it)) {
      InstanceIterator_Next(&it);
      seen.push_back(o);
    }
    return seen;
  }
};

TEST_F(InstanceIteratorTest, VisitsWhatTheTargetNames) {
  CObject* parent = MakeObject(1);
  MakeObject(2)->parent = parent;
  CInstance* p = Make(1, 0, 0, 100001);
  CInstance* c = Make(2, 0, 0, 100002);
  CInstance_SetId(c, c->id, true);
  using V = std::vector<KXObjectBase*>;
  EXPECT_EQ(Visit(1), (V{p, c}));  // the parent's list holds its children's instances
  EXPECT_EQ(Visit(2), (V{c}));
  EXPECT_EQ(Visit(100002), (V{c}));
  EXPECT_EQ(Visit(100005), V{});
  EXPECT_EQ(Visit(TARGET_NOONE), V{});
  EXPECT_EQ(Visit(TARGET_ALL), V{});  // no room
  EXPECT_EQ(Visit(TARGET_SELF, p, c), (V{p}));
  EXPECT_EQ(Visit(TARGET_OTHER, p, c), (V{c}));
  KXObjectBase* global = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  GlobalObject = global;
  EXPECT_EQ(Visit(TARGET_GLOBAL), (V{global}));
  GlobalObject = nullptr;

  // Pending arrays contribute instances of exactly the target object, after the list.
  CInstance_ChangeObject(p, 2);
  EXPECT_EQ(Visit(2), (V{c, p}));
  EXPECT_EQ(Visit(1), (V{p, c}));
  Pending_Add(PENDING_ACTIVATE, c);
  EXPECT_EQ(Visit(2), (V{c, p}));  // c is on the list already: once

  CRoom room;
  g_RunRoom = &room;
  Room_InsertInstanceByDepth(&room, p);
  Room_InsertInstanceByDepth(&room, c);
  EXPECT_EQ(Visit(TARGET_ALL), (V{p, c}));
  g_RunRoom = nullptr;
}

TEST_F(InstanceIteratorTest, AnInstanceInSeveralPlacesIsGivenOnce) {
  // Each row puts instance q of the target object in some of the places the sequence reads:
  // the target gives it once, after the other instance on the list.
  struct Row {
    const char* places;
    bool changed, activate, deactivate;
    bool onList;  // q starts as an instance of object 2, else of object 3
  };
  const Row rows[] = {
      {"list and activation", false, true, false, true},
      {"list and deactivation", false, false, true, true},
      {"list, activation and deactivation", false, true, true, true},
      {"changed and activation", true, true, false, false},
      {"changed, activation and deactivation", true, true, true, false},
      {"activation and deactivation", false, true, true, false},
  };
  int32_t target = 10;  // each row has objects of its own: target, and target + 1
  for (const Row& row : rows) {
    MakeObject(target);
    MakeObject(target + 1);
    CInstance* other = Make(target, 0, 0, 100000 + 2 * target);
    CInstance* q = Make(row.onList ? target : target + 1, 0, 0, 100001 + 2 * target);
    if (row.changed) CInstance_ChangeObject(q, target);
    if (!row.onList && !row.changed) q->objectIndex = target;  // of the target, on none of its lists
    if (row.activate) Pending_Add(PENDING_ACTIVATE, q);
    if (row.deactivate) Pending_Add(PENDING_DEACTIVATE, q);
    using V = std::vector<KXObjectBase*>;
    EXPECT_EQ(Visit(target), (V{other, q})) << row.places;
    for (int32_t list = 0; list < PENDING_LIST_COUNT; ++list) Pending_Clear(list);
    target += 2;
  }
}

}  // namespace
