// Variable reads and writes through the interpreter for every instance target, with and
// without an index, array growth and copy-on-write, and the error texts.
#include <functional>
#include <utility>

#include "lang/js_property.h"
#include "value/gc.h"
#include "value/object_container.h"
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

// Array elements of every target the run loop reads and writes inline, each case run once on
// the pre-decoded loop and once on the debug loop, which runs every instruction's handler:
// both give the same value and the same error (bounds, growth, indices that are no plain
// number, elements that own something, arrays shared with another owner).
class ElementAccessTest : public VMVariablesTest {
 protected:
  struct Target {
    const char* name;
    std::string reset;  // makes the variable no array yet
    std::string var;    // the variable, its struct pushed first for a member
    std::string structPush;
  };
  const std::vector<Target> m_targets = {
      {"global", "push.d 0\nconv.d.v\npop.v.v global.a\n", "global.a", ""},
      {"self", "push.d 0\nconv.d.v\npop.v.v self.a\n", "self.a", ""},
      {"local", "", "local.a", ""},
      {"member", "call @@NewObject@@ 0\npop.v.v local.s\n", "[struct].m", "push.v local.s\n"},
  };

  static std::string Read(const Target& t, const std::string& index) { return t.structPush + index + "push.v " + t.var + "[]\n"; }
  static std::string Write(const Target& t, const std::string& value, const std::string& index) {
    return value + t.structPush + index + "pop.v.v " + t.var + "[]\n";
  }
  // The int32 constant k stored as compiled code stores one (pop.v.i), pushed before the index.
  static std::string WriteInt(const Target& t, int k, const std::string& index) {
    return "push.i " + std::to_string(k) + "\n" + t.structPush + index + "pop.v.i " + t.var + "[]\n";
  }
  static std::string Whole(const Target& t) {
    return t.structPush.empty() ? "push.v " + t.var + "\n" : t.structPush + "push.v [struct].m\n";
  }
  // The target's array made [10, 20, 30] afresh.
  static std::string Fill(const Target& t) {
    std::string code = t.reset;
    for (int i = 0; i < 3; ++i)
      code += Write(t, "push.d " + std::to_string(10 * (i + 1)) + "\nconv.d.v\n", "pushi " + std::to_string(i) + "\n");
    return code;
  }

  static std::string Describe(const RValue* v) {
    if (!v) return "<no global>";
    switch (RValue_Kind(v)) {
      case VALUE_REAL: {
        char text[32];
        snprintf(text, sizeof text, "%g", v->real);
        return text;
      }
      case VALUE_STRING: return std::string("\"") + (RValue_Text(v) ? RValue_Text(v) : "") + "\"";
      case VALUE_OBJECT: return "struct";
      case VALUE_ARRAY: {
        std::string text = "[";
        for (int32_t i = 0; v->arr && i < v->arr->m_length; ++i) text += (i ? "," : "") + Describe(&v->arr->m_items[i]);
        return text + "]";
      }
      case VALUE_UNSET: return "<none>";
      default: return "kind " + std::to_string(RValue_Kind(v));
    }
  }

  // The error the script named raised ("" for none) and global r afterwards, on the loop asked.
  std::string Outcome(const std::string& script, bool debugLoop) {
    RValue_Release(Global("r"));
    RValue_SetUnset(Global("r"));
    VM_SetDebugLoop(debugLoop);
    std::string error = Run(script, a1, a1);
    VM_SetDebugLoop(false);
    return error + " | " + Describe(Global("r"));
  }
};

TEST_F(ElementAccessTest, EveryTargetKeepsTheHandlersChecksAndErrors) {
  struct Case {
    const char* name;
    std::string (*code)(const Target&);  // after the fill; leaves its answer in global.r
    const char* error;                    // the start of the error raised, "" for none
    const char* r;                        // global.r afterwards (set before the error, if any)
    // The pre-decoded loop's store into a local, a specialised handler, reports no index
    // error; the debug loop's general store does.
    bool quietInLocal = false;
  };
  static const std::string kPop = "pop.v.v global.r\n";
  const Case cases[] = {
      {"read", [](const Target& t) { return Read(t, "pushi 1\n") + kPop; }, "", "20"},
      {"real index truncated",
       [](const Target& t) { return Read(t, "push.d 2.9\nconv.d.v\nconv.v.i\n") + kPop; }, "", "30"},
      {"int64 index", [](const Target& t) { return Read(t, "push.l 1\nconv.l.v\nconv.v.i\n") + kPop; }, "", "20"},
      {"bool index", [](const Target& t) { return Read(t, "push.b 1\nconv.b.v\nconv.v.i\n") + kPop; }, "", "20"},
      {"string index", [](const Target& t) { return Read(t, "push.s \"2\"\nconv.s.v\nconv.v.i\n") + kPop; }, "", "30"},
      {"string index that is no number",
       [](const Target& t) { return Read(t, "push.s \"x\"\nconv.s.v\nconv.v.i\n") + kPop; },
       "unable to convert string \"x\" to int64", "<none>"},
      {"index past the end", [](const Target& t) { return Read(t, "pushi 3\n") + kPop; },
       "Push :: Execution Error - Variable Index [3] out of range [3]", "<none>"},
      {"negative index", [](const Target& t) { return Read(t, "pushi -1\n") + kPop; },
       "Push :: Execution Error - Variable Index [-1] out of range [3]", "<none>"},
      {"index too large for an int32",
       [](const Target& t) { return Read(t, "push.d 3e9\nconv.d.v\nconv.v.i\n") + kPop; },
       "Push :: Execution Error - Variable Index [2147483647] out of range [3]", "<none>"},
      {"write", [](const Target& t) { return Write(t, "push.d 7\nconv.d.v\n", "pushi 1\n") + Whole(t) + kPop; }, "",
       "[10,7,30]"},
      {"write past the end grows the array",
       [](const Target& t) { return Write(t, "push.d 7\nconv.d.v\n", "pushi 5\n") + Whole(t) + kPop; }, "",
       "[10,20,30,0,0,7]"},
      {"write at a negative index",
       [](const Target& t) { return Whole(t) + kPop + Write(t, "push.d 7\nconv.d.v\n", "pushi -1\n"); },
       "Pop :: Execution Error - Variable Index [-1] out of range [3]", "[10,20,30]", true},
      {"string element", [](const Target& t) {
         return Write(t, "push.s \"s\"\nconv.s.v\n", "pushi 1\n") + Read(t, "pushi 1\n") + kPop +
                Write(t, "push.d 8\nconv.d.v\n", "pushi 1\n");  // over the string, which is released
       }, "", "\"s\""},
      {"struct element", [](const Target& t) {
         return Write(t, "call @@NewObject@@ 0\n", "pushi 0\n") + Read(t, "pushi 0\n") + kPop +
                Write(t, "push.d 8\nconv.d.v\n", "pushi 0\n");
       }, "", "struct"},
      {"array element", [](const Target& t) {  // a row stored, read back through pushaf, then overwritten
         return "push.d 0\nconv.d.v\npop.v.v global.row\npush.d 5\nconv.d.v\npushi 0\npop.v.v global.row[]\n" +
                Write(t, "push.v global.row\n", "pushi 1\n") + Read(t, "pushi 1\n") + "pushi 0\npushaf\n" + kPop +
                Write(t, "push.d 8\nconv.d.v\n", "pushi 1\n");
       }, "", "5"},
      {"int constant write", [](const Target& t) { return WriteInt(t, 7, "pushi 1\n") + Whole(t) + kPop; }, "", "[10,7,30]"},
      {"int constant write past the end grows the array",
       [](const Target& t) { return WriteInt(t, 7, "pushi 5\n") + Whole(t) + kPop; }, "", "[10,20,30,0,0,7]"},
      {"int constant write at a negative index",
       [](const Target& t) { return Whole(t) + kPop + WriteInt(t, 7, "pushi -1\n"); },
       "Pop :: Execution Error - Variable Index [-1] out of range [3]", "[10,20,30]"},
      {"int constant over a string element", [](const Target& t) {
         return Write(t, "push.s \"s\"\nconv.s.v\n", "pushi 1\n") + Read(t, "pushi 1\n") + kPop + WriteInt(t, -8, "pushi 1\n");
       }, "", "\"s\""},
      {"int constant over a struct element", [](const Target& t) {
         return Write(t, "call @@NewObject@@ 0\n", "pushi 0\n") + WriteInt(t, -8, "pushi 0\n") + Whole(t) + kPop;
       }, "", "[-8,20,30]"},
      {"int constant into a number makes an array", [](const Target& t) {
         return (t.structPush.empty() ? "push.d 1\nconv.d.v\npop.v.v " + t.var + "\n"
                                      : "push.d 1\nconv.d.v\npush.v local.s\npop.v.v [struct].m\n") +
                WriteInt(t, 7, "pushi 1\n") + Whole(t) + kPop;
       }, "", "[0,7]"},
      {"a number is no array", [](const Target& t) {
         return (t.structPush.empty() ? "push.d 1\nconv.d.v\npop.v.v " + t.var + "\n"
                                      : "push.d 1\nconv.d.v\npush.v local.s\npop.v.v [struct].m\n") +
                Read(t, "pushi 0\n") + kPop;
       }, "trying to index a variable which is not an array", "<none>"},
  };
  std::string source;
  int n = 0;
  for (const Case& c : cases)
    for (const Target& t : m_targets) source += ".script c" + std::to_string(n++) + "\n" + Fill(t) + c.code(t);
  ASSERT_EQ(Load(source), "");
  MakeInstances();
  n = 0;
  for (const Case& c : cases) {
    for (const Target& t : m_targets) {
      std::string script = "c" + std::to_string(n++);
      std::string fast = Outcome(script, false), handlers = Outcome(script, true);
      bool quiet = c.quietInLocal && t.var == "local.a";
      if (!quiet) {
        EXPECT_EQ(fast, handlers) << c.name << ", " << t.name;
      }
      EXPECT_EQ(fast.rfind(quiet ? "" : c.error, 0), 0u) << c.name << ", " << t.name << ": " << fast;
      EXPECT_EQ(handlers.rfind(c.error, 0), 0u) << c.name << ", " << t.name << ": " << handlers;
      EXPECT_EQ(fast.substr(fast.find(" | ") + 3), c.r) << c.name << ", " << t.name;
    }
  }
}

// An element write into an array that another holder shares copies it first when another
// owner made it, and writes in place when the running self did.
TEST_F(ElementAccessTest, SharedArraysAreCopiedForAnotherOwner) {
  std::string source;
  int n = 0;
  for (const Target& t : m_targets) {
    std::string take = t.structPush.empty() ? "push.v global.src\npop.v.v " + t.var + "\n"
                                            : "push.v global.src\npush.v local.s\npop.v.v [struct].m\n";
    source += ".script c" + std::to_string(n++) + "\n" + t.reset + take + Write(t, "push.d 5\nconv.d.v\n", "pushi 0\n") +
              Whole(t) + "pop.v.v global.r\n";
  }
  ASSERT_EQ(Load(source), "");
  MakeInstances();
  for (bool sameOwner : {false, true}) {
    n = 0;
    for (const Target& t : m_targets) {
      std::string script = "c" + std::to_string(n++), outcome[2], src[2];
      for (bool debugLoop : {false, true}) {
        RValue v;
        RValue_SetArray(&v, RefArray_New());
        RValue one;
        RValue_SetReal(&one, 1);
        RValue_WriteElement(&v, &one, nullptr, 0);
        v.arr->m_owner = sameOwner ? (int64_t)(intptr_t)a1 : 12345;
        SetGlobal("src", v);
        RValue_Release(&v);
        outcome[debugLoop] = Outcome(script, debugLoop);
        src[debugLoop] = Describe(Global("src"));
      }
      EXPECT_EQ(outcome[0], outcome[1]) << t.name;
      EXPECT_EQ(outcome[0], " | [5]") << t.name;
      EXPECT_EQ(src[0], src[1]) << t.name;
      EXPECT_EQ(src[0], sameOwner ? "[5]" : "[1]") << t.name;
    }
  }
}

// A grid held as an array of rows, read as g[a][b] (the row's push, then pushaf) and written
// through pushac and popaf, on both loops: the same values, errors and reference counts
// (rows, the arrays stored in a grid, a row another holder shares).
TEST_F(ElementAccessTest, NestedArraysKeepTheHandlersChecksErrorsAndCounts) {
  // g[a][b] = <value>, the value's lines given
  auto write = [](const std::string& value, int a, int b) {
    return value + "push.v global.g\npushi " + std::to_string(a) + "\npushac\npushi " + std::to_string(b) + "\npopaf\n";
  };
  auto read = [](int a, int b) {
    return "pushi " + std::to_string(a) + "\npush.v global.g[]\npushi " + std::to_string(b) + "\npushaf\n";
  };
  auto number = [](int n) { return "push.d " + std::to_string(n) + "\nconv.d.v\n"; };
  // g = [[1,2,3],[4,5,6],[7,8,9]] afresh, keep cleared
  std::string fill = "push.d 0\nconv.d.v\npop.v.v global.g\npush.d 0\nconv.d.v\npop.v.v global.keep\n" + number(0) +
                     "pushi 0\npop.v.v global.g[]\n";
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) fill += write(number(3 * a + b + 1), a, b);
  const std::string kPop = "pop.v.v global.r\n", kGrid = "push.v global.g\n" + kPop;
  const std::string kKeepRow1 = "pushi 1\npush.v global.g[]\npop.v.v global.keep\n";
  struct Case {
    const char* name;
    std::string code;   // after the fill; leaves its answer in global.r
    const char* error;  // the start of the error raised, "" for none
    const char* r;      // global.r afterwards, then global.keep
  };
  const Case cases[] = {
      {"read", read(1, 2) + kPop, "", "6 | 0"},
      {"read through a local's row", "push.v global.g\npop.v.v local.g\npushi 2\npush.v local.g[]\npushi 0\npushaf\n" + kPop,
       "", "7 | 0"},
      {"write", write(number(42), 1, 1) + kGrid, "", "[[1,2,3],[4,42,6],[7,8,9]] | 0"},
      {"row past the end", read(3, 0) + kPop, "Push :: Execution Error - Variable Index [3] out of range [3]", "<none> | 0"},
      {"column past the end", read(1, 3) + kPop, "Variable Index [3] out of range [3]", "<none> | 0"},
      {"negative column", read(1, -1) + kPop, "Variable Index [-1] out of range [3]", "<none> | 0"},
      {"a row that is no array", number(5) + "pushi 1\npop.v.v global.g[]\n" + read(1, 0) + kPop,
       "trying to index a variable which is not an array", "<none> | 0"},
      {"pushac makes a row of a number", number(5) + "pushi 1\npop.v.v global.g[]\n" + write(number(7), 1, 0) + kGrid, "",
       "[[1,2,3],[7],[7,8,9]] | 0"},
      {"pushac past the end grows the grid", write(number(7), 4, 0) + kGrid, "", "[[1,2,3],[4,5,6],[7,8,9],0,[7]] | 0"},
      {"pushac at a negative row", kGrid + write(number(7), -1, 0), "Variable Index [-1] out of range [3]",
       "[[1,2,3],[4,5,6],[7,8,9]] | 0"},
      {"popaf at the length appends to the row", write(number(7), 0, 3) + kGrid, "", "[[1,2,3,7],[4,5,6],[7,8,9]] | 0"},
      {"popaf past the end grows the row", write(number(7), 0, 4) + kGrid, "", "[[1,2,3,0,7],[4,5,6],[7,8,9]] | 0"},
      {"popaf at a negative column", kGrid + write(number(7), 0, -1), "Variable Index [-1] out of range [3]",
       "[[1,2,3],[4,5,6],[7,8,9]] | 0"},
      {"a shared row of the writer's is written in place", kKeepRow1 + write(number(42), 1, 1) + kGrid, "",
       "[[1,2,3],[4,42,6],[7,8,9]] | [4,42,6]"},
      {"a shared row of another owner's is copied", kKeepRow1 + "pushi 77\nsetowner\n" + write(number(42), 1, 1) + kGrid,
       "", "[[1,2,3],[4,42,6],[7,8,9]] | [4,5,6]"},
      {"a struct written into a row", write("call @@NewObject@@ 0\n", 2, 2) + read(2, 2) + kPop, "", "struct | 0"},
      {"a row written into a row", "pushi 0\npush.v global.g[]\npush.v global.g\npushi 2\npushac\npushi 1\npopaf\n" + kGrid,
       "", "[[1,2,3],[4,5,6],[7,[1,2,3],9]] | 0"},
      {"a row over a row", "pushi 0\npush.v global.g[]\npushi 1\npop.v.v global.g[]\n" + kGrid, "",
       "[[1,2,3],[1,2,3],[7,8,9]] | 0"},
  };
  std::string source;
  int n = 0;
  for (const Case& c : cases) source += ".script c" + std::to_string(n++) + "\n" + fill + c.code;
  ASSERT_EQ(Load(source), "");
  MakeInstances();
  // every array's count, depth first
  std::function<std::string(const RValue*)> counts = [&](const RValue* v) {
    if (!v || RValue_Kind(v) != VALUE_ARRAY || !v->arr) return std::string();
    std::string text = std::to_string(v->arr->m_refCount) + "(";
    for (int32_t i = 0; i < v->arr->m_length; ++i) text += counts(&v->arr->m_items[i]);
    return text + ")";
  };
  n = 0;
  for (const Case& c : cases) {
    std::string script = "c" + std::to_string(n++), outcome[2], held[2];
    for (bool debugLoop : {false, true}) {
      outcome[debugLoop] = Outcome(script, debugLoop);
      outcome[debugLoop] += " | " + Describe(Global("keep"));
      held[debugLoop] = counts(Global("g")) + " " + counts(Global("keep"));
    }
    EXPECT_EQ(outcome[0], outcome[1]) << c.name;
    std::string error = outcome[0].substr(0, outcome[0].find(" | "));
    EXPECT_TRUE(*c.error ? error.rfind(c.error, 0) == 0 : error.empty()) << c.name << ": " << error;
    EXPECT_EQ(outcome[0].substr(error.size() + 3), c.r) << c.name;
    EXPECT_EQ(held[0], held[1]) << c.name;
  }
}

// An element write at the array's length appends on both loops as the handler does: the array
// grows (past its first blocks too), a reference stored is counted, an array another owner
// shares is copied first and one the writer shares is written in place, an immutable array
// refuses, and an index past the length grows with zeros.
TEST_F(ElementAccessTest, AppendsKeepTheHandlersChecksAndCounts) {
  enum Shared { kNone, kWriters, kAnothers, kImmutable };  // global.src = [1], shared by the target
  struct Case {
    const char* name;
    Shared shared;
    std::string (*code)(const Target&);  // after the fill or the take; leaves its answer in global.r
    const char* error;                    // what the error raised says, "" for none
    std::string r;                        // global.r afterwards, then global.src
  };
  static const std::string kPop = "pop.v.v global.r\n", kFive = "push.d 5\nconv.d.v\n";
  std::string many = "[10,20,30";
  for (int i = 3; i < 40; ++i) many += "," + std::to_string(i);
  const Case cases[] = {
      {"append", kNone, [](const Target& t) { return Write(t, kFive, "pushi 3\n") + Whole(t) + kPop; }, "",
       "[10,20,30,5] | [1]"},
      {"appends past the first blocks", kNone, [](const Target& t) {
         std::string code;
         for (int i = 3; i < 40; ++i)
           code += Write(t, "push.d " + std::to_string(i) + "\nconv.d.v\n", "pushi " + std::to_string(i) + "\n");
         return code + Whole(t) + kPop;
       }, "", many + "] | [1]"},
      {"a string appended", kNone,
       [](const Target& t) { return Write(t, "push.s \"s\"\nconv.s.v\n", "pushi 3\n") + Whole(t) + kPop; }, "",
       "[10,20,30,\"s\"] | [1]"},
      {"a struct appended", kNone,
       [](const Target& t) { return Write(t, "call @@NewObject@@ 0\n", "pushi 3\n") + Whole(t) + kPop; }, "",
       "[10,20,30,struct] | [1]"},
      {"an array appended", kNone,
       [](const Target& t) { return Write(t, "push.v global.src\n", "pushi 3\n") + Whole(t) + kPop; }, "",
       "[10,20,30,[1]] | [1]"},
      {"past the length grows with zeros", kNone,
       [](const Target& t) { return Write(t, kFive, "pushi 4\n") + Whole(t) + kPop; }, "", "[10,20,30,0,5] | [1]"},
      {"the writer's shared array is appended in place", kWriters,
       [](const Target& t) { return Write(t, kFive, "pushi 1\n") + Whole(t) + kPop; }, "", "[1,5] | [1,5]"},
      {"another owner's shared array is copied first", kAnothers,
       [](const Target& t) { return Write(t, kFive, "pushi 1\n") + Whole(t) + kPop; }, "", "[1,5] | [1]"},
      {"an int constant appended", kNone, [](const Target& t) { return WriteInt(t, 5, "pushi 3\n") + Whole(t) + kPop; }, "",
       "[10,20,30,5] | [1]"},
      {"an int constant into the writer's shared array", kWriters,
       [](const Target& t) { return WriteInt(t, 5, "pushi 0\n") + Whole(t) + kPop; }, "", "[5] | [5]"},
      {"an int constant into another owner's shared array", kAnothers,
       [](const Target& t) { return WriteInt(t, 5, "pushi 0\n") + Whole(t) + kPop; }, "", "[5] | [1]"},
      {"an int constant into an immutable array", kImmutable,
       [](const Target& t) { return Whole(t) + kPop + WriteInt(t, 5, "pushi 0\n"); },
       "Unable to write to immutable array", "[1] | [1]"},
      {"an immutable array refuses", kImmutable,
       [](const Target& t) { return Whole(t) + kPop + Write(t, kFive, "pushi 1\n"); },
       "Unable to write to immutable array", "[1] | [1]"},
  };
  std::string source;
  int n = 0;
  for (const Case& c : cases)
    for (const Target& t : m_targets) {
      std::string take = t.structPush.empty() ? "push.v global.src\npop.v.v " + t.var + "\n"
                                              : t.reset + "push.v global.src\npush.v local.s\npop.v.v [struct].m\n";
      source += ".script c" + std::to_string(n++) + "\n" + (c.shared == kNone ? Fill(t) : t.reset + take) + c.code(t);
    }
  ASSERT_EQ(Load(source), "");
  MakeInstances();
  n = 0;
  for (const Case& c : cases) {
    for (const Target& t : m_targets) {
      std::string script = "c" + std::to_string(n++), outcome[2];
      int32_t srcCount[2];
      for (bool debugLoop : {false, true}) {
        RValue v;
        RValue_SetArray(&v, RefArray_New());
        RValue one;
        RValue_SetReal(&one, 1);
        RValue_WriteElement(&v, &one, nullptr, 0);
        v.arr->m_owner = c.shared == kAnothers ? 12345 : (int64_t)(intptr_t)a1;
        if (c.shared == kImmutable) v.arr->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
        SetGlobal("src", v);
        RValue_Release(&v);
        outcome[debugLoop] = Outcome(script, debugLoop);
        outcome[debugLoop] += " | " + Describe(Global("src"));
        srcCount[debugLoop] = Global("src")->arr->m_refCount;
      }
      EXPECT_EQ(outcome[0], outcome[1]) << c.name << ", " << t.name;
      std::string error = outcome[0].substr(0, outcome[0].find(" | "));
      EXPECT_TRUE(*c.error ? error.find(c.error) != std::string::npos : error.empty())
          << c.name << ", " << t.name << ": " << error;
      EXPECT_EQ(outcome[0].substr(error.size() + 3), c.r) << c.name << ", " << t.name;
      EXPECT_EQ(srcCount[0], srcCount[1]) << c.name << ", " << t.name;
    }
  }
}

// A struct or an array stored into an element of an older array makes that array enter the
// young generation's remembered set on both loops, so that a young collection keeps it.
TEST_F(ElementAccessTest, AReferenceStoredInAnOlderArrayIsRemembered) {
  ASSERT_EQ(Load(".script store\ncall @@NewObject@@ 0\npop.v.v global.s\npush.v global.s\npushi 0\npop.v.v global.h[]\n"
                 "push.d 0\nconv.d.v\npop.v.v global.r\n"
                 ".script storerow\npush.d 0\nconv.d.v\npop.v.v global.row\npush.d 1\nconv.d.v\npushi 0\npop.v.v global.row[]\n"
                 "push.v global.row\npushi 1\npop.v.v global.h[]\npush.d 0\nconv.d.v\npop.v.v global.r\n"),
            "");
  MakeInstances();
  for (bool debugLoop : {false, true}) {
    RValue h;
    RValue_SetArray(&h, RefArray_New());
    RefArray_SetLength(h.arr, 2);
    h.arr->m_owner = (int64_t)(intptr_t)a1;
    h.arr->m_generation = 1;
    SetGlobal("h", h);
    RValue_Release(&h);
    RefDynamicArrayOfRValue* older = Global("h")->arr;
    for (const char* store : {"store", "storerow"}) {  // each store on its own
      ASSERT_FALSE(GC_InRememberedSet(0, older)) << store;
      EXPECT_EQ(Outcome(store, debugLoop), " | 0") << store;
      EXPECT_TRUE(GC_InRememberedSet(0, older)) << store << " " << debugLoop;
      GC_RemoveFromRememberedSets(older);
    }
    ASSERT_EQ(GlobalKind("s"), VALUE_OBJECT);
    ASSERT_EQ(GlobalKind("row"), VALUE_ARRAY);
    EXPECT_EQ(Describe(Global("h")), "[struct,[1]]");
    EXPECT_EQ(Global("row")->arr->m_refCount, 2) << debugLoop;
    older->m_generation = 0;  // as the table knows it, for the teardown
  }
}

// Strings through locals and elements of every target, and string constants and their joins,
// on both loops: the same values, and every holder's count back where the handlers leave it
// (a string stored over itself, over another string and under a number).
TEST_F(ElementAccessTest, StringsKeepTheirCountsOnBothLoops) {
  static const std::string kConstant = "push.s \"k\"\nconv.s.v\n";
  std::string source;
  int n = 0;
  for (const Target& t : m_targets)
    source += ".script c" + std::to_string(n++) + "\n" + Fill(t) + Write(t, "push.v global.g\n", "pushi 0\n") +
              Write(t, Read(t, "pushi 0\n"), "pushi 0\n") + "push.s \"x\"\nconv.s.v\npop.v.v local.w\n" + Read(t, "pushi 0\n") +
              "pop.v.v local.w\npush.v local.w\npush.s \"-\"\nconv.s.v\nadd.v.v\n" + Read(t, "pushi 0\n") + "add.v.v\n" +
              "pop.v.v local.j\npush.v local.j\npop.v.v local.j\n" + Write(t, "push.v local.j\n", "pushi 1\n") +
              Write(t, kConstant, "pushi 2\n") + Write(t, kConstant, "pushi 2\n") +
              Write(t, "push.d 7\nconv.d.v\n", "pushi 0\n") + "push.d 0\nconv.d.v\npop.v.v local.w\n" + Whole(t) +
              "pop.v.v global.r\n";
  ASSERT_EQ(Load(source), "");
  MakeInstances();
  n = 0;
  RefCountedString* constant = nullptr;
  int32_t constantCount = 0;
  for (const Target& t : m_targets) {
    std::string script = "c" + std::to_string(n++);
    for (bool debugLoop : {false, true}) {
      RValue g;
      RValue_SetUnset(&g);
      RValue_SetString(&g, "ab");
      SetGlobal("g", g);
      RValue_Release(&g);
      EXPECT_EQ(Outcome(script, debugLoop), " | [7,\"ab-ab\",\"k\"]") << t.name << debugLoop;
      EXPECT_EQ(Global("g")->str->refCount, 1) << t.name << debugLoop;
      const RValue* items = Global("r")->arr->m_items;
      EXPECT_EQ(items[1].str->refCount, 1) << t.name << debugLoop;
      // every run shares the constant's one holder and leaves one count more on it: its element
      // (the arrays of earlier runs wait for the collector)
      if (constant) {
        EXPECT_EQ(items[2].str, constant) << t.name << debugLoop;
        EXPECT_EQ(constant->refCount, constantCount + 1) << t.name << debugLoop;
      }
      constant = items[2].str;
      constantCount = constant->refCount;
    }
  }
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

// Under the object semantics the instances share one accessor holder per built-in variable;
// its getter and setter work on the instance they are called on, and the shared set outlives
// a full collection (no instance holds the set itself).
TEST_F(VMVariablesTest, InstancesShareTheirBuiltinAccessorHolders) {
  ASSERT_EQ(Load(".script s\npush.d 1\nconv.d.v\npop.v.v global.r\n", 2 | 0x8000), "");
  MakeInstances();
  auto holder = [](CInstance* i, const char* name) {
    RValue cell;
    JS_LookupProperty(i, &cell, name);
    return JS_IsAccessor(&cell) ? cell.obj : nullptr;
  };
  for (const char* name : {"x", "id", "image_index"}) {
    KXObjectBase* shared = holder(a1, name);
    ASSERT_NE(shared, nullptr) << name;
    EXPECT_EQ(holder(a2, name), shared) << name;
    EXPECT_EQ(holder(b1, name), shared) << name;
  }
  a1->x = 10;
  a2->x = 30;
  const std::pair<CInstance*, double> reads[] = {{a1, 10.0}, {a2, 30.0}};
  for (auto [instance, x] : reads) {
    RValue read;
    RValue_SetUndefined(&read);
    JS_GetProperty(instance, &read, "x");
    EXPECT_EQ(RValue_Kind(&read), (uint32_t)VALUE_REAL);
    EXPECT_EQ(read.real, x);
  }
  RValue five, accessor = JS_ObjectValue(holder(a2, "x"));
  RValue_SetReal(&five, 5);
  JS_CallAccessorSetter(a2, &five, &accessor);
  EXPECT_EQ(a2->x, 5);
  EXPECT_EQ(a1->x, 10);

  for (CInstance* i : {a1, a2, b1}) GlobalRoots_Add(i);
  GC_CollectAll();
  CInstance* late = CInstance_New(100004, 0, true, 0, 0);
  InstanceMap_Add(late->id, late);
  EXPECT_EQ(holder(late, "x"), accessor.obj);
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
