// The stored form of a value in a saved block: a round trip of every kind, and damaged
// records refused.
#include "buffer/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "buffer/stored_value.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "support/console_capture.h"
#include "value/builtin_table.h"
#include "value/code.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/value_test_support.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/script.h"
#include "vm/variable_access.h"

namespace {

using StoredValueTest = ValueTest;

TEST_F(StoredValueTest, StoredFormRoundTrips) {
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  // A struct kind with no struct (an older save's, loaded) stays what it is.
  RValue values[] = {Real(1.25), Kind(VALUE_BOOL), Str("hello"), Kind(VALUE_INT32, 0x12345678),
                     Kind(VALUE_INT64, -5), Kind(VALUE_UNDEFINED), Kind(VALUE_OBJECT, 0), Kind(VALUE_PTR, 0x2000),
                     ValueArray({Real(2), Str("in"), ValueArray({Kind(VALUE_INT32, 9)})})};
  values[1].real = 1;
  values[0].flags = 7;
  for (RValue& v : values) RValue_WriteToBuffer(&v, &buffer);
  buffer.Seek(BUFFER_SEEK_START, 0);
  for (RValue& v : values) {
    RValue back;
    back.flags = 5;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_EQ(back.kind, v.kind);
    EXPECT_EQ(back.flags, 0u);
    EXPECT_EQ(ValueText(back), RValue_Kind(&v) == VALUE_PTR || RValue_Kind(&v) == VALUE_OBJECT ? "null" : ValueText(v));
    if (RValue_Kind(&v) == VALUE_OBJECT || RValue_Kind(&v) == VALUE_PTR) {
      EXPECT_EQ(back.ptr, nullptr);
    }
    RValue_Release(&back);
    RValue_Release(&v);
  }
}

TEST_F(StoredValueTest, StoredFormRefusesDamagedData) {
  // A refused read leaves undefined; the one sound record reads as a one-item array.
  auto readFrom = [](std::initializer_list<int32_t> words) {
    Buffer_Standard buffer((int32_t)words.size() * 4, BUFFER_FIXED, 1);
    for (int32_t w : words) {
      RValue v = Kind(VALUE_INT32, (uint32_t)w);
      buffer.Write(BUFFER_S32, &v);
    }
    buffer.Seek(BUFFER_SEEK_START, 0);
    RValue back;
    bool ok = RValue_ReadFromBuffer(&back, &buffer);
    EXPECT_EQ(back.kind, ok ? (uint32_t)VALUE_ARRAY : (uint32_t)VALUE_UNDEFINED);
    if (ok && back.kind == VALUE_ARRAY) {
      EXPECT_EQ(back.arr->m_length, 1);
      EXPECT_EQ(RValue_Kind(&back.arr->m_items[0]), (uint32_t)VALUE_UNDEFINED);
    }
    RValue_Release(&back);
    return ok;
  };
  EXPECT_FALSE(readFrom({99}));                         // unknown kind
  EXPECT_FALSE(readFrom({(int32_t)0x40000002, 0}));     // marked kind word
  EXPECT_FALSE(readFrom({VALUE_ARRAY, 0x7FFFFFFF}));    // count beyond the bytes left
  EXPECT_FALSE(readFrom({VALUE_ARRAY, -1}));
  EXPECT_FALSE(readFrom({VALUE_ARRAY, 2, VALUE_UNDEFINED}));  // runs out
  EXPECT_TRUE(readFrom({VALUE_ARRAY, 1, VALUE_UNDEFINED}));
  EXPECT_FALSE(readFrom({VALUE_REAL}));  // payload missing
  // deep nesting is refused instead of recursing without end
  std::vector<int32_t> deep;
  for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), {VALUE_ARRAY, 1});
  deep.push_back(VALUE_UNDEFINED);
  Buffer_Standard buffer((int32_t)deep.size() * 4, BUFFER_FIXED, 1);
  buffer.WriteBlock(deep.data(), 4, (int32_t)deep.size());
  buffer.Seek(BUFFER_SEEK_START, 0);
  RValue back;
  EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer));
}

// The writer stores no deeper than the reader reads: 256 nested arrays go and come back, one
// more (or an array holding itself) fails the write instead of writing what cannot be read.
TEST_F(StoredValueTest, WriterStopsWhereTheReaderWould) {
  auto nested = [](int levels) {
    RValue v = Real(7);
    for (int i = 0; i < levels; ++i) v = ValueArray({v});
    return v;
  };
  for (int levels : {256, 257}) {
    RValue v = nested(levels);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    CaptureLog log;
    EXPECT_EQ(RValue_WriteToBufferAt(&v, &buffer, {"obj_tower", 100004, VariableId_FindOrAdd(nullptr, "deep")}),
              levels == 256)
        << levels;
    // The one refused is named, where it sits and how deep.
    EXPECT_EQ(log.lines, levels == 256 ? std::vector<std::string>{}
                                       : std::vector<std::string>{
                                             "WARNING: game_save: obj_tower(100004).deep[0][0][0][0]...[0][0][0][0] is "
                                             "an array 257 levels deep, deeper than the 256 a save holds; the game is "
                                             "not saved\n"});
    buffer.Seek(BUFFER_SEEK_START, 0);
    RValue back;
    EXPECT_EQ(RValue_ReadFromBuffer(&back, &buffer), levels == 256) << levels;
    RValue_Release(&back);
    RValue_Release(&v);
  }
  RValue self = ValueArray({Real(1)});
  RValue_Release(&self.arr->m_items[0]);
  RValue_CopyShared(&self.arr->m_items[0], &self);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  EXPECT_FALSE(RValue_WriteToBuffer(&self, &buffer));
  RValue inner = self.arr->m_items[0];  // the cycle broken, so the array can go
  RValue_SetReal(&self.arr->m_items[0], 0);
  RValue_Release(&inner);
  RValue_Release(&self);
}

// --- structs ---

constexpr int32_t kStoredStruct = 0x10001;
constexpr int32_t kStoredMethod = 0x10002;
constexpr int32_t kStoredInstance = 0x10003;

// A script table of two, both running nothing: 0 a plain script, 1 a constructor.
class StoredStructTest : public ValueTest {
 protected:
  void SetUp() override {
    m_constructor.m_flags |= CODE_FLAG_CONSTRUCTOR;
    Script_Add(0, "vll_Script_speak", &m_plain);
    Script_Add(1, "vll_Script_Point", &m_constructor);
  }
  void TearDown() override {
    Script_Shutdown();
    PlainObject_Forget();
    ValueTest::TearDown();
  }

  static RValue Object(KXObjectBase* object) { return JS_ObjectValue(object); }

  static KXObjectBase* NewStruct(std::initializer_list<std::pair<const char*, RValue>> members) {
    KXObjectBase* object = JS_NewLiteralStruct();
    for (const auto& m : members) {
      RValue v = m.second;
      KXObjectBase_AddRValue(object, m.first, &v, JS_FLAGS_ALL);
      RValue_Release(&v);
    }
    return object;
  }

  static RValue* Member(KXObjectBase* object, const char* name) { return KXObjectBase_FindProperty(object, name); }

  // The member names in the struct's own order (the order a game reads them in).
  static std::vector<std::string> Names(const KXObjectBase* object) {
    std::vector<std::string> names;
    const PropertyMap::Element* e = object->m_map->Elements();
    for (int32_t i = 0; i < object->m_map->Capacity(); ++i)
      if (e[i].hash > 0) names.push_back(VariableId_GetName(nullptr, e[i].key));
    return names;
  }

  static void Remove(KXObjectBase* object, const char* name) {
    int32_t id = VariableId_Find(nullptr, name);
    RValue* cell = *object->m_map->FindValue(id);
    RValue_Release(cell);
    object->m_map->Remove(id);
    RValueCell_Free(cell, nullptr, nullptr);
  }

  static RValue Method(KXObjectBase* self, int32_t script) {
    RValue target = self ? Object(self) : Kind(VALUE_UNDEFINED);
    RValue function = Real(FUNCID_SCRIPT_BASE + script);
    RValue method = Kind(VALUE_UNDEFINED);
    Method_Create(&method, &target, &function, nullptr, nullptr);
    return method;
  }

  static std::vector<uint8_t> Written(const RValue& v) {
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    EXPECT_TRUE(RValue_WriteToBuffer(&v, &buffer));
    return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.m_position);
  }

  // The value read from exactly these bytes; false when refused (back undefined).
  static bool ReadBack(const std::vector<uint8_t>& bytes, RValue* back) {
    Buffer_Standard buffer((int32_t)bytes.size(), BUFFER_FIXED, 1);
    if (!bytes.empty()) memcpy(buffer.m_data, bytes.data(), bytes.size());
    bool ok = RValue_ReadFromBuffer(back, &buffer);
    if (!ok) EXPECT_EQ(back->kind, (uint32_t)VALUE_UNDEFINED);
    return ok;
  }

  CCode m_plain{CODE_INDEX_FLAG, 0};
  CCode m_constructor{CODE_INDEX_FLAG | 1, 0};
};

// Names, values and order; a struct in an array and in a struct; one reached three times and
// from itself comes back as one struct; a table grown and then thinned keeps its order.
TEST_F(StoredStructTest, StructsComeBackWholeAndOneStructPerStruct) {
  KXObjectBase* inner = NewStruct({{"y", Real(7)}});
  KXObjectBase* s = NewStruct({{"a", Real(1)},
                               {"b", Str("two")},
                               {"c", ValueArray({Real(1), Object(NewStruct({{"d", Real(4)}}))})},
                               {"inner", Object(NewStruct({{"x", Object(inner)}}))}});
  for (int i = 0; i < 30; ++i) KXObjectBase_AddReal(s, ("m" + std::to_string(i)).c_str(), i, JS_FLAGS_ALL);
  for (int i = 0; i < 30; i += 3) Remove(s, ("m" + std::to_string(i)).c_str());
  KXObjectBase_AddObject(s, "me", s, JS_FLAGS_ALL);
  RValue top = ValueArray({Object(s), Object(s), Object(inner)});
  RValue back;
  ASSERT_TRUE(ReadBack(Written(top), &back));
  ASSERT_EQ(RValue_Kind(&back), (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(back.arr->m_length, 3);
  ASSERT_EQ(RValue_Kind(&back.arr->m_items[0]), (uint32_t)VALUE_OBJECT);
  KXObjectBase* t = back.arr->m_items[0].obj;
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t, s);
  EXPECT_EQ(back.arr->m_items[1].obj, t);
  EXPECT_EQ(Member(t, "me")->obj, t);
  EXPECT_EQ(Member(Member(t, "inner")->obj, "x")->obj, back.arr->m_items[2].obj);
  EXPECT_EQ(t->m_objectKind, OBJECT_KIND_PLAIN);
  EXPECT_STREQ(t->m_className, s->m_className);
  EXPECT_EQ(t->m_prototype, s->m_prototype);
  EXPECT_EQ(Names(t), Names(s));
  EXPECT_EQ(t->m_map->Capacity(), s->m_map->Capacity());
  EXPECT_EQ(ValueText(back.arr->m_items[0]), ValueText(top.arr->m_items[0]));
  EXPECT_EQ(Member(t, "b")->flags, (uint32_t)JS_FLAGS_ALL);
  RValue_Release(&back);
  RValue_Release(&top);
}

// A constructor's struct keeps its kind; methods come back on their script, bound to the
// struct they were bound to, or to none; a built-in function is named and loads as undefined.
TEST_F(StoredStructTest, ConstructorsAndMethodsComeBackAndBuiltInFunctionsAreNamed) {
  KXObjectBase* point = NewStruct({{"x", Real(3)}});
  JS_SetStructConstructor(point, Script_GetByIndex(1));
  RValue bound = Method(point, 0);
  KXObjectBase_AddRValue(point, "speak", &bound, JS_FLAGS_ALL);
  RValue_Release(&bound);
  RValue unbound = Method(nullptr, 0);
  KXObjectBase_AddRValue(point, "plain", &unbound, JS_FLAGS_ALL);
  RValue_Release(&unbound);
  KXObjectBase_AddObject(point, "f", ScriptRef_NewNative(StructToText, "toString"), JS_FLAGS_ALL);
  RValue loop = Method(nullptr, 0);  // a method bound to itself
  ((CScriptRef*)loop.obj)->m_boundThis = JS_ObjectValue(loop.obj);
  KXObjectBase_AddRValue(point, "loop", &loop, JS_FLAGS_ALL);
  RValue_Release(&loop);
  RValue top = ValueArray({Real(0), Object(point)});
  RValue variable = Kind(VALUE_UNDEFINED);
  int32_t id = VariableId_FindOrAdd(nullptr, "units");
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  CaptureLog log;
  ASSERT_TRUE(RValue_WriteToBufferAt(&top, &buffer, {"obj_tower", 100004, id}));
  std::sort(log.lines.begin(), log.lines.end());
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARNING: game_save: obj_tower(100004).units[1].f is a built-in function, which a save "
                           "cannot hold; it loads as undefined\n",
                           "WARNING: game_save: obj_tower(100004).units[1].loop is a method bound to a method, which a "
                           "save cannot hold; it loads as undefined\n"}));
  buffer.Seek(BUFFER_SEEK_START, 0);
  ASSERT_TRUE(RValue_ReadFromBuffer(&variable, &buffer));
  KXObjectBase* t = variable.arr->m_items[1].obj;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->m_className, "vll_Script_Point");
  EXPECT_EQ(t->m_prototype, VM_StaticsOf(&m_constructor));
  EXPECT_EQ(Member(t, "x")->real, 3.0);
  EXPECT_EQ(RValue_Kind(Member(t, "f")), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(RValue_Kind(Member(t, "loop")), (uint32_t)VALUE_UNDEFINED);
  for (const char* name : {"speak", "plain"}) {
    ASSERT_TRUE(RValue_IsCallable(Member(t, name))) << name;
    const CScriptRef* method = (const CScriptRef*)Member(t, name)->obj;
    EXPECT_EQ(method->m_script, Script_GetByIndex(0));
    bool isBound = strcmp(name, "speak") == 0;
    EXPECT_EQ(RValue_Kind(&method->m_boundThis) == VALUE_OBJECT, isBound) << name;
    if (isBound) EXPECT_EQ(method->m_boundThis.obj, t);
  }
  RValue_Release(&variable);
  RValue_Release(&top);
}

// The values written in one save scope share its table: a struct in two variables comes back
// as one (without the scope each value is its own). A save names sixteen values it cannot
// hold and counts the rest.
TEST_F(StoredStructTest, OneSaveSharesOneTableAndNamesSixteenLosses) {
  KXObjectBase* s = NewStruct({{"hp", Real(30)}});
  RValue values[] = {Object(s), ValueArray({Object(s)})};
  for (bool scoped : {true, false}) {
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    RValue back[2] = {Kind(VALUE_UNDEFINED), Kind(VALUE_UNDEFINED)};
    {
      std::optional<CStoredValueSaveScope> scope;
      if (scoped) scope.emplace();
      for (RValue& v : values) ASSERT_TRUE(RValue_WriteToBuffer(&v, &buffer));
    }
    buffer.Seek(BUFFER_SEEK_START, 0);
    {
      std::optional<CStoredValueLoadScope> scope;
      if (scoped) scope.emplace();
      for (RValue& v : back) ASSERT_TRUE(RValue_ReadFromBuffer(&v, &buffer));
    }
    EXPECT_EQ(back[0].obj == back[1].arr->m_items[0].obj, scoped);
    EXPECT_EQ(Member(back[1].arr->m_items[0].obj, "hp")->real, 30.0);
    for (RValue& v : back) RValue_Release(&v);
  }
  for (RValue& v : values) RValue_Release(&v);
  CaptureLog log;
  {
    CStoredValueSaveScope scope;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    RValue native = Object(ScriptRef_NewNative(StructToText, "toString"));
    for (int i = 0; i < 18; ++i) ASSERT_TRUE(RValue_WriteToBufferAt(&native, &buffer, {nullptr, -1, VARID_NAMED_BASE}));
  }
  ASSERT_EQ(log.lines.size(), 17u);
  EXPECT_EQ(log.lines.back(), "WARNING: game_save: 2 more values a save cannot hold load as undefined\n");
}

// Damaged struct and method records are refused, whatever byte a save is cut at.
TEST_F(StoredStructTest, DamagedStructRecordsAreRefused) {
  auto words = [](std::initializer_list<int32_t> list) {
    std::vector<uint8_t> bytes(list.size() * 4);
    memcpy(bytes.data(), std::data(list), bytes.size());
    return bytes;
  };
  RValue back;
  for (const auto& damaged : {words({kStoredStruct, 1, 0, 0, 0}),           // an index past the table
                              words({kStoredStruct, -1, 0, 0, 0}),          //
                              words({kStoredStruct, 0}),                    // no body
                              words({kStoredStruct, 0, 0x7fffffff, 0, 0}),  // more members than bytes
                              words({kStoredMethod, 0, 99}),                // bound to no known kind
                              words({kStoredInstance})}) {                  // an instance of no id
    EXPECT_FALSE(ReadBack(damaged, &back));
  }
  // A method bound to an instance of no id.
  EXPECT_FALSE(ReadBack({2, 0, 1, 0, 's', 0, 3, 0, 1, 0, 0x41}, &back));
  // A method whose script the game does not have loads as undefined, and says so.
  std::vector<uint8_t> noScript = {2, 0, 1, 0, 'n', 'o', 'n', 'e', 0, 5, 0, 0, 0};
  CaptureLog log;
  ASSERT_TRUE(ReadBack(noScript, &back));
  EXPECT_EQ(RValue_Kind(&back), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(log.lines.size(), 1u);
  KXObjectBase* s = NewStruct({{"name", Str("archer")}, {"list", ValueArray({Real(1), Str("x")})}});
  KXObjectBase_AddObject(s, "me", s, JS_FLAGS_ALL);
  RValue speak = Method(s, 0);
  KXObjectBase_AddRValue(s, "speak", &speak, JS_FLAGS_ALL);
  RValue_Release(&speak);
  RValue top = ValueArray({Object(s), Object(NewStruct({{"peer", Object(s)}}))});
  std::vector<uint8_t> whole = Written(top);
  for (size_t cut = 0; cut < whole.size(); ++cut)
    ASSERT_FALSE(ReadBack(std::vector<uint8_t>(whole.begin(), whole.begin() + (long)cut), &back)) << cut;
  ASSERT_TRUE(ReadBack(whole, &back));
  RValue_Release(&back);
  RValue_Release(&top);
}

// A save made before structs were stored holds a bare struct kind word: it still reads as
// it always did (the kind with no struct), and what follows it reads as before.
TEST_F(StoredValueTest, AnOlderSavesBareStructKindStillReads) {
  std::vector<int32_t> words = {VALUE_OBJECT, VALUE_ARRAY, 2, VALUE_OBJECT, VALUE_INT32, 12, VALUE_UNDEFINED};
  Buffer_Standard buffer((int32_t)words.size() * 4, BUFFER_FIXED, 1);
  buffer.WriteBlock(words.data(), 4, (int32_t)words.size());
  buffer.Seek(BUFFER_SEEK_START, 0);
  RValue first, second, third;
  ASSERT_TRUE(RValue_ReadFromBuffer(&first, &buffer));
  ASSERT_TRUE(RValue_ReadFromBuffer(&second, &buffer));
  ASSERT_TRUE(RValue_ReadFromBuffer(&third, &buffer));
  EXPECT_EQ(first.kind, (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(first.obj, nullptr);
  ASSERT_EQ(second.kind, (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(second.arr->m_length, 2);
  EXPECT_EQ(second.arr->m_items[0].kind, (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(second.arr->m_items[0].obj, nullptr);
  EXPECT_EQ(second.arr->m_items[1].kind, (uint32_t)VALUE_INT32);
  EXPECT_EQ(second.arr->m_items[1].v32, 12);
  EXPECT_EQ(third.kind, (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(buffer.m_position, buffer.m_size);
  RValue_Release(&second);
}

}  // namespace
