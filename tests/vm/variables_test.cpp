// Variable reads and writes through the interpreter for every instance target, with and
// without an index, array growth and copy-on-write, and the error texts.
#include "lang/js_property.h"
#include "vm/variable_target.h"
#include "vm_test_support.h"

namespace {

class VMVariablesTest : public VMTest {
 protected:
  CInstance* a1 = nullptr;
  CInstance* a2 = nullptr;
  CInstance* b1 = nullptr;

  void MakeInstances() {
    Object_Define(0, "obj_a");
    Object_Define(1, "obj_b");
    a1 = CInstance_New(100001, 0, true, 0, 0);
    a2 = CInstance_New(100002, 0, true, 0, 0);
    b1 = CInstance_New(100003, 1, true, 0, 0);
    for (CInstance* i : {a1, a2, b1}) InstanceMap_Add(i->id, i);
  }
  double Member(CInstance* i, const char* name) {
    RValue v;
    RValue_SetUnset(&v);
    Variable_GetById(i, Id(name), ARRAY_NO_INDEX, &v, false, false);
    double d = v.real;
    RValue_Release(&v);
    return d;
  }
};

TEST_F(VMVariablesTest, InstanceTargetsReadAndWrite) {
  ASSERT_EQ(Load(".script wself\npush.d 1\nconv.d.v\npop.v.v self.hp\n"
                 ".script wother\npush.d 2\nconv.d.v\npop.v.v other.hp\n"
                 ".script wobject\npush.d 3\nconv.d.v\npop.v.v 0.hp\n"
                 ".script wid\npush.d 4\nconv.d.v\npush.i 100003\npop.v.v [stack].hp\n"
                 ".script wstack\npush.d 5\nconv.d.v\npush.i 100002\npop.v.v [stack].hp\n"
                 ".script rself\npush.v self.hp\npop.v.v global.r\n"
                 ".script rother\npush.v other.hp\npop.v.v global.r\n"
                 ".script rall\npush.v all.hp\npop.v.v global.r\n"
                 ".script robject\npush.v 1.hp\npop.v.v global.r\n"
                 ".script rid\npush.i 100002\npush.v [stack].hp\npop.v.v global.r\n"
                 ".script rstack\npush.i 100001\npush.v [stack].hp\npop.v.v global.r\n"
                 ".script rnoone\npush.v noone.hp\npop.v.v global.r\n"
                 ".script wall\npush.d 1\nconv.d.v\npop.v.v all.hp\n"
                 ".script wnoone\npush.d 1\nconv.d.v\npop.v.v noone.hp\n"
                 ".script rmissing\npush.v 7.hp\npop.v.v global.r\n"),
            "");
  MakeInstances();
  ASSERT_EQ(Run("wself", a1, b1), "");
  EXPECT_EQ(Member(a1, "hp"), 1);
  ASSERT_EQ(Run("wother", a1, b1), "");
  EXPECT_EQ(Member(b1, "hp"), 2);
  ASSERT_EQ(Run("wobject", b1, b1), "");  // every instance of the object
  EXPECT_EQ(Member(a1, "hp"), 3);
  EXPECT_EQ(Member(a2, "hp"), 3);
  ASSERT_EQ(Run("wid", a1, a1), "");
  EXPECT_EQ(Member(b1, "hp"), 4);
  ASSERT_EQ(Run("wstack", a1, a1), "");
  EXPECT_EQ(Member(a2, "hp"), 5);

  ASSERT_EQ(Run("rself", a2, b1), "");
  EXPECT_EQ(GlobalReal("r"), 5);
  ASSERT_EQ(Run("rother", a2, b1), "");
  EXPECT_EQ(GlobalReal("r"), 4);
  ASSERT_EQ(Run("robject", a1, a1), "");
  EXPECT_EQ(GlobalReal("r"), 4);
  ASSERT_EQ(Run("rid", a1, a1), "");
  EXPECT_EQ(GlobalReal("r"), 5);
  ASSERT_EQ(Run("rstack", a2, a2), "");
  EXPECT_EQ(GlobalReal("r"), 3);

  EXPECT_EQ(Run("wall", a1, a1), "Pop :: Execution Error - Variable references invalid object (-3).hp");
  EXPECT_EQ(Run("wnoone", a1, a1), "Pop :: Execution Error - Variable references invalid object (-4).hp");
  EXPECT_EQ(Run("rnoone", a1, a1), "Variable <unknown_object>.hp(100000, -2147483648) not set before reading it.");
  EXPECT_EQ(Run("rmissing", a1, a1), "Unable to find any instance for object index '7' name '<undefined>'");
}

TEST_F(VMVariablesTest, LocalsGlobalsAndArrays) {
  ASSERT_EQ(Load(".script locals\npush.d 6\nconv.d.v\npop.v.v local.t\npush.v local.t\npop.v.v global.r\n"
                 ".script unsetlocal\npush.v local.u\npop.v.v global.r\n"
                 ".script grow\npush.d 9\nconv.d.v\npushi 5\npop.v.v global.arr[]\n"
                 ".script readarr\npushi 4\npush.v global.arr[]\npop.v.v global.r\n"
                 ".script readpast\npushi 6\npush.v global.arr[]\npop.v.v global.r\n"
                 ".script numbertoarray\npush.d 1\nconv.d.v\npop.v.v global.n\npush.d 7\nconv.d.v\npushi 0\npop.v.v global.n[]\n"
                 ".script static\npush.d 8\nconv.d.v\npop.v.v -16.sv\npush.v -16.sv\npop.v.v global.r\n"
                 ".script args\npush.v arg.argument1\npop.v.v global.r\npush.d 11\nconv.d.v\npop.v.v arg.argument0\n"
                 ".script unsetglobal\npush.v global.nothing\npop.v.v global.r\n"),
            "");
  ASSERT_EQ(Run("locals"), "");
  EXPECT_EQ(GlobalReal("r"), 6);
  std::string unset = Run("unsetlocal");
  EXPECT_EQ(unset.rfind("Variable <unknown_object>.", 0), 0u) << unset;
  EXPECT_NE(unset.find("not set before reading it."), std::string::npos) << unset;

  ASSERT_EQ(Run("grow"), "");
  RValue* arr = Global("arr");
  ASSERT_EQ(RValue_Kind(arr), VALUE_ARRAY);
  ASSERT_EQ(arr->arr->m_length, 6);
  EXPECT_EQ(arr->arr->m_items[5].real, 9);
  ASSERT_EQ(Run("readarr"), "");
  EXPECT_EQ(GlobalKind("r"), VALUE_REAL);
  EXPECT_EQ(GlobalReal("r"), 0);
  std::string past = Run("readpast");
  EXPECT_EQ(past.rfind("Push :: Execution Error - Variable Index [6] out of range [6] - -5.arr(", 0), 0u) << past;

  ASSERT_EQ(Run("numbertoarray"), "");
  ASSERT_EQ(GlobalKind("n"), VALUE_ARRAY);
  EXPECT_EQ(Global("n")->arr->m_length, 1);
  EXPECT_EQ(Global("n")->arr->m_items[0].real, 7);

  ASSERT_EQ(Run("static"), "");
  EXPECT_EQ(GlobalReal("r"), 8);

  RValue args[2];
  RValue_SetReal(&args[0], 1);
  RValue_SetReal(&args[1], 22);
  ASSERT_EQ(Run("args", nullptr, nullptr, nullptr, 2, args), "");
  EXPECT_EQ(GlobalReal("r"), 22);
  EXPECT_EQ(args[0].real, 11);  // the caller's array gets back what the script left

  EXPECT_EQ(Run("unsetglobal").rfind("Variable ", 0), 0u);
}

TEST_F(VMVariablesTest, CopyOnWriteLeavesTheOtherHolderAlone) {
  ASSERT_EQ(Load(".script share\npush.v global.src\npop.v.v self.copy\n"
                 ".script write\npush.d 5\nconv.d.v\npushi 0\npop.v.v self.copy[]\n"),
            "");
  MakeInstances();
  RValue v;
  RValue_SetArray(&v, RefArray_New());
  RValue one;
  RValue_SetReal(&one, 1);
  RValue_WriteElement(&v, &one, nullptr, 0);
  v.arr->m_owner = 12345;  // held by another owner
  SetGlobal("src", v);
  RValue_Release(&v);
  ASSERT_EQ(Run("share", a1, a1), "");
  ASSERT_EQ(Run("write", a1, a1), "");
  EXPECT_EQ(Global("src")->arr->m_items[0].real, 1);
  RValue mine;
  RValue_SetUnset(&mine);
  Variable_GetById(a1, Id("copy"), 0, &mine, false, false);
  EXPECT_EQ(mine.real, 5);
}

TEST_F(VMVariablesTest, ObjectSemanticsAllowUnsetReadsAndRefuseUnsetStores) {
  ASSERT_EQ(Load(".script read\npush.v global.nothing\npop.v.v global.r\n"
                 ".script popunset\npush.v global.nothing\npopz.v\n",
                 2 | 0x8000),
            "");
  // under the object semantics these are script ReferenceErrors; nothing catches them here
  EXPECT_NE(Run("read").find("ReferenceError: Attempting to set variable r to an invalid value"), std::string::npos);
  EXPECT_NE(Run("popunset").find("ReferenceError: DoPopNull : Could not find variable"), std::string::npos);
}

// An accessor member (an Array's length) is read through its getter and written through its
// setter by compiled code, through a struct on the stack and through self.
TEST_F(VMVariablesTest, AccessorMembersRunTheirGetterAndSetter) {
  ASSERT_EQ(Load(".script make\npush.d 30\nconv.d.v\npush.d 20\nconv.d.v\npush.d 10\nconv.d.v\n"
                 "call @@NewArray@@ 3\npop.v.v global.a\n"
                 ".script read\npush.v global.a\npush.v [struct].length\npop.v.v global.r\n"
                 ".script cut\npush.d 1\nconv.d.v\npush.v global.a\npop.v.v [struct].length\n"
                 ".script readself\npush.v self.length\npop.v.v global.r\n",
                 2 | 0x8000),
            "");
  ASSERT_EQ(Run("make"), "");
  ASSERT_EQ(GlobalKind("a"), (uint32_t)VALUE_OBJECT);
  ASSERT_EQ(Run("read"), "");
  EXPECT_EQ(GlobalKind("r"), (uint32_t)VALUE_REAL);
  EXPECT_EQ(GlobalReal("r"), 3);
  ASSERT_EQ(Run("cut"), "");
  ASSERT_EQ(Run("read"), "");
  EXPECT_EQ(GlobalReal("r"), 1);
  RValue member;
  JS_LookupProperty(Global("a")->obj, &member, "length");
  EXPECT_TRUE(JS_IsAccessor(&member));  // the write went through the setter, not over the member
  CInstance* array = reinterpret_cast<CInstance*>(Global("a")->obj);
  ASSERT_EQ(Run("readself", array, array), "");
  EXPECT_EQ(GlobalReal("r"), 1);
}

// A global init script runs with the global object as self: a failed read of one of its
// variables names it by the global target, never by an instance id it does not have.
TEST_F(VMVariablesTest, AFailedSelfReadOnTheGlobalObjectNamesIt) {
  ASSERT_EQ(Load(".script r\npush.v self.nothing\npop.v.v global.r\n", 2 | 0x8000), "");
  CInstance* global = reinterpret_cast<CInstance*>(GlobalObject);
  std::string error = Run("r", global, global);
  EXPECT_EQ(error.rfind("Push :: Execution Error - Variable Get -5.nothing(", 0), 0u) << error;
}

TEST_F(VMVariablesTest, BuiltinPushOutOfRange) {
  ASSERT_EQ(Load(".script c\npushbltn x\npopz.v\n"), "");
  EXPECT_EQ(Run("c"), "");
}

}  // namespace
