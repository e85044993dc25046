/*
 * Checks what copying and releasing a value does to the thing behind it: the count of a shared
 * string, the count and owner of an array, the object behind an owned pointer. Most tests build a
 * value, copy it with RValue_Assign into a destination that already has a kind, then release both
 * and read the counts in between. Array tests also set the global CurrentOwnerToken, which a
 * release or a duplicating copy writes into the array; the fixture's TearDown resets it and frees
 * the arrays left at a count of zero.
 */
#include "value/rvalue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "value/array.h"
#include "value/object.h"
#include "value/variables.h"
#include "value_test_support.h"

namespace {

using RValueTest = ValueTest;

TEST_F(RValueTest, StringCopiesShareOneHolder) {
  RValue first = Str("shared");
  RValue copies[10];
  for (RValue& c : copies) {
    RValue_SetUndefined(&c);
    RValue_Assign(&c, &first);
  }
  // The original and its ten copies: 1 + 10.
  EXPECT_EQ(first.str->refCount, 11);
  for (RValue& c : copies) EXPECT_EQ(c.str, first.str);
  for (RValue& c : copies) RValue_Release(&c);
  EXPECT_EQ(first.str->refCount, 1);
  // The count is 1 here, so an assignment that released the old value before taking the new one
  // would free the text it is about to keep.
  RValue_Assign(&first, &first);  // self-assignment keeps the holder
  EXPECT_STREQ(RValue_Text(&first), "shared");
  RValue_Release(&first);  // the last release frees text and holder (checked by ASan)
  EXPECT_EQ(first.kind, VALUE_UNDEFINED);
  EXPECT_EQ(first.flags, 0u);
  EXPECT_EQ(first.v64, 0);
}

// String counts belong to the main thread, so a release waits for no lock: here the object
// model's lock is held by another thread until the release is done, or for 10 seconds at most.
TEST_F(RValueTest, AStringReleaseTakesNoLock) {
  std::mutex m;
  std::condition_variable changed;
  // All three flags are read and written with m held.
  bool held = false, released = false, holderGaveUp = false;
  std::thread holder([&] {
    // Taken before held is set, so the main thread cannot reach its release until the lock is
    // really in other hands.
    MemoryManagerMutex_Lock();
    std::unique_lock<std::mutex> lock(m);
    held = true;
    changed.notify_all();
    // Waiting gives up m, which lets the main thread go on. The result is false only if released
    // is still unset after the 10 seconds, so a release that needs the lock fails the test instead
    // of hanging it.
    holderGaveUp = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    MemoryManagerMutex_Unlock();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return held; });
  }
  RValue text = Str("released while the lock is held");
  RValue_Release(&text);
  bool waitedForTheHolder;
  {
    std::lock_guard<std::mutex> lock(m);
    waitedForTheHolder = holderGaveUp;
    released = true;
  }
  changed.notify_all();
  // The thread uses this function's locals by reference, so it must end before they do.
  holder.join();
  EXPECT_FALSE(waitedForTheHolder);
  EXPECT_EQ(text.kind, VALUE_UNDEFINED);
}

TEST_F(RValueTest, PayloadlessKindsCopyKindAndFlagsOnly) {
  for (uint32_t kind : {VALUE_VEC3, VALUE_VEC4, VALUE_VEC44, VALUE_ACCESSOR, VALUE_NULL}) {
    // The payload is there to be left behind: dst must still hold 0 afterwards.
    RValue src = Kind(kind, 0x1234567890);
    src.flags = 6;
    RValue dst = Kind(VALUE_UNDEFINED);
    RValue_Assign(&dst, &src);
    EXPECT_EQ(dst.kind, kind);
    EXPECT_EQ(dst.flags, 6u);
    EXPECT_EQ(dst.v64, 0) << kind;
  }
  // Only the low half, 5, belongs to an int32. The destination starts with all bits set, so a
  // result of exactly 5 shows that its upper half was cleared, neither kept nor copied from the
  // source.
  RValue i32 = Kind(VALUE_INT32, 0x7777777700000005);
  RValue dst = Kind(VALUE_UNDEFINED, -1);
  RValue_CopyShared(&dst, &i32);
  EXPECT_EQ(dst.v64, 5);
}

TEST_F(RValueTest, ReleasingAnArrayValueGivesItTheCurrentOwner) {
  RValue a;
  RValue_SetArray(&a, RefArray_New());
  RefDynamicArrayOfRValue* array = a.arr;
  RValue b = Kind(VALUE_UNDEFINED);
  RValue_Assign(&b, &a);
  EXPECT_EQ(array->m_refCount, 2);
  // Cleared first, so the 42 found later can only come from the release.
  array->m_owner = 0;
  CurrentOwnerToken = 42;
  RValue_Release(&b);
  EXPECT_EQ(array->m_refCount, 1);
  EXPECT_EQ(array->m_owner, 42);
  RValue_Release(&a);
  EXPECT_EQ(array->m_refCount, 0);  // still allocated: the collector frees arrays
}

TEST_F(RValueTest, AResultArrayHoldsRealsOrCopiesOfTextsInOrderAndReleasesTheOldResult) {
  RValue result = Str("old");
  char text[] = "kept";
  // An item with a text becomes a string and its number is ignored; a null text makes it a real.
  const RealOrString items[] = {{1.5, nullptr}, {0.0, text}, {-2.0, nullptr}};
  ReturnRealOrStringArray(result, 3, items);
  text[0] = 'X';  // the item is a copy
  ASSERT_EQ(result.kind, VALUE_ARRAY);
  ASSERT_EQ(result.arr->m_length, 3);
  EXPECT_EQ(result.arr->m_items[0].real, 1.5);
  EXPECT_STREQ(RValue_Text(&result.arr->m_items[1]), "kept");
  EXPECT_EQ(result.arr->m_items[2].real, -2.0);
  const double reals[] = {0, 0, 1, 1};
  ReturnRealArray(result, 4, reals);
  ASSERT_EQ(result.arr->m_length, 4);
  EXPECT_EQ(result.arr->m_items[3].kind, VALUE_REAL);
  EXPECT_EQ(result.arr->m_items[3].real, 1.0);
  // A count of 0 with no items gives an empty array, not an undefined result.
  ReturnRealArray(result, 0, nullptr);
  EXPECT_EQ(result.arr->m_length, 0);
  RValue_Release(&result);
}

struct Pointee : IOwnedPointee {
  static int deleted;
  ~Pointee() override { ++deleted; }
};
int Pointee::deleted = 0;

TEST_F(RValueTest, OnlyTheOriginalOfAnOwnedPointerDeletesIt) {
  Pointee::deleted = 0;  // a run before this one counted its own
  RValue owner;
  RValue_SetPtr(&owner, new Pointee);
  owner.flags = RVFLAG_OWNED_PTR;
  RValue copy = Kind(VALUE_UNDEFINED);
  RValue_Assign(&copy, &owner);
  EXPECT_EQ(copy.ptr, owner.ptr);
  // The copy goes first: had it deleted the object, the owner would be left with a dangling
  // pointer.
  RValue_Release(&copy);
  EXPECT_EQ(Pointee::deleted, 0);
  RValue_Release(&owner);
  EXPECT_EQ(Pointee::deleted, 1);
}

TEST_F(RValueTest, KindNames) {
  // The cast to a const reference allows taking the address of a temporary, which lives until the
  // end of the full expression.
  EXPECT_STREQ(RValue_KindName(&(const RValue&)Kind(VALUE_UNSET)), "unknown");
  RValue k15 = Kind(15), k0 = Kind(VALUE_REAL), k13 = Kind(VALUE_BOOL), nullStruct = Kind(VALUE_OBJECT);
  EXPECT_STREQ(RValue_KindName(&k15), "unknown");
  EXPECT_STREQ(RValue_KindName(&k0), "number");
  EXPECT_STREQ(RValue_KindName(&k13), "bool");
  // The payload is null, so the name must be found without reading an object.
  EXPECT_STREQ(RValue_KindName(&nullStruct), "struct");
  RValue method = Kind(VALUE_OBJECT);
  method.obj = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF);
  EXPECT_STREQ(RValue_KindName(&method), "method");
  // A bit above the kind must be masked off before the name is chosen.
  RValue marked = Kind(VALUE_ARRAY | 0x40000000u);
  EXPECT_STREQ(RValue_KindName(&marked), "array");
}

TEST_F(RValueTest, DuplicatingCopyGivesTheArrayANewOwner) {
  RValue a;
  RValue_SetArray(&a, RefArray_New());
  RefArray_SetLength(a.arr, 2);
  RValue s = Str("x");
  RValue_Assign(&a.arr->m_items[1], &s);
  // Set before the copy, which stamps the new array with it.
  CurrentOwnerToken = 9;
  RValue copy;
  CopyRValue(&copy, &a);
  ASSERT_NE(copy.arr, a.arr);
  EXPECT_EQ(copy.arr->m_owner, 9);
  EXPECT_EQ(copy.arr->m_length, 2);
  EXPECT_EQ(copy.arr->m_items[1].str, s.str);
  // The three holders are s, the item of the source array and the item of the copy: texts are
  // shared, only the array is duplicated.
  EXPECT_EQ(s.str->refCount, 3);
  EXPECT_EQ(a.arr->m_refCount, 0);  // the reference moved to the copy
  RValue_Release(&s);
}

}  // namespace
