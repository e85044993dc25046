// The collector's promises, case by case: roots through remembered sets, the barrier during
// a collection, "dispose" and resurrection, promotion and compaction, requests and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gc_test_support.h"
#include "value/game_header.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/weak_ref.h"

namespace {

class GCTest : public GCTestBase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { StartWorld(GetParam()); }
  void TearDown() override {
    g_GameHeader.flags = 0;
    GCTestBase::TearDown();
  }

  // Enough young roots that a zero budget leaves the collection in progress after a step.
  void AddFiller(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      snprintf(name, sizeof name, "filler%d", i);
      Store(GlobalObject, name, NewStruct());
    }
  }

  void StartPartialCollection() {
    GC_SetTargetFrameTime(0);
    GC_Step(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
  }

  // A filler the running collection has already marked; null when none is.
  static KXObjectBase* MarkedFiller(int count) {
    for (int i = 0; i < count; ++i) {
      KXObjectBase* filler = Load(GlobalObject, ("filler" + std::to_string(i)).c_str());
      if (GC_IsMarked(filler)) return filler;
    }
    return nullptr;
  }

  // A collection begun with fillers and a late struct in its window, stopped where a filler is
  // marked: answers that filler (null when none is) and the late struct through late.
  KXObjectBase* MarkedHolderAndLate(KXObjectBase** late) {
    AddFiller(300);
    *late = NewStruct();
    StartPartialCollection();
    return MarkedFiller(300);
  }

  void FinishCollection() {
    for (int i = 0; i < 1000 && GC_CollectionInProgress(); ++i) GC_Step(-1);
    ASSERT_FALSE(GC_CollectionInProgress());
    GC_WaitForThread();
    GC_ProcessDecrefLists();
  }
};

TEST_P(GCTest, YoungObjectHeldOnlyByTheGlobalSurvivesYoungCollections) {
  KXObjectBase* young = NewStruct();
  Store(GlobalObject, "young", young);
  EXPECT_TRUE(GC_InRememberedSet(0, GlobalObject));
  KXObjectBase* garbage = NewStruct();
  for (int i = 0; i < 3; ++i) Full(0);
  EXPECT_TRUE(Alive(young));
  EXPECT_FALSE(Alive(garbage));
  EXPECT_EQ(Load(GlobalObject, "young"), young);
}

TEST_P(GCTest, UnmarkedObjectStoredIntoMarkedHolderMidCollectionSurvives) {
  KXObjectBase* late;  // in the window, reachable only after the store
  KXObjectBase* holder = MarkedHolderAndLate(&late);
  ASSERT_NE(holder, nullptr);
  ASSERT_FALSE(GC_IsMarked(late));
  Store(holder, "late", late);
  FinishCollection();
  EXPECT_TRUE(Alive(late));
  EXPECT_EQ(Load(holder, "late"), late);
}

// The run loop's inline barrier acts where the called one must: a store into a marked holder
// of the target's own generation during a collection queues the target, and one into an older
// holder outside a collection enters the remembered set.
TEST_P(GCTest, InlineBarrierQueuesMidCollectionAndRemembersOlderHolders) {
  KXObjectBase* late;
  KXObjectBase* holder = MarkedHolderAndLate(&late);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->m_generation, late->m_generation);
  Store(holder, "late", late, true);
  char fault[256];
  EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
  FinishCollection();
  EXPECT_TRUE(Alive(late));

  KXObjectBase* young = NewStruct();
  GC_SetNewObjectGeneration(2);
  KXObjectBase* old = NewStruct();
  GC_SetNewObjectGeneration(0);
  Store(GlobalObject, "old", old);
  Store(old, "young", young, true);
  EXPECT_TRUE(GC_InRememberedSet(0, old));
  Full(0);
  EXPECT_TRUE(Alive(young));
}

// The validator is known to work: a store that skips the barrier into a marked holder
// leaves an unmarked object the sweep would free, and the validator names it.
TEST_P(GCTest, ValidateReportsAStoreThatSkippedTheBarrier) {
  KXObjectBase* late;
  KXObjectBase* holder = MarkedHolderAndLate(&late);
  ASSERT_NE(holder, nullptr);
  char fault[256];
  EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
  RValue* cell = KXObjectBase_FindOrAddSlot(holder, Id("late"));
  cell->obj = late;
  cell->flags = 0;
  cell->kind = VALUE_OBJECT;
  EXPECT_EQ(GC_Validate(fault, sizeof fault), 1);
  EXPECT_NE(strstr(fault, "holds unmarked, unqueued object"), nullptr) << fault;
  GC_WriteBarrier(holder, late);  // the store completed as every subsystem makes it
  EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
  FinishCollection();
  EXPECT_TRUE(Alive(late));
}

// An older holder is never rescanned by a younger collection, even when its table entry lies
// inside the window: a store into it during marking must queue the target.
TEST_P(GCTest, ObjectStoredIntoOlderHolderInsideTheWindowSurvives) {
  KXObjectBase* low = NewStruct();
  GC_SetNewObjectGeneration(3);
  KXObjectBase* old = NewStruct();
  GC_SetNewObjectGeneration(0);
  Store(GlobalObject, "low", low);
  Store(GlobalObject, "old", old);
  AddFiller(300);
  KXObjectBase* late = NewStruct();
  ASSERT_LT(low->m_tableIndex, old->m_tableIndex);
  ASSERT_LT(old->m_tableIndex, late->m_tableIndex);
  StartPartialCollection();
  ASSERT_EQ(GC_TopGenerationInProgress(), 0);
  int32_t start, end;
  GC_SweepWindow(&start, &end);
  ASSERT_TRUE(old->m_tableIndex >= start && old->m_tableIndex < end);
  Store(old, "late", late);
  FinishCollection();
  EXPECT_TRUE(Alive(late));
}

int s_DisposeCalls = 0;
bool s_Resurrect = false;

void DisposeRoutine(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  ++s_DisposeCalls;
  if (s_Resurrect) GCTestBase::Store(GlobalObject, "resurrected", (KXObjectBase*)self);
}

KXObjectBase* NewDisposable() {
  g_GameHeader.flags |= 0x8000;
  KXObjectBase* s = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  KXObjectBase_AddObject(s, "dispose", ScriptRef_NewNative(DisposeRoutine, "dispose"), 0);
  return s;
}

// Forced, a collection runs in one step; otherwise its search for structs to dispose and its
// sweep span steps, here with stores between them.
TEST_P(GCTest, DisposeRunsOnceAndTheStructGoesOneCollectionLater) {
  struct Way {
    const char* name;
    void (*collect)();
  };
  const Way ways[] = {{"forced", [] { Full(); }},
                      {"in steps", [] {
                         GC_SetTargetFrameTime(0);
                         GC_SetStepCeilingForTest(0);
                         GC_Step(-1);
                         for (int i = 0; i < 10000 && GC_CollectionInProgress(); ++i) {
                           Store(GlobalObject, "between", NewStruct());
                           GC_Step(-1);
                         }
                         ASSERT_FALSE(GC_CollectionInProgress());
                         GC_WaitForThread();
                         GC_ProcessDecrefLists();
                         GC_SetTargetFrameTime(100);
                         GC_SetStepCeilingForTest(-1);
                       }}};
  AddFiller(300);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    s_DisposeCalls = 0;
    s_Resurrect = false;
    KXObjectBase* s = NewDisposable();
    KXObjectBase* child = NewStruct();
    Store(s, "child", child);
    KXObjectBase_AddString(child, "text", "kept while the struct waits", 0);
    way.collect();
    if (!GetParam()) {  // without the thread (a game's end) nothing of the struct is left to run
      EXPECT_EQ(s_DisposeCalls, 0);
      EXPECT_FALSE(Alive(s));
      EXPECT_FALSE(Alive(child));
      continue;
    }
    EXPECT_EQ(s_DisposeCalls, 1);
    ASSERT_TRUE(Alive(s));
    EXPECT_TRUE(s->m_flags & OBJFLAG_DISPOSED);
    EXPECT_TRUE(Alive(child));  // what the struct holds stays valid until it goes
    way.collect();
    EXPECT_EQ(s_DisposeCalls, 1);
    EXPECT_FALSE(Alive(s));
    EXPECT_FALSE(Alive(child));
  }
}

TEST_P(GCTest, ResurrectionClearsTheDisposedFlag) {
  if (!GetParam()) GTEST_SKIP() << "dispose runs only with the collector's thread";
  s_DisposeCalls = 0;
  s_Resurrect = true;
  KXObjectBase* s = NewDisposable();
  Full();
  s_Resurrect = false;
  EXPECT_EQ(s_DisposeCalls, 1);
  EXPECT_EQ(Load(GlobalObject, "resurrected"), s);
  EXPECT_TRUE(s->m_flags & OBJFLAG_DISPOSED);
  Full();
  ASSERT_TRUE(Alive(s));
  EXPECT_FALSE(s->m_flags & OBJFLAG_DISPOSED);
  Store(GlobalObject, "resurrected", nullptr);
  Full();
  EXPECT_EQ(s_DisposeCalls, 2);
  Full();
  EXPECT_FALSE(Alive(s));
}

// Read between the steps of collections that span steps in every phase, a weak reference to
// a struct with a dispose method reads alive while its method waits and runs, and gone from
// the sweep that frees it on: never gone and then alive again.
TEST_P(GCTest, AWeakReferenceToADisposableStructReadsGoneOnlyOnceItGoes) {
  AddFiller(300);
  s_DisposeCalls = 0;
  s_Resurrect = false;
  KXObjectBase* s = NewDisposable();
  CWeakRef* weak = CWeakRef_Create(s);
  Store(GlobalObject, "weak", weak);
  GC_SetTargetFrameTime(0);
  GC_SetStepCeilingForTest(0);
  std::string reads;
  for (int i = 0; i < 20000 && reads.find('0') == std::string::npos; ++i) {
    GC_Step(-1);
    reads += CWeakRef_Alive(weak) ? '1' : '0';
  }
  GC_SetStepCeilingForTest(-1);
  ASSERT_NE(reads.find('0'), std::string::npos) << "the struct was never freed";
  for (int i = 0; i < 1000 && GC_CollectionInProgress(); ++i) {
    GC_Step(-1);
    reads += CWeakRef_Alive(weak) ? '1' : '0';
  }
  EXPECT_EQ(reads.find('1', reads.find('0')), std::string::npos) << reads;
  EXPECT_EQ(s_DisposeCalls, GetParam() ? 1 : 0);  // without the thread it goes at once
  GC_WaitForThread();
  GC_ProcessDecrefLists();
  EXPECT_FALSE(Alive(s));
}

// A young collection's window is rebuilt from its survivors: young garbage that died below
// old objects no longer stretches the next young window over them.
TEST_P(GCTest, TheYoungWindowShrinksToTheSurvivorsOfTheLastYoungCollection) {
  constexpr int kYoung = 100;  // enough to stay in progress on a zero budget, few enough to stay young
  KXObjectBase* early = NewStruct();  // young garbage at the low end of the table
  GC_SetNewObjectGeneration(3);
  for (int i = 0; i < 200; ++i) Store(GlobalObject, ("old" + std::to_string(i)).c_str(), NewStruct());
  GC_SetNewObjectGeneration(0);
  AddFiller(kYoung);
  int32_t low = INT32_MAX, high = -1;
  for (int i = 0; i < kYoung; ++i) {
    int32_t index = Load(GlobalObject, ("filler" + std::to_string(i)).c_str())->m_tableIndex;
    low = std::min(low, index);
    high = std::max(high, index);
  }
  ASSERT_LT(early->m_tableIndex, low);
  Full(0);
  StartPartialCollection();
  ASSERT_LT(GC_TopGenerationInProgress(), 3);  // the schedule may pick 1 or 2, which hold nothing
  int32_t start, end;
  GC_SweepWindow(&start, &end);
  EXPECT_EQ(start, low);
  EXPECT_EQ(end, high + 1);
  FinishCollection();
  for (int i = 0; i < kYoung; ++i) EXPECT_TRUE(Alive(Load(GlobalObject, ("filler" + std::to_string(i)).c_str())));
  for (int i = 0; i < 200; ++i) EXPECT_NE(Load(GlobalObject, ("old" + std::to_string(i)).c_str()), nullptr);
}

TEST_P(GCTest, PromotionAndCompaction) {
  KXObjectBase* objects[3];
  for (int g = 0; g < 3; ++g) {
    KXObjectBase* garbage = NewStruct();  // leaves a hole below each survivor
    (void)garbage;
    GC_SetNewObjectGeneration(g);
    objects[g] = NewStruct();
    GC_SetNewObjectGeneration(0);
    char name[16];
    snprintf(name, sizeof name, "g%d", g);
    Store(GlobalObject, name, objects[g]);
  }
  int32_t before[3];
  for (int g = 0; g < 3; ++g) before[g] = objects[g]->m_tableIndex;
  for (int top = 0; top <= 1; ++top) {
    Full(top);
    for (int g = 0; g < 3; ++g) {
      EXPECT_EQ(objects[g]->m_generation, g) << "top " << top;
      if (top == 0 && g > 0) continue;  // older objects are not in a young window
      EXPECT_EQ(objects[g]->m_tableIndex, before[g]) << "top " << top;
    }
  }
  Full(2);
  EXPECT_EQ(objects[0]->m_generation, 1);
  EXPECT_EQ(objects[1]->m_generation, 1);
  EXPECT_EQ(objects[2]->m_generation, 2);
  for (int g = 0; g < 3; ++g) {
    EXPECT_LT(objects[g]->m_tableIndex, before[g]) << "survivors slide down over the holes";
    EXPECT_EQ(ObjectTable_Get(objects[g]->m_tableIndex), objects[g]);
  }
  Full(4);
  for (int g = 0; g < 3; ++g) EXPECT_EQ(Load(GlobalObject, (std::string("g") + std::to_string(g)).c_str()), objects[g]);
}

TEST_P(GCTest, DisabledCollectorStillServesARequest) {
  KXObjectBase* garbage = NewStruct();
  GC_SetEnabled(false);
  for (int i = 0; i < 5; ++i) GC_Step(-1);
  EXPECT_TRUE(Alive(garbage));
  GC_Request();
  GC_Step(-1);
  GC_WaitForThread();
  EXPECT_FALSE(Alive(garbage));
  EXPECT_EQ(GC_GetStats().generationCollected, 3);
  GC_SetEnabled(true);
}

// An owner that frees an object itself (a room's instances at a game's end, the runner's
// scratch instances) while a collection is in progress: the object leaves the collector's
// queue and remembered sets as it goes, and whatever the collector does next neither reads
// nor writes it.
TEST_P(GCTest, AnObjectFreedByItsOwnerMidCollectionLeavesTheQueueAndTheSets) {
  struct Next {
    const char* name;
    void (*run)();
  };
  const Next nexts[] = {
      {"young steps", [] { for (int i = 0; i < 3; ++i) GC_Step(-1); }},
      {"a full collection", [] { Full(4); }},
      {"a reset",
       [] {
         GC_ResetState();
         GC_AddToRememberedSet(4, GlobalObject);
       }},
  };
  for (const Next& next : nexts) {
    SCOPED_TRACE(next.name);
    AddFiller(300);
    for (int i = 0; i < 300; ++i) Store(Load(GlobalObject, ("filler" + std::to_string(i)).c_str()), "child", NewStruct());
    KXObjectBase* kept = NewStruct();
    Store(GlobalObject, "kept", kept);
    StartPartialCollection();
    KXObjectBase* holder = nullptr;
    KXObjectBase* queued = nullptr;  // a filler's child, queued as marking found its filler
    for (int i = 0; i < 300 && !queued; ++i) {
      holder = Load(GlobalObject, ("filler" + std::to_string(i)).c_str());
      if (KXObjectBase* child = Load(holder, "child"); child->m_flags & OBJFLAG_GREY) queued = child;
    }
    ASSERT_NE(queued, nullptr);
    GC_AddToRememberedSet(0, queued);  // one that sits in a remembered set too
    ASSERT_TRUE(GC_InRememberedSet(0, queued));
    Store(holder, "child", nullptr);
    delete queued;
    EXPECT_FALSE(GC_InRememberedSet(0, queued));
    char fault[256];
    EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
    next.run();
    Full(4);
    EXPECT_TRUE(Alive(kept));
    EXPECT_EQ(Load(GlobalObject, "kept"), kept);
    GC_SetTargetFrameTime(100);
  }
}

// A root made while the game runs (a code's statics) is younger than the set it joins.
TEST_P(GCTest, ARootYoungerThanItsSetLivesThroughEveryCollection) {
  KXObjectBase* root = NewStruct();
  GC_AddToRememberedSet(4, root);
  KXObjectBase* function = ScriptRef_NewNative(DisposeRoutine, "held");
  Store(root, "function", function);
  for (int32_t top : {0, 1, 2, 3, 0, 4}) {
    SCOPED_TRACE(top);
    Full(top);
    ASSERT_TRUE(Alive(root));
    EXPECT_TRUE(Alive(function));
    EXPECT_EQ(Load(root, "function"), function);
  }
  GC_RemoveFromRememberedSets(root);
  for (int32_t g = 0; g < GC_GENERATIONS; ++g) EXPECT_FALSE(GC_InRememberedSet(g, root)) << g;
  Full(4);
  EXPECT_FALSE(Alive(root));
  EXPECT_FALSE(Alive(function));
}

TEST_P(GCTest, CollectAllCollectsWhileDisabledAndKeepsTheSetting) {
  KXObjectBase* garbage = NewStruct();
  GC_SetEnabled(false);
  GC_CollectAll();
  EXPECT_FALSE(Alive(garbage));
  EXPECT_FALSE(GC_IsEnabled());
  GC_SetEnabled(true);
}

TEST_P(GCTest, ContainerMembersLiveAndTheSetShrinks) {
  GCObjectContainer* roots = g_GlobalRoots;
  KXObjectBase* members[40];
  for (KXObjectBase*& m : members) {
    m = NewStruct();
    GlobalRoots_Add(m);
  }
  Full();
  for (KXObjectBase* m : members) EXPECT_TRUE(Alive(m));
  int32_t grown = roots->m_set->Capacity();
  for (int i = 0; i < 38; ++i) GlobalRoots_Remove(members[i]);
  EXPECT_LT(roots->m_set->Capacity(), grown);
  EXPECT_EQ(roots->m_set->Capacity(), 8);
  Full();
  EXPECT_FALSE(Alive(members[0]));
  EXPECT_TRUE(Alive(members[39]));
}

// The store into an array item every subsystem makes: the item takes the reference, then the barrier.
void StoreItem(RefDynamicArrayOfRValue* array, int32_t i, KXObjectBase* target) {
  RValue* item = &array->m_items[i];
  RValue_Release(item);
  item->obj = target;
  item->flags = 0;
  item->kind = VALUE_OBJECT;
  GC_WriteBarrier(array, target);
}

// A new array of length items (the real 0 in each) stored as holder's member through the barrier.
RefDynamicArrayOfRValue* StoreNewArray(KXObjectBase* holder, const char* name, int32_t length) {
  RefDynamicArrayOfRValue* array = RefArray_New();
  RValue* cell = KXObjectBase_FindOrAddSlot(holder, GCTestBase::Id(name));
  RValue_Release(cell);
  RValue_SetArray(cell, array);
  GC_WriteBarrier(holder, array);
  RefArray_SetLength(array, length);
  return array;
}

constexpr int32_t kLongArray = 1000;  // several of the runs a long array is marked in
constexpr int32_t kShortened = 10;

// A long array is marked a run of items at a time with the rest queued behind the run: what a
// script does to it between two steps must not cost a struct it still holds, and an array
// freed by its owner with its rest queued leaves nothing queued behind.
TEST_P(GCTest, ALongArrayChangedBetweenItsMarkedRunsKeepsWhatItHolds) {
  struct Change {
    const char* name;
    void (*run)(RefDynamicArrayOfRValue* array, KXObjectBase* fresh);
    bool arrayKept;
    bool freshHeld;
  };
  const Change changes[] = {
      {"nothing", [](RefDynamicArrayOfRValue*, KXObjectBase*) {}, true, false},
      {"its unmarked last item replaced by a new struct",
       [](RefDynamicArrayOfRValue* array, KXObjectBase* fresh) { StoreItem(array, kLongArray - 1, fresh); }, true, true},
      {"shortened below its queued rest, a new struct in front",
       [](RefDynamicArrayOfRValue* array, KXObjectBase* fresh) {
         for (int32_t i = kShortened; i < array->m_length; ++i) RValue_Release(&array->m_items[i]);
         array->m_length = kShortened;
         StoreItem(array, 0, fresh);
       },
       true, true},
      {"freed by its owner",
       [](RefDynamicArrayOfRValue* array, KXObjectBase*) {
         Store(GlobalObject, "long", nullptr);
         delete array;
       },
       false, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    int32_t liveBefore = ObjectTable_LiveCount();
    RefDynamicArrayOfRValue* array = StoreNewArray(GlobalObject, "long", kLongArray);
    for (int32_t i = 0; i < kLongArray; ++i) StoreItem(array, i, NewStruct());
    StartPartialCollection();
    ASSERT_TRUE(GC_IsMarked(array));
    ASSERT_TRUE(array->m_flags & OBJFLAG_GREY);  // the rest of its items is queued
    ASSERT_FALSE(GC_IsMarked(array->m_items[kLongArray - 1].obj));
    KXObjectBase* fresh = NewStruct();
    change.run(array, fresh);
    char fault[256];
    EXPECT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
    FinishCollection();
    if (change.arrayKept) {
      ASSERT_TRUE(Alive(array));
      for (int32_t i = 0; i < array->m_length; ++i) EXPECT_TRUE(Alive(array->m_items[i].obj)) << i;
    }
    if (change.freshHeld) {
      EXPECT_TRUE(Alive(fresh));
    }
    Store(GlobalObject, "long", nullptr);
    Full(4);
    EXPECT_EQ(ObjectTable_LiveCount(), liveBefore);
    GC_SetTargetFrameTime(100);
  }
}

// Marking reaches every object of a graph whichever edge leads to it, at every level: an
// array's items over several runs, a struct's members, prototype and scope link, a method's
// bound self, scope and prototype, and what each of those holds in turn. Nothing is garbage,
// so a collection that frees anything missed an edge; between the steps of a collection that
// spans steps the marking invariant holds.
TEST_P(GCTest, MarkingReachesEveryMemberAndItemAtEveryLevel) {
  auto link = [](KXObjectBase* holder, KXObjectBase** field, KXObjectBase* target) {
    *field = target;
    GC_WriteBarrier(holder, target);
  };
  auto bind = [](CScriptRef* method, RValue* field, KXObjectBase* target) {
    field->obj = target;
    field->flags = 0;
    field->kind = VALUE_OBJECT;
    GC_WriteBarrier(method, target);
  };
  int32_t liveBefore = ObjectTable_LiveCount();
  RefDynamicArrayOfRValue* top = StoreNewArray(GlobalObject, "top", kLongArray);
  for (int32_t i = 0; i < kLongArray; ++i) {
    // item {child: {leaf: {}}, list: [{}], fn: method} with a prototype and a scope link
    KXObjectBase* item = NewStruct();
    StoreItem(top, i, item);
    KXObjectBase* child = NewStruct();
    Store(item, "child", child);
    Store(child, "leaf", NewStruct());
    StoreItem(StoreNewArray(item, "list", 1), 0, NewStruct());
    CScriptRef* method = new CScriptRef(0, VALUE_UNSET);
    Store(item, "fn", method);
    bind(method, &method->m_boundThis, NewStruct());
    bind(method, &method->m_boundScope, NewStruct());
    link(method, &method->m_newPrototype, NewStruct());
    link(item, &item->m_prototype, NewStruct());
    link(item, &item->m_secondLink, NewStruct());
  }
  int32_t live = ObjectTable_LiveCount();
  ASSERT_EQ(live, liveBefore + 1 + kLongArray * 11);
  Full(0);
  EXPECT_EQ(ObjectTable_LiveCount(), live) << "young";
  StartPartialCollection();
  for (int step = 0; step < 1000 && GC_CollectionInProgress(); ++step) {
    char fault[256];
    ASSERT_EQ(GC_Validate(fault, sizeof fault), 0) << fault;
    GC_Step(-1);
  }
  FinishCollection();
  EXPECT_EQ(ObjectTable_LiveCount(), live) << "over steps";
  GC_SetTargetFrameTime(100);
  for (int i = 0; i < 2; ++i) {
    Full(4);  // the second finds every object promoted
    EXPECT_EQ(ObjectTable_LiveCount(), live) << "full " << i;
  }
  Store(GlobalObject, "top", nullptr);
  Full(4);
  EXPECT_EQ(ObjectTable_LiveCount(), liveBefore);
}

// A game that makes garbage every frame on a machine that gives the collector no time: with
// no time share, only what the game makes paces the steps. The structs have the shape a
// caught error leaves (texts, a number and an array of two texts), so the thread hands back
// releases for each, and the search for structs to dispose passes each. Past the first
// frames, collections keep ending and the garbage alive stays within a few frames' making.
TEST_P(GCTest, CollectionsKeepEndingWhenOnlyWhatTheGameMakesPacesThem) {
  g_GameHeader.flags |= 0x8000;
  GC_SetTargetFrameTime(0);
  GC_SetStepCeilingForTest(0);
  constexpr int32_t kPerFrame = 300, kFrames = 600, kSettled = 100, kObjectsPerStruct = 2;
  const char* const names[] = {"message", "longMessage", "script"};
  const int32_t liveBefore = ObjectTable_LiveCount();
  int32_t mostAlive = 0, endedBefore = 0;
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    for (int32_t k = 0; k < kPerFrame; ++k) {
      KXObjectBase* error = NewStruct();
      for (const char* name : names) RValue_SetString(KXObjectBase_FindOrAddSlot(error, Id(name)), name);
      RValue_SetReal(KXObjectBase_FindOrAddSlot(error, Id("line")), 1);
      RefDynamicArrayOfRValue* trace = RefArray_New();
      RValue_SetArray(KXObjectBase_FindOrAddSlot(error, Id("stacktrace")), trace);
      GC_WriteBarrier(error, trace);
      RefArray_SetLength(trace, 2);
      for (int32_t i = 0; i < 2; ++i) RValue_SetString(&trace->m_items[i], "x");
    }
    GC_Step(-1);
    GC_WaitForThread();  // the thread frees its batch within a frame
    if (frame == kSettled) endedBefore = GC_GetStats().gcFrame;
    if (frame >= kSettled) mostAlive = std::max(mostAlive, ObjectTable_LiveCount() - liveBefore);
  }
  int32_t ended = GC_GetStats().gcFrame - endedBefore;
  GC_SetStepCeilingForTest(-1);
  EXPECT_LT(mostAlive, 20 * kPerFrame * kObjectsPerStruct);
  EXPECT_GT(ended, (kFrames - kSettled) / 10);
}

// A game keeps a ring of live structs (a number and two texts each) in a long-lived array and
// every frame replaces the oldest with new ones, so that each lives a set number of frames:
// bullets, particles, an event log. The collector gets no time share, so only what the game
// makes paces it.
struct Ring {
  explicit Ring(int32_t size) : size(size) {
    GC_SetNewObjectGeneration(2);
    array = StoreNewArray(GlobalObject, "ring", size);
    GC_SetNewObjectGeneration(0);
  }

  // Plays frames with each struct living lifetime frames; answers the most objects alive
  // (beyond those before the ring) from frame `settled` on.
  int32_t Play(int32_t lifetime, int32_t frames, int32_t settled) {
    const int32_t perFrame = size / lifetime;
    int32_t mostAlive = 0;
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (int32_t k = 0; k < perFrame; ++k, ++made, head = (head + 1) % size) {
        KXObjectBase* shot = GCTestBase::NewStruct();
        RValue_SetReal(KXObjectBase_FindOrAddSlot(shot, GCTestBase::Id("n")), made);
        RValue_SetString(KXObjectBase_FindOrAddSlot(shot, GCTestBase::Id("kind")), "shot");
        RValue_SetString(KXObjectBase_FindOrAddSlot(shot, GCTestBase::Id("tag")), std::to_string(made).c_str());
        for (int32_t id : moreIds) RValue_SetReal(KXObjectBase_FindOrAddSlot(shot, id), made);
        StoreItem(array, head, shot);
      }
      GC_Step(-1);
      GC_WaitForThread();  // the thread frees its batch within a frame
      peak = std::max(peak, ObjectTable_LiveCount());
      if (frame >= settled) mostAlive = std::max(mostAlive, ObjectTable_LiveCount() - liveBefore);
    }
    return mostAlive;
  }

  // Each struct made from now on holds that many more numbers.
  void HoldMore(int32_t values) {
    for (int32_t v = 0; v < values; ++v) moreIds.push_back(GCTestBase::Id(("more" + std::to_string(v)).c_str()));
  }

  const int32_t liveBefore = ObjectTable_LiveCount();
  std::vector<int32_t> moreIds;
  const int32_t size;
  RefDynamicArrayOfRValue* array = nullptr;
  int32_t head = 0, made = 0, peak = 0;
};

// Each struct outlives a few collections and then dies, wherever it was kept meanwhile; past
// the first lifetimes the objects alive stay within the ring and a few frames' making, for
// short and long lifetimes alike.
TEST_P(GCTest, ObjectsThatLiveSomeFramesThenDieAreFreedAsFastAsTheyAreMade) {
  GC_SetTargetFrameTime(0);
  GC_SetStepCeilingForTest(0);
  constexpr int32_t kRing = 2000, kLimit = 9000;
  Ring ring(kRing);
  for (int32_t lifetime : {5, 25, 100}) {
    SCOPED_TRACE(lifetime);
    EXPECT_LT(ring.Play(lifetime, 3 * lifetime + 200, 2 * lifetime), kRing + kLimit);
  }
  // The object table keeps room for what was alive at most, not for every object made while a
  // compaction ran.
  EXPECT_LT(ObjectTable_Capacity(), 2 * ring.peak);
  GC_SetStepCeilingForTest(-1);
}

// Structs that hold sixty values each cost marking and memory twenty times what those of three
// do: the garbage a collection leaves is counted by what it holds, so that a ring of them
// leaves a few thousand, not the 16,000 objects allowed of small structs.
TEST_P(GCTest, ObjectsThatHoldMoreLeaveLessGarbageBehind) {
  GC_SetTargetFrameTime(0);
  GC_SetStepCeilingForTest(0);
  constexpr int32_t kRing = 2000, kLifetime = 25, kLimit = 6000;
  Ring ring(kRing);
  ring.HoldMore(60);
  EXPECT_LT(ring.Play(kLifetime, 3 * kLifetime + 200, 2 * kLifetime), kRing + kLimit);
  GC_SetStepCeilingForTest(-1);
}

// A game that makes most of a collection's garbage allowance (16,000 objects for a ring this
// size) every frame: a step pays for the frame before it, yet each collection still ends
// within the allowance of making, and the garbage a step leaves stays within it.
TEST_P(GCTest, ACollectionEndsWithinItsGarbageAllowanceWhenAFrameMakesMostOfIt) {
  GC_SetTargetFrameTime(0);
  GC_SetStepCeilingForTest(0);
  constexpr int32_t kRing = 40000, kAllowance = 16000;
  Ring ring(kRing);
  ring.Play(4, 40, 40);  // the first collections know nothing of their cost yet
  for (int32_t lifetime : {4, 3}) {  // 10,000 and 13,333 structs a frame
    SCOPED_TRACE(lifetime);
    EXPECT_LT(ring.Play(lifetime, 12, 0), kRing + kAllowance);
  }
  GC_SetStepCeilingForTest(-1);
}

INSTANTIATE_TEST_SUITE_P(ThreadOffAndOn, GCTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "NoThread"; });

}  // namespace
