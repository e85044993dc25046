// Variables by name: globals that hold undefined, built-in names, instance targets that skip
// deactivated instances for the existence test only, struct members with one prototype
// level, the set forms' results, names, counts and removal from the property map.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "instance/instance_iterator.h"
#include "instance/instance_test_support.h"
#include "linux/builtin_var_modules.h"
#include "lang/js_property.h"
#include "runner/run.h"
#include "stdlib/variable_builtins.h"
#include "value/builtin_call_support.h"
#include "value/builtin_vars.h"
#include "value/variables.h"

namespace {

class VariableBuiltins : public InstanceTest {
 protected:
  void SetUp() override {
    BuiltinVarModules_Init();
    VariableNames_Init(3, 8);
    GlobalObject = KXObjectBase_Alloc(8, VALUE_UNSET, OBJECT_KIND_PLAIN);
    int32_t id;
    if (!FunctionId_FromName("variable_global_get", &id)) VariableByName_RegisterBuiltins();
  }
  void TearDown() override {
    TempString_Reset();
    BuiltinVar_Shutdown();
    VariableNames_Free();
    VariableSetFlags_Free();
    GlobalObject = nullptr;
    g_VMErrorQuiet = g_VMErrorSeen = false;
    InstanceTest::TearDown();
  }

  static RValue Call(const char* name, std::vector<RValue> args) {
    RValue result;
    RValue_SetUndefined(&result);
    EXPECT_EQ(CallBuiltinCatching(name, std::move(args), &result), "") << name;
    return result;
  }
  static bool Bool(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_BOOL) << name;
    return r.real == 1.0;
  }
  static double Number(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    double d = RValue_Kind(&r) == VALUE_REAL ? r.real : -99;
    RValue_Release(&r);
    return d;
  }
  static uint32_t KindOf(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    uint32_t k = RValue_Kind(&r);
    RValue_Release(&r);
    return k;
  }
  static RValue Of(KXObjectBase* o) { return JS_ObjectValue(o); }
  static KXObjectBase* Struct() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN); }
  static void Set(KXObjectBase* o, const char* name, RValue v) { Call("variable_struct_set", {Of(o), Str(name), v}); }
};

TEST_F(VariableBuiltins, GlobalsByName) {
  EXPECT_FALSE(Bool("variable_global_exists", {Str("never_used")}));
  Call("variable_global_set", {Str("nothing"), Kind(VALUE_UNDEFINED)});
  EXPECT_TRUE(Bool("variable_global_exists", {Str("nothing")}));
  Call("variable_global_set", {Str("score"), Real(12)});
  EXPECT_EQ(Number("variable_global_get", {Str("score")}), 12);
  EXPECT_EQ(KindOf("variable_global_get", {Str("never_used")}), (uint32_t)VALUE_UNDEFINED);
  // an instance built-in is no global; a global built-in reads through its getter
  EXPECT_EQ(KindOf("variable_global_get", {Str("x")}), (uint32_t)VALUE_UNDEFINED);
  Call("variable_global_set", {Str("x"), Real(5)});
  EXPECT_EQ(KindOf("variable_global_get", {Str("x")}), (uint32_t)VALUE_UNDEFINED);
  g_RoomIndex = 3;
  EXPECT_EQ(Number("variable_global_get", {Str("room")}), 3);
  g_RoomIndex = -1;
}

TEST_F(VariableBuiltins, InstanceTargetsSkipDeactivatedInstancesOnlyForTheExistenceTest) {
  MakeObject(3);
  CInstance* a = Make(3, 1, 0, 100001);
  CInstance* b = Make(3, 2, 0, 100002);
  for (CInstance* i : {a, b}) CInstance_SetId(i, i->id, true);
  InstanceIterator it;
  InstanceIterator_Init(&it, 3, nullptr, nullptr);
  CInstance* first = (CInstance*)InstanceIterator_Current(&it);
  ASSERT_TRUE(first == a || first == b);
  CInstance* second = first == a ? b : a;
  Call("variable_instance_set", {Real(first->id), Str("hp"), Real(7)});
  EXPECT_TRUE(Bool("variable_instance_exists", {Real(3), Str("hp")}));
  CInstance_SetDeactivated(first, true);
  EXPECT_FALSE(Bool("variable_instance_exists", {Real(3), Str("hp")}));  // the other has none
  EXPECT_EQ(Number("variable_instance_get", {Real(3), Str("hp")}), 7);  // the first, deactivated or not
  Call("variable_instance_set", {Real(second->id), Str("hp"), Real(8)});
  EXPECT_TRUE(Bool("variable_instance_exists", {Real(3), Str("hp")}));
  EXPECT_EQ(Number("variable_instance_get", {Real(second->id), Str("x")}), second->x);  // a built-in by its getter
  EXPECT_FALSE(Bool("variable_instance_exists", {Real(77), Str("hp")}));
  EXPECT_EQ(KindOf("variable_instance_get", {Real(77), Str("hp")}), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(Number("variable_instance_names_count", {Real(77)}), -1);
  RValue names = Call("variable_instance_get_names", {Real(77)});
  ASSERT_EQ(RValue_Kind(&names), (uint32_t)VALUE_ARRAY);
  EXPECT_EQ(names.arr->m_length, 0);
  RValue_Release(&names);
}

TEST_F(VariableBuiltins, StructMembersOneLevelOfPrototype) {
  KXObjectBase* grand = Struct();
  KXObjectBase* parent = Struct();
  KXObjectBase* s = Struct();
  s->m_prototype = parent;
  parent->m_prototype = grand;
  Set(grand, "far", Real(1));
  Set(parent, "near", Real(2));
  EXPECT_EQ(Number("variable_struct_get", {Of(s), Str("near")}), 2);
  EXPECT_EQ(KindOf("variable_struct_get", {Of(s), Str("far")}), (uint32_t)VALUE_UNDEFINED);
  EXPECT_TRUE(Bool("variable_struct_exists", {Of(s), Str("near")}));
  EXPECT_FALSE(Bool("variable_struct_exists", {Of(s), Str("far")}));

  // set_post answers the unset value for a new member, set_pre the new value
  RValue before = Call("variable_struct_set_post", {Of(s), Str("a"), Real(1)});
  EXPECT_EQ(RValue_Kind(&before), (uint32_t)VALUE_UNSET);
  before = Call("variable_struct_set_post", {Of(s), Str("a"), Real(3)});
  EXPECT_EQ(before.real, 1);
  EXPECT_EQ(Number("variable_struct_set_pre", {Of(s), Str("b"), Real(4)}), 4);
  EXPECT_EQ(Number("variable_struct_get", {Of(s), Str("a")}), 3);
  EXPECT_EQ(Number("variable_struct_get", {Of(s), Str("b")}), 4);
}

// Names looked up back to back, as a game tests a member and then reads or writes it: each
// answer is the one a first look-up of the name gives, also for a name that gets its id between
// two calls and for a member that holds a built-in's name under its named id.
TEST_F(VariableBuiltins, TheSameNameBackToBack) {
  KXObjectBase* a = Struct();
  KXObjectBase* b = Struct();
  RValue_SetReal(KXObjectBase_FindOrAddSlot(a, VariableId_FindOrAdd(nullptr, "x")), 7);
  enum Op { kExists, kGet, kSet };
  constexpr double kUndefined = -1;
  const struct {
    KXObjectBase* o;
    Op op;
    const char* name;
    double value;  // what a test (0 or 1) or a read answers, what a write stores
  } steps[] = {
      {a, kExists, "fresh", 0}, {a, kGet, "fresh", kUndefined}, {a, kSet, "fresh", 1}, {a, kExists, "fresh", 1},
      {b, kExists, "fresh", 0}, {b, kGet, "fresh", kUndefined}, {b, kSet, "fresh", 2}, {b, kGet, "fresh", 2},
      {a, kGet, "fresh", 1},    {a, kExists, "x", 1},           {a, kGet, "x", 7},      {b, kExists, "x", 0},
      {b, kGet, "x", kUndefined}, {a, kExists, "x", 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " " << step.name);
    if (step.op == kSet) {
      Set(step.o, step.name, Real(step.value));
    } else if (step.op == kExists) {
      EXPECT_EQ(Bool("variable_struct_exists", {Of(step.o), Str(step.name)}), step.value == 1);
    } else {
      RValue r = Call("variable_struct_get", {Of(step.o), Str(step.name)});
      uint32_t kind = RValue_Kind(&r);
      EXPECT_EQ(kind == VALUE_UNDEFINED ? kUndefined : kind == VALUE_REAL ? r.real : -99, step.value);
      RValue_Release(&r);
    }
  }
}

TEST_F(VariableBuiltins, RemovalNamesAndCounts) {
  KXObjectBase* s = Struct();
  for (const char* name : {"a", "b", "c"}) Set(s, name, Real(1));
  Set(s, "u", Kind(VALUE_UNDEFINED));
  EXPECT_TRUE(Bool("variable_struct_exists", {Of(s), Str("u")}));  // holding undefined counts
  EXPECT_EQ(Number("variable_struct_names_count", {Of(s)}), 4);
  RValue names = Call("variable_struct_get_names", {Of(s)});
  ASSERT_EQ(RValue_Kind(&names), (uint32_t)VALUE_ARRAY);
  std::set<std::string> got;
  for (int32_t i = 0; i < names.arr->m_length; ++i) got.insert(RValue_Text(&names.arr->m_items[i]));
  EXPECT_EQ(got, (std::set<std::string>{"a", "b", "c", "u"}));
  RValue_Release(&names);

  Call("variable_struct_set", {Of(s), Str("t"), Str("held")});
  RefCountedString* held = KXObjectBase_FindSlot(s, VariableId_Find(nullptr, "t"))->str;
  ++held->refCount;  // kept here to see the member's reference go
  Call("variable_struct_remove", {Of(s), Str("t")});
  EXPECT_EQ(held->refCount, 1);
  RefCountedString_Release(held);

  Call("variable_struct_remove", {Of(s), Str("u")});
  EXPECT_FALSE(Bool("variable_struct_exists", {Of(s), Str("u")}));
  EXPECT_EQ(Number("variable_struct_names_count", {Of(s)}), 3);
  Call("variable_struct_remove", {Of(s), Str("never_used")});
  Call("variable_struct_remove", {Of(s), Str("u")});
  EXPECT_EQ(Number("variable_struct_names_count", {Of(s)}), 3);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Number("variable_struct_get", {Of(s), Str(name)}), 1) << name;
  EXPECT_EQ(Number("variable_struct_names_count", {Of(Struct())}), 0);
}

}  // namespace
