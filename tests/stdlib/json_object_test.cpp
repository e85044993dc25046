// The JSON object of the standard objects: parse into plain objects and Arrays with the
// value kinds of the JSON built-ins, its two errors and trailing white space and comments,
// and stringify of a struct and of Arrays, installed by the builder start-up hands to the
// object layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lang/js_test_support.h"
#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_property.h"
#include "stdlib/json_object.h"
#include "value/plain_object.h"

namespace {

class JSJsonTest : public JSTest {
 protected:
  void SetUp() override {
    JS_SetJsonObjectBuilder(JsonObject_Build);
    JSTest::SetUp();
  }
  void TearDown() override {
    JSTest::TearDown();
    JS_SetJsonObjectBuilder(nullptr);
  }
  // Arguments released however the call ends (a throw without a handler leaves by a runtime
  // error).
  struct Args {
    std::vector<RValue> values;
    ~Args() {
      for (RValue& v : values) RValue_Release(&v);
    }
  };
  static RValue Call(const char* member, std::vector<RValue> values) {
    Args args{std::move(values)};
    RValue json, function, result;
    JS_GetProperty(GlobalObject, &json, "JSON");
    EXPECT_EQ(RValue_Kind(&json), (uint32_t)VALUE_OBJECT);
    JS_GetProperty(json.obj, &function, member);
    RValue_SetUndefined(&result);
    JS_CallFunctionObject(json.obj, json.obj, &result, function.obj, (int32_t)args.values.size(), args.values.data());
    return result;
  }
  static std::string Text(RValue v) {
    std::string out = RValue_Text(&v) ? RValue_Text(&v) : "";
    RValue_Release(&v);
    return out;
  }
};

TEST_F(JSJsonTest, ParseGivesEnumerableMembersWithTheBuiltinsValueKinds) {
  RValue r = Call("parse", {Str("{\"a\": 1, \"b\": [true, null], \"c\": \"@i64@10$i64$x\", \"d\": \"@i64@ff$i64$\"}")});
  ASSERT_EQ(RValue_Kind(&r), (uint32_t)VALUE_OBJECT);
  KXObjectBase* o = r.obj;
  RValue a, b;
  JS_GetProperty(o, &a, "a");
  EXPECT_EQ(RValue_Kind(&a), (uint32_t)VALUE_REAL);
  EXPECT_EQ(a.real, 1);
  RValue own;
  JS_GetOwnProperty(o, &own, "a");
  EXPECT_EQ(own.flags, JS_FLAGS_ALL);
  JS_GetProperty(o, &b, "b");
  ASSERT_TRUE(JS_IsArrayObject(b.obj));
  KXObjectBase* store = JS_ArrayStoreOf(b.obj);
  ASSERT_EQ(store->m_slotCount, 2u);
  EXPECT_EQ(RValue_Kind(&store->m_slots[0]), (uint32_t)VALUE_REAL);
  EXPECT_EQ(store->m_slots[0].real, 1);
  EXPECT_EQ(RValue_Kind(&store->m_slots[1]), (uint32_t)VALUE_PTR);
  EXPECT_EQ(store->m_slots[1].ptr, nullptr);
  RValue d;
  JS_GetProperty(o, &d, "d");
  EXPECT_EQ(RValue_Kind(&d), (uint32_t)VALUE_INT64);
  EXPECT_EQ(d.v64, 255);
  RValue c;
  JS_GetProperty(o, &c, "c");
  EXPECT_EQ(RValue_Kind(&c), (uint32_t)VALUE_STRING);
  RValue_Release(&c);
}

TEST_F(JSJsonTest, ParseErrors) {
  auto parse = [](const char* text) {
    return Thrown([&] {
      RValue r = Call("parse", {Str(text)});
      RValue_Release(&r);
    });
  };
  EXPECT_EQ(parse("[1, 2"), "SyntaxError: JSON.parse - error parsing input data");
  EXPECT_EQ(parse("[1] x"), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input");
  EXPECT_EQ(parse("{} \xC3\xA9"), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input");
  // white space and comments after the value are no trailing text
  for (const char* text : {"[1]\n", "[1] \t\r\n ", "[1] /* c */ // d\n", "7\n"}) EXPECT_EQ(parse(text), "") << text;
  // without an argument the text is "undefined"
  EXPECT_EQ(Thrown([] { Call("parse", {}); }), "SyntaxError: JSON.parse - error parsing input data");
}

TEST_F(JSJsonTest, StringifyLeavesOutMethodsAndUnsetMembers) {
  RValue parsed = Call("parse", {Str("{\"a\": 1}")});
  KXObjectBase* o = JS_NewPlainObject();
  KXObjectBase_AddReal(o, "x", 2, JS_FLAGS_ALL);
  KXObjectBase_AddObject(o, "f", JS_NewBuiltinFunction(nullptr, 0, false), JS_FLAGS_ALL);
  RValue unset;
  RValue_SetUnset(&unset);
  KXObjectBase_AddRValue(o, "gone", &unset, JS_FLAGS_ALL);
  std::string text = Text(Call("stringify", {JS_ObjectValue(o)}));
  EXPECT_NE(text.find("\"x\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"f\""), std::string::npos) << text;
  EXPECT_EQ(text.find("gone"), std::string::npos) << text;
  EXPECT_EQ(Text(Call("stringify", {Real(1.5)})), "1.5");
  EXPECT_EQ(Text(Call("stringify", {JS_ObjectValue(parsed.obj)})), "{ \"a\": 1.0 }");
  EXPECT_EQ(PendingMessage(), "");
}

TEST_F(JSJsonTest, StringifyWritesArraysAsListsSoAParseRoundTripKeepsTheShape) {
  struct Case {
    const char* text;
    const char* again;
  };
  const Case cases[] = {
      {"[]", "[ ]"},
      {"[1, \"x\", null]", "[ 1.0, \"x\", null ]"},
      {"{\"a\": [[2], {\"b\": [true]}]}", "{ \"a\": [ [ 2.0 ], { \"b\": [ 1.0 ] } ] }"},
  };
  for (const Case& c : cases) {
    RValue parsed = Call("parse", {Str(c.text)});
    EXPECT_EQ(Text(Call("stringify", {parsed})), c.again) << c.text;
  }
  // Holes, and the elements a longer length adds, are null.
  RValue out;
  RValue_SetUnset(&out);
  KXObjectBase* array = JS_NewArrayObject(&out, 4);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  RValue five = Real(5);
  ArrayStore_Set(store, 1, &five);
  store->m_slotCount = 3;
  EXPECT_EQ(Text(Call("stringify", {out})), "[ null, 5.0, null ]");
  RValue grown = Real(5);
  JS_Put(array, &grown, "length", false);
  EXPECT_EQ(Text(Call("stringify", {out})), "[ null, 5.0, null, null, null ]");
  // An Array that holds itself writes null for the inner reference.
  ArrayStore_Set(store, 0, &out);
  EXPECT_EQ(Text(Call("stringify", {out})), "[ null, 5.0, null, null, null ]");
  EXPECT_EQ(PendingMessage(), "");
}

}  // namespace
