// Objects, properties, pools, the object table, weak references and copy-on-write arrays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "gc_test_support.h"
#include "value/plain_object.h"
#include "value/weak_ref.h"

namespace {

// Runs without the collector's thread. Tests may hold new objects in plain pointers because a
// collection happens only where they call Full; after that call, whatever the global object does
// not reach may be gone.
class ObjectTest : public GCTestBase {
 protected:
  void SetUp() override { StartWorld(false); }
};

TEST_F(ObjectTest, InheritedReadSharesThePrototypeCellAndWriteCopiesIt) {
  KXObjectBase* grand = NewStruct();
  KXObjectBase* proto = NewStruct();
  KXObjectBase* child = NewStruct();
  proto->m_prototype = grand;
  child->m_prototype = proto;
  KXObjectBase_AddString(proto, "name", "proto", 0);
  KXObjectBase_AddReal(grand, "deep", 7, 0);
  int32_t name = Id("name"), deep = Id("deep");

  RValue* read = child->GetPropertyForRead(name);
  // The read hands back the prototype's own cell, not a copy, so writing through it would change
  // the value for every object that inherits it. GetPropertyForWrite gives the child a separate
  // cell, filled with the inherited value.
  EXPECT_EQ(read, KXObjectBase_FindSlot(proto, name));
  RValue* write = child->GetPropertyForWrite(name);
  EXPECT_NE(write, read);
  EXPECT_STREQ(RValue_Text(write), "proto");
  RValue_SetString(write, "own");
  EXPECT_STREQ(RValue_Text(KXObjectBase_FindSlot(proto, name)), "proto");

  int32_t before = child->m_map->Count();
  // The value sits on grand, two levels up, so it is not found. The read still adds an unset cell
  // to the child, which is why the count grows by one: even a read can change the map.
  RValue* absent = child->GetPropertyForRead(deep);  // one level of prototype only
  EXPECT_EQ(RValue_Kind(absent), VALUE_UNSET);
  EXPECT_EQ(child->m_map->Count(), before + 1);
}

TEST_F(ObjectTest, SettersRespectExtensibilityAndReleaseTheOldValue) {
  KXObjectBase* o = NewStruct();
  KXObjectBase_AddString(o, "s", "first", RVFLAG_ENUMERABLE);
  RValue keep;
  // The shared copy keeps the string alive after the property lets go of it, so its count can show
  // the release: 2 while both hold it, 1 once AddInt has replaced the value.
  RValue_CopyShared(&keep, KXObjectBase_FindProperty(o, "s"));
  EXPECT_EQ(keep.str->refCount, 2);
  KXObjectBase_AddInt(o, "s", 3, RVFLAG_WRITABLE);
  EXPECT_EQ(keep.str->refCount, 1);
  RValue* cell = KXObjectBase_FindProperty(o, "s");
  // AddInt stores its number as a real, and the new flags replace the old ones, so
  // RVFLAG_ENUMERABLE is gone.
  EXPECT_EQ(cell->real, 3.0);
  EXPECT_EQ(cell->flags, (uint32_t)RVFLAG_WRITABLE);
  EXPECT_TRUE(KXObjectBase_HasOwnProperty(o, "s"));
  EXPECT_FALSE(KXObjectBase_HasOwnProperty(o, "never named anywhere"));
  o->m_flags &= ~OBJFLAG_EXTENSIBLE;
  // Without OBJFLAG_EXTENSIBLE the setter leaves even an existing property alone, so the cell
  // keeps its real value.
  KXObjectBase_AddBool(o, "s", true, 0);
  EXPECT_EQ(cell->kind, (uint32_t)VALUE_REAL);
  RValue_Release(&keep);
}

TEST_F(ObjectTest, PooledStructComesBackCleanWithANewIndex) {
  KXObjectBase* o = NewStruct();
  o->m_prototype = NewStruct();
  o->m_flags = 0;
  KXObjectBase_AddString(o, "s", "text", 0);
  int32_t index = o->m_tableIndex;
  // Passing true here puts the struct in the pool, so its memory stays valid and o can still be
  // read below. Its table index is given up at once and becomes -1.
  KXObjectBase_Free(o, true);
  EXPECT_EQ(o->m_tableIndex, -1);
  EXPECT_EQ(ObjectPools_Count(OBJECT_KIND_PLAIN), 1);
  KXObjectBase* again = NewStruct();
  // The pool returns the same memory, so the prototype, flags and property set above would show up
  // in the new struct if they were not reset.
  ASSERT_EQ(again, o);
  EXPECT_EQ(again->m_flags, OBJFLAG_EXTENSIBLE);
  EXPECT_EQ(again->m_prototype, nullptr);
  EXPECT_TRUE(again->m_map == nullptr || again->m_map->Count() == 0);
  EXPECT_GE(again->m_tableIndex, 0);
  EXPECT_EQ(ObjectTable_Get(again->m_tableIndex), again);
  (void)index;
}

TEST_F(ObjectTest, RegistrationNeverHandsOutAnIndexInsideTheWindow) {
  std::vector<KXObjectBase*> objects;
  for (int i = 0; i < 40; ++i) objects.push_back(NewStruct());
  for (int i = 10; i < 20; ++i) KXObjectBase_Free(objects[i], false);  // free stack top: 19..10
  // The window is half open: indices 5 to 24 are withheld and 25 is allowed. The 300 allocations
  // far outnumber the ten freed slots, so registration cannot get by on those alone.
  ObjectTable_SetWindow(5, 25);
  for (int i = 0; i < 300; ++i) {
    KXObjectBase* o = NewStruct();
    EXPECT_TRUE(o->m_tableIndex < 5 || o->m_tableIndex >= 25) << o->m_tableIndex;
  }
  // An empty window withholds no index, which ends the restriction for later allocations.
  ObjectTable_SetWindow(0, 0);
}

// Freeing every object takes the global objects with it: a later load must not write into
// the old global scope object.
TEST_F(ObjectTest, FreeingEveryObjectForgetsTheGlobalObjects) {
  // StartWorld points both globals at one object; two separate objects here make sure that each
  // pointer is cleared for its own sake.
  GlobalObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  ObjectTable_FreeAll();
  EXPECT_EQ(GlobalObject, nullptr);
  EXPECT_EQ(GlobalScopeObject, nullptr);
}

TEST_F(ObjectTest, WeakReferenceReadsDeadAfterItsTargetIsFreed) {
  KXObjectBase* target = NewStruct();
  CWeakRef* weak = CWeakRef_Create(target);
  Store(GlobalObject, "weak", weak);
  EXPECT_EQ(target->m_weakRefCount, 1u);
  RValue ref = {};
  RValue_SetUnset(&ref);
  // ARRAY_NO_INDEX reads the value itself. A real index, such as the 0 used below, raises an error
  // because the target is not an array.
  RValue_ReadElement(&ref, KXObjectBase_FindProperty(weak, "ref"), weak, ARRAY_NO_INDEX, false, false);
  EXPECT_EQ(ref.kind, (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(ref.obj, target);
  EXPECT_EQ(RaisedMessage([&] {
              RValue_ReadElement(&ref, KXObjectBase_FindProperty(weak, "ref"), weak, 0, false, false);
            }),
            "trying to index a property which is not an array");

  // The global object holds only the weak reference, and that does not keep its target alive, so
  // the target is freed while the reference survives.
  Full();
  EXPECT_FALSE(Alive(target));
  ASSERT_TRUE(Alive(weak));
  EXPECT_FALSE(CWeakRef_Alive(weak));
  // Clearing ref first drops the old object pointer, so the null pointer value checked below must
  // come from the new read.
  RValue_SetUnset(&ref);
  RValue_ReadElement(&ref, KXObjectBase_FindProperty(weak, "ref"), weak, ARRAY_NO_INDEX, false, false);
  EXPECT_EQ(ref.kind, (uint32_t)VALUE_PTR);
  EXPECT_EQ(ref.ptr, nullptr);
}

TEST_F(ObjectTest, WeakReferenceLivesAsLongAsItsTargetAndRetargets) {
  KXObjectBase* a = NewStruct();
  KXObjectBase* b = NewStruct();
  Store(GlobalObject, "a", a);
  Store(GlobalObject, "b", b);
  CWeakRef* weak = CWeakRef_Create(a);  // held by nothing but its target
  Full();
  ASSERT_TRUE(Alive(weak));
  // Setting the target it already has must not count the reference twice.
  CWeakRef_SetTarget(weak, a);
  EXPECT_EQ(a->m_weakRefCount, 1u);
  CWeakRef_SetTarget(weak, b);
  // Retargeting takes two calls, SetTarget and then the append to the new target's list; after
  // both, a counts no reference and b counts one.
  WeakRefList_Append(b, weak);
  EXPECT_EQ(a->m_weakRefCount, 0u);
  EXPECT_EQ(b->m_weakRefCount, 1u);
  Store(GlobalObject, "b", nullptr);
  Full();
  EXPECT_FALSE(Alive(b));
  EXPECT_FALSE(Alive(weak));  // its target is gone and nothing else held it
}

TEST_F(ObjectTest, FreeingAnObjectOutsideTheCollectorDetachesItsWeakReferences) {
  KXObjectBase* target = NewStruct();
  CWeakRef* weak = CWeakRef_Create(target);
  Store(GlobalObject, "weak", weak);
  // The target is freed directly, with no collection in between, so m_target must already be null
  // when this call returns.
  KXObjectBase_Free(target, false);
  EXPECT_EQ(weak->m_target, nullptr);
  CWeakRef* orphan = CWeakRef_Create(NewStruct());
  // The target is read out first because orphan cannot be used after the delete, and nothing else
  // here points to it.
  KXObjectBase* second = orphan->m_target;
  delete orphan;  // a deleted weak reference leaves its target's list
  EXPECT_EQ(second->m_weakRefCount, 0u);
}

TEST_F(ObjectTest, ArraysAreCopiedOnWriteForAnotherOwner) {
  KXObjectBase* holder = NewStruct();
  Store(GlobalObject, "holder", holder);
  RValue a, one = Real(1), two = Real(2);
  RValue_SetUndefined(&a);
  // The token decides who may write in place. The first write creates the array under token 100;
  // the second, under the same token, changes it in place even though b shares it.
  CurrentOwnerToken = 100;
  OwnerStack_Push(holder);
  RValue_WriteElement(&a, &one, holder, 0);
  RefDynamicArrayOfRValue* first = a.arr;
  RValue b;
  RValue_CopyShared(&b, &a);  // shared: two references
  EXPECT_EQ(first->m_refCount, 2);
  RValue_WriteElement(&a, &two, holder, 1);  // same owner: in place
  EXPECT_EQ(a.arr, first);
  CurrentOwnerToken = 200;
  RValue_WriteElement(&b, &two, holder, 0);  // another owner: its own copy
  OwnerStack_Pop(1);
  EXPECT_NE(b.arr, first);
  EXPECT_EQ(b.arr->m_owner, 200);
  EXPECT_EQ(first->m_items[0].real, 1.0);
  EXPECT_EQ(b.arr->m_items[0].real, 2.0);
  // The copy made for b gave up its share of the first array, so the count falls from 2 to 1 and a
  // is the only holder left.
  EXPECT_EQ(first->m_refCount, 1);
  KXObjectBase* copy = b.arr;
  // From here on a and b point to freed arrays and must not be read or released. Alive only
  // compares addresses, so it can still be given them.
  Full();
  EXPECT_FALSE(Alive(first));  // held by C++ values only: nothing the collector sees
  EXPECT_FALSE(Alive(copy));
}

TEST_F(ObjectTest, StructTextListsOwnThenInheritedProperties) {
  KXObjectBase* o = NewStruct();
  SetupPlainObject(o);
  KXObjectBase* proto = NewStruct();
  KXObjectBase_AddReal(proto, "b", 2, 0);
  KXObjectBase_AddReal(o, "a", 1, 0);
  KXObjectBase* plain = o->m_prototype;
  // Replacing the plain prototype leaves b as the only inherited member, so the whole text can be
  // compared exactly.
  o->m_prototype = proto;
  RValue text;
  RValue_SetUnset(&text);
  StructToText(text, (CInstance*)o, nullptr, 0, nullptr);
  EXPECT_STREQ(RValue_Text(&text), "{ a : 1, b : 2 }");
  // A struct that holds itself gets a warning in place of endless nesting. Only that part is
  // searched for, since the position of self among the members is not fixed.
  KXObjectBase_AddObject(o, "self", o, 0);
  StructToText(text, (CInstance*)o, nullptr, 0, nullptr);
  EXPECT_NE(strstr(RValue_Text(&text), "self : \"Warning: recursive struct found\""), nullptr);
  RValue_Release(&text);
  EXPECT_EQ(plain, PlainObject_Prototype());
}

TEST_F(ObjectTest, StructTextWritesTheStructsItHoldsAndWarnsOnlyAtItself) {
  KXObjectBase* o = NewStruct();
  SetupPlainObject(o);
  KXObjectBase* inner = NewStruct();
  SetupPlainObject(inner);
  KXObjectBase_AddReal(inner, "c", 3, 0);
  KXObjectBase_AddObject(o, "in", inner, 0);
  KXObjectBase* plain = o->m_prototype;  // its toString would be listed too
  o->m_prototype = nullptr;
  RValue text;
  RValue_SetUnset(&text);
  StructToText(text, (CInstance*)o, nullptr, 0, nullptr);
  // The inner struct keeps its plain prototype, yet only its own member is expected: inherited
  // members are not listed for a nested struct.
  EXPECT_STREQ(RValue_Text(&text), "{ in : { c : 3 } }");
  KXObjectBase_AddObject(inner, "back", inner, 0);
  StructToText(text, (CInstance*)o, nullptr, 0, nullptr);
  // Members come in the order of their variable ids, which earlier tests may have handed out.
  EXPECT_THAT(std::string(RValue_Text(&text)),
              testing::AnyOf("{ in : { c : 3, back : \"Warning: recursive struct found\" } }",
                             "{ in : { back : \"Warning: recursive struct found\", c : 3 } }"));
  RValue_Release(&text);
  // Both stamps must be back at 0 after the nested walk, for the outer struct as well as for the
  // one that met itself.
  EXPECT_EQ(o->m_visitStamp, 0u) << "the stamps are as they were";
  EXPECT_EQ(inner->m_visitStamp, 0u);
  o->m_prototype = plain;
}

}  // namespace
