// The array built-ins on real arrays: sizes, elements, the 2-D forms, copies, inserts,
// deletes and sorts in place, the equality with the math epsilon, and every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/js_call.h"
#include "lang/js_property.h"
#include "stdlib/math_builtins.h"
#include "value/builtin_call_support.h"
#include "value/conversions.h"
#include "value/gc_test_support.h"
#include "value/plain_object.h"
#include "vm/compare.h"

namespace {

// Calls the array built-ins by their script names and compares three things: the message raised,
// the result value and the text of the array afterwards. Arr and Reals build the input, Run passes
// it to the built-in and releases the arguments, and Show turns what is left into text. Because
// Run uses up its arguments, a test that wants to look at an array after the call passes Share of
// it and releases its own value at the end. Global state ties some parts together:
// CurrentOwnerToken marks new arrays, and the native sort comparators reach their arrays through
// g_Inner and g_Sorted, which must be filled before the sort starts.
class ArrayBuiltins : public GCTestBase {
 protected:
  void SetUp() override {
    StartWorld(false);
    int32_t id;
    // The lookup of array_push serves as the test for whether the built-ins are already
    // registered, so a later test in the same process does not register them again.
    if (!FunctionId_FromName("array_push", &id)) Math_RegisterBuiltins();
  }
  void TearDown() override {
    PlainObject_Forget();
    TempString_Reset();
    GCTestBase::TearDown();
  }

  // An array of the values (taken over), owned by the current token.
  static RValue Arr(std::vector<RValue> items) {
    RefDynamicArrayOfRValue* array = RefArray_New();
    // The array keeps the token that is current at this moment, so a test can write to it as a
    // foreign owner simply by changing CurrentOwnerToken afterwards.
    array->m_owner = CurrentOwnerToken;
    RefArray_SetLength(array, (int32_t)items.size());
    // Plain assignment adds no reference: the array now holds the ones the caller passed in, and
    // the caller must not release them. Three shares of one string plus the string's own reference
    // therefore count 4, not 7.
    for (size_t i = 0; i < items.size(); ++i) array->m_items[i] = items[i];
    RValue v;
    RValue_SetArray(&v, array);
    return v;
  }
  static RValue Reals(std::initializer_list<double> values) {
    std::vector<RValue> items;
    for (double d : values) items.push_back(Real(d));
    return Arr(items);
  }
  // A second reference to the same array, as a copy in another variable would hold.
  static RValue Share(const RValue& a) {
    RValue v;
    // Adds one reference for the callee to use up, so the value it was taken from stays valid
    // after Run has released its arguments.
    RValue_CopyShared(&v, &a);
    return v;
  }
  static std::string Show(const RValue& v) {
    char* base = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    // Starts without a buffer: the conversion allocates one and reports it through base, so the
    // text has to be copied into the std::string before base is freed.
    RValueToString(&cursor, &base, &capacity, &v);
    std::string text = base ? base : "";
    MemoryManager::Free(base);
    return text;
  }
  // Runs the built-in on args (released after), answering the message it raised.
  static std::string Run(const char* name, std::vector<RValue> args, RValue* result = nullptr) {
    RValue scratch;
    RValue_SetUndefined(&scratch);
    // Without a result pointer the answer lands in scratch and is released here, which matters for
    // counts when the built-in hands out a string. With a pointer, scratch stays undefined and
    // releasing the answer is up to the caller.
    std::string raised = CallBuiltinCatching(name, std::move(args), result ? result : &scratch);
    RValue_Release(&scratch);
    return raised;
  }
  static RValue Undefined() { return Kind(VALUE_UNDEFINED); }
};

TEST_F(ArrayBuiltins, CreateLengthAndHeight) {
  RValue a;
  RValue_SetUndefined(&a);
  EXPECT_EQ(Run("array_create", {Real(3)}, &a), "");
  EXPECT_EQ(Show(a), "[ 0,0,0 ]");
  EXPECT_EQ(a.arr->m_owner, CurrentOwnerToken);
  // A negative size is taken as 0 and raises no message.
  EXPECT_EQ(Run("array_create", {Real(-2)}, &a), "");
  EXPECT_EQ(a.arr->m_length, 0);
  RValue s = Str("shared");
  EXPECT_EQ(Run("array_create", {Real(2), Share(s)}, &a), "");
  ASSERT_EQ(a.arr->m_length, 2);
  // Both items point at the very string that was passed, not at copies. That makes the count 3: s
  // itself and the two items, the argument's own reference having been released by Run.
  EXPECT_EQ(a.arr->m_items[0].str, s.str);
  EXPECT_EQ(a.arr->m_items[1].str, s.str);
  EXPECT_EQ(s.str->refCount, 3);
  RValue_Release(&a);
  RValue_Release(&s);

  RValue r;
  RValue_SetUndefined(&r);
  // The two size queries differ on a value that is no array: array_length answers undefined,
  // array_height_2d answers 0.
  Run("array_length", {Real(4)}, &r);
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED);
  Run("array_height_2d", {Real(4)}, &r);
  EXPECT_EQ(r.real, 0);
  Run("array_length_1d", {Reals({1, 2})}, &r);
  EXPECT_EQ(r.real, 2);
  Run("array_length_2d", {Arr({Real(1), Reals({1, 2, 3})}), Real(1)}, &r);
  EXPECT_EQ(r.real, 3);
  // A row that is not an array has length 0, and so does a row index past the end, such as 9 in an
  // array of one item.
  Run("array_length_2d", {Arr({Real(1)}), Real(0)}, &r);
  EXPECT_EQ(r.real, 0);
  Run("array_length_2d", {Arr({Real(1)}), Real(9)}, &r);
  EXPECT_EQ(r.real, 0);
}

TEST_F(ArrayBuiltins, ElementsAreWrittenInPlaceAndReadWithTheirReports) {
  RValue a = Arr({});
  RValue caller = Share(a);  // the caller's variable sees the change: no copy is made
  CurrentOwnerToken = 77;    // another owner than the array's
  EXPECT_EQ(Run("array_set", {Share(a), Real(5), Str("x")}), "");
  // Writing index 5 of an empty array grows it to six items, and the five skipped ones read as 0.
  EXPECT_EQ(Show(caller), "[ 0,0,0,0,0,\"x\" ]");
  RValue r;
  RValue_SetUndefined(&r);
  EXPECT_EQ(Run("array_set_pre", {Share(a), Real(0), Real(9)}, &r), "");
  EXPECT_EQ(r.real, 9);
  // The post form answers the value from before the write, still 9, so the stored 8 only shows in
  // the array_get that follows.
  EXPECT_EQ(Run("array_set_post", {Share(a), Real(0), Real(8)}, &r), "");
  EXPECT_EQ(r.real, 9);
  EXPECT_EQ(Run("array_get", {Share(a), Real(0)}, &r), "");
  EXPECT_EQ(r.real, 8);
  RValue three = Reals({1, 2, 3});
  // Reading does not grow an array as writing does: index 3 of three items is already out of
  // range.
  EXPECT_EQ(Run("array_get", {Share(three), Real(3)}), "array_get :: Index [3] out of range [3]");
  EXPECT_EQ(Run("array_get", {Share(three), Real(-1)}), "array_get :: Index [-1] out of range [3]");

  // a read for writing makes the item an array and answers a reference the others follow
  EXPECT_EQ(Run("array_get", {Share(three), Real(1), Real(1)}, &r), "");
  ASSERT_EQ(RValue_Kind(&r), (uint32_t)VALUE_PTR);
  // The reference moves from r to ref, and r is blanked so that it is not held twice: Run releases
  // ref with the other arguments.
  RValue ref = r;
  RValue_SetUndefined(&r);
  EXPECT_EQ(Run("array_set", {ref, Real(0), Real(5)}), "");
  // The read for writing replaced the real 2 at index 1 by an array, and the write through the
  // reference then put 5 at its index 0.
  EXPECT_EQ(Show(three), "[ 1,[ 5 ],3 ]");
  // a pointer the runtime did not hand out is no array
  RValue stray;
  RValue_SetPtr(&stray, &r);
  EXPECT_EQ(Run("array_get", {stray, Real(0)}), "array_get :: argument 0 is not an array 3(00000003)");
  RValue_Release(&three);
  RValue_Release(&a);
  RValue_Release(&caller);
}

TEST_F(ArrayBuiltins, TwoDimensionalForms) {
  RValue a = Reals({4});
  EXPECT_EQ(Run("array_set_2D", {Share(a), Real(0), Real(2), Real(7)}), "");
  // Item 0 was the real 4. Writing to column 2 of it drops that value and puts a new row in its
  // place, with columns 0 and 1 filled with 0.
  EXPECT_EQ(Show(a), "[ [ 0,0,7 ] ]");
  EXPECT_EQ(a.arr->m_items[0].arr->m_owner, CurrentOwnerToken);  // took the token when written
  // Row 2 lies past the single row there is, so the outer array grows to three items. Only the row
  // written to becomes an array; the skipped row 1 stays a real 0.
  EXPECT_EQ(Run("array_set_2D", {Share(a), Real(2), Real(0), Real(1)}), "");
  EXPECT_EQ(Show(a), "[ [ 0,0,7 ],0,[ 1 ] ]");
  RValue r;
  RValue_SetUndefined(&r);
  EXPECT_EQ(Run("array_get_2D", {Share(a), Real(0), Real(2)}, &r), "");
  EXPECT_EQ(r.real, 7);
  EXPECT_EQ(Run("array_set_2D_pre", {Share(a), Real(0), Real(0), Real(3)}, &r), "");
  EXPECT_EQ(r.real, 3);
  // Answers the 3 stored by the pre form just before, while the array already holds 4.
  EXPECT_EQ(Run("array_set_2D_post", {Share(a), Real(0), Real(0), Real(4)}, &r), "");
  EXPECT_EQ(r.real, 3);
  EXPECT_EQ(Show(a), "[ [ 4,0,7 ],0,[ 1 ] ]");
  RValue_Release(&a);
}

TEST_F(ArrayBuiltins, PushPopInsertAndDelete) {
  struct Case {
    const char* builtin;
    std::vector<double> args;  // after the array
    const char* before;        // text of the array's items, as reals or the letters a, b, c
    const char* after;
    double result;  // -99: undefined
  };
  // In the rows below, an insert at 4 into two items first fills indices 2 and 3 with 0. A delete
  // count of 99 is cut to what is there, and a delete at 3 of three items does nothing, whereas
  // EveryMessage shows index 4 refused. The first copy moves items 0 to 2 of the array onto its
  // own items 1 to 3 and must give 1,1,2,3; copying forwards one by one would overwrite its source
  // and give 1,1,1,1. The second grows the array from four items to five.
  const Case cases[] = {
      {"array_push", {4, 5}, "1,2", "[ 1,2,4,5 ]", -99},
      {"array_pop", {}, "", "[  ]", -99},
      {"array_pop", {}, "1,2", "[ 1 ]", 2},
      {"array_insert", {1, 8, 9}, "1,2", "[ 1,8,9,2 ]", -99},
      {"array_insert", {4, 8}, "1,2", "[ 1,2,0,0,8 ]", -99},
      {"array_insert", {0}, "1,2", "[ 1,2 ]", -99},
      {"array_delete", {1, 99}, "1,2,3", "[ 1 ]", -99},
      {"array_delete", {3, 5}, "1,2,3", "[ 1,2,3 ]", -99},
      {"array_delete", {0, -2}, "1,2,3", "[ 1,2,3 ]", -99},
      {"array_delete", {0, 2}, "1,2,3", "[ 3 ]", -99},
      {"array_resize", {-3}, "1,2,3", "[  ]", -99},
      {"array_resize", {5}, "1", "[ 1,0,0,0,0 ]", -99},
      {"array_copy", {1, -1, 0, 3}, "1,2,3,4", "[ 1,1,2,3 ]", -99},  // -1: the array itself
      {"array_copy", {3, -1, 2, 2}, "1,2,3,4", "[ 1,2,3,3,4 ]", -99},
      {"array_copy", {0, -1, 0, -3}, "1,2", "[ 1,2 ]", -99},
  };
  for (const Case& c : cases) {
    std::vector<RValue> items;
    // One character makes one item, so items are single digits, and an empty text gives an empty
    // array.
    for (const char* p = c.before; *p; ++p)
      if (*p != ',') items.push_back(Real(*p - '0'));
    RValue a = Arr(items);
    std::vector<RValue> args = {Share(a)};
    // The value -1 is replaced by the array in whatever position it stands, so a row of this table
    // cannot pass a plain -1; negative counts use other values.
    for (double d : c.args) args.push_back(d == -1 ? Share(a) : Real(d));
    RValue r;
    RValue_SetUndefined(&r);
    EXPECT_EQ(Run(c.builtin, args, &r), "") << c.builtin << " " << c.before;
    EXPECT_EQ(Show(a), c.after) << c.builtin << " " << c.before;
    if (c.result == -99)
      EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED) << c.builtin;
    else
      EXPECT_EQ(r.real, c.result) << c.builtin;
    RValue_Release(&a);
  }
}

TEST_F(ArrayBuiltins, ItemsRegrownAfterAShrinkReadAsZeroAndReleasedStringsAreDropped) {
  RValue s = Str("held");
  RValue a = Arr({Share(s), Share(s), Share(s)});
  EXPECT_EQ(s.str->refCount, 4);
  EXPECT_EQ(Run("array_resize", {Share(a), Real(1)}), "");
  // Shrinking from three items to one drops two of the four references; the item kept and s itself
  // remain.
  EXPECT_EQ(s.str->refCount, 2);
  EXPECT_EQ(Run("array_pop", {Share(a)}), "");
  // The popped item goes into Run's scratch result and is released there, which leaves only the
  // reference of s.
  EXPECT_EQ(s.str->refCount, 1);
  EXPECT_EQ(Run("array_resize", {Share(a), Real(3)}), "");
  // The regrown items must not bring back the string pointers that stood in those places before
  // the shrink.
  EXPECT_EQ(Show(a), "[ 0,0,0 ]");
  RValue_Release(&a);
  RValue_Release(&s);
}

// A comparator as a native function: b - a.
void Descending(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // For 3 and 1 this is 1 - 3 = -2; a negative answer keeps the first argument in front, so larger
  // items come first.
  RValue_SetReal(&result, RValue_AsReal(&args[1]) - RValue_AsReal(&args[0]));
}

// A native comparator is a plain function and cannot capture, so the array for the nested sort is
// handed over in this global. SortsInPlace fills it before the outer sort and releases it after.
RValue g_Inner;
// Sorts another array ascending before it answers as Descending: the outer sort keeps its own.
void SortsInside(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue inner[2];
  RValue_CopyShared(&inner[0], &g_Inner);
  RValue_SetBool(&inner[1], true);
  int32_t argCount;
  FindBuiltin("array_sort", &argCount)(result, self, other, 2, inner);
  // The built-in is called directly here and not through Run, so the reference taken above has to
  // be given back by hand. The bool in inner[1] holds nothing to release.
  RValue_Release(&inner[0]);
  // Has to come after the nested sort, which was given the same result and may have written to it;
  // the outer sort needs the comparison of its own two items.
  Descending(result, self, other, argc, args);
}

// Must name the same array that is being sorted, or the push in the comparator would meet an array
// that is not protected and succeed.
RValue g_Sorted;
void PushesOntoTheSortedArray(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args) {
  RValue push[2];
  RValue_CopyShared(&push[0], &g_Sorted);
  RValue_SetReal(&push[1], 1);
  int32_t argCount;
  FindBuiltin("array_push", &argCount)(result, self, other, 2, push);
  RValue_Release(&push[0]);
  RValue_SetReal(&result, RValue_AsReal(&args[0]) - RValue_AsReal(&args[1]));
}

// A comparator that answers at random: not a consistent order.
uint32_t g_Coin = 1;
void Inconsistent(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The unsigned product wraps at 32 bits, which is well defined, and the fixed start makes the
  // answers repeat from run to run. From 1 the state becomes 1103527590; shifted right by 16 that
  // is 16838, whose remainder by 3 is 2, so the first answer is 1. The answers are -1, 0 or 1 and
  // take no notice of the items.
  g_Coin = g_Coin * 1103515245u + 12345u;
  RValue_SetReal(&result, (double)((g_Coin >> 16) % 3) - 1);
}

TEST_F(ArrayBuiltins, SortsInPlace) {
  // Builds a fresh unsorted array for each order, so no case starts from the outcome of the one
  // before. The order is either a bool, true for ascending, or a comparator function.
  auto sorted = [&](RValue order) {
    RValue a = Reals({3, 1, 2});
    EXPECT_EQ(Run("array_sort", {Share(a), order}), "");
    std::string text = Show(a);
    RValue_Release(&a);
    return text;
  };
  RValue on, off;
  RValue_SetBool(&on, true);
  RValue_SetBool(&off, false);
  EXPECT_EQ(sorted(on), "[ 1,2,3 ]");
  EXPECT_EQ(sorted(off), "[ 3,2,1 ]");
  EXPECT_EQ(sorted(JS_ObjectValue(JS_NewBuiltinFunction(Descending, 2, false))), "[ 3,2,1 ]");

  g_Inner = Reals({9, 7, 8});
  EXPECT_EQ(sorted(JS_ObjectValue(JS_NewBuiltinFunction(SortsInside, 2, false))), "[ 3,2,1 ]");
  // The nested sort ran during the outer one, and both arrays come out in their own order: neither
  // the direction nor the comparator leaked from one sort to the other.
  EXPECT_EQ(Show(g_Inner), "[ 7,8,9 ]");
  RValue_Release(&g_Inner);

  // an inconsistent comparator still leaves a permutation of the items
  std::vector<RValue> many;
  for (int i = 0; i < 1000; ++i) many.push_back(Real(i % 97));
  RValue big = Arr(many);
  EXPECT_EQ(Run("array_sort", {Share(big), JS_ObjectValue(JS_NewBuiltinFunction(Inconsistent, 2, false))}), "");
  std::vector<int> counts(97);
  for (int32_t i = 0; i < big.arr->m_length; ++i) ++counts[(size_t)big.arr->m_items[i].real];
  // 1000 is 10 * 97 + 30, so the values 0 to 29 occur 11 times and 30 to 96 occur 10 times. Equal
  // counts prove that no item was lost or doubled, whatever order the sort arrived at.
  for (int i = 0; i < 97; ++i) EXPECT_EQ(counts[(size_t)i], 1000 / 97 + (i < 1000 % 97 ? 1 : 0)) << i;
  RValue_Release(&big);

  // a comparator cannot change the array under the sort: the sort leaves it as it was
  g_Sorted = Reals({3, 1, 2});
  EXPECT_EQ(Run("array_sort", {Share(g_Sorted), JS_ObjectValue(JS_NewBuiltinFunction(PushesOntoTheSortedArray, 2, false))}),
            "Unable to write to immutable array");
  EXPECT_EQ(Show(g_Sorted), "[ 3,1,2 ]");
  // This push shows that the write protection is lifted even when the sort ends with a message,
  // not just when it completes.
  EXPECT_EQ(Run("array_push", {Share(g_Sorted), Real(4)}), "");  // writable again
  RValue_Release(&g_Sorted);
}

TEST_F(ArrayBuiltins, EqualsComparesNestedArraysWithinTheEpsilon) {
  struct Case {
    RValue a, b;
    bool equal;
  };
  // The numeric rows bracket the epsilon: a difference of 0.000001 still counts as equal, 0.1 does
  // not. Arrays of different length are unequal even if the shorter one matches the start of the
  // other, and the two strings are made separately, so they are compared by content.
  Case cases[] = {
      {Arr({Real(1), Reals({2, 3})}), Arr({Real(1), Reals({2, 3})}), true},
      {Arr({Real(1), Reals({2, 3})}), Arr({Real(1), Reals({2, 4})}), false},
      {Reals({1}), Reals({1.000001}), true},
      {Reals({1}), Reals({1.1}), false},
      {Reals({1}), Reals({1, 2}), false},
      {Arr({Str("a")}), Arr({Str("a")}), true},
  };
  for (Case& c : cases) {
    RValue r;
    RValue_SetUndefined(&r);
    EXPECT_EQ(Run("array_equals", {c.a, c.b}, &r), "");
    EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_BOOL);
    EXPECT_EQ(r.real == 1.0, c.equal) << Show(c.a);
  }
  // an array holding itself is refused, not followed for ever
  RValue self = Arr({Real(0)});
  // Item 0 now refers to the array that holds it, so a comparison going down into it would never
  // reach an end; the depth limit of 1000 stops it with a message.
  RValue_CopyShared(&self.arr->m_items[0], &self);
  EXPECT_EQ(Run("array_equals", {Share(self), Share(self)}), "array_equals :: arrays nested more than 1000 deep");
  // The inner reference has to go first. While the array holds itself, releasing self alone would
  // leave its count at 1 and the array would never be freed.
  RValue_Release(&self.arr->m_items[0]);
  RValue_Release(&self);
}

TEST_F(ArrayBuiltins, EveryMessage) {
  // Makes a new flagged array on each call, because Run releases the one it is given. The flag is
  // set directly, after the items are in.
  auto immutable = [] {
    RValue a = Reals({1, 2});
    a.arr->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
    return a;
  };
  struct Case {
    const char* builtin;
    std::vector<RValue> args;
    const char* message;
  };
  // The texts are compared exactly, including the lower-case 2d in some of them. Kind(VALUE_ARRAY)
  // has the array kind but was not built by Arr: array_get and the pre forms answer it with the
  // message about the argument count, although the count is right, while array_set_2D accepts it
  // silently. In the 2-D writes a range of [0] belongs to the row: the real at index 0 has given
  // way to an empty one. Byte counts are 16 per item, so an insert at 2147483647 needs 2147483648
  // items, or 34359738368 bytes.
  std::vector<Case> cases = {
      {"array_get", {Real(1), Real(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
      {"array_get", {Kind(VALUE_ARRAY), Real(0)}, "array_get :: takes 2 arguments"},
      {"array_set", {Reals({1}), Real(0)}, "array_set :: takes 3 arguments"},
      {"array_set", {Real(1), Real(0), Real(0)}, "array_set :: argument 0 is not an array"},
      {"array_set", {Reals({1}), Real(-1), Real(0)}, "array_set :: variable Index [-1] out of range [1]"},
      {"array_set", {immutable(), Real(0), Real(0)}, "Unable to write to immutable array"},
      {"array_set_pre", {Kind(VALUE_ARRAY), Real(0), Real(0)}, "array_set_pre :: takes 3 arguments"},
      {"array_set_pre", {Real(1), Real(0), Real(0)}, "array_set_pre :: argument 0 is not an array"},
      {"array_set_pre", {Reals({1}), Real(-2), Real(0)}, "array_set_pre :: variable Index [-2] out of range [1]"},
      {"array_set_post", {Reals({1}), Real(1), Real(0)}, "array_set_post :: variable Index [1] out of range [1]"},
      {"array_get_2D", {Reals({1}), Real(0)}, "array_get_2D :: takes 3 arguments"},
      {"array_get_2D", {Real(1), Real(0), Real(0)}, "array_get_2D :: argument 0 is not an array"},
      {"array_get_2D", {Reals({1}), Real(0), Real(0)}, "array_get_2D :: first referenced entry is not an array"},
      {"array_get_2D", {Reals({1}), Real(1), Real(0)}, "array_get_2d :: variable Index [1] out of range [1]"},
      {"array_get_2D", {Arr({Reals({1})}), Real(0), Real(1)}, "array_get_2d :: variable Index [1] out of range [1]"},
      {"array_set_2D", {Reals({1}), Real(0), Real(0)}, "array_set_2d :: takes 4 arguments"},
      {"array_set_2D", {Real(1), Real(0), Real(0), Real(0)}, "array_set_2d :: argument 0 is not an array"},
      {"array_set_2D", {Kind(VALUE_ARRAY), Real(0), Real(0), Real(0)}, ""},
      {"array_set_2D", {Reals({1}), Real(-1), Real(0), Real(0)}, "array_set_2d :: variable Index [-1] out of range [1]"},
      {"array_set_2D", {Reals({1}), Real(0), Real(-1), Real(0)}, "array_set_2d :: variable Index [-1] out of range [0]"},
      {"array_set_2D_pre", {Kind(VALUE_ARRAY), Real(0), Real(0), Real(0)}, "array_set_2d_pre :: takes 4 arguments"},
      {"array_set_2D_pre", {Real(1), Real(0), Real(0), Real(0)}, "array_set_2d_pre :: argument 0 is not an array"},
      {"array_set_2D_pre", {Reals({1}), Real(0), Real(-1), Real(0)}, "array_set_2d_pre :: variable Index [-1] out of range [0]"},
      {"array_set_2D_post", {Reals({1}), Real(0)}, "array_set_2d_post :: takes 4 arguments"},
      {"array_set_2D_post", {Real(1), Real(0), Real(0), Real(0)}, "array_set_2d_post :: argument 0 is not an array"},
      {"array_set_2D_post", {Reals({1}), Real(0), Real(0), Real(0)}, "array_set_2d_post :: variable Index [0] out of range [0]"},
      {"array_equals", {Reals({1})}, "array_equals :: takes 2 arguments"},
      {"array_equals", {Real(1), Reals({1})}, "array_equals :: argument 0 is not an array"},
      {"array_equals", {Reals({1}), Real(1)}, "array_equals :: argument 1 is not an array"},
      {"array_copy", {Reals({1})}, "array_copy :: takes 5 arguments"},
      {"array_copy", {Real(1), Real(0), Reals({1}), Real(0), Real(1)}, "array_copy :: argument 0 is not an array"},
      {"array_copy", {Reals({1}), Real(0), Real(1), Real(0), Real(1)}, "array_copy :: argument 2 is not an array"},
      {"array_resize", {Real(1), Real(0)}, "array_resize :: argument 0 is not an array"},
      {"array_resize", {immutable(), Real(0)}, "Unable to resize an immutable array"},
      {"array_push", {Real(1), Real(0)}, "array_push :: argument 0 is not an array"},
      {"array_pop", {Real(1)}, "array_pop :: argument 0 is not an array"},
      {"array_pop", {immutable()}, "Unable to resize an immutable array"},
      {"array_insert", {Reals({1}), Real(-1), Real(0)}, "array_insert :: base index cannot be negative"},
      {"array_insert", {Real(1), Real(0), Real(0)}, "array_insert :: argument 0 is not an array"},
      {"array_insert", {immutable(), Real(0), Real(0)}, "Unable to resize an immutable array"},
      {"array_delete", {Reals({1}), Real(-1), Real(1)}, "array_delete :: base index cannot be negative"},
      {"array_delete", {Real(1), Real(0), Real(1)}, "array_delete :: argument 0 is not an array"},
      {"array_delete", {immutable(), Real(0), Real(1)}, "Unable to resize an immutable array"},
      {"array_delete", {Reals({1, 2, 3}), Real(4), Real(1)}, "array_delete :: index is not within the array bounds"},
      {"array_sort", {immutable(), Real(1)}, "Unable to resize an immutable array"},
      {"array_sort", {Real(1), Real(1)}, "array_sort :: argument 0 is not an array"},
      {"array_insert", {Reals({1}), Real(2147483647), Real(0)}, "array_insert :: array of 34359738368 bytes exceeds 1 GiB"},
      // counts past 1 GiB of items are refused, not wrapped to 32 bits (2^32 + 1 is not 1)
      {"array_create", {Real(2147483648.0)}, "array_create :: array of 34359738368 bytes exceeds 1 GiB"},
      {"array_create", {Real(4294967297.0), Real(5)}, "array_create :: array of 68719476752 bytes exceeds 1 GiB"},
      {"array_resize", {Reals({1, 2}), Real(4294967297.0)}, "array_resize :: array of 68719476752 bytes exceeds 1 GiB"},
      {"array_resize", {Reals({1, 2}), Real(1e300)}, "array_resize :: array of more than 18446744073709551615 bytes exceeds 1 GiB"},
  };
  // Each row runs once only, since Run releases the values the row holds.
  for (Case& c : cases) EXPECT_EQ(Run(c.builtin, c.args), c.message) << c.builtin;
}

// Growth by index stops at the items array_create may make (1 GiB of them), before any item
// moves or is written.
TEST_F(ArrayBuiltins, GrowthPastTheLimitIsRefusedAndChangesNothing) {
  // An item takes 16 bytes, so the limit is 67108864 items. A write at that index would need one
  // item more, hence 1073741840 bytes in the messages, 16 above 1 GiB.
  const double last = (double)ARRAY_MAX_LENGTH;  // one past the last index allowed
  struct Case {
    const char* builtin;
    std::vector<double> args;  // after the array
    const char* message;
  } cases[] = {
      {"array_set", {last, 9}, "array_set :: array of 1073741840 bytes exceeds 1 GiB"},
      {"array_set_pre", {last, 9}, "array_set_pre :: array of 1073741840 bytes exceeds 1 GiB"},
      {"array_set_2D", {last, 0, 9}, "array_set_2d :: array of 1073741840 bytes exceeds 1 GiB"},
      {"array_set_2D", {0, last, 9}, "array_set_2d :: array of 1073741840 bytes exceeds 1 GiB"},
      {"array_insert", {last - 1, 8, 9}, "array_insert :: array of 1073741840 bytes exceeds 1 GiB"},
  };
  // The insert starts one index lower but brings two values, so it too ends one item past the
  // limit. In the row with indices 0 and last it is the inner row that would grow too long, and
  // the unchanged text shows that the real at index 0 was not turned into an array before the
  // refusal.
  for (const Case& c : cases) {
    RValue a = Reals({1, 2, 3});
    std::vector<RValue> args = {Share(a)};
    for (double d : c.args) args.push_back(Real(d));
    EXPECT_EQ(Run(c.builtin, args), c.message) << c.builtin;
    EXPECT_EQ(Show(a), "[ 1,2,3 ]") << c.builtin;
    RValue_Release(&a);
  }
  RValue a = Reals({1, 2, 3}), b = Reals({7});
  // Copying a single item to index last is enough to pass the limit. This stands outside the table
  // because it needs a second array as its source.
  EXPECT_EQ(Run("array_copy", {Share(a), Real(last), Share(b), Real(0), Real(1)}), "array_copy :: array of 1073741840 bytes exceeds 1 GiB");
  EXPECT_EQ(Show(a), "[ 1,2,3 ]");
  RValue_Release(&a);
  RValue_Release(&b);
}

TEST_F(ArrayBuiltins, TheOwnerSetter) {
  // Sets the same global token that Arr stamps on the arrays it makes and that
  // CreateLengthAndHeight expects on the result of array_create.
  EXPECT_EQ(Run("@@array_set_owner@@", {Real(1234)}), "");
  EXPECT_EQ(CurrentOwnerToken, 1234);
}

}  // namespace
