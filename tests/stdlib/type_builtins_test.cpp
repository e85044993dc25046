// The type tests, conversions, typeof and instanceof as tables; methods made by the one binder
// over scripts and built-ins; weak references through the real collector.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lang/method.h"
#include "lang/js_call.h"
#include "lang/js_property.h"
#include "stdlib/math_builtins.h"
#include "value/builtin_call_support.h"
#include "value/gc_test_support.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/weak_ref.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/script.h"

namespace {

// Calls the type built-ins by name and checks the kind, the value and the error text that come
// back. Most tests go through Call, which expects no error, or Raised, which hands back the
// error's text; both lead to CallBuiltinCatching. A derived fixture adds a table of two scripts,
// so that methods can be made from script ids as well as from built-in ids. The weak reference
// tests depend on what GlobalObject holds when a full collection runs, and the last test pins how
// the built-ins' ids follow each other.
class TypeBuiltins : public GCTestBase {
 protected:
  void SetUp() override {
    StartWorld(false);
    int32_t id;
    // Finding is_real stands for the whole table being registered, so a later test in the same
    // process does not register it again.
    if (!FunctionId_FromName("is_real", &id)) Math_RegisterBuiltins();
  }
  void TearDown() override {
    // The base's teardown comes last, mirroring SetUp, where the world is started before anything
    // else.
    Script_Shutdown();
    PlainObject_Forget();
    TempString_Reset();
    GCTestBase::TearDown();
  }

  // The built-in's result; the arguments are released.
  static RValue Call(const char* name, std::vector<RValue> args) {
    RValue result;
    // A defined start keeps the result valid to read or release even when the call raises before
    // writing it.
    RValue_SetUndefined(&result);
    // The arguments are given up here, so a string or an array must be made anew for each call.
    // The method tests do pass the same method object several times.
    std::string raised = CallBuiltinCatching(name, std::move(args), &result);
    EXPECT_EQ(raised, "") << name;
    return result;
  }
  static std::string Raised(const char* name, std::vector<RValue> args) {
    RValue result;
    RValue_SetUndefined(&result);
    std::string raised = CallBuiltinCatching(name, std::move(args), &result);
    // Only the text is handed back, so whatever the call left in the result is released here.
    RValue_Release(&result);
    return raised;
  }
  static RValue Object(KXObjectBase* o) { return JS_ObjectValue(o); }
  static RValue Array(std::vector<RValue> items) {
    RefDynamicArrayOfRValue* array = RefArray_New();
    // The length comes first, so that every index written below has its slot; an empty list writes
    // none.
    RefArray_SetLength(array, (int32_t)items.size());
    for (size_t i = 0; i < items.size(); ++i) array->m_items[i] = items[i];
    RValue v;
    RValue_SetArray(&v, array);
    return v;
  }
  // std::string cannot be built from a null pointer, so a value without text becomes a marker that
  // shows up in the failed comparison.
  static std::string Text(const RValue& v) { return RValue_Text(&v) ? RValue_Text(&v) : "<not a string>"; }
};

using Maker = std::function<RValue()>;

// An array of n slots left as RefArray_SetLength makes them; the conversion test below shows that
// they print as 0. With withString the last slot becomes a string, so n must then be at least 1.
RValue Reals(int n, bool withString = false) {
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, n);
  if (withString) RValue_InitString(&array->m_items[n - 1], "s");
  RValue v;
  RValue_SetArray(&v, array);
  return v;
}

TEST_F(TypeBuiltins, TypeTestsAsOneTable) {
  // Each row holds a function that makes its value, not the value itself, because the call
  // releases what it is given.
  struct Case {
    const char* builtin;
    Maker value;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A bool counts as numeric but not as real. An array is a matrix at 16 numbers: 15 are too few,
  // and 16 with a string in slot 15 fail, so the last slot counts too. is_nan answers 0 for "abc",
  // a text on which real raises an error.
  const Case cases[] = {
      {"is_numeric", [] { RValue v; RValue_SetBool(&v, true); return v; }, 1},
      {"is_real", [] { RValue v; RValue_SetBool(&v, true); return v; }, 0},
      {"is_bool", [] { RValue v; RValue_SetBool(&v, true); return v; }, 1},
      {"is_numeric", [] { return Kind(VALUE_INT64, 5); }, 1},
      {"is_numeric", [] { return Str("1"); }, 0},
      {"is_int64", [] { return Kind(VALUE_INT64, 5); }, 1},
      {"is_int32", [] { RValue v; RValue_SetInt32(&v, 5); return v; }, 1},
      {"is_string", [] { return Str("a"); }, 1},
      {"is_undefined", [] { return Kind(VALUE_UNDEFINED); }, 1},
      {"is_ptr", [] { return Kind(VALUE_PTR); }, 1},
      {"is_vec3", [] { return Kind(VALUE_VEC3); }, 1},
      {"is_vec4", [] { return Kind(VALUE_VEC4); }, 1},
      {"is_array", [] { return Reals(2); }, 1},
      {"is_matrix", [] { return Reals(16); }, 1},
      {"is_matrix", [] { return Reals(15); }, 0},
      {"is_matrix", [] { return Reals(16, true); }, 0},
      {"is_matrix", [] { return Kind(VALUE_VEC44); }, 1},
      {"is_nan", [] { return Str("abc"); }, 0},
      {"is_nan", [nan] { return Real(nan); }, 1},
      {"is_nan", [] { return Real(1); }, 0},
      {"is_infinity", [] { return Real(-INFINITY); }, 1},
      {"is_infinity", [] { return Kind(VALUE_ARRAY); }, 0},
      {"is_struct", [] { return Object(NewStruct()); }, 1},
      {"is_struct", [] { return Object(nullptr); }, 0},
      {"is_struct", [] { return Object(JS_NewBuiltinFunction(nullptr, 0, false)); }, 0},
      {"is_method", [] { return Object(JS_NewBuiltinFunction(nullptr, 0, false)); }, 1},
      {"is_method", [] { return Object(NewStruct()); }, 0},
  };
  for (const Case& c : cases) {
    RValue r = Call(c.builtin, {c.value()});
    // The type tests answer with a real, is_bool included, unlike weak_ref_alive, which answers
    // with a bool.
    EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_REAL) << c.builtin;
    EXPECT_EQ(r.real, c.expected) << c.builtin;
    RValue_Release(&r);
  }
  EXPECT_FALSE(g_VMErrorQuiet);  // is_nan gave the quiet flag back
}

TEST_F(TypeBuiltins, TypeOfAndInstanceOfName) {
  struct Case {
    const char* builtin;
    Maker value;
    const char* expected;  // null: the result stays undefined
  };
  // The inner function copies the pointer, since the outer parameter is gone by the time the table
  // runs it. The names are literals and outlive every object that points to them.
  auto classed = [](const char* className) {
    return [className] {
      KXObjectBase* o = NewStruct();
      o->m_className = className;
      return Object(o);
    };
  };
  // A script's name loses its "vll_Script_" prefix, so "vll_Script_Point" gives "Point". Names
  // with "___struct___" and a number give plain "struct", with or without that prefix.
  const Case cases[] = {
      {"typeof", [] { return Object(JS_NewBuiltinFunction(nullptr, 0, false)); }, "method"},
      {"typeof", [] { return Object(NewStruct()); }, "struct"},
      {"typeof", [] { return Real(1); }, "number"},
      {"typeof", [] { return Kind(VALUE_INT64); }, "int64"},
      {"typeof", [] { return Kind(VALUE_NULL); }, "null"},
      {"typeof", [] { return Kind(VALUE_UNSET); }, "unknown"},
      {"instanceof", classed("vll_Script_Point"), "Point"},
      {"instanceof", classed("vll_Script____struct___12"), "struct"},
      {"instanceof", classed("___struct___3"), "struct"},
      {"instanceof", classed(nullptr), "<unknown>"},
      {"instanceof", [] { return Object(GlobalObject); }, "global"},
      {"instanceof", [] { return Object(JS_NewBuiltinFunction(nullptr, 0, false)); }, "function"},
      {"instanceof", [] { return Object(CWeakRef_Create(nullptr)); }, "weakref"},
      {"instanceof", [] { return Real(3); }, nullptr},
      {"instanceof", [] { return Object(nullptr); }, nullptr},
  };
  // With no class name, a plain struct answers "<unknown>". Clearing it here shows that "global"
  // does not come from the object's name.
  GlobalObject->m_className = nullptr;
  for (const Case& c : cases) {
    RValue r = Call(c.builtin, {c.value()});
    if (c.expected)
      EXPECT_EQ(Text(r), c.expected) << c.builtin;
    else
      EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED) << c.builtin;
    RValue_Release(&r);
  }
  // A call with no argument raises the same text as one with two.
  EXPECT_EQ(Raised("instanceof", {}), "too many arguments to instanceof");
  EXPECT_EQ(Raised("instanceof", {Real(1), Real(2)}), "too many arguments to instanceof");
}

TEST_F(TypeBuiltins, ConversionsGiveTheirKindsAndTheValueModelsErrors) {
  // r is overwritten without a release while it holds a number, a bool, an int64 or a ptr; each
  // string result is released before the next call.
  RValue r = Call("real", {Str("12.5")});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_REAL);
  EXPECT_EQ(r.real, 12.5);
  r = Call("bool", {Str("true")});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_BOOL);
  // A bool keeps its value in real, an int64 in v64.
  EXPECT_EQ(r.real, 1.0);
  r = Call("int64", {Str("42")});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_INT64);
  EXPECT_EQ(r.v64, 42);
  r = Call("ptr", {Real(5)});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_PTR);
  // A fraction is written with two decimals, so 1.5 gives "1.50"; the whole number further down
  // gets none.
  r = Call("string", {Real(1.5)});
  EXPECT_EQ(Text(r), "1.50");
  RValue_Release(&r);
  r = Call("string", {Str("as it is")});
  EXPECT_EQ(Text(r), "as it is");
  RValue_Release(&r);
  r = Call("string", {Real(-2147483648.0)});
  EXPECT_EQ(Text(r), "-2147483648");
  RValue_Release(&r);
  const std::string longer(100, 'x');  // past the first block the text is written into
  r = Call("string", {Str(longer.c_str())});
  EXPECT_EQ(Text(r), longer);
  RValue_Release(&r);
  r = Call("string", {Reals(2)});
  EXPECT_EQ(Text(r), "[ 0,0 ]");
  RValue_Release(&r);
  EXPECT_EQ(Raised("real", {Reals(2)}), "REAL argument is array");
  EXPECT_EQ(Raised("real", {Str("abc")}), "unable to convert string \"abc\" to number");
}

// A script table of two: 0 a plain script, 1 a constructor; both run nothing here.
class MethodBuiltins : public TypeBuiltins {
 protected:
  void SetUp() override {
    // The world must be running before scripts are added to it.
    TypeBuiltins::SetUp();
    // The binder carries this flag over to the method as OBJFLAG_CONSTRUCTOR, which the tests
    // check as set for script 1 and clear for script 0.
    m_constructor.m_flags |= CODE_FLAG_CONSTRUCTOR;
    Script_Add(0, "vll_Script_plain", &m_plain);
    Script_Add(1, "vll_Script_Point", &m_constructor);
  }
  // The low bits hold the script's index, 0 here and 1 below. They match the slots given to
  // Script_Add and the ids FUNCID_SCRIPT_BASE and FUNCID_SCRIPT_BASE + 1. As members, both codes
  // outlive TearDown, where the script table is shut down.
  CCode m_plain{CODE_INDEX_FLAG, 0};
  CCode m_constructor{CODE_INDEX_FLAG | 1, 0};

  // EXPECT_TRUE does not stop the test, so a value that is not callable gives null instead of a
  // wrong cast. Callers assert on the result before they use it.
  static CScriptRef* Ref(const RValue& v) {
    EXPECT_TRUE(RValue_IsCallable(&v));
    return RValue_IsCallable(&v) ? (CScriptRef*)v.obj : nullptr;
  }
};

TEST_F(MethodBuiltins, AnUnboundScriptMethodNamesItsScript) {
  RValue m = Call("method", {Kind(VALUE_UNDEFINED), Real(FUNCID_SCRIPT_BASE)});
  CScriptRef* ref = Ref(m);
  ASSERT_TRUE(ref);
  EXPECT_STREQ(ref->m_className, "method");
  EXPECT_EQ(ref->m_prototype, MethodPrototype_Shared());
  EXPECT_EQ(ref->m_newPrototype, m_plain.m_methodPrototype);
  EXPECT_FALSE(ref->m_flags & OBJFLAG_CONSTRUCTOR);
  RValue self = Call("method_get_self", {m});
  EXPECT_EQ(RValue_Kind(&self), (uint32_t)VALUE_UNDEFINED);
  RValue index = Call("method_get_index", {m});
  EXPECT_EQ(index.real, FUNCID_SCRIPT_BASE);
  RValue type = Call("typeof", {m});
  EXPECT_EQ(Text(type), "method");
  RValue_Release(&type);

  // its text comes from the shared prototype's toString
  RValue text;
  RValue_SetUndefined(&text);
  // Called directly with the method as its self; the lookup below shows that the shared prototype
  // has a callable toString as well.
  MethodText_ToString(text, (CInstance*)ref, nullptr, 0, nullptr);
  EXPECT_EQ(Text(text), "function vll_Script_plain");
  RValue_Release(&text);
  RValue* toString = KXObjectBase_FindProperty(MethodPrototype_Shared(), "toString");
  ASSERT_TRUE(toString);
  EXPECT_TRUE(RValue_IsCallable(toString));
}

TEST_F(MethodBuiltins, BindingAStructAndRebindingAMethod) {
  KXObjectBase* s = NewStruct();
  RValue m = Call("method", {Object(s), Real(FUNCID_SCRIPT_BASE + 1)});
  CScriptRef* ref = Ref(m);
  ASSERT_TRUE(ref);
  EXPECT_TRUE(ref->m_flags & OBJFLAG_CONSTRUCTOR);
  RValue self = Call("method_get_self", {m});
  ASSERT_EQ(RValue_Kind(&self), (uint32_t)VALUE_OBJECT);
  // The very object that was bound comes back, not a copy of it.
  EXPECT_EQ(self.obj, s);
  // a method as the function rebinds its script to the new target
  KXObjectBase* t = NewStruct();
  RValue again = Call("method", {Object(t), m});
  ASSERT_TRUE(Ref(again));
  EXPECT_EQ(Ref(again)->m_script, ref->m_script);
  EXPECT_EQ(Ref(again)->m_boundThis.obj, t);
  EXPECT_EQ(Call("method_get_index", {again}).real, FUNCID_SCRIPT_BASE + 1);
  // The number -16 as the target raises nothing and binds no object, whereas 123456 in a later
  // test raises an error.
  RValue noSelf = Call("method", {Real(-16), Real(FUNCID_SCRIPT_BASE)});
  ASSERT_TRUE(Ref(noSelf));
  EXPECT_NE(RValue_Kind(&Ref(noSelf)->m_boundThis), (uint32_t)VALUE_OBJECT);
}

TEST_F(MethodBuiltins, ABuiltinIndexGivesAnUnboundBuiltinFunctionValue) {
  int32_t isReal = -1;
  ASSERT_TRUE(FunctionId_FromName("is_real", &isReal));
  // Even with a struct as the target, a built-in's function value stays unbound, and its id still
  // comes back unchanged.
  for (RValue target : {Kind(VALUE_UNDEFINED), Object(NewStruct())}) {
    RValue f = Call("method", {target, Real(isReal)});
    CScriptRef* ref = Ref(f);
    ASSERT_TRUE(ref);
    EXPECT_STREQ(ref->m_className, "Function");
    EXPECT_NE(RValue_Kind(&ref->m_boundThis), (uint32_t)VALUE_OBJECT);
    EXPECT_EQ(Call("method_get_index", {f}).real, isReal);
  }
}

TEST_F(MethodBuiltins, WhatNamesNoFunctionLeavesTheResultAndOnlyAnUnknownInstanceRaises) {
  // The text must stay last, because the loop picks out the one row that raises by its position.
  // In the second row the two parts share no bits, so the id is 16777216 + 99999 = 16877215.
  const std::vector<std::function<RValue()>> functions = {
      [] { return Real(FUNCID_SCRIPT_BASE + 7); },  // no such script
      [] { return Real(1 << 24 | 99999); },         // bit 24
      [] { return Real(-1); },
      [] { return Real(50000); },                   // no code has that index
      [] { return Object(NewStruct()); },           // not callable
      [] { return Str("plain"); },
  };
  for (size_t i = 0; i < functions.size(); ++i) {
    // Starting from 7 shows that an undefined result was written during the call and is not left
    // over from before it.
    RValue result = Real(7);
    std::string raised = CallBuiltinCatching("method", {Kind(VALUE_UNDEFINED), functions[i]()}, &result);
    if (i == functions.size() - 1) {
      EXPECT_NE(raised, "");  // a text is read as an index and refused by the conversion
      continue;
    }
    EXPECT_EQ(raised, "") << i;
    EXPECT_EQ(RValue_Kind(&result), (uint32_t)VALUE_UNDEFINED) << i;
  }
  EXPECT_EQ(Raised("method", {Real(123456), Real(FUNCID_SCRIPT_BASE)}), "Unable to find instance for id 123456");
  RValue notCallable = Call("method_get_index", {Object(NewStruct())});
  EXPECT_EQ(RValue_Kind(&notCallable), (uint32_t)VALUE_UNDEFINED);
  // A native function has no index to give, so -1 stands for none.
  EXPECT_EQ(Method_GetFunctionIndex(ScriptRef_NewNative(nullptr, "none")), -1);
  EXPECT_EQ(Method_ForFunction(FUNCID_SCRIPT_BASE + 7), nullptr);
}

TEST_F(TypeBuiltins, AWeakReferenceIsAliveUntilTheCollectorFreesItsTarget) {
  KXObjectBase* target = NewStruct();
  Store(GlobalObject, "keep", target);
  RValue w = Call("weak_ref_create", {Object(target)});
  ASSERT_EQ(RValue_Kind(&w), (uint32_t)VALUE_OBJECT);
  // The weak reference needs a holder of its own to survive Full(); the checks load it from there.
  Store(GlobalObject, "weak", w.obj);
  auto alive = [&] {
    RValue r = Call("weak_ref_alive", {Object(Load(GlobalObject, "weak"))});
    EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_BOOL);
    return r.real == 1.0;
  };
  Full();
  EXPECT_TRUE(alive());
  // From here on only the weak reference points to the target, and that does not keep it from
  // being freed.
  Store(GlobalObject, "keep", nullptr);
  EXPECT_TRUE(alive());  // nothing freed it yet
  Full();
  EXPECT_TRUE(Alive(Load(GlobalObject, "weak")));
  EXPECT_FALSE(alive());
  RValue notWeak = Call("weak_ref_alive", {Object(NewStruct())});
  EXPECT_EQ(RValue_Kind(&notWeak), (uint32_t)VALUE_UNDEFINED);
}

TEST_F(TypeBuiltins, AnyAliveOverARange) {
  KXObjectBase* target = NewStruct();
  Store(GlobalObject, "keep", target);
  // Nothing but these locals holds the two references, which is enough because this test never
  // calls Full().
  KXObjectBase* live = CWeakRef_Create(target);
  KXObjectBase* dead = CWeakRef_Create(nullptr);
  struct Case {
    std::vector<int> items;  // 1 live, 0 dead, 2 a number
    std::vector<double> range;
    int expected;  // 1 true, 0 false, -1 undefined
  };
  // The range is a start and a count. With {-1, 2} the slot before the array uses up one of the
  // two, so only item 0 is looked at; it is dead, and the live item 1 goes unseen. In {1, 2}
  // without a range, the number makes the result undefined although a live reference comes before
  // it.
  const Case cases[] = {
      {{0, 1}, {}, 1},
      {{0, 0}, {}, 0},
      {{1}, {5}, -1},       // start beyond the end
      {{1, 2}, {}, -1},     // a number in range
      {{1, 2}, {0, 1}, 1},  // the number is outside the range
      {{0, 1}, {-1, 2}, 0}, // a negative start shortens the range
      {{1}, {0, 0}, -1},
      {{}, {}, -1},
  };
  for (const Case& c : cases) {
    std::vector<RValue> items;
    for (int k : c.items) items.push_back(k == 2 ? Real(4) : Object(k ? live : dead));
    // The call releases this array, so each row builds its own; the live and dead references are
    // shared by all rows.
    std::vector<RValue> args = {Array(items)};
    for (double d : c.range) args.push_back(Real(d));
    RValue r = Call("weak_ref_any_alive", args);
    // -1 marks an undefined result, which is told by its kind; real is compared only for the other
    // rows.
    if (c.expected < 0)
      EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED);
    else
      EXPECT_EQ(r.real, c.expected);
  }
  EXPECT_EQ(Raised("weak_ref_create", {}), "incorrect number of arguments to weak_ref_create");
  EXPECT_EQ(Raised("weak_ref_create", {Real(1)}), "invalid argument passed to weak_ref_create");
  EXPECT_EQ(Raised("weak_ref_alive", {}), "incorrect number of arguments to weak_ref_alive");
  EXPECT_EQ(Raised("weak_ref_any_alive", {}), "incorrect number of arguments to weak_ref_any_alive");
  EXPECT_EQ(Raised("weak_ref_any_alive", {Real(1)}), "first argument to weak_ref_any_alive is not an array");
  // This value is made from the array kind alone, with no array given, and gets a different error
  // from the plain number above.
  EXPECT_EQ(Raised("weak_ref_any_alive", {Kind(VALUE_ARRAY)}), "array passed to weak_ref_any_alive is invalid");
}

TEST_F(TypeBuiltins, ThirtyRowsThenTheArrays) {
  int32_t first = -1, kxAsm = -1, arrays = -1;
  ASSERT_TRUE(FunctionId_FromName("is_real", &first));
  ASSERT_TRUE(FunctionId_FromName("kxAsm", &kxAsm));
  ASSERT_TRUE(FunctionId_FromName("array_length", &arrays));
  // Both ends count, so a distance of 29 means 30 rows. A built-in added or removed between the
  // two shifts the ids after it and fails here.
  EXPECT_EQ(kxAsm - first, 29);
  EXPECT_EQ(arrays, kxAsm + 1);
  EXPECT_EQ(FunctionId_ArgCount(kxAsm), 1);
  RValue r = Call("kxAsm", {Str("mov")});
  EXPECT_EQ(RValue_Kind(&r), (uint32_t)VALUE_UNDEFINED);
}

}  // namespace
