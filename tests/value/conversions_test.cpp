/*
 * Checks how script values turn into numbers, hashes and text, and how array elements and property
 * objects are read and written through the same calls. Conversions that fail raise an error, whose
 * message the tests capture and compare. The array tests depend on shared state: CurrentOwnerToken
 * decides whether a write changes a shared array in place or copies it first, and
 * g_ArrayIndexError records the last read out of range. Values that hold strings or arrays are
 * counted references, which is why many tests release them step by step.
 */
#include "value/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "buffer/buffer.h"
#include "platform/memory.h"
#include "value/variables.h"
#include "value_test_support.h"

namespace {

class ConversionsTest : public ValueTest {
 protected:
  void TearDown() override {
    // Pops until the stack reports nothing left, so that owners pushed during a test do not reach
    // the next one.
    while (OwnerStack_Pop(1) > 0) {
    }
    ValueTest::TearDown();
  }
};

TEST_F(ConversionsTest, NumericConversions) {
  RValue v = Real(3.99);
  EXPECT_EQ(RValue_AsI32(&v), 3);
  v = Real(-3.99);
  EXPECT_EQ(RValue_AsI32(&v), -3);
  // A real that does not fit, or a NaN, converts to the smallest integer of the target type and
  // raises nothing.
  v = Real(1e10);
  EXPECT_EQ(RValue_AsI32(&v), INT32_MIN);
  v = Real(NAN);
  EXPECT_EQ(RValue_AsI64(&v), INT64_MIN);
  RValue s = Str(" 42");
  EXPECT_EQ(RValue_AsI32(&s), 42);
  RValue_Release(&s);
  s = Str("x");
  EXPECT_EQ(RaisedMessage([&] { RValue_AsI32(&s); }), "unable to convert string \"x\" to integer");
  EXPECT_EQ(RaisedMessage([&] { RValue_AsReal(&s); }), "unable to convert string \"x\" to number");
  EXPECT_EQ(RaisedMessage([&] { RValue_AsBool(&s); }), "unable to convert string \"x\" to bool");
  RValue_Release(&s);
  // Text converts to a pointer as hexadecimal, so "ff" is 255. Text that is not hexadecimal gives
  // 0 without an error, unlike the numeric conversions above.
  s = Str("ff");
  EXPECT_EQ(RValue_AsPtr(&s), 255);
  RValue_Release(&s);
  s = Str("zz");
  EXPECT_EQ(RaisedMessage([&] { EXPECT_EQ(RValue_AsPtr(&s), 0); }), "");
  RValue_Release(&s);
  s = Str("TRUE");
  EXPECT_TRUE(RValue_AsBool(&s));
  RValue_Release(&s);
  // A bool holds its value as a real, and exactly 0.5 still counts as false.
  v = Kind(VALUE_BOOL);
  v.real = 0.5;
  EXPECT_FALSE(RValue_AsBool(&v));
  // Undefined is accepted as false by the bool conversion but raises in the real one.
  v = Kind(VALUE_UNDEFINED);
  EXPECT_EQ(RaisedMessage([&] { EXPECT_FALSE(RValue_AsBool(&v)); }), "");
  EXPECT_EQ(RaisedMessage([&] { RValue_AsReal(&v); }), "REAL argument is undefined");
  v = Kind(VALUE_PTR, 1);
  EXPECT_EQ(RaisedMessage([&] { RValue_AsBool(&v); }), "bool argument is ptr");
  v = Kind(VALUE_VEC3);
  EXPECT_EQ(RaisedMessage([&] { RValue_AsI64(&v); }), "I64 argument incorrect type 4");
  v = Kind(VALUE_UNSET);
  EXPECT_EQ(RaisedMessage([&] { RValue_AsI32(&v); }), "I32 argument is unset");
  v = Kind(VALUE_ARRAY);
  EXPECT_EQ(RaisedMessage([&] { RValue_AsI64(&v); }), "INT64 argument is array");
}

TEST_F(ConversionsTest, Hash) {
  // A whole real hashes to the low 32 bits of its integer value, so -2 gives 0xFFFFFFFE.
  RValue v = Real(-2);
  EXPECT_EQ(RValue_Hash(&v), 0xFFFFFFFEu);
  v = Str("abc");
  EXPECT_EQ(RValue_Hash(&v), 0xCADBBE3Du);
  RValue_Release(&v);
  v = Kind(VALUE_UNDEFINED);
  EXPECT_EQ(RValue_Hash(&v), 1u);
  // A string value without a string behind it hashes to 0 instead of being dereferenced.
  v = Kind(VALUE_STRING);
  EXPECT_EQ(RValue_Hash(&v), 0u);
}

TEST_F(ConversionsTest, TextForms) {
  struct Case {
    RValue v;
    const char* text;
  };
  // Whole reals print without decimals and others with exactly two, so 3.14159 becomes "3.14".
  // Negative zero loses its sign.
  Case cases[] = {
      {Real(3), "3"},          {Real(3.14159), "3.14"}, {Real(-0.5), "-0.50"},   {Real(-0.0), "0"},
      {Real(1e15), "1000000000000000"}, {Real(1.5), "1.50"}, {Real(NAN), "NaN"}, {Real(INFINITY), "inf"},
      {Kind(VALUE_INT32, (uint32_t)-7), "-7"}, {Kind(VALUE_INT64, -12), "-12"}, {Kind(VALUE_UNDEFINED), "undefined"},
      {Kind(VALUE_PTR), "null"}, {Kind(VALUE_OBJECT), "null"}, {Kind(VALUE_NULL), ""}, {Kind(VALUE_VEC3), ""},
  };
  for (Case& c : cases) EXPECT_EQ(ValueText(c.v), c.text);
  RValue b = Kind(VALUE_BOOL);
  // A bool holding NaN prints as true.
  b.real = NAN;
  EXPECT_EQ(ValueText(b), "1");
  // 301 digits, the point and two decimals make 304 characters, so the text needs more room than a
  // small fixed buffer.
  EXPECT_EQ(ValueText(Real(1e300)).size(), 304u);  // all the digits and two decimals
  RValue unset = Kind(VALUE_UNSET);
  EXPECT_EQ(RaisedMessage([&] { ValueText(unset); }), "STRING argument is unset");
}

// Whole numbers are written without the C formatter; the text must be the formatter's for
// every kind and at every edge: signs, digit-count steps, the int32 and int64 limits and the
// last reals that still count as whole.
TEST_F(ConversionsTest, WholeNumberTextIsTheFormattersText) {
  auto printed = [](long long n) {
    char text[32];
    snprintf(text, sizeof text, "%lld", n);
    return std::string(text);
  };
  const int64_t wholes[] = {0, 1, -1, 9, 10, -10, 99, 100, 999999999, 1000000000, INT32_MAX, INT32_MIN,
                            (int64_t)INT32_MAX + 1, (int64_t)INT32_MIN - 1, 9007199254740992, -9007199254740993,
                            999999999999999999, 1000000000000000000, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t n : wholes) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ValueText(Kind(VALUE_INT64, n)), printed(n));
    // The cast through uint32_t leaves the upper half of the payload zero, so a negative number
    // prints correctly just when the low 32 bits are read as signed.
    if (n >= INT32_MIN && n <= INT32_MAX) EXPECT_EQ(ValueText(Kind(VALUE_INT32, (uint32_t)(int32_t)n)), printed(n));
    // Near INT64_MAX the double rounds up to 2^63, which no int64 can hold. Casting it back would
    // be undefined, so such values are skipped here.
    if ((double)n >= -9223372036854775808.0 && (double)n < 9223372036854775808.0)
      EXPECT_EQ(ValueText(Real((double)n)), printed((long long)(double)n));
  }
  // The largest whole reals below 2^63 and from -2^63 still take the integer form; beyond
  // them the real form with two decimals.
  EXPECT_EQ(ValueText(Real(9223372036854774784.0)), printed(9223372036854774784LL));
  EXPECT_EQ(ValueText(Real(-9223372036854775808.0)), printed(INT64_MIN));
  // Doubles are 1,024 apart just below 2^63 and 2,048 apart just beyond -2^63, so the values
  // tested here are direct neighbours on each side of the limits.
  EXPECT_EQ(ValueText(Real(9223372036854775808.0)), "9223372036854775808.00");
  EXPECT_EQ(ValueText(Real(-9223372036854777856.0)), "-9223372036854777856.00");
}

TEST_F(ConversionsTest, ArrayTextQuotesStringsAndGuardsRecursion) {
  RValue inner = ValueArray({});
  RValue outer = ValueArray({inner});
  // An empty array prints as two blanks between its brackets.
  EXPECT_EQ(ValueText(outer), "[ [  ] ]");
  RValue mixed = ValueArray({Real(1), Str("a")});
  EXPECT_EQ(ValueText(mixed), "[ 1,\"a\" ]");
  // an array holding itself
  RValue self = ValueArray({Real(0)});
  // The array becomes its own first element. The guard has to notice an array that is still being
  // written, yet accept one that is already finished, as the side-by-side case below requires.
  RValue_Assign(&self.arr->m_items[0], &self);
  EXPECT_EQ(ValueText(self), "[ \"Warning: recursive array found\" ]");
  // the same array twice side by side is written twice
  RValue twice = ValueArray({Real(0), Real(0)});
  RValue_Assign(&twice.arr->m_items[0], &mixed);
  RValue_Assign(&twice.arr->m_items[1], &mixed);
  EXPECT_EQ(ValueText(twice), "[ [ 1,\"a\" ],[ 1,\"a\" ] ]");
}

// Each level of the text form takes native stack: a chain 100,000 arrays deep is cut, once.
TEST_F(ConversionsTest, ArrayTextOfAVeryDeepChainIsCut) {
  RValue chain = ValueArray({});
  for (int i = 0; i < 100000; ++i) {
    RValue outer = ValueArray({Real(0)});
    // The new outer array takes its own reference to the chain, so the old one can be released and
    // the outermost array alone keeps everything alive.
    RValue_Assign(&outer.arr->m_items[0], &chain);
    RValue_Release(&chain);
    chain = outer;
  }
  std::string text = ValueText(chain);
  const std::string warning = "\"Warning: array nested too deep\"";
  size_t at = text.find(warning);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find(warning, at + 1), std::string::npos);
  // Each opened array writes "[ ", so counting the pairs gives the depth reached before the cut:
  // 1,024 levels.
  size_t opened = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) opened += text.compare(i, 2, "[ ") == 0;
  EXPECT_EQ(opened, 1024u);
  EXPECT_EQ(text.substr(0, 6), "[ [ [ ");
  RValue_Release(&chain);
}

TEST_F(ConversionsTest, ElementWritesGrowAndCopyOnWrite) {
  RValue a = Kind(VALUE_UNDEFINED);
  RValue one = Real(1);
  // Arrays remember the owner that created them, and a write compares that with the current token.
  CurrentOwnerToken = 1;
  // Writing index 5 of an undefined value creates an array of length 6 and fills the gap, 0 to 4,
  // with reals.
  RValue_WriteElement(&a, &one, nullptr, 5);
  ASSERT_EQ(RValue_Kind(&a), VALUE_ARRAY);
  EXPECT_EQ(a.arr->m_length, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.arr->m_items[i].kind, VALUE_REAL);
  EXPECT_EQ(a.arr->m_items[5].real, 1);

  RValue b = Kind(VALUE_UNDEFINED);
  // Assigning shares the array instead of copying it, so its reference count rises to 2.
  RValue_Assign(&b, &a);
  RefDynamicArrayOfRValue* shared = a.arr;
  EXPECT_EQ(shared->m_refCount, 2);
  RValue two = Real(2);
  RValue_WriteElement(&b, &two, nullptr, 0);  // same owner: in place
  EXPECT_EQ(a.arr->m_items[0].real, 2);
  CurrentOwnerToken = 2;
  RValue three = Real(3);
  // The copy takes over b's place, so the shared array falls back to one reference and a still
  // reads 2.
  RValue_WriteElement(&b, &three, nullptr, 0);  // other owner: b gets its own copy
  EXPECT_NE(b.arr, shared);
  EXPECT_EQ(b.arr->m_owner, 2);
  EXPECT_EQ(a.arr->m_items[0].real, 2);
  EXPECT_EQ(b.arr->m_items[0].real, 3);
  EXPECT_EQ(shared->m_refCount, 1);

  RValue s = Str("text");
  // Writing an element of a string discards the text and leaves a one-element array.
  RValue_WriteElement(&s, &one, nullptr, 0);
  ASSERT_EQ(RValue_Kind(&s), VALUE_ARRAY);
  EXPECT_EQ(s.arr->m_length, 1);

  shared->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
  EXPECT_EQ(RaisedMessage([&] { RValue_WriteElement(&a, &one, nullptr, 0); }), "Unable to write to immutable array");
  RValue_Release(&a);
  RValue_Release(&b);
  RValue_Release(&s);
}

TEST_F(ConversionsTest, ElementReads) {
  RValue a = ValueArray({Real(1), Real(2), Str("x")});
  RValue out = Kind(VALUE_UNSET);
  // A read out of range does not raise here: it returns false, writes a real to the output and
  // records the index and length for the caller to report.
  EXPECT_FALSE(RValue_ReadElement(&out, &a, nullptr, 10, false, false));
  EXPECT_EQ(out.kind, VALUE_REAL);
  EXPECT_EQ(g_ArrayIndexError.index, 10);
  EXPECT_EQ(g_ArrayIndexError.length, 3);
  EXPECT_TRUE(RValue_ReadElement(&out, &a, nullptr, 2, false, false));
  EXPECT_STREQ(RValue_Text(&out), "x");
  // The element and the output share one string, so the read has added a reference that must be
  // released.
  EXPECT_EQ(out.str->refCount, 2);
  RValue_Release(&out);
  RValue n = Real(5);
  EXPECT_EQ(RaisedMessage([&] { RValue_ReadElement(&out, &n, nullptr, 0, false, false); }),
            "trying to index a variable which is not an array");
  // a by-reference read for a nested write makes the element an array
  RValue ref = Kind(VALUE_UNSET);
  // The result points at the element inside the array, not at a copy, so a nested write lands in
  // place. The real 1 stored there is replaced by an array.
  EXPECT_TRUE(RValue_ReadElement(&ref, &a, nullptr, 0, true, false));
  ASSERT_EQ(ref.kind, VALUE_PTR);
  EXPECT_EQ(ref.ptr, &a.arr->m_items[0]);
  EXPECT_EQ(RValue_Kind(&a.arr->m_items[0]), VALUE_ARRAY);
  RValue_Release(&a);
}

int s_GetterCalls = 0;
// Returns its index argument as the result, which lets the test see exactly which index reached
// the routine.
void Getter(KXObjectBase*, KXObjectBase*, RValue& result, int32_t, RValue** args) {
  ++s_GetterCalls;
  RValue_SetReal(&result, (double)args[0]->v64);
}
RValue s_LastSet;
void Setter(KXObjectBase*, KXObjectBase*, RValue&, int32_t, RValue** args) { s_LastSet = *args[0]; }

TEST_F(ConversionsTest, PropertyObjectsRunTheirRoutines) {
  KXObjectBase* holder = KXObjectBase_Alloc(0, VALUE_UNSET, 0);
  RValue p;
  PropertyObject_NewValue(&p, holder, Getter, Setter);
  RValue out = Kind(VALUE_UNSET);
  PropertyObject_Get(&out, &p, nullptr, ARRAY_NO_INDEX);
  // Reading without an index still passes ARRAY_NO_INDEX to the getter, which shows as
  // -2147483648.
  EXPECT_EQ(out.real, -2147483648.0);
  RValue seven = Real(7);
  // An element write to a property calls its setter; it does not turn the value into an array as
  // it does for a string.
  RValue_WriteElement(&p, &seven, nullptr, ARRAY_NO_INDEX);
  EXPECT_EQ(s_LastSet.real, 7);
  EXPECT_EQ(RValue_Kind(&p), VALUE_OBJECT);  // the property stays
  RValue unbound;
  // Without a holder the getter needs a self from the caller, and the null passed below leaves it
  // with neither. The missing setter fails even though a self is given.
  PropertyObject_NewValue(&unbound, nullptr, Getter, nullptr);
  EXPECT_EQ(RaisedMessage([&] { PropertyObject_Get(&out, &unbound, nullptr, 0); }),
            "Dynamically bound property called with NULL self");
  EXPECT_EQ(RaisedMessage([&] { PropertyObject_Set(&unbound, &seven, holder, 0); }), "Unable to set property");
}

TEST_F(ConversionsTest, RepeatString) {
  RValue dst = Real(3);
  RValue src = Str("ab");
  // The destination is also the input: it holds the count, 3, and is then overwritten with the
  // text. A negative count gives an empty string.
  RValue_RepeatString(&dst, &src);
  EXPECT_STREQ(RValue_Text(&dst), "ababab");
  RValue_Release(&dst);
  dst = Real(-1);
  RValue_RepeatString(&dst, &src);
  EXPECT_STREQ(RValue_Text(&dst), "");
  RValue_Release(&dst);
  RValue_Release(&src);
}

}  // namespace
