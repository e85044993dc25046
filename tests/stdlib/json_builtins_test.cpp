// The JSON built-ins as scripts call them: json_stringify by kind, structs and cycles through
// several containers, json_parse into structs and arrays and its errors, json_decode's
// wrappings, json_encode of nested and self-holding maps, and the map text routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../ds/ds_test_support.h"
#include "ds/json_convert.h"
#include "platform/memory.h"
#include "stdlib/json_builtins.h"
#include "value/plain_object.h"
#include "value/variables.h"

namespace {

class JsonBuiltins : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    int32_t id;
    if (!FunctionId_FromName("json_encode", &id)) BuiltinTable_AddRows(kJsonBuiltinRows);
  }

  // json_stringify's text of the value.
  static std::string Stringify(const RValue& v) { return Text("json_stringify", {v}); }

  static RValue Marked(double id, uint32_t mark) {
    RValue v = Real(id);
    v.kind |= mark;
    return v;
  }
  static RValue Struct() {
    KXObjectBase* o = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
    SetupPlainObject(o);
    RValue v;
    v.obj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
  }
  static void Member(const RValue& s, const char* name, const RValue& value) {
    KXObjectBase_AddRValue(s.obj, name, &value, 7);
  }
  static RValue NewArray(int32_t length) {
    RValue v;
    RValue_SetArray(&v, RefArray_New());
    RefArray_SetLength(v.arr, length);
    return v;
  }
  // A string member of a map, or "<kind N>".
  static std::string MapText(int32_t map, const char* key) {
    DsTest::OwnedText k(key);
    RValue r = Call("ds_map_find_value", {Real(map), k});
    std::string out = RValue_Kind(&r) == VALUE_STRING ? RValue_Text(&r) : "<kind " + std::to_string(RValue_Kind(&r)) + ">";
    RValue_Release(&r);
    return out;
  }
  static RValue MapValue(int32_t map, const char* key) {
    DsMutexHold hold;
    RValue k;
    RValue_InitString(&k, key);
    DsMapEntry* e = DsMap_GetById(map)->Find(&k);
    RValue_Release(&k);
    return e ? e->value : Kind(VALUE_UNSET);
  }
};

TEST_F(JsonBuiltins, StringifyByKind) {
  RValue one = NewArray(1);
  RValue_SetReal(&one.arr->m_items[0], 1);
  int dummy;
  struct Case {
    RValue value;
    const char* text;
  } cases[] = {
      {Real(5), "5.0"},
      {Kind(VALUE_INT32, 7), "7"},
      {Kind(VALUE_INT64, 2147483646), "2147483646"},
      {Kind(VALUE_INT64, 2147483647), "2147483647.0"},
      {Kind(VALUE_INT64, -2147483647), "-2147483647"},
      {Kind(VALUE_INT64, INT64_MIN), "-9223372036854775808.0"},
      {Kind(VALUE_INT64, (1LL << 53)), "9007199254740992.0"},
      {Kind(VALUE_INT64, (1LL << 53) + 1), "\"@i64@20000000000001$i64$\""},
      {Kind(VALUE_INT64, -1 - (1LL << 53)), "\"@i64@ffdfffffffffffff$i64$\""},
      {Kind(VALUE_INT64, INT64_MAX), "\"@i64@7fffffffffffffff$i64$\""},
      {Kind(VALUE_UNDEFINED), "null"},
      {Kind(VALUE_PTR, 0), "null"},
      {Kind(VALUE_NULL), "null"},
      {Kind(VALUE_VEC3), "null"},
      {Kind(VALUE_UNSET), "null"},
      {Kind(VALUE_BOOL), "true"},
      {one, "[ 1.0 ]"},
  };
  RValue_SetBool(&cases[15].value, true);
  for (Case& c : cases) EXPECT_EQ(Stringify(c.value), c.text) << c.text;
  char pointer[24];
  snprintf(pointer, sizeof pointer, "\"%p\"", (void*)&dummy);
  EXPECT_EQ(Stringify(Kind(VALUE_PTR, (int64_t)(intptr_t)&dummy)), pointer);
  DsTest::OwnedText text("a\tb");
  EXPECT_EQ(Stringify(text), "\"a\\tb\"");
  EXPECT_EQ(RaisedMessage([] { CallBuiltin("json_stringify", nullptr, 0); }), "json_stringify expects a parameter");
  RValue_Release(&one);
}

TEST_F(JsonBuiltins, StringifyLeavesOutMethodsAndUnsetMembers) {
  RValue s = Struct();
  Member(s, "score", Real(3));
  RValue method;
  method.obj = ScriptRef_NewNative(Builtin_DoNothing, "m");
  method.flags = 0;
  method.kind = VALUE_OBJECT;
  Member(s, "method", method);
  Member(s, "unset", Kind(VALUE_UNSET));
  EXPECT_EQ(Stringify(s), "{ \"score\": 3.0 }");
}

TEST_F(JsonBuiltins, CyclesEndAtTheFirstContainerMetAgainOnThePath) {
  // a struct holding itself, an array holding itself, and a struct -> array -> struct ring
  RValue s = Struct();
  Member(s, "self", s);
  EXPECT_EQ(Stringify(s), "{ \"self\": null }");
  RValue a = NewArray(1);
  RValue_CopyShared(&a.arr->m_items[0], &a);
  EXPECT_EQ(Stringify(a), "[ null ]");
  RValue ring = Struct();
  RValue inner = NewArray(2);
  RValue_CopyShared(&inner.arr->m_items[0], &ring);
  RValue_SetReal(&inner.arr->m_items[1], 4);
  Member(ring, "items", inner);
  EXPECT_EQ(Stringify(ring), "{ \"items\": [ null, 4.0 ] }");
  // one struct reached twice, side by side, is written twice
  RValue twice = NewArray(2);
  RValue leaf = Struct();
  Member(leaf, "v", Real(1));
  RValue_CopyShared(&twice.arr->m_items[0], &leaf);
  RValue_CopyShared(&twice.arr->m_items[1], &leaf);
  EXPECT_EQ(Stringify(twice), "[ { \"v\": 1.0 }, { \"v\": 1.0 } ]");
  // a map holding a list holding the map: the unmarked top map is written once more
  int32_t map = (int32_t)Num("ds_map_create", {});
  int32_t list = (int32_t)Num("ds_list_create", {});
  DsTest::OwnedText l("l");
  Num("ds_map_add", {Real(map), l, Marked(list, DS_MARK_LIST)});
  Num("ds_list_add", {Real(list), Marked(map, DS_MARK_MAP)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"l\": [ { \"l\": null } ] }");
  EXPECT_EQ(Stringify(Marked(map, DS_MARK_MAP)), "{ \"l\": [ null ] }");
  // stamps are as they were
  EXPECT_EQ(DsMap_GetById(map)->m_stamp, 0);
  EXPECT_EQ(DsList_Get(list)->m_stamp, 0);
  EXPECT_EQ(s.obj->m_visitStamp, 0u);
  RValue_Release(&a);
  RValue_Release(&inner);
  RValue_Release(&twice);
}

// What a writer writes its reader reads back: nesting up to the limit round-trips through
// json_stringify and json_parse, and json_encode and json_decode (the top map counted); one
// level more is refused whole, never cut to null.
TEST_F(JsonBuiltins, DeepNestingRoundTripsOrIsRefused) {
  for (int32_t levels : {JSON_ENCODE_MAX_DEPTH, JSON_ENCODE_MAX_DEPTH + 1}) {
    SCOPED_TRACE(levels);
    const bool fits = levels <= JSON_ENCODE_MAX_DEPTH;
    RValue top = Struct();
    RValue at = top;
    int32_t map = (int32_t)Num("ds_map_create", {});
    int32_t innerMap = map;
    DsTest::OwnedText n("n");
    for (int i = 1; i < levels; ++i) {
      RValue next = Struct();
      Member(at, "n", next);
      at = next;
      int32_t inner = (int32_t)Num("ds_map_create", {});
      Num("ds_map_add_map", {Real(innerMap), n, Real(inner)});
      innerMap = inner;
    }
    Member(at, "n", Real(1));
    Num("ds_map_add", {Real(innerMap), n, Real(1)});
    if (fits) {
      std::string text = Stringify(top);
      DsTest::OwnedText written(text.c_str());
      RValue back = Call("json_parse", {written});
      EXPECT_EQ(Stringify(back), text);
      RValue_Release(&back);
      std::string encoded = Text("json_encode", {Real(map)});
      DsTest::OwnedText mapText(encoded.c_str());
      const double decoded = Num("json_decode", {mapText});
      EXPECT_EQ(Text("json_encode", {Real(decoded)}), encoded);
      Num("ds_map_destroy", {Real(decoded)});
    } else {
      EXPECT_EQ(RaisedMessage([&] { Call("json_stringify", {top}); }),
                "json_stringify :: containers nested more than 256 deep");
      EXPECT_EQ(RaisedMessage([&] { Call("json_encode", {Real(map)}); }),
                "json_encode :: containers nested more than 256 deep");
      JsonPrintBuf* out = JsonPrintBuf_New();
      JsonPrintBuf_Append(out, "kept", 4);
      EXPECT_EQ(Json_WriteValue(&top, out), JSON_TOO_DEEP);
      EXPECT_EQ(Json_WriteMapId(map, out), JSON_TOO_DEEP);
      EXPECT_STREQ(out->text, "kept");
      JsonPrintBuf_Free(out);
    }
    Num("ds_map_destroy", {Real(map)});
  }
}

// Whether DsMutex was held each time a key's toString ran, and the name it gave.
std::vector<bool> s_HeldWhileNamed;

void NameKey(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  s_HeldWhileNamed.push_back(DsMutex_HeldHere());
  RValue_SetString(&result, "K");
}

TEST_F(JsonBuiltins, AStructKeyIsNamedByItsToStringWithTheDsLockReleased) {
  s_HeldWhileNamed.clear();
  RValue key = Struct();
  RValue method;
  method.obj = ScriptRef_NewNative(NameKey, "toString");
  method.flags = 0;
  method.kind = VALUE_OBJECT;
  Member(key, "toString", method);
  int32_t map = (int32_t)Num("ds_map_create", {});
  Num("ds_map_add", {Real(map), key, Real(1)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"K\": 1.0 }");
  EXPECT_EQ(s_HeldWhileNamed, (std::vector<bool>{false})) << "named once, outside the lock";
  {
    DsMutexHold held;  // a caller that holds the lock: no script runs, the key is named empty
    EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"\": 1.0 }");
  }
  EXPECT_EQ(s_HeldWhileNamed.size(), 1u);
  Num("ds_map_destroy", {Real(map)});
  s_HeldWhileNamed.clear();
}

TEST_F(JsonBuiltins, EncodeMapsWithNestedContainersAndKeysOfEveryKind) {
  int32_t map = (int32_t)Num("ds_map_create", {});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ }");
  EXPECT_EQ(Text("json_encode", {Real(map + 1)}), "");
  EXPECT_EQ(Text("json_encode", {Real(-1)}), "");
  Num("ds_map_add", {Real(map), Real(5), Real(1)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"5\": 1.0 }");
  Num("ds_map_delete", {Real(map), Real(5)});
  Num("ds_map_add", {Real(map), Real(1.5), Real(2)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"1.50\": 2.0 }");
  Num("ds_map_delete", {Real(map), Real(1.5)});
  // a map that holds its own id: once more nested, then null
  DsTest::OwnedText self("self"), gone("gone");
  Num("ds_map_add", {Real(map), self, Marked(map, DS_MARK_MAP)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"self\": { \"self\": null } }");
  Num("ds_map_delete", {Real(map), self});
  Num("ds_map_add", {Real(map), gone, Marked(999, DS_MARK_MAP)});
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ \"gone\": null }");
  char* text = nullptr;
  DsMap_ToJSONText(map, &text);
  EXPECT_STREQ(text, "{ \"gone\": null }");
  DsMap_ToJSONText(map + 50, &text);  // no map: the text stays
  EXPECT_STREQ(text, "{ \"gone\": null }");
  MemoryManager::Free(text);
}

TEST_F(JsonBuiltins, ParseIntoStructsAndArrays) {
  DsTest::OwnedText list("[1, true, null]");
  RValue r = Call("json_parse", {list});
  ASSERT_EQ(RValue_Kind(&r), VALUE_ARRAY);
  ASSERT_EQ(r.arr->m_length, 3);
  EXPECT_EQ(RValue_Kind(&r.arr->m_items[0]), VALUE_REAL);
  EXPECT_EQ(r.arr->m_items[0].real, 1);
  EXPECT_EQ(RValue_Kind(&r.arr->m_items[1]), VALUE_REAL);
  EXPECT_EQ(r.arr->m_items[1].real, 1);
  EXPECT_EQ(RValue_Kind(&r.arr->m_items[2]), VALUE_PTR);
  EXPECT_EQ(r.arr->m_items[2].ptr, nullptr);
  RValue_Release(&r);

  DsTest::OwnedText object("{\"a\": {\"b\": [\"x\", \"@i64@ff$i64$\"]}, \"c\": 2}");
  r = Call("json_parse", {object});
  ASSERT_EQ(RValue_Kind(&r), VALUE_OBJECT);
  EXPECT_STREQ(r.obj->m_className, "___struct___");
  RValue* a = KXObjectBase_FindProperty(r.obj, "a");
  ASSERT_TRUE(a && RValue_Kind(a) == VALUE_OBJECT);
  RValue* b = KXObjectBase_FindProperty(a->obj, "b");
  ASSERT_TRUE(b && RValue_Kind(b) == VALUE_ARRAY);
  EXPECT_STREQ(RValue_Text(&b->arr->m_items[0]), "x");
  EXPECT_EQ(RValue_Kind(&b->arr->m_items[1]), VALUE_INT64);
  EXPECT_EQ(b->arr->m_items[1].v64, 255);
  EXPECT_EQ(KXObjectBase_FindProperty(r.obj, "c")->real, 2);
  // and back; members come in the order of their variable ids, which earlier tests may have
  // handed out
  EXPECT_THAT(Stringify(r), testing::AnyOf("{ \"a\": { \"b\": [ \"x\", 255 ] }, \"c\": 2.0 }",
                                           "{ \"c\": 2.0, \"a\": { \"b\": [ \"x\", 255 ] } }"));
  RValue_Release(&r);

  DsTest::OwnedText null("null"), bad("[1"), empty("");
  EXPECT_EQ(RaisedMessage([&] { Call("json_parse", {null}); }), "JSON parse error");
  EXPECT_EQ(RaisedMessage([&] { Call("json_parse", {bad}); }), "JSON parse error");
  EXPECT_EQ(RaisedMessage([&] { Call("json_parse", {empty}); }), "JSON parse error");
  EXPECT_EQ(RaisedMessage([&] { Call("json_parse", {Real(5)}); }), "json_parse : expects a string argument");
  DsTest::OwnedText shortForm("\"@i64@$i64$\"");  // not longer than 10 characters
  EXPECT_EQ(Text("json_parse", {shortForm}), "@i64@$i64$");
}

TEST_F(JsonBuiltins, DecodeWrapsWhatIsNoObject) {
  DsTest::OwnedText object("{\"a\": {\"b\": null}, \"n\": 1.5}");
  int32_t m = (int32_t)Num("json_decode", {object});
  ASSERT_GE(m, 0);
  RValue a = MapValue(m, "a");
  EXPECT_EQ(a.kind & DS_MARKS, DS_MARK_MAP);
  EXPECT_EQ(a.real, m - 1);  // the nested map's id comes first
  RValue b = MapValue((int32_t)a.real, "b");
  EXPECT_EQ(RValue_Kind(&b), VALUE_PTR);
  EXPECT_EQ(b.ptr, nullptr);
  EXPECT_EQ(MapValue(m, "n").real, 1.5);

  DsTest::OwnedText pair("[1,2]");
  m = (int32_t)Num("json_decode", {pair});
  RValue list = MapValue(m, "default");
  ASSERT_EQ(list.kind & DS_MARKS, DS_MARK_LIST);
  CDS_List* items = DsList_Get((int32_t)list.real);
  ASSERT_EQ(items->Size(), 2);
  EXPECT_EQ(items->GetPtr(1)->real, 2);

  DsTest::OwnedText nulls("[null]");
  m = (int32_t)Num("json_decode", {nulls});
  items = DsList_Get((int32_t)MapValue(m, "default").real);
  ASSERT_EQ(items->Size(), 1);
  EXPECT_EQ(RValue_Kind(items->GetPtr(0)), VALUE_UNDEFINED);

  struct Case {
    const char* text;
    const char* value;  // the default member's text
  } cases[] = {
      {"hello", "hello"},
      {"", ""},
      {"[1", "[1"},
      {"{bad}", "{bad}"},
      {"  'x'  ", "  'x'  "},
  };
  for (const Case& c : cases) {
    DsTest::OwnedText text(c.text);
    m = (int32_t)Num("json_decode", {text});
    ASSERT_GE(m, 0) << c.text;
    EXPECT_EQ(MapText(m, "default"), c.value) << c.text;
  }
  m = (int32_t)Num("json_decode", {Real(3)});
  EXPECT_EQ(MapText(m, "default"), "3.00");
  DsTest::OwnedText bom("\xEF\xBB\xBF \n{\"k\": \"v\"}\t ");
  m = (int32_t)Num("json_decode", {bom});
  EXPECT_EQ(MapText(m, "k"), "v");
  DsTest::OwnedText quote("say \"hi");
  EXPECT_EQ(Num("json_decode", {quote}), -1);
  EXPECT_EQ(Num("json_decode", {Kind(VALUE_STRING, 0)}), -1);
  RValue arrayArg = NewArray(0);
  EXPECT_NE(RaisedMessage([&] { Call("json_decode", {arrayArg}); }), "");
  RValue_Release(&arrayArg);
}

TEST_F(JsonBuiltins, EncodeAndDecodeKeepNestedMapsAndLists) {
  DsTest::OwnedText text("{\"list\": [1, \"two\", {\"deep\": [true, false]}, {\"k\": -3}]}");
  int32_t m = (int32_t)Num("json_decode", {text});
  std::string once = Text("json_encode", {Real(m)});
  EXPECT_EQ(once, "{ \"list\": [ 1.0, \"two\", { \"deep\": [ 1.0, 0.0 ] }, { \"k\": -3.0 } ] }");
  DsTest::OwnedText again(once.c_str());
  EXPECT_EQ(Text("json_encode", {Real(Num("json_decode", {again}))}), once);
  // destroying the top map destroys what was decoded into it
  int32_t live = DsMap_CountLive();
  Num("ds_map_destroy", {Real(m)});
  EXPECT_EQ(DsMap_CountLive(), live - 3);
}

TEST_F(JsonBuiltins, MapTextRoutines) {
  EXPECT_EQ(DsMap_FromJSONText("[1]", -1), -1);
  EXPECT_EQ(DsMap_FromJSONText("null", -1), -1);
  EXPECT_EQ(DsMap_FromJSONText("{", -1), -1);
  int32_t m = DsMap_FromJSONText("{\"a\": 1, \"b\": {\"c\": 2}}", -1);
  ASSERT_GE(m, 0);
  int32_t live = DsMap_CountLive();
  // into an existing map: members it has keep their values, and a nested map made for one
  // of them is not left behind
  EXPECT_EQ(DsMap_FromJSONText("{\"b\": {\"x\": 0}, \"d\": 4}", m), -1);
  EXPECT_EQ(DsMap_CountLive(), live);
  EXPECT_EQ(MapValue(m, "d").real, 4);
  char* text = nullptr;
  DsMap_ToJSONText(m, &text);
  for (const char* member : {"\"a\": 1.0", "\"b\": { \"c\": 2.0 }", "\"d\": 4.0"}) EXPECT_TRUE(strstr(text, member)) << text;
  MemoryManager::Free(text);
  EXPECT_EQ(DsMap_FromJSONText("{\"z\": 1}", m + 100), -1);  // no such map: nothing
}

// The texts json_stringify writes for parsed values, numbers, escapes and empties included
// (each container here has at most one member, so member order plays no part).
TEST_F(JsonBuiltins, ParsedValuesAreWrittenBackInTheWritersLayout) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"[]", "[ ]"},
      {"{}", "{ }"},
      {"{\"a\":[[],{},[[]]]}", "{ \"a\": [ [ ], { }, [ [ ] ] ] }"},
      {"[1.5, -0.0, 1e300, 0.1, 5e-324, 0.3333333333333333]",
       "[ 1.5, -0.0, 1.0000000000000000525047602552044e+300, 0.10000000000000000555111512312578, "
       "4.9406564584124654417656879286822e-324, 0.33333333333333331482961625624739 ]"},
      {"[-7, 1234567890, -2147483648, 2147483648, 123456789012, 123456789012345678901234]",
       "[ -7.0, 1234567890.0, -2147483648.0, 2147483648.0, 123456789012.0, 9223372036854775808.0 ]"},
      // the loose forms of the C scanners, and numbers beyond a double's range
      {"[01, 1., -.5, 0.3e+, 2E2, 1e400, -1e400, 1e-400]",
       "[ 1.0, 1.0, -0.5, 0.29999999999999998889776975374843, 200.0, \"infinity\", \"-infinity\", 0.0 ]"},
      {"[true, false, null, \"@i64@ff$i64$\", \"@i64@123456789abcdef$i64$\"]",
       "[ 1.0, 0.0, null, 255, \"@i64@123456789abcdef$i64$\" ]"},
      {"[\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\"]", "[ \"a\\\"b\\\\c\\/d\\b\\u000c\\n\\r\\t\\u0001\\u001f\" ]"},
      {"[\"\\u00e9 \xc3\xa9 \\ud83d\\ude00 \xf0\x9f\x98\x80\"]", "[ \"\xc3\xa9 \xc3\xa9 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80\" ]"},
      {"[\"cut\\u0000here\"]", "[ \"cut\" ]"},
      {"{\"k\": 1, \"k\": [2]}", "{ \"k\": [ 2.0 ] }"},
      {"['single', /* note */ 3,]", "[ \"single\", 3.0 ]"},
  };
  for (const Case& c : cases) {
    DsTest::OwnedText text(c.text);
    RValue parsed = Call("json_parse", {text});
    EXPECT_EQ(Stringify(parsed), c.written) << c.text;
    RValue_Release(&parsed);
  }
}

// New member names get their variable ids in the order of a walk of the whole parsed tree:
// each member named after its value, an array's items from the last; a repeated key keeps
// its last value. Later stringify texts order members by those ids.
TEST_F(JsonBuiltins, ParsedMemberNamesAreNumberedInTheTreeWalksOrder) {
  DsTest::OwnedText text(
      "[{\"jsonWalkA\": {\"jsonWalkB\": 1}}, {\"jsonWalkC\": 2, \"jsonWalkD\": 3}, {\"jsonWalkE\": 0, \"jsonWalkE\": 4}]");
  RValue parsed = Call("json_parse", {text});
  ASSERT_EQ(RValue_Kind(&parsed), VALUE_ARRAY);
  std::vector<int32_t> ids;
  for (const char* name : {"jsonWalkE", "jsonWalkC", "jsonWalkD", "jsonWalkB", "jsonWalkA"})
    ids.push_back(VariableId_Lookup(name));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << testing::PrintToString(ids);
  EXPECT_EQ(KXObjectBase_FindProperty(parsed.arr->m_items[2].obj, "jsonWalkE")->real, 4);
  RValue_Release(&parsed);

  // a wide object: 20 members and a repeated key
  std::string wide = "{";
  for (int i = 0; i < 20; ++i) wide += "\"jsonWide" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  wide += "\"jsonWide3\": \"again\"}";
  DsTest::OwnedText wideText(wide.c_str());
  parsed = Call("json_parse", {wideText});
  ASSERT_EQ(RValue_Kind(&parsed), VALUE_OBJECT);
  int32_t members = 0;
  for (int32_t i = 0; i < parsed.obj->m_map->Capacity(); ++i) members += parsed.obj->m_map->Elements()[i].hash > 0;
  EXPECT_EQ(members, 20);
  EXPECT_STREQ(RValue_Text(KXObjectBase_FindProperty(parsed.obj, "jsonWide3")), "again");
  EXPECT_LT(VariableId_Lookup("jsonWide2"), VariableId_Lookup("jsonWide3"));
  RValue_Release(&parsed);
}

// Keys of different kinds that share a name: json_encode writes the last of them in the map's
// order, once.
TEST_F(JsonBuiltins, EncodeWritesTheLastOfKeysSharingAName) {
  int32_t map = (int32_t)Num("ds_map_create", {});
  DsTest::OwnedText one("1"), real("real"), text("text"), other("other");
  Num("ds_map_add", {Real(map), Real(1), real});
  Num("ds_map_add", {Real(map), one, text});
  Num("ds_map_add", {Real(map), other, Real(2)});
  std::vector<std::string> order;
  std::string last;
  {
    DsMutexHold hold;
    DsMap_GetById(map)->ForEach([&](const DsMapEntry& e) {
      const bool named1 = RValue_Kind(&e.key) == VALUE_REAL || strcmp(RValue_Text(&e.key), "1") == 0;
      if (named1) last = RValue_Text(&e.value);
      if (!named1) order.push_back("\"other\": 2.0");
      if (named1) order.push_back("\"1\"");
    });
  }
  // the entry of the last "1" in place, the other dropped
  order.erase(std::find(order.begin(), order.end(), "\"1\""));
  *std::find(order.begin(), order.end(), "\"1\"") = "\"1\": \"" + last + "\"";
  EXPECT_EQ(Text("json_encode", {Real(map)}), "{ " + order[0] + ", " + order[1] + " }");
  Num("ds_map_destroy", {Real(map)});
}

}  // namespace
