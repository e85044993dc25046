// Shared set-up of the collector tests: a global object in generation 4 with the root
// container, optionally the collector's thread, and a store that goes through the barrier.
#pragma once

#include "value/array.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/variables.h"
#include "value_test_support.h"

class GCTestBase : public ValueTest {
 protected:
  void StartWorld(bool thread) {
    GC_SetEnabled(true);
    GC_SetThreadSetting(true);
    GC_SetTargetFrameTime(100);
    if (thread) {
      ASSERT_TRUE(GC_StartThread());
    }
    GC_SetNewObjectGeneration(4);
    GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    GC_AddToRememberedSet(4, GlobalObject);
    GlobalRoots_Create();
    GC_SetNewObjectGeneration(0);
  }

  void TearDown() override {
    GC_StopThread();
    ValueTest::TearDown();
    GlobalObject = GlobalScopeObject = nullptr;
    GC_SetTargetFrameTime(100);
  }

 public:
  static int32_t Id(const char* name) { return VariableId_FindOrAdd(nullptr, name); }

  // The store every subsystem makes: the cell takes the reference, then the barrier (the run
  // loop's inline one when asked).
  static void Store(KXObjectBase* holder, const char* name, KXObjectBase* target, bool inlineBarrier = false) {
    RValue* cell = KXObjectBase_FindOrAddSlot(holder, Id(name));
    RValue_Release(cell);
    if (target) {
      cell->obj = target;
      cell->flags = 0;
      cell->kind = VALUE_OBJECT;
    }
    if (!inlineBarrier)
      GC_WriteBarrier(holder, target);
    else if (target)
      GC_WriteBarrierInline(holder, target);
  }

  static KXObjectBase* Load(KXObjectBase* holder, const char* name) {
    RValue* cell = KXObjectBase_FindSlot(holder, Id(name));
    return cell && RValue_Kind(cell) == VALUE_OBJECT ? cell->obj : nullptr;
  }

  static bool Alive(const KXObjectBase* object) {
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
      if (ObjectTable_Get(i) == object) return true;
    return false;
  }

  static KXObjectBase* NewStruct() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN); }

  // A complete collection of generations 0..top with the thread's batch finished.
  static void Full(int32_t top = 4) {
    GC_Step(top);
    GC_WaitForThread();
    GC_ProcessDecrefLists();
  }
};
