// The collector's thread: batches freed on the thread, string and array releases waiting for
// the main thread, the pacing, and a stress of allocation and collection at 60 frames per
// second meant for the thread sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gc_test_support.h"
#include "platform/clock.h"
#include "value/weak_ref.h"

namespace {

class GCThreadTest : public GCTestBase {
 protected:
  void SetUp() override { StartWorld(true); }
};

TEST_F(GCThreadTest, SweepWithNothingToFreeHandsNothingOver) {
  Full();
  uint32_t requested = GC_BatchesRequested();
  Full();
  EXPECT_EQ(GC_BatchesRequested(), requested);
  EXPECT_EQ(GC_LastBatchTime(), 0);
}

TEST_F(GCThreadTest, StringsAndArraysOfFreedObjectsWaitForTheMainThread) {
  KXObjectBase* dead = NewStruct();
  KXObjectBase_AddString(dead, "text", "last holder", 0);
  RValue text;
  RValue_CopyShared(&text, KXObjectBase_FindProperty(dead, "text"));
  RefDynamicArrayOfRValue* array = RefArray_New();
  Store(GlobalObject, "array", nullptr);
  RValue* slot = KXObjectBase_FindOrAddProperty(dead, "array");
  RValue_SetArray(slot, array);
  RefArray_IncRef(array);  // a second holder the test keeps
  RValue kept;
  RValue_SetArray(&kept, array);
  KXObjectBase* global = GlobalObject;
  OwnerStack_Push(global);
  RValue* globalSlot = KXObjectBase_FindOrAddProperty(global, "kept");
  RValue_CopyShared(globalSlot, &kept);
  OwnerStack_Pop(1);
  RefArray_DecRef(array);  // the test's own value goes; the global keeps one
  EXPECT_EQ(text.str->refCount, 2);
  EXPECT_EQ(array->m_refCount, 2);

  GC_Step(4);         // the sweep hands the struct to the thread
  GC_WaitForThread();  // the thread has cleared it
  EXPECT_FALSE(Alive(dead));
  EXPECT_EQ(text.str->refCount, 2) << "released on the main thread only";
  EXPECT_EQ(array->m_refCount, 2);
  GC_ProcessDecrefLists();
  EXPECT_EQ(text.str->refCount, 1);
  EXPECT_EQ(array->m_refCount, 1);
  EXPECT_EQ(ObjectPools_Count(OBJECT_KIND_PLAIN) >= 1, true);
  RValue_Release(&text);
}

TEST(GCThreadPacing, IntervalFollowsTheGameSpeedAndIsCapped) {
  EXPECT_EQ(GCThread_Interval(60, true, 0), 16666);
  EXPECT_EQ(GCThread_Interval(60, false, 5000), 5000);
  EXPECT_EQ(GCThread_Interval(60, false, 90000), 16666);
  EXPECT_EQ(GCThread_Interval(0, true, 0), 40000);
  EXPECT_EQ(GCThread_Interval(1, true, 0), 40000);
  EXPECT_EQ(GCThread_Interval(30, true, 0), 33333);
  // Speeds past the clock's range convert only after the clamp.
  EXPECT_EQ(GCThread_Interval(1e38, true, 0), 1);
  EXPECT_EQ(GCThread_Interval(HUGE_VAL, true, 0), 1);
  EXPECT_EQ(GCThread_Interval(1e-38, true, 0), 40000);
  EXPECT_EQ(GCThread_Interval(NAN, true, 0), 40000);
}

// Scripts at 60 frames per second: each frame makes structs with strings, arrays and weak
// references, keeps a few, drops old ones, and ends with the collector's step, while the
// thread frees the previous frames' dead objects.
TEST_F(GCThreadTest, StressAtSixtyFramesPerSecond) {
  GameClock_SetFps(&g_GameClock, 60);
  GC_SetTargetFrameTime(100);
  KXObjectBase* ring = RefArray_New();
  Store(GlobalObject, "ring", ring);
  auto* items = (RefDynamicArrayOfRValue*)ring;
  RefArray_SetLength(items, 64);
  for (int frame = 0; frame < 600; ++frame) {
    for (int i = 0; i < 200; ++i) {
      KXObjectBase* s = NewStruct();
      KXObjectBase_AddString(s, "name", "a string released by the main thread", 0);
      RValue* cell = KXObjectBase_FindOrAddProperty(s, "list");
      RValue_SetArray(cell, RefArray_New());
      GC_WriteBarrier(s, cell->arr);
      if (i % 50 == 0) {
        RValue* slot = &items->m_items[(frame * 4 + i / 50) % 64];
        RValue_Release(slot);
        slot->obj = s;
        slot->flags = 0;
        slot->kind = VALUE_OBJECT;
        GC_WriteBarrier(ring, s);
        CWeakRef* weak = CWeakRef_Create(s);
        KXObjectBase_AddObject(s, "weak", weak, 0);
      }
    }
    GC_Step(-1);
  }
  Full();
  int kept = 0;
  for (int i = 0; i < 64; ++i)
    if (items->m_items[i].kind == VALUE_OBJECT) {
      ++kept;
      KXObjectBase* s = items->m_items[i].obj;
      ASSERT_TRUE(Alive(s));
      EXPECT_STREQ(RValue_Text(KXObjectBase_FindProperty(s, "name")), "a string released by the main thread");
    }
  EXPECT_EQ(kept, 64);
  GameClock_SetFps(&g_GameClock, 0);
}

}  // namespace
