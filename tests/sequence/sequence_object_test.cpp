// Change stamps of the sequence object base: construction, Touch, gathering once, a child's
// edit seen through its parent, and the track id counter.
#include <gtest/gtest.h>

#include "sequence/sequence_object.h"
#include "sequence_test_support.h"

namespace {

// A parent over one child, gathering as every override does and counting its gathers.
class CountingParent : public CSequenceBaseClass {
 public:
  void GatherChildStamps() override {
    ++gathers;
    const int32_t own = changeStamp;
    if (child && child->IsChangedSince(own) && child->changeStamp > changeStamp) changeStamp = child->changeStamp;
  }
  CSequenceBaseClass* child = nullptr;
  int32_t gathers = 0;
};

using SequenceStamps = SequenceObjectTest;

TEST_F(SequenceStamps, ANewObjectIsChangedSinceEveryEarlierStamp) {
  const int32_t before = SequenceStamp_Current();
  auto* object = new CSequenceBaseClass();
  EXPECT_EQ(object->changeStamp, before);
  EXPECT_EQ(SequenceStamp_Current(), before + 1);
  EXPECT_EQ(object->m_objectKind, OBJECT_KIND_PLAIN);
  EXPECT_GE(object->m_tableIndex, 0);
  for (int32_t s = before - 3; s <= before + 3; ++s) EXPECT_EQ(object->IsChangedSince(s), s < before) << s;
}

TEST_F(SequenceStamps, TouchTakesTheCounterAndAdvancesIt) {
  auto* object = new CSequenceBaseClass();
  const int32_t old = object->changeStamp;
  new CSequenceBaseClass();  // the counter moves on without touching object
  object->Touch();
  EXPECT_GT(object->changeStamp, old);
  EXPECT_EQ(SequenceStamp_Current(), object->changeStamp + 1);
  EXPECT_TRUE(object->IsChangedSince(old));
  EXPECT_FALSE(object->IsChangedSince(object->changeStamp));
  EXPECT_EQ(SequenceStamp_Next(), object->changeStamp + 1);
  EXPECT_EQ(SequenceStamp_Current(), object->changeStamp + 2);
}

TEST_F(SequenceStamps, RepeatedQueriesGatherOnceUntilSomethingChanges) {
  auto* parent = new CountingParent();
  parent->child = new CSequenceBaseClass();
  parent->IsChangedSince(0);
  parent->IsChangedSince(5);
  parent->IsChangedSince(parent->changeStamp);
  EXPECT_EQ(parent->gathers, 1);
  new CSequenceBaseClass();  // any construction makes the next query gather again
  parent->IsChangedSince(0);
  parent->IsChangedSince(0);
  EXPECT_EQ(parent->gathers, 2);
}

TEST_F(SequenceStamps, AParentSeesItsChildsEdit) {
  auto* child = new CSequenceBaseClass();
  auto* parent = new CountingParent();
  parent->child = child;
  const int32_t parentStamp = parent->changeStamp;
  EXPECT_FALSE(parent->IsChangedSince(parentStamp));
  child->Touch();
  for (int32_t s = parentStamp; s < child->changeStamp; ++s) EXPECT_TRUE(parent->IsChangedSince(s)) << s;
  EXPECT_FALSE(parent->IsChangedSince(child->changeStamp));
  EXPECT_EQ(parent->changeStamp, child->changeStamp);
}

TEST_F(SequenceStamps, TrackIdsAscendFromZero) {
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(SequenceObject_NextId(), i);
}

}  // namespace
