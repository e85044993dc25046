// Array objects (element store, hooks, "length", constructor, isArray, the literal makers),
// the Array.prototype members and the helper built-ins of compiled code.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_operators.h"
#include "lang/ptr_list.h"
#include "support/console_capture.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/variables.h"

namespace {

class JSArrayTest : public JSTest {
 protected:
  // Takes over the caller's values: the vector is a shallow copy, and each value is released once
  // the array has been built. Callers must not release the same texts again.
  static KXObjectBase* MakeArray(std::vector<RValue> values) {
    RValue out;
    RValue_SetUndefined(&out);
    F_JS_NewArray(out, nullptr, nullptr, (int32_t)values.size(), values.data());
    for (RValue& v : values) RValue_Release(&v);
    return out.obj;
  }
  // The elements live in a separate store object, whose slots the tests read to see what a
  // property lookup would hide.
  static KXObjectBase* Store(KXObjectBase* array) { return JS_ArrayStoreOf(array); }
  // A text result belongs to the caller. KindOf and Said release it after use.
  static RValue Get(KXObjectBase* o, const char* name) {
    RValue v;
    JS_GetProperty(o, &v, name);
    return v;
  }
  static double Length(KXObjectBase* o) {
    RValue v = Get(o, "length");
    return JS_NumberValue(&v);
  }
  // The kind is read before the release, because a released value no longer has its old kind.
  static uint32_t KindOf(RValue v) {
    uint32_t k = RValue_Kind(&v);
    if (k == VALUE_STRING) RValue_Release(&v);
    return k;
  }
  // Reads the raw slot, so a hole shows as VALUE_UNSET here, where Get would go on to the
  // prototype.
  static uint32_t KindAt(KXObjectBase* array, uint32_t i) { return RValue_Kind(&Store(array)->m_slots[i]); }
  // Calls a member of Array.prototype on thisObject as a script call would (result released by caller).
  static RValue Invoke(KXObjectBase* thisObject, const char* member, std::vector<RValue> args = {}) {
    RValue function;
    // The member is looked up on the prototype and not through thisObject, so that it can also be
    // run on plain objects that do not inherit it.
    JS_GetProperty(JS_ArrayPrototype, &function, member);
    RValue result;
    RValue_SetUndefined(&result);
    JS_CallFunctionObject(thisObject, thisObject, &result, function.obj, (int32_t)args.size(), args.data());
    // The argument texts are used up by the call. A caller that needs one afterwards has to make
    // it again.
    ReleaseTexts(args);
    return result;
  }
  // Releases texts only; objects among the values are left alone.
  static void ReleaseTexts(std::vector<RValue>& values) {
    for (RValue& v : values)
      if (RValue_Kind(&v) == VALUE_STRING) RValue_Release(&v);
  }
  // The text of a result the caller owns, which goes.
  static std::string Said(RValue v) {
    std::string text = Text(v);
    if (RValue_Kind(&v) == VALUE_STRING) RValue_Release(&v);
    return text;
  }
  static std::string Text(const RValue& v) {
    RValue s;
    RValue_SetUnset(&s);
    JS_ToString(&s, &v);
    // A std::string must not be built from a null pointer, so a value without text gets a visible
    // marker instead.
    std::string text = RValue_Text(&s) ? RValue_Text(&s) : "<not text>";
    RValue_Release(&s);
    return text;
  }
  // The separator shows the element borders, and an undefined or null element appears as nothing
  // between two bars.
  static std::string Joined(KXObjectBase* array) { return Said(Invoke(array, "join", {Str("|")})); }
  // Runs the global Array's construct routine directly, as a script's new Array(...) would, and
  // releases the argument texts afterwards.
  static RValue Construct(std::vector<RValue> args) {
    RValue constructor;
    JS_GetProperty(GlobalObject, &constructor, "Array");
    RValue result;
    RValue_SetUndefined(&result);
    ((CScriptRef*)constructor.obj)->m_construct(&result, constructor.obj, nullptr, (int32_t)args.size(), args.data());
    ReleaseTexts(args);
    return result;
  }
  static KXObjectBase* NativeFunction(BuiltinRoutine routine) { return JS_NewBuiltinFunction(routine, 2, false); }
};

RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}
RValue Null() { return Kind(VALUE_NULL); }

TEST_F(JSArrayTest, ArrayObjectCases) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  // Each case builds its own arrays and captures nothing, but all of them run in one test and
  // share the prototypes and globals.
  const Case cases[] = {
      {"index 5 of an empty Array gives length 6 with 0-4 undefined and present",
       [] {
         KXObjectBase* a = MakeArray({});
         RValue v = Real(1);
         // Index 5 lies past the end, so the length becomes 5 + 1 and the cells between are filled
         // with undefined rather than left as holes.
         JS_Put(a, &v, "5", false);
         EXPECT_EQ(Length(a), 6);
         for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(KindAt(a, i), (uint32_t)VALUE_UNDEFINED) << i;
         EXPECT_EQ(Get(a, "5").real, 1.0);
       }},
      {"past the length is undefined without the prototype; a hole consults it",
       [] {
         KXObjectBase* a = MakeArray({Real(1), Real(2), Real(3)});
         RValue mark = Str("from prototype");
         // No case takes these two marks off again, so a later case that looks up an absent "1" or
         // "10" through the prototype would find them.
         KXObjectBase_AddRValue(JS_ArrayPrototype, "10", &mark, JS_FLAGS_ALL);
         KXObjectBase_AddRValue(JS_ArrayPrototype, "1", &mark, JS_FLAGS_ALL);
         RValue_Release(&mark);
         // With length 3, index 10 is answered as undefined by the array itself, although the
         // prototype has a "10".
         EXPECT_EQ(KindOf(Get(a, "10")), (uint32_t)VALUE_UNDEFINED);
         // Deleting leaves the element present as undefined, so the hole has to be made by hand in
         // the next step.
         EXPECT_TRUE(JS_DeleteProperty(a, "1", false));
         Store(a)->m_slots[1].kind = VALUE_UNSET;  // a hole, as Array(3) leaves
         EXPECT_EQ(Said(Get(a, "1")), "from prototype");
         RValue own;
         // For an own lookup VALUE_UNSET means "not own", while undefined means an own property
         // with that value. An index past the length gets the second answer.
         JS_GetOwnProperty(a, &own, "10");
         EXPECT_EQ(RValue_Kind(&own), (uint32_t)VALUE_UNDEFINED) << "hasOwnProperty(\"10\") is true";
         JS_GetOwnProperty(a, &own, "1");
         EXPECT_EQ(RValue_Kind(&own), (uint32_t)VALUE_UNSET) << "a hole is not own";
       }},
      {"length set to 2 drops 2-4, then 10 gives 2-9 undefined",
       [] {
         KXObjectBase* a = MakeArray({Str("a"), Str("b"), Str("c"), Str("d"), Str("e")});
         RValue n = Real(2);
         JS_Put(a, &n, "length", false);
         EXPECT_EQ(Length(a), 2);
         // Shrinking the length also cuts the store's capacity, here from at least 5 to 2.
         EXPECT_EQ(Store(a)->m_slotCapacity, 2u);
         n = Real(10);
         JS_Put(a, &n, "length", false);
         EXPECT_EQ(Length(a), 10);
         EXPECT_EQ(Said(Get(a, "1")), "b");
         // The dropped "c", "d" and "e" must not come back when the length grows over their old
         // places.
         for (uint32_t i = 2; i < 10; ++i) EXPECT_EQ(KindAt(a, i), (uint32_t)VALUE_UNDEFINED) << i;
       }},
      {"the constructor: 3.5 is a RangeError, 3 a length, \"3\" one element",
       [] {
         EXPECT_EQ(Thrown([] { Construct({Real(3.5)}); }), "RangeError: NoMessage");
         // A single number is taken as a length, and its cells are holes (VALUE_UNSET), unlike the
         // undefined cells that growing by index or by "length" makes.
         RValue three = Construct({Real(3)});
         EXPECT_EQ(Length(three.obj), 3);
         EXPECT_EQ(KindAt(three.obj, 0), (uint32_t)VALUE_UNSET);
         RValue text = Construct({Str("3")});
         EXPECT_EQ(Length(text.obj), 1);
         EXPECT_EQ(Said(Get(text.obj, "0")), "3");
         // With two or more arguments each one is an element, even when the first is a number.
         RValue several = Construct({Real(7), Real(8)});
         EXPECT_EQ(Joined(several.obj), "7|8");
         EXPECT_EQ(Get(several.obj, "constructor").obj, Get(GlobalObject, "Array").obj);
       }},
      {"isArray answers class \"Array\" only",
       [] {
         RValue constructor = Get(GlobalObject, "Array");
         RValue isArray = Get(constructor.obj, "isArray");
         // Demands a true value of boolean kind, so an undefined result counts as a no.
         auto ask = [&](std::vector<RValue> args) {
           RValue r = Undefined();
           JS_CallFunctionObject(nullptr, nullptr, &r, isArray.obj, (int32_t)args.size(), args.data());
           return RValue_Kind(&r) == VALUE_BOOL && r.real != 0;
         };
         EXPECT_TRUE(ask({JS_ObjectValue(MakeArray({}))}));
         // In ECMAScript Array.prototype is itself an array. Here it is not of class "Array", so
         // the answer is no.
         EXPECT_FALSE(ask({JS_ObjectValue(JS_ArrayPrototype)}));
         EXPECT_FALSE(ask({JS_ObjectValue(JS_NewPlainObject())}));
         EXPECT_FALSE(ask({}));
       }},
      {"@@NewArray@@ with no values: length 0, capacity 8; values get flags 7",
       [] {
         KXObjectBase* a = MakeArray({});
         EXPECT_EQ(Store(a)->m_slotCount, 0u);
         EXPECT_EQ(Store(a)->m_slotCapacity, 8u);
         KXObjectBase* b = MakeArray({Real(1), Str("x")});
         // Elements given at creation get all flags, while push, as the growth case below shows,
         // sets only configurable and writable.
         EXPECT_EQ(Store(b)->m_slots[1].flags, JS_FLAGS_ALL);
         EXPECT_EQ(Length(b), 2);
       }},
      {"the store grows by half its capacity",
       [] {
         KXObjectBase* a = MakeArray({});
         // The first eight pushes fill the starting capacity of 8. The ninth makes it grow to 8 +
         // 8 / 2 = 12.
         for (int i = 0; i < 9; ++i) Invoke(a, "push", {Real(i)});
         EXPECT_EQ(Store(a)->m_slotCapacity, 12u);
         EXPECT_EQ(Store(a)->m_slots[8].flags, (uint32_t)(RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE));
       }},
      {"@@NewVLLArray@@ builds a runner array of the values",
       [] {
         RValue args[3] = {Real(1), Str("two"), Real(3)};
         RValue out = Undefined();
         // The result is a plain VALUE_ARRAY value with m_length and m_items, not an object with
         // an element store.
         F_JS_NewVLLArray(out, nullptr, nullptr, 3, args);
         ASSERT_EQ(RValue_Kind(&out), (uint32_t)VALUE_ARRAY);
         EXPECT_EQ(out.arr->m_length, 3);
         EXPECT_STREQ(RValue_Text(&out.arr->m_items[1]), "two");
         // The array holds its own share of the text, so the argument and the array are released
         // separately.
         RValue_Release(&args[1]);
         RValue_Release(&out);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// --- Array.prototype -------------------------------------------------------------------

void CompareNumbers(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The result may already hold a value, so it is released before it is overwritten. The callbacks
  // below do the same.
  RValue_Release(&result);
  RValue_SetReal(&result, argc > 1 ? JS_NumberValue(&args[0]) - JS_NumberValue(&args[1]) : 0);
}
void Half(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  RValue_SetReal(&result, 0.5);
}
int g_Calls = 0;
void CountCall(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  ++g_Calls;
  RValue_Release(&result);
  // 99 would show up as the result of a reduce that wrongly made a call, next to the count.
  RValue_SetReal(&result, 99);
}
// Reads its first argument without checking the count, so it must only be passed to members that
// hand over an element.
void Double(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_Release(&result);
  RValue_SetReal(&result, 2 * JS_NumberValue(&args[0]));
}

TEST_F(JSArrayTest, PrototypeMemberCases) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"join leaves out the separator after an absent element of an array-like object",
       [] {
         KXObjectBase* o = JS_NewPlainObject();
         RValue v = Real(3);
         // Length 3 with only "0" and "2" set leaves index 1 absent. ECMAScript would give "a--c"
         // for this object.
         JS_Put(o, &v, "length", false);
         v = Str("a");
         JS_Put(o, &v, "0", false);
         // The object keeps its own share of the text, so v is released before it is used for the
         // next one.
         RValue_Release(&v);
         v = Str("c");
         JS_Put(o, &v, "2", false);
         RValue_Release(&v);
         EXPECT_EQ(Said(Invoke(o, "join", {Str("-")})), "a-c");
       }},
      {"join of undefined and null gives separators only",
       [] { EXPECT_EQ(Said(Invoke(MakeArray({Undefined(), Null(), Undefined()}), "join")), ",,"); }},
      {"concat turns the number 2 into \"2\"",
       [] {
         // The array argument is spread into its elements, here 5. The plain 2 is added as text,
         // where ECMAScript would keep the number.
         RValue r = Invoke(MakeArray({Real(1)}), "concat", {JS_ObjectValue(MakeArray({Real(5)})), Real(2)});
         EXPECT_EQ(Length(r.obj), 3);
         EXPECT_EQ(KindOf(Get(r.obj, "2")), (uint32_t)VALUE_STRING);
         EXPECT_EQ(Joined(r.obj), "1|5|2");
       }},
      {"push with one and two arguments returns the new length",
       [] {
         KXObjectBase* a = MakeArray({Real(1)});
         EXPECT_EQ(Invoke(a, "push", {Real(2)}).real, 2.0);
         EXPECT_EQ(Invoke(a, "push", {Real(3), Real(4)}).real, 4.0);
         EXPECT_EQ(Joined(a), "1|2|3|4");
       }},
      {"pop of an empty Array is undefined and keeps the length",
       [] {
         KXObjectBase* a = MakeArray({});
         EXPECT_EQ(KindOf(Invoke(a, "pop")), (uint32_t)VALUE_UNDEFINED);
         EXPECT_EQ(Length(a), 0);
         KXObjectBase* b = MakeArray({Real(1), Real(2)});
         EXPECT_EQ(Invoke(b, "pop").real, 2.0);
         EXPECT_EQ(Length(b), 1);
       }},
      {"indexOf from -1 is -1; lastIndexOf from 100 scans from the last element",
       [] {
         KXObjectBase* a = MakeArray({Real(7), Real(8), Real(7)});
         // ECMAScript counts -1 back from the end and would find the 7 at index 2. Here a negative
         // start finds nothing, in indexOf and in lastIndexOf.
         EXPECT_EQ(Invoke(a, "indexOf", {Real(7), Real(-1)}).real, -1.0);
         EXPECT_EQ(Invoke(a, "indexOf", {Real(7), Real(1)}).real, 2.0);
         EXPECT_EQ(Invoke(a, "lastIndexOf", {Real(7), Real(100)}).real, 2.0);
         EXPECT_EQ(Invoke(a, "lastIndexOf", {Real(7), Real(-1)}).real, -1.0);
       }},
      {"sort without a comparator is text order with undefined last",
       [] {
         KXObjectBase* a = MakeArray({Undefined(), Real(9), Real(10), Str("b"), Real(1)});
         Invoke(a, "sort");
         // As text, "10" comes before "9". The undefined element goes last and joins as nothing,
         // which leaves the bar at the end.
         EXPECT_EQ(Joined(a), "1|10|9|b|");
       }},
      {"sort(undefined) raises",
       [] {
         // An undefined that is passed counts as a comparator that cannot be called. Only leaving
         // the argument out selects text order.
         EXPECT_EQ(Thrown([] { Invoke(MakeArray({Real(2), Real(1)}), "sort", {Undefined()}); }),
                   "TypeError: Could not call comparison function from Array.prototype.sort");
       }},
      {"a comparator result 0.5 is read as 0",
       [] {
         // Equal to every pivot: nothing moves before it, and the middle pivot ends first.
         KXObjectBase* a = MakeArray({Real(1), Real(2), Real(3)});
         Invoke(a, "sort", {JS_ObjectValue(NativeFunction(Half))});
         EXPECT_EQ(Joined(a), "2|1|3");
       }},
      {"reduce of one element returns it without a call",
       [] {
         g_Calls = 0;
         EXPECT_EQ(Invoke(MakeArray({Real(4)}), "reduce", {JS_ObjectValue(NativeFunction(CountCall))}).real, 4.0);
         EXPECT_EQ(g_Calls, 0);
         // With no element and no initial value there is nothing to return, so reduce raises.
         EXPECT_EQ(Thrown([] { Invoke(MakeArray({}), "reduce", {JS_ObjectValue(NativeFunction(CountCall))}); }),
                   "TypeError: NoMessage");
       }},
      {"map keeps a hole absent",
       [] {
         // Array(3) starts with three holes and only index 2 is filled, so the callback sees just
         // the 5 and the result keeps holes at 0 and 1.
         RValue holes = Construct({Real(3)});
         RValue v = Real(5);
         JS_Put(holes.obj, &v, "2", false);
         RValue r = Invoke(holes.obj, "map", {JS_ObjectValue(NativeFunction(Double))});
         EXPECT_EQ(Length(r.obj), 3);
         EXPECT_EQ(KindAt(r.obj, 0), (uint32_t)VALUE_UNSET);
         EXPECT_EQ(Get(r.obj, "2").real, 10.0);
       }},
      {"store members on an object that is no Array raise TypeError",
       [] {
         // ECMAScript lets these members work on any object with a length. Here an object without
         // an element store is refused.
         for (const char* member : {"sort", "unshift", "indexOf", "forEach"}) {
           EXPECT_EQ(Thrown([&] { Invoke(JS_NewPlainObject(), member, {JS_ObjectValue(NativeFunction(Double))}); }),
                     "TypeError: NoMessage")
               << member;
         }
       }},
      {"unshift moves the elements up",
       [] {
         KXObjectBase* a = MakeArray({Real(3), Str("four")});
         EXPECT_EQ(Invoke(a, "unshift", {Real(1), Real(2)}).real, 4.0);
         EXPECT_EQ(Joined(a), "1|2|3|four");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST_F(JSArrayTest, SortOfManyEqualKeysKeepsEveryElement) {
  // All keys equal is quicksort's deepest partition tree: the ranges live on the heap.
  std::vector<RValue> values;
  for (int i = 0; i < 3000; ++i) values.push_back(Real(i % 2 ? 5 : 5));
  KXObjectBase* a = MakeArray(values);
  Invoke(a, "sort", {JS_ObjectValue(NativeFunction(CompareNumbers))});
  EXPECT_EQ(Length(a), 3000);
  // ASSERT stops at the first wrong cell instead of reporting up to 3000 failures.
  for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(Store(a)->m_slots[i].real, 5.0);
}

// --- Node as the oracle ------------------------------------------------------------------

double Arg(RValue* args, int32_t i) { return JS_NumberValue(&args[i]); }
void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}
void SetBool(RValue& result, bool b) {
  RValue_Release(&result);
  RValue_SetBool(&result, b);
}
// forEach discards what its callback returns, so the callback adds up here. Each row must set it
// back to 0 first.
double g_Sum = 0;
// The callbacks of tools/gen_js_array_oracle.js.
void MapCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetReal(r, Arg(a, 0) * 2); }
void FilterCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetBool(r, std::fmod(Arg(a, 0), 2) == 0); }
void SomeCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetBool(r, Arg(a, 0) > 80); }
void EveryCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetBool(r, Arg(a, 0) > 10); }
// The index weighs each value, so a wrong index or a skipped element changes the sum: 4 and 5 give
// 4 * 1 + 5 * 2 = 14.
void ForEachCallback(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { g_Sum += Arg(a, 0) * (Arg(a, 1) + 1); }
// The first argument is the running value. Doubling it makes the order matter: 1, 2, 3 give 1 * 2
// + 2 = 4, then 4 * 2 + 3 = 11.
void ReduceCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetReal(r, Arg(a, 0) * 2 + Arg(a, 1)); }
// From the right, 1, 2, 3 give 3 * 3 - 2 = 7, then 7 * 3 - 1 = 20. Going from the left would give
// another number.
void ReduceRightCallback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { SetReal(r, Arg(a, 0) * 3 - Arg(a, 1)); }

// An empty part at the very end is lost, since getline stops there: "a," gives one part, while
// "a,,b" gives three.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// A token is a tag letter and its content: n1.5 is the number 1.5, and any other tag makes a text.
// It must not be empty, or substr(1) throws. A text cannot hold a comma or a tab, which separate
// the tokens and fields.
RValue Value(const std::string& token) {
  if (token[0] == 'n') return Real(std::stod(token.substr(1)));
  return Str(token.substr(1).c_str());
}

// Writes values in the notation that Value reads, plus b0 and b1 for booleans and u for undefined.
std::string EncodeValue(const RValue& v) {
  uint32_t k = RValue_Kind(&v);
  if (k == VALUE_REAL) {
    char text[32];
    // Seventeen significant digits tell any two different doubles apart, so comparing the texts
    // compares the numbers exactly.
    snprintf(text, sizeof text, "n%.17g", v.real);
    return text;
  }
  if (k == VALUE_STRING) return std::string("s") + RValue_Text(&v);
  if (k == VALUE_BOOL) return v.real != 0 ? "b1" : "b0";
  if (k == VALUE_UNDEFINED) return "u";
  // A kind the rows have no notation for, such as a hole, becomes a text that matches no expected
  // field.
  return "?kind" + std::to_string(k);
}

// Goes over the raw slots, so a hole is reported and not filled in from the prototype.
std::string EncodeArray(KXObjectBase* array) {
  KXObjectBase* store = JS_ArrayStoreOf(array);
  std::string text;
  for (uint32_t i = 0; i < store->m_slotCount; ++i) text += (i ? "," : "") + EncodeValue(store->m_slots[i]);
  return text;
}

// Where the members differ from ECMAScript on these rows, and what they answer instead. The
// rows hold no holes, so these differences are not met there (the cases above cover them):
// join leaves out the separator after an absent element; a deleted element stays present as
// undefined; reduce without an initial value starts from cell 0 even when it is absent.
std::string Expected(const std::string& op, const std::vector<std::string>& args, const std::string& node) {
  // A negative fromIndex is read as an unsigned index (indexOf) or refused (lastIndexOf).
  if ((op == "indexOf" || op == "lastIndexOf") && std::stod(args[1].substr(1)) < 0) return "n-1";
  return node;
}

// Each row holds, separated by tabs, the operation, the elements, the arguments, the expected
// result and the elements expected afterwards.
TEST_F(JSArrayTest, MembersAgreeWithNode) {
  std::ifstream file(std::string(RUNNER_SOURCE_DIR) + "/tests/lang/data/js_array_oracle.tsv");
  ASSERT_TRUE(file.good());
  int rows = 0;
  for (std::string line; std::getline(file, line); ++rows) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    // getline drops an empty last field, as in a row whose array ends up empty, so the row is
    // filled up to five fields before they are used.
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    while (fields.size() < 5) fields.push_back("");
    const std::string& op = fields[0];
    SCOPED_TRACE(line);
    std::vector<RValue> values;
    for (const std::string& t : Split(fields[1], ',')) values.push_back(Value(t));
    // MakeArray releases the texts in values, so this test does not.
    KXObjectBase* array = MakeArray(values);
    std::vector<RValue> args;
    for (const std::string& t : Split(fields[2], ',')) args.push_back(Value(t));
    std::string member = op;
    BuiltinRoutine callback = nullptr;
    // The 1 belongs to the row's name and not to the member. op itself keeps it, so Expected does
    // not read args[1] for lastIndexOf1.
    if (op == "slice1" || op == "lastIndexOf1") member.pop_back();
    if (op == "sortCompare") member = "sort", callback = CompareNumbers;
    if (op == "map") callback = MapCallback;
    if (op == "filter") callback = FilterCallback;
    if (op == "some") callback = SomeCallback;
    if (op == "every") callback = EveryCallback;
    if (op == "forEach") callback = ForEachCallback;
    if (op == "reduce") callback = ReduceCallback;
    if (op == "reduceRight") callback = ReduceRightCallback;
    // The callback goes in front, and the row's own arguments, such as an initial value for
    // reduce, follow it.
    if (callback) args.insert(args.begin(), JS_ObjectValue(NativeFunction(callback)));
    g_Sum = 0;
    RValue result = Invoke(array, member.c_str(), args);
    // A pending exception is looked for first, because the result means nothing after one.
    ASSERT_EQ(PendingMessage(), "");
    std::string got;
    if (op == "forEach") {
      char text[32];
      snprintf(text, sizeof text, "n%.17g", g_Sum);
      got = text;
    } else if (op == "reverse" || op == "sort" || op == "sortCompare") {
      // These members work in place and must return the same array, not a copy.
      ASSERT_EQ(result.obj, array);
      got = "a:" + EncodeArray(array);
    } else if (RValue_Kind(&result) == VALUE_OBJECT) {
      // The other members that answer with an object return an array, whose elements are compared.
      got = "a:" + EncodeArray(result.obj);
    } else {
      got = EncodeValue(result);
    }
    EXPECT_EQ(got, Expected(op, Split(fields[2], ','), fields[3]));
    // The source array is checked for every operation, so a member that should leave it alone is
    // caught if it changes it.
    EXPECT_EQ(EncodeArray(array), fields[4]);
    if (RValue_Kind(&result) == VALUE_STRING) RValue_Release(&result);
  }
  // Without this, an empty or badly shortened data file would pass.
  EXPECT_GT(rows, 1000);
}

// --- helper built-ins ----------------------------------------------------------------------

TEST_F(JSArrayTest, HelperBuiltinsAreRegisteredInOrderOnce) {
  static const char* const kOrder[] = {
      "$PRINT", "$FAIL", "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@", "@@try_hook@@",
      "@@try_unhook@@", "exception_unhandled_handler", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@",
      "@@script_ref@@", "@@instanceof@@", "@@This@@", "@@Null@@", "@@NullObject@@", "@@Other@@", "@@Global@@",
      "@@GetInstance@@", "@@GlobalScope@@", "@@NewVLLArray@@", "@@NewArray@@", "@@NewObject@@", "@@NewVLLObject@@",
      "@@NewProperty@@", "@@CopyStatic@@", "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@"};
  // Other built-ins may be in the table already, so the new ids are counted from here.
  int32_t before = BuiltinTable_Count();
  JS_RegisterHelperBuiltins();
  // The exact growth also catches a name that is registered twice.
  ASSERT_EQ(BuiltinTable_Count() - before, (int32_t)std::size(kOrder));
  for (int32_t i = 0; i < (int32_t)std::size(kOrder); ++i) {
    BuiltinRecord* record = nullptr;
    BuiltinTable_Get(before + i, &record, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, kOrder[i]);
  }
  int32_t id = -1;
  ASSERT_TRUE(FunctionId_FromName("$FAIL", &id));
  BuiltinRoutine fail = nullptr;
  BuiltinTable_Get(id, nullptr, &fail, nullptr);
  RValue text = Str("x");
  RValue r = Undefined();
  // $FAIL raises an error whose message is its argument's text.
  EXPECT_EQ(RaisedMessage([&] { fail(r, nullptr, nullptr, 1, &text); }), "x");
  RValue_Release(&text);
  ASSERT_TRUE(FunctionId_FromName("$PRINT", &id));
  BuiltinRoutine print = nullptr;
  BuiltinTable_Get(id, nullptr, &print, nullptr);
  CaptureLog log;
  // The "% d" in this text is a valid printf conversion, so the text would come out changed if it
  // were used as a format.
  text = Str("100% done");
  print(r, nullptr, nullptr, 1, &text);
  RValue_Release(&text);
  ASSERT_EQ(log.lines.size(), 1u);
  // The text is logged as it is, with no line end added.
  EXPECT_EQ(log.lines[0], "100% done");
}

TEST_F(JSArrayTest, ArgumentsAnswerElementsFromTheStoreAndTheRestFromTheChain) {
  KXObjectBase* function = JS_NewBuiltinFunction(Half, 0, false);
  RValue args[3] = {Real(10), Real(11), Real(12)};
  RValue out = Undefined();
  JS_NewArgumentsObject(&out, function, 3, args, true);
  RValue mark = Str("from prototype");
  // Index 3 is the first one past the three arguments.
  KXObjectBase_AddRValue(JS_ObjectPrototype, "3", &mark, JS_FLAGS_ALL);
  RValue_Release(&mark);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(out.obj, std::to_string(i).c_str()).real, 10.0 + i);
  EXPECT_EQ(Get(out.obj, "length").real, 3.0);
  // Unlike an Array, an arguments object passes an index past its end on to the prototype chain,
  // and the own lookup below says that it is not own.
  EXPECT_EQ(Said(Get(out.obj, "3")), "from prototype");
  RValue own;
  JS_GetOwnProperty(out.obj, &own, "3");
  EXPECT_EQ(RValue_Kind(&own), (uint32_t)VALUE_UNSET);
}

struct CountedNode {
  // Counts destructor runs, which tells the clearing modes that destroy a node from those that do
  // not.
  static inline int destroyed = 0;
  CountedNode* next = nullptr;
  ~CountedNode() { ++destroyed; }
};

TEST(JSSmallRoutinesTest, TextBuilderGrowsByHalfAndSkipsNull) {
  TextBuilder builder;
  TextBuilder_Append(&builder, nullptr);
  EXPECT_EQ(builder.text, nullptr);
  TextBuilder_Append(&builder, "abcd");
  EXPECT_EQ(builder.capacity, 7);  // (4 + 1) * 3 / 2
  // 6 characters and the zero need exactly 7, so the block is not grown.
  TextBuilder_Append(&builder, "ef");
  EXPECT_EQ(builder.capacity, 7);  // "abcdef" and its zero still fit
  // 6 + 16 characters and the zero make 23, which no longer fit: 23 * 3 / 2 = 34.
  TextBuilder_Append(&builder, "0123456789012345");
  EXPECT_EQ(builder.capacity, 34);  // 3/2 of the needed 23
  EXPECT_STREQ(builder.text, "abcdef0123456789012345");
}

TEST(JSSmallRoutinesTest, PtrListClearDisposesByModeAndEmptiesTheList) {
  PtrList<CountedNode> list;
  auto fill = [&](bool managed) {
    for (int i = 0; i < 3; ++i) {
      // The nodes must come from the allocator that the mode gives them back to: plain new for
      // PTRLIST_DELETE, MemoryManager for the two freeing modes.
      CountedNode* node = managed ? new (MemoryManager::Alloc(sizeof(CountedNode), "test", __LINE__, true)) CountedNode
                                  : new CountedNode;
      node->next = list.head;
      list.head = node;
      // Nodes are added at the head, so the first one stays the tail. This relies on PtrList_Clear
      // having reset tail, or a second fill would keep a pointer to a freed node.
      if (!list.tail) list.tail = node;
      ++list.count;
    }
  };
  // The vector owns these nodes, so PTRLIST_WALK may only empty the list. Deleting or freeing them
  // would destroy memory that the vector still holds.
  std::vector<CountedNode> kept(2);
  kept[0].next = &kept[1];
  list = {&kept[0], &kept[1], 2};
  PtrList_Clear(&list, PTRLIST_WALK);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0);
  CountedNode::destroyed = 0;
  fill(false);
  PtrList_Clear(&list, PTRLIST_DELETE);
  EXPECT_EQ(CountedNode::destroyed, 3);
  fill(true);
  PtrList_Clear(&list, PTRLIST_DESTROY_AND_FREE);
  // Three nodes deleted before and three destroyed now make 6.
  EXPECT_EQ(CountedNode::destroyed, 6);
  fill(true);
  PtrList_Clear(&list, PTRLIST_FREE);
  // PTRLIST_FREE gives the memory back without running destructors, so the count stays at 6.
  EXPECT_EQ(CountedNode::destroyed, 6);
  EXPECT_EQ(list.tail, nullptr);
}

}  // namespace
