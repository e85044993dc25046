// Calls and frames, the call stack, exceptions through frames, the with-statement and the
// extended instructions, run on games built from source.
#include <pthread.h>

#include <cstring>
#include <set>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "linux/command_line.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "debugger/debug_builtins.h"
#include "stdlib/math_builtins.h"
#include "value/args.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/script_ref.h"
#include "vm/call.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/vm_buffer.h"
#include "vm/vm_internal.h"
#include "vm_test_support.h"

namespace {

class CallsTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    Misc_RegisterBuiltins();
    JS_RegisterHelperBuiltins();
  }
  void TearDown() override {
    Script_Free();
    JS_ResetExceptionState();
    BuiltinTable_Free();
    VMTest::TearDown();
  }
  // outer keeps its locals (a = "outer's") in function f of mid; f, called, keeps its own locals
  // in function g. With f gone, g's scope still reaches outer's locals through the scope chain.
  void KeptScopeKeepsItsEnclosingScope(const char* self);
  std::string LoadScripts(const std::string& source) {
    std::string error = Load(source);
    if (error.empty() && !Script_Prepare()) return "prepare failed";
    return error;
  }
  // A number, a string or undefined as a test reads it.
  static std::string Shown(const RValue* v) {
    if (!v) return "<none>";
    if (RValue_Kind(v) == VALUE_UNDEFINED) return "undefined";
    if (RValue_Kind(v) == VALUE_REAL) return std::to_string((int64_t)v->real);
    if (RValue_Kind(v) == VALUE_INT64) return std::to_string(v->v64) + " (int64)";
    const char* text = RValue_Text(v);
    return text ? text : "<other>";
  }
  std::string Field(const char* global, const char* name) {
    RValue* v = Global(global);
    if (!v || RValue_Kind(v) != VALUE_OBJECT) return "<no struct>";
    RValue* f = KXObjectBase_FindProperty(v->obj, name);
    const char* t = f ? RValue_Text(f) : nullptr;
    return t ? t : "<none>";
  }
};

const char* kCallGame =
    ".script add2 args=4\n"
    "push.v arg.argument2\npop.v.v global.third\n"
    "push.v arg.argument0\npush.v arg.argument1\nadd.v.v\nret.v\n"
    ".script outer args=1\n"
    "push.v arg.argument0\npush.d 1\nconv.d.v\ncall add2 2\nret.v\n"
    ".script stack\n"
    "push.d 1\nconv.d.v\ncall debug_get_callstack 1\npop.v.v global.one\n"
    "call debug_get_callstack 0\npop.v.v global.all\n"
    ".script calls_stack\ncall stack 0\npopz.v\n"
    ".script main\n"
    "push.d 41\nconv.d.v\ncall outer 1\npop.v.v global.r\n"
    "call calls_stack 0\npopz.v\n";

TEST_F(CallsTest, ScriptCallsPadReturnAndNest) {
  ASSERT_EQ(LoadScripts(kCallGame), "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("r"), 42);
  EXPECT_EQ(GlobalKind("third"), VALUE_UNDEFINED);  // declared four, passed two
  EXPECT_EQ(g_VMCurrent, nullptr);
}

// Script calls of every shape the pre-decoded loop runs itself or hands to the call handler
// give the same results on both loops: recursion, fewer and more arguments than declared,
// arguments at a 4-byte boundary (an int32 entry below them), a result taken straight into
// a branch, argument counts read by the built-in variable in a callee and after its return,
// and a throw caught two frames up while the caller holds a string under the call.
TEST_F(CallsTest, ScriptCallShapesRunTheSameOnBothLoops) {
  const char* kScripts =
      ".script fib args=1\npushbltn argument0\npush.i 2\ncmp.i.v lt\nbf more\npushbltn argument0\nret.v\n"
      "more:\npushbltn argument0\npush.i 1\nsub.i.v\ncall fib 1\n"
      "pushbltn argument0\npush.i 2\nsub.i.v\ncall fib 1\nadd.v.v\nret.v\n"
      ".script pick args=3\npush.v arg.argument0\npush.v arg.argument2\nadd.v.v\nret.v\n"
      ".script third args=3\npush.v arg.argument2\nret.v\n"
      ".script count\npushbltn argument_count\nret.v\n"
      ".script count_after args=2\npush.d 1\nconv.d.v\ncall count 1\npush.i 10\nmul.i.v\npushbltn argument_count\nadd.v.v\nret.v\n"
      ".script thrower\npush.s \"boom\"\nconv.s.v\ncall @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
      ".script holds\npush.v global.s\ncall thrower 0\nb after\nafter:\nadd.v.v\nret.v\n";
  struct Case {
    const char* name;
    const char* body;  // leaves global.r
    const char* expected;
  };
  const Case kCases[] = {
      {"recursion", "push.d 20\nconv.d.v\ncall fib 1\npop.v.v global.r\n", "6765"},
      {"fewer arguments", "push.d 2\nconv.d.v\ncall third 1\npop.v.v global.r\n", "undefined"},
      {"more arguments", "push.d 5\nconv.d.v\npush.d 6\nconv.d.v\npush.d 7\nconv.d.v\npush.d 8\nconv.d.v\n"
       "call pick 4\npop.v.v global.r\n", "14"},  // the last pushed is argument0
      {"counted arguments", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall count 2\npop.v.v global.r\n", "2"},
      {"counted after calls", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall count_after 2\npop.v.v global.r\n", "12"},
      {"4-byte boundary", "push.i 9\npush.d 3\nconv.d.v\npush.d 4\nconv.d.v\npush.d 5\nconv.d.v\ncall pick 3\n"
       "pop.v.v global.r\npopz.i\n", "8"},
      {"result into a branch", "push.d 10\nconv.d.v\ncall fib 1\nb taken\ntaken:\npop.v.v global.r\n", "55"},
      {"throw under a held string",
       "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n"
       "call holds 0\npopz.v\ncall @@try_unhook@@ 0\npopz.v\nb end\n"
       "catch:\ncaught\npop.v.v global.r\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\nend:\n", "boom"},
  };
  std::string source = kScripts;
  source += ".script init\npush.s \"held\"\nconv.s.v\npop.v.v global.s\n";
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    source += ".script case" + std::to_string(i) + "\n" + kCases[i].body;
  ASSERT_EQ(LoadScripts(source), "");
  ASSERT_EQ(Run("init"), "");
  int32_t references = Global("s")->str->refCount;
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      ASSERT_EQ(Run(("case" + std::to_string(i)).c_str()), "") << kCases[i].name;
      EXPECT_EQ(Shown(Global("r")), kCases[i].expected) << kCases[i].name << (debugLoop ? " (debug loop)" : "");
      EXPECT_EQ(Global("s")->str->refCount, references) << kCases[i].name;
    }
  }
}

// Members of a struct held in a local, read and written by compiled code, and self's members
// in a method called on it: numbers take the pre-decoded loop's member records, anything else
// (strings, a struct stored over, a member missing from the record's reach) their handlers,
// with the same results on both loops.
TEST_F(CallsTest, StructMembersRunTheSameOnBothLoops) {
  auto read = [](const char* name) { return std::string("push.v local.p\npush.v [struct].") + name + "\n"; };
  auto write = [](const char* name) { return std::string("push.v local.p\npop.v.v [struct].") + name + "\n"; };
  // p = {x: 1, y: 0, s: "a", n: 5 (int64), move: method, inner: {x: 10}}
  const std::string kScripts =
      ".script move args=1\npush.v self.x\npush.v arg.argument0\nadd.v.v\npop.v.v self.x\nexit\n"
      ".script init\npush.d 10\nconv.d.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 2\npush.s \"inner\"\nconv.s.v\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"move\"\nconv.s.v\npush.l 5\nconv.l.v\n"
      "push.s \"n\"\nconv.s.v\npush.s \"a\"\nconv.s.v\npush.s \"s\"\nconv.s.v\npush.d 0\nconv.d.v\npush.s \"y\"\n"
      "conv.s.v\npush.d 1\nconv.d.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 12\npop.v.v global.p\n";
  struct Case {
    const char* name;
    std::string body;  // leaves global.r
    const char* expected;
  };
  const Case kCases[] = {
      // four times p.x = p.x + 1; p.y = p.y + p.x * 0.5; then p.x * 100 + p.y
      {"numbers in a loop",
       "push.d 0\nconv.d.v\npop.v.v local.i\ntop:\npush.v local.i\npush.i 4\ncmp.i.v lt\nbf done\n" + read("x") +
           "push.i 1\nadd.i.v\n" + write("x") + read("y") + read("x") + "push.d 0.5\nmul.d.v\nadd.v.v\n" + write("y") +
           "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n" + read("x") + "push.i 100\nmul.i.v\n" +
           read("y") + "add.v.v\npop.v.v global.r\n",
       "507"},
      {"an int64 member keeps its kind", read("n") + "push.i 1\nadd.i.v\n" + write("n") + read("n") + "pop.v.v global.r\n",
       "6 (int64)"},
      {"a string member", read("s") + "push.s \"b\"\nconv.s.v\nadd.v.v\n" + write("s") + read("s") + "pop.v.v global.r\n",
       "ab"},
      {"a number stored over a string", "push.d 7\nconv.d.v\n" + write("s") + read("s") + "push.i 1\nadd.i.v\npop.v.v global.r\n",
       "8"},
      {"a struct stored over a number and read through",
       read("inner") + write("y") + "push.v local.p\npush.v [struct].y\npush.v [struct].x\npop.v.v global.r\n", "10"},
      {"a member of a member", read("inner") + "push.v [struct].x\npush.i 2\nmul.i.v\n" + read("inner") +
                                   "pop.v.v [struct].x\n" + read("inner") + "push.v [struct].x\npop.v.v global.r\n",
       "20"},
      {"a new member", "push.d 3\nconv.d.v\n" + write("fresh") + read("fresh") + "pop.v.v global.r\n", "3"},
      {"a method adding to self's member",
       "push.d 3\nconv.d.v\npush.v local.p\n" + read("move") + "callv 1\npopz.v\n" + read("x") + "pop.v.v global.r\n", "4"},
  };
  std::string source = kScripts;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    source += ".script case" + std::to_string(i) + "\npush.v global.p\npop.v.v local.p\n" + kCases[i].body;
  ASSERT_EQ(LoadScripts(source), "");
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      ASSERT_EQ(Run("init"), "");
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      ASSERT_EQ(Run(("case" + std::to_string(i)).c_str()), "") << kCases[i].name;
      EXPECT_EQ(Shown(Global("r")), kCases[i].expected) << kCases[i].name << (debugLoop ? " (debug loop)" : "");
    }
  }
  // the loop's member reads and writes have records of their own
  VMBuffer* loop = Code("case0")->m_code;
  std::set<int> ops;
  for (int32_t i = 0; i < loop->pcMap[loop->length / 4]; ++i) ops.insert(loop->fast[i].op);
  EXPECT_TRUE(ops.count(FAST_PUSH_MEMBER));
  EXPECT_TRUE(ops.count(FAST_POP_MEMBER));
}

TEST_F(CallsTest, DebugGetCallstackListsTheFramesNewestFirst) {
  ASSERT_EQ(LoadScripts(kCallGame), "");
  ASSERT_EQ(Run("main"), "");
  RValue* one = Global("one");
  ASSERT_EQ(RValue_Kind(one), VALUE_ARRAY);
  ASSERT_EQ(one->arr->m_length, 2);
  EXPECT_STREQ(RValue_Text(&one->arr->m_items[0]), "vll_Script_stack");  // no line table: the name alone
  EXPECT_EQ(one->arr->m_items[1].real, 0);
  RValue* all = Global("all");
  ASSERT_EQ(all->arr->m_length, 4);  // stack, calls_stack, main, then 0
  EXPECT_STREQ(RValue_Text(&all->arr->m_items[1]), "vll_Script_calls_stack");
  EXPECT_STREQ(RValue_Text(&all->arr->m_items[2]), "vll_Script_main");
}

TEST_F(CallsTest, CallStackTextOutsideTheInterpreter) {
  char* text = VM_GetCallStackText();
  EXPECT_STREQ(text, "allocated_outside_vm:-1");
  MemoryManager::Free(text);
}

TEST_F(CallsTest, DeepRecursionGrowsTheStack) {
  ASSERT_EQ(LoadScripts(".script down args=1\n"
                        "push.v arg.argument0\npush.d 0\nconv.d.v\ncmp.v.v le\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                        "more:\npush.v arg.argument0\npush.d 1\nconv.d.v\nsub.v.v\ncall down 1\npush.d 1\nconv.d.v\nadd.v.v\nret.v\n"
                        ".script main\npush.d 2000\nconv.d.v\ncall down 1\npop.v.v global.r\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("r"), 2000);
}

// Endless recursion through a built-in that runs a script nests a whole run per level: on a
// thread with a small stack (a worker's) it still ends in the call depth error, not in a crash.
TEST_F(CallsTest, RecursionThroughABuiltinEndsInTheDepthErrorOnASmallStack) {
  ASSERT_EQ(LoadScripts(".script down\npush.i 100000\nconv.i.v\ncall script_execute 1\npopz.v\n"), "");
  struct Play {
    CCode* code;
    std::string error;
    static void* Body(void* p) {
      Play* play = (Play*)p;
      try {
        VM_Execute(play->code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
      } catch (const KXVLLException& e) {
        const char* text = VM_ErrorMessageOf(&e.Value());
        play->error = text ? text : "<non-text>";
      }
      return nullptr;
    }
  } play{Code("down"), ""};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, Play::Body, &play), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  EXPECT_EQ(play.error.rfind("Script call depth exceeded: more than ", 0), 0u) << play.error;
  EXPECT_NE(play.error.find("(endless recursion in vll_Script_down?)"), std::string::npos) << play.error;
}

// down(n): local v = n; answers down(n - 1) + v. Each level's local must survive the deeper
// calls, far deeper than the interpreter keeps locals objects for reuse.
TEST_F(CallsTest, LocalsSurviveRecursionDeeperThanTheReuse) {
  ASSERT_EQ(LoadScripts(".script down args=1\n"
                        "push.v arg.argument0\npop.v.v local.v\n"
                        "push.v local.v\npush.d 0\nconv.d.v\ncmp.v.v le\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                        "more:\npush.v local.v\npush.d 1\nconv.d.v\nsub.v.v\ncall down 1\npush.v local.v\nadd.v.v\nret.v\n"
                        ".script main\npush.d 300\nconv.d.v\ncall down 1\npop.v.v global.r\n"
                        "push.d 20\nconv.d.v\ncall down 1\npop.v.v global.again\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("r"), 300 * 301 / 2);
  EXPECT_EQ(GlobalReal("again"), 20 * 21 / 2);
}

// mk(s) keeps its locals in a function object (local x = s); the same depth runs again with
// other values before the kept ones are read back.
TEST_F(CallsTest, KeptLocalsAreNotReusedByTheNextCall) {
  ASSERT_EQ(LoadScripts(".script inner\nexit\n"
                        ".script mk args=1\npush.v arg.argument0\npop.v.v local.x\n"
                        "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\nret.v\n"
                        ".script plain args=1\npush.v arg.argument0\npop.v.v local.x\npush.d 0\nconv.d.v\nret.v\n"
                        ".script main\n"
                        "push.s \"first\"\nconv.s.v\ncall mk 1\npop.v.v global.f1\n"
                        "push.s \"other\"\nconv.s.v\ncall plain 1\npopz.v\n"
                        "push.s \"second\"\nconv.s.v\ncall mk 1\npop.v.v global.f2\n"
                        "push.s \"third\"\nconv.s.v\ncall plain 1\npopz.v\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  GC_AddToRememberedSet(GC_GENERATIONS - 1, GlobalObject);  // a root, as a loaded game's globals are
  auto keptX = [&](const char* global) -> std::string {
    RValue* f = Global(global);
    if (!f || RValue_Kind(f) != VALUE_OBJECT) return "<no function>";
    RValue* scope = &((CScriptRef*)f->obj)->m_boundScope;
    if (RValue_Kind(scope) != VALUE_OBJECT || scope->obj->m_tableIndex < 0) return "<scope not the collector's>";
    const char* t = RValue_Text(VM_LocalCell(scope->obj, VARID_NAMED_BASE));
    return t ? t : "<none>";
  };
  EXPECT_EQ(keptX("f1"), "first");
  EXPECT_EQ(keptX("f2"), "second");
  GC_CollectAll();  // reachable through the functions: kept
  EXPECT_EQ(keptX("f1"), "first");
  RValue undefined;
  RValue_SetUndefined(&undefined);
  SetGlobal("f1", undefined);
  GC_CollectAll();  // the first scope goes with its function
  EXPECT_EQ(keptX("f2"), "second");
}

// mk keeps its locals in a function object, but its code's flags do not say so. Called as a
// function object from native code (not by the interpreter's call), its locals stay while the
// function it made holds them, through later calls and a collection.
TEST_F(CallsTest, AFunctionObjectCallKeepsTheLocalsAClosureTookWhateverTheCodeFlagsSay) {
  ASSERT_EQ(LoadScripts(".script inner\nexit\n"
                        ".script mk args=1\npush.v arg.argument0\npop.v.v local.x\n"
                        "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\nret.v\n"
                        ".script plain args=1\npush.v arg.argument0\npop.v.v local.x\npush.d 0\nconv.d.v\nret.v\n"
                        ".script main\npush.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.mk\n"
                        "push.i 100002\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.plain\n"
                        "push.d 0\nconv.d.v\npop.v.v global.f\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  GC_AddToRememberedSet(GC_GENERATIONS - 1, GlobalObject);  // a root, as a loaded game's globals are
  auto call = [&](const char* function, const char* text) {
    RValue arg, result;
    RValue_SetString(&arg, text);
    RValue_SetUndefined(&result);
    EXPECT_EQ(JS_Call(nullptr, &result, Global(function), 1, &arg), JS_OK) << function;
    RValue_Release(&arg);
    return result;
  };
  SetGlobal("f", call("mk", "kept"));
  for (int i = 0; i < 3; ++i) {
    RValue discard = call("plain", "other");
    RValue_Release(&discard);
  }
  GC_CollectAll();
  RValue* f = Global("f");
  ASSERT_EQ(RValue_Kind(f), VALUE_OBJECT);
  RValue* scope = &((CScriptRef*)f->obj)->m_boundScope;
  ASSERT_EQ(RValue_Kind(scope), VALUE_OBJECT);
  EXPECT_GE(scope->obj->m_tableIndex, 0);  // the collector's
  const char* x = RValue_Text(VM_LocalCell(scope->obj, VARID_NAMED_BASE));
  EXPECT_STREQ(x ? x : "<none>", "kept");
}

// f is called with self pushed by main's code (the calls take the handler, or, on a struct, the
// pre-decoded loop's own record).
void CallsTest::KeptScopeKeepsItsEnclosingScope(const char* self) {
  ASSERT_EQ(LoadScripts(".script inner\nexit\n"
                        ".script mid\npush.i 100000\nconv.i.v\ncall @@script_ref@@ 1\nret.v\n"
                        ".script outer\npush.s \"outer's\"\nconv.s.v\npop.v.v local.a\n"
                        "push.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.f\n"
                        ".script main\ncall outer 0\npopz.v\n" + std::string(self) + "push.v global.f\ncallv 0\n"
                        "pop.v.v global.g\n"),
            "");
  CInstance* me = CInstance_New(100001, 0, false, 0, 0);
  ASSERT_EQ(Run("main", me, me), "");
  ASSERT_EQ(Run("main", me, me), "");  // mid's code is prepared now, as for a game's later calls
  GC_AddToRememberedSet(GC_GENERATIONS - 1, GlobalObject);  // a root, as a loaded game's globals are
  RValue undefined;
  RValue_SetUndefined(&undefined);
  SetGlobal("f", undefined);
  GC_CollectAll();
  RValue* g = Global("g");
  ASSERT_EQ(RValue_Kind(g), VALUE_OBJECT);
  KXObjectBase* scope = ((CScriptRef*)g->obj)->m_boundScope.obj;
  ASSERT_TRUE(scope && scope->m_secondLink);
  const char* a = RValue_Text(VM_LocalCell(scope->m_secondLink, VARID_NAMED_BASE));
  EXPECT_STREQ(a ? a : "<none>", "outer's");
}

TEST_F(CallsTest, AKeptScopeKeepsItsEnclosingScope) { KeptScopeKeepsItsEnclosingScope("push.i -1\nconv.i.v\n"); }
TEST_F(CallsTest, AKeptScopeKeepsItsEnclosingScopeCalledOnAStruct) { KeptScopeKeepsItsEnclosingScope("call @@NewObject@@ 0\n"); }

// s2 fails two frames down with locals set on the way; the catch unwinds both frames. The
// calls that follow find their locals unset.

// Code that never names a local runs without a locals object, but a target computed on the
// stack may still name the locals: such code gets them, as a run and as a script call.
TEST_F(CallsTest, ALocalsTargetTakenFromTheStackStillReachesTheLocals) {
  ASSERT_EQ(LoadScripts(".script viaStack\npush.d 7\nconv.d.v\npush.i -8\npush.i 1\nadd.i.i\npop.v.v [stack].x\n"
                        "push.i -8\npush.i 1\nadd.i.i\npush.v [stack].x\nret.v\n"
                        ".script main\ncall viaStack 0\npop.v.v global.called\n"
                        ".script declares\npush.d 0\nconv.d.v\npop.v.v local.y\n"),  // the game has locals
            "");
  RValue result;
  RValue_SetUndefined(&result);
  ASSERT_EQ(Run("viaStack", nullptr, nullptr, &result), "");
  EXPECT_EQ(RValue_AsReal(&result), 7);
  RValue_Release(&result);
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("called"), 7);
}
TEST_F(CallsTest, LocalsComeBackEmptyAfterAnUnwind) {
  ASSERT_EQ(LoadScripts(".script s2\npush.s \"s2\"\nconv.s.v\npop.v.v local.x\npushi 32000\nchkindex\npopz.i\n"
                        ".script s1\npush.s \"s1\"\nconv.s.v\npop.v.v local.x\ncall s2 0\npopz.v\n"
                        ".script main\n"
                        "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n"
                        "call s1 0\npopz.v\n"
                        "call @@try_unhook@@ 0\npopz.v\nb end\n"
                        "catch:\ncaught\npop.v.v global.err\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\n"
                        "end:\n"
                        ".script readx\npush.v local.x\npop.v.v global.leaked\n"
                        ".script nested\ncall readx 0\npopz.v\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(Field("err", "message"), "Array index must be < 32000");
  for (const char* reader : {"readx", "nested"}) {
    std::string error = Run(reader);
    EXPECT_NE(error.find("not set before reading it"), std::string::npos) << reader << ": " << error;
    EXPECT_NE(GlobalKind("leaked"), (uint32_t)VALUE_STRING) << reader;
    EXPECT_EQ(g_RunningCode, nullptr) << reader;  // the failed run's code is not left published
  }
}

// Method values called on a struct through callv: the pre-decoded loop switches to the
// method's script itself where it can, and gives the same results and errors as the handler,
// which the debug loop runs every time.
TEST_F(CallsTest, MethodValuesOnAStructRunTheSameOnBothLoops) {
  const std::string kScripts =
      ".script sum args=2\npush.v arg.argument0\npush.v arg.argument1\nadd.v.v\nret.v\n"
      ".script third args=3\npush.v arg.argument2\nret.v\n"
      ".script bump args=1\npush.v self.x\npush.v arg.argument0\nadd.v.v\npop.v.v self.x\nexit\n"
      ".script down args=1\npush.v arg.argument0\npush.i 0\ncmp.i.v le\nbf more\npush.d 0\nconv.d.v\nret.v\n"
      "more:\npush.v arg.argument0\npush.i 1\nsub.i.v\npush.v global.p\npush.v global.p\npush.v [struct].down\n"
      "callv 1\npush.v arg.argument0\nadd.v.v\nret.v\n"
      // p = {x: 1, sum, third, bump, down}; self.tag = 9
      ".script init\npush.d 9\nconv.d.v\npop.v.v self.tag\n"
      "push.i 100003\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"down\"\nconv.s.v\n"
      "push.i 100002\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"bump\"\nconv.s.v\n"
      "push.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"third\"\nconv.s.v\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"sum\"\nconv.s.v\n"
      "push.d 1\nconv.d.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 10\npop.v.v global.p\n";
  auto call = [](const char* method, int c) {
    return "push.v global.p\npush.v global.p\npush.v [struct]." + std::string(method) + "\ncallv " + std::to_string(c) + "\n";
  };
  struct Case {
    const char* name;
    std::string body;  // leaves global.r
    const char* expected;
    const char* error = "";
  };
  const Case kCases[] = {
      {"two arguments", "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\n" + call("sum", 2) + "pop.v.v global.r\n", "5"},
      {"fewer arguments than declared", "push.d 2\nconv.d.v\n" + call("third", 1) + "pop.v.v global.r\n", "undefined"},
      {"a member of its struct", "push.d 4\nconv.d.v\n" + call("bump", 1) + "popz.v\npush.v global.p\npush.v [struct].x\n"
                                 "pop.v.v global.r\n", "5"},
      {"recursion", "push.d 4\nconv.d.v\n" + call("down", 1) + "pop.v.v global.r\n", "10"},
      {"the caller's self comes back",
       "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\n" + call("sum", 2) + "popz.v\npush.v self.tag\npop.v.v global.r\n", "9"},
      {"a callee that is no function",
       "push.d 2\nconv.d.v\npush.v global.p\npush.s \"sum\"\nconv.s.v\ncallv 1\npop.v.v global.r\n", "undefined",
       "Invalid callv target #2"},
  };
  std::string source = kScripts;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    source += ".script case" + std::to_string(i) + "\n" + kCases[i].body;
  ASSERT_EQ(LoadScripts(source), "");
  CInstance* me = CInstance_New(100001, 0, false, 0, 0);
  // the debug loop first: it prepares every method, which the other loop then calls itself
  for (bool debugLoop : {true, false}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      ASSERT_EQ(Run("init", me, me), "");
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      std::string error = Run(("case" + std::to_string(i)).c_str(), me, me);
      EXPECT_NE(error.find(kCases[i].error), std::string::npos) << kCases[i].name << ": " << error;
      EXPECT_EQ(error.empty(), !*kCases[i].error) << kCases[i].name << ": " << error;
      EXPECT_EQ(Shown(Global("r")), kCases[i].expected) << kCases[i].name << (debugLoop ? " (debug loop)" : "");
    }
  }
}

// Function values called with a number for self, as compiled code calls them (-1: the
// caller's self), or with an instance as a value: the pre-decoded loop finds self as the
// handler does and leaves it the calls that end in an error, with the same results.
TEST_F(CallsTest, MethodValuesOnANumberSelfRunTheSameOnBothLoops) {
  const std::string kScripts =
      ".script tagged args=1\npush.v self.tag\npush.v arg.argument0\nadd.v.v\nret.v\n"
      ".script third args=3\npush.v arg.argument2\nret.v\n"
      ".script count args=1\npush.v arg.argument0\npush.i 0\ncmp.i.v le\nbf more\npush.v self.tag\nret.v\n"
      "more:\npush.v arg.argument0\npush.i 1\nsub.i.v\npush.i -1\nconv.i.v\npush.v global.fcount\ncallv 1\n"
      "push.i 1\nadd.i.v\nret.v\n"
      ".script init\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.f\n"
      "push.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.fthird\n"
      "push.i 100002\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.fcount\n"
      ".script tag args=1\npush.v arg.argument0\npop.v.v self.tag\n";
  // argument 5 (under the self and callee the case names), called on self as given
  auto call = [](const std::string& self, const char* callee = "global.f", const char* more = "") {
    return std::string(more) + "push.d 5\nconv.d.v\n" + self + "push.v " + callee + "\ncallv " + (*more ? "2" : "1") +
           "\npop.v.v global.r\n";
  };
  const std::string minusOne = "push.i -1\nconv.i.v\n";
  struct Case {
    const char* name;
    std::string body;  // leaves global.r
    const char* expected;
    const char* error = "";
  };
  const Case kCases[] = {
      {"the caller's self (-1)", call(minusOne), "6"},
      {"the caller's other (-2)", call("push.i -2\nconv.i.v\n"), "25"},
      {"an instance id", call("push.i 100102\nconv.i.v\n"), "25"},
      {"a real instance id", call("push.d 100102\nconv.d.v\n"), "25"},
      {"the instance as a value", call("call @@Other@@ 0\n"), "25"},
      {"fewer arguments than declared", call(minusOne, "global.fthird"), "undefined"},
      {"more arguments than declared", call(minusOne, "global.f", "push.d 7\nconv.d.v\n"), "6"},
      {"recursion on -1", "push.d 3\nconv.d.v\n" + minusOne + "push.v global.fcount\ncallv 1\npop.v.v global.r\n", "4"},
      {"-1 inside a with", "push.i 100102\npushenv skip\nbody:\n" + call(minusOne) + "skip:\npopenv body\n", "25"},
      {"an id that names no instance", call("push.i 123456\nconv.i.v\n"), "undefined", "Unable to get object for index 123456"},
      {"a destroyed instance's id", call("push.i 100103\nconv.i.v\n"), "undefined", "Unable to get object for index 100103"},
      {"noone", call("push.i -4\nconv.i.v\n"), "undefined", "Unable to get object for index -4"},
      {"a callee that is no function", call(minusOne, "global.tagText"), "undefined", "Invalid callv target #2"},
      {"a number naming no function", call(minusOne, "global.noFunction"), "undefined",
       "attempting to call invalid function with script index 99998"},
  };
  std::string source = kScripts;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    source += ".script case" + std::to_string(i) + "\n" + kCases[i].body;
  ASSERT_EQ(LoadScripts(source), "");
  CInstance* me = CInstance_New(100101, 0, false, 0, 0);
  CInstance* you = CInstance_New(100102, 0, false, 0, 0);
  CInstance* gone = CInstance_New(100103, 0, false, 0, 0);
  for (CInstance* i : {me, you, gone}) InstanceMap_Add(i->id, i);
  struct Tag {
    CInstance* instance;
    double value;
  };
  for (Tag t : {Tag{me, 1}, Tag{you, 20}, Tag{gone, 300}}) {
    RValue v;
    RValue_SetReal(&v, t.value);
    ASSERT_EQ(Run("tag", t.instance, t.instance, nullptr, 1, &v), "");
  }
  gone->flags |= INSTFLAG_DESTROYED;
  RValue text;
  RValue_SetUnset(&text);
  RValue_InitString(&text, "tagged");
  SetGlobal("tagText", text);
  RValue_Release(&text);
  RValue noFunction;
  RValue_SetReal(&noFunction, 99998);
  SetGlobal("noFunction", noFunction);
  // the debug loop first: it prepares every method, which the other loop then calls itself
  for (bool debugLoop : {true, false}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      ASSERT_EQ(Run("init", me, you), "");
      SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
      std::string error = Run(("case" + std::to_string(i)).c_str(), me, you);
      EXPECT_NE(error.find(kCases[i].error), std::string::npos) << kCases[i].name << ": " << error;
      EXPECT_EQ(error.empty(), !*kCases[i].error) << kCases[i].name << ": " << error;
      EXPECT_EQ(Shown(Global("r")), kCases[i].expected) << kCases[i].name << (debugLoop ? " (debug loop)" : "");
    }
  }
  VM_SetDebugLoop(false);
  for (CInstance* i : {me, you, gone}) InstanceMap_Remove(i->id, i);
}

TEST_F(CallsTest, MethodCallsThroughCallv) {
  ASSERT_EQ(LoadScripts(".script twice args=1\npush.v arg.argument0\npush.v arg.argument0\nadd.v.v\nret.v\n"
                        ".script main\n"
                        "push.d 5\nconv.d.v\npush.i -1\nconv.i.v\npush.v global.f\ncallv 1\npop.v.v global.r\n"
                        "push.d 7\nconv.d.v\npush.i -1\nconv.i.v\npush.v global.g\ncallv 1\npop.v.v global.bad\n"),
            "");
  RValue f;
  RValue_SetReal(&f, 100000 + Script_FindByName("twice"));
  SetGlobal("f", f);
  RValue g;
  RValue_SetReal(&g, 99998);
  SetGlobal("g", g);
  CInstance* me = CInstance_New(100001, 0, false, 0, 0);
  ASSERT_EQ(Run("main", me, me), "attempting to call invalid function with script index 99998");
  EXPECT_EQ(GlobalReal("r"), 10);
}

// try { s1() } catch (e) { global.err = e }: s1 calls s2, which fails two frames down.
const char* kTryGame =
    ".script s2\npushi 32000\nchkindex\npopz.i\n"
    ".script s1\ncall s2 0\npopz.v\n"
    ".script main\n"
    "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n"
    "call s1 0\npopz.v\n"
    "call @@try_unhook@@ 0\npopz.v\nb end\n"
    "catch:\ncaught\npop.v.v global.err\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\n"
    "push.d 1\nconv.d.v\npop.v.v global.after\n"
    "end:\n"
    ".script fin\n"
    "push.i @finally\nconv.i.v\npush.i -1\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n"
    "push.s \"oops\"\nconv.s.v\ncall @@throw@@ 1\npopz.v\nexit\n"
    "finally:\ncaught\npopz.v\ncall @@try_unhook@@ 0\npopz.v\n"
    "push.d 1\nconv.d.v\npop.v.v global.fin\ncall @@finish_finally@@ 0\npopz.v\n";

TEST_F(CallsTest, RuntimeErrorTwoFramesDownReachesTheCatch) {
  ASSERT_EQ(LoadScripts(kTryGame), "");
  int64_t owner = CurrentOwnerToken;
  const BuiltinCall* outside = g_BuiltinCall;
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(Field("err", "message"), "Array index must be < 32000");
  EXPECT_EQ(Field("err", "script"), "vll_Script_s2");
  RValue* err = Global("err");
  RValue* trace = KXObjectBase_FindProperty(err->obj, "stacktrace");
  ASSERT_EQ(RValue_Kind(trace), VALUE_ARRAY);
  EXPECT_EQ(trace->arr->m_length, 3);  // s2, s1, main
  EXPECT_EQ(GlobalReal("after"), 1);
  EXPECT_EQ(CurrentOwnerToken, owner);
  EXPECT_EQ(g_BuiltinCall, outside);
}

TEST_F(CallsTest, FinallyRunsAndRethrowsWithoutAHandler) {
  ASSERT_EQ(LoadScripts(kTryGame), "");
  std::string error = Run("fin");
  EXPECT_EQ(error.rfind("Unable to find a handler for exception oops\nNO CALLSTACK\n", 0), 0u) << error;
  EXPECT_EQ(GlobalReal("fin"), 1);
}

// A comparator's calls from array_sort, prepared once for all of them, leave every value and
// count as a script's call does: an item the comparator keeps, overwrites or throws to a
// catch (the sort's or its own, after which the sort and its caller go on), a runtime error
// with a try around the sort and with none (the array as it was), and a bound method's self. The items are texts made at run time, each holding its own count.
TEST_F(CallsTest, AComparatorLeavesValuesAndCountsAsACallDoes) {
  int32_t id;
  if (!FunctionId_FromName("array_sort", &id)) Math_RegisterBuiltins();
  const std::string kDifference = "push.v arg.argument0\ncall real 1\npush.v arg.argument1\ncall real 1\nsub.v.v\n";
  struct Case {
    const char* name;
    const char* comparator;  // script 100000 + its index in kComparators
    bool tried;              // the sort inside a try that keeps the thrown value in global.err
    const char* sorted;
    const char* error = "";
  };
  const std::string kComparators[] = {
      kDifference + "ret.v\n",
      "push.v arg.argument0\npop.v.v global.kept\n" + kDifference + "ret.v\n",
      kDifference + "push.d 0\nconv.d.v\npop.v.v arg.argument0\npush.d 0\nconv.d.v\npop.v.v arg.argument1\nret.v\n",
      "push.v arg.argument1\ncall @@throw@@ 1\npopz.v\n" + kDifference + "ret.v\n",
      "pushi 32000\nchkindex\npopz.i\n" + kDifference + "ret.v\n",
      kDifference + "push.v self.sign\nmul.v.v\nret.v\n",
      "push.i -1\nconv.i.v\npush.i @inner\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\npush.v arg.argument1\n"
      "call @@throw@@ 1\npopz.v\ninner:\ncaught\npop.v.v global.err\ncall @@try_unhook@@ 0\npopz.v\n"
      "call @@finish_catch@@ 0\npopz.v\n" + kDifference + "ret.v\n",
  };
  const Case kCases[] = {
      {"in order", "0", false, "1,2,3"},
      {"keeping an item", "1", false, "1,2,3"},
      {"overwriting its arguments", "2", false, "1,2,3"},
      {"throwing an item to a catch", "3", true, "3,1,2"},
      {"raising in a try", "4", true, "3,1,2"},
      {"raising with no try", "4", false, "3,1,2", "Array index must be < 32000"},
      {"a bound method", "5", false, "3,2,1"},
      {"catching its own throw", "6", false, "1,2,3"},
  };
  std::string source;
  for (size_t i = 0; i < std::size(kComparators); ++i)
    source += ".script c" + std::to_string(i) + " args=2\n" + kComparators[i];
  // a = [string(3), string(1), string(2)]; o = {sign: -1}; f5 = method(o, c5), f<i> = c<i>
  source += ".script init\npush.i 3\nconv.i.v\ncall array_create 1\npop.v.v global.a\npush.d 0\nconv.d.v\npop.v.v global.kept\n"
            "push.d 0\nconv.d.v\npop.v.v global.err\npush.d 0\nconv.d.v\npop.v.v global.done\n";
  for (int k : {3, 1, 2})
    source += "push.d " + std::to_string(k) + "\nconv.d.v\ncall string 1\npush.i " + std::to_string(k == 3 ? 0 : k) +
              "\npop.v.v global.a[]\n";
  source += "push.d -1\nconv.d.v\npush.s \"sign\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v global.o\n";
  for (size_t i = 0; i < std::size(kComparators); ++i) {
    std::string ref = "push.i " + std::to_string(100000 + i) + "\nconv.i.v\ncall @@script_ref@@ 1\n";
    source += i == 5 ? ref + "push.v global.o\ncall method 2\n" : ref;
    source += "pop.v.v global.f" + std::to_string(i) + "\n";
  }
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string n = std::to_string(i), sort = std::string("push.v global.f") + kCases[i].comparator +
                                              "\npush.v global.a\ncall array_sort 2\npopz.v\n";
    source += ".script case" + n + "\n";
    if (!kCases[i].tried)
      source += sort;
    else
      source += "push.i -1\nconv.i.v\npush.i @catch" + n + "\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n" + sort +
                "call @@try_unhook@@ 0\npopz.v\nb end" + n + "\ncatch" + n + ":\ncaught\npop.v.v global.err\n"
                "call @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\nend" + n + ":\n";
    source += "push.d 1\nconv.d.v\npop.v.v global.done\n";
  }
  ASSERT_EQ(LoadScripts(source), "");
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (const Case& c : kCases) {
      std::string name = std::string(c.name) + (debugLoop ? " (debug loop)" : "");
      ASSERT_EQ(Run("init"), "") << name;
      ASSERT_EQ(RValue_Kind(Global("a")), VALUE_ARRAY) << name;
      RefDynamicArrayOfRValue* a = Global("a")->arr;
      std::map<RefCountedString*, int32_t> before;
      for (int32_t i = 0; i < a->m_length; ++i) before[a->m_items[i].str] = a->m_items[i].str->refCount;
      std::string error = Run(("case" + std::to_string(&c - kCases)).c_str());
      EXPECT_NE(error.find(c.error), std::string::npos) << name << ": " << error;
      EXPECT_EQ(error.empty(), !*c.error) << name << ": " << error;
      EXPECT_EQ(GlobalReal("done"), *c.error ? 0 : 1) << name;
      std::string sorted;
      for (int32_t i = 0; i < a->m_length; ++i) sorted += std::string(i ? "," : "") + RValue_Text(&a->m_items[i]);
      EXPECT_EQ(sorted, c.sorted) << name;
      // each item's count, plus one for each of kept, err and the last exception thrown that holds it
      for (int32_t i = 0; i < a->m_length; ++i) {
        RefCountedString* item = a->m_items[i].str;
        int32_t held = 0;
        for (const RValue* holder : std::initializer_list<const RValue*>{Global("kept"), Global("err"), &JS_PendingException})
          held += RValue_Kind(holder) == VALUE_STRING && holder->str == item;
        EXPECT_EQ(item->refCount, before[item] + held) << name << ": item " << RValue_Text(&a->m_items[i]);
      }
    }
  }
  VM_SetDebugLoop(false);
}

// An instruction that throws (here a popz.v of an unset value) returns into the loop, which
// then delivers the throw to the try: the catch runs on the try's stack with the thrown error,
// whether the throwing instruction runs in the try's frame or takes the result of a call, and
// on both loops. The unwind releases a string the frame it pops holds, once.
TEST_F(CallsTest, AThrowingInstructionReachesTheCatchOnBothLoops) {
  // Under the object semantics scripts run once at load from their start: the bodies lie
  // after it.
  auto script = [](const std::string& name, const std::string& body) {
    return ".script " + name + " start=" + name + "_body\nexit\n" + name + "_body:\n" + body;
  };
  struct Case {
    const char* name;
    const char* raise;  // inside the try
  };
  const Case kCases[] = {
      {"in the try's frame", "push.v global.never_set\npopz.v\n"},
      {"on a call's result", "call unset 0\npopz.v\n"},
      {"two frames down", "call two_down 0\npopz.v\n"},
  };
  std::string source = script("unset", "push.v global.never_set\nret.v\n") +
                       script("two_down", "push.v global.s\ncall unset 0\npopz.v\npopz.v\npush.d 1\nconv.d.v\nret.v\n") +
                       script("init", "push.s \"held\"\nconv.s.v\npop.v.v global.s\n");
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    std::string n = std::to_string(i);  // labels are the whole source's
    source += script("case" + n, "push.i -1\nconv.i.v\npush.i @catch" + n + "\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n" +
                                     kCases[i].raise + "call @@try_unhook@@ 0\npopz.v\nb end" + n + "\ncatch" + n +
                                     ":\ncaught\npop.v.v global.err\ncall @@try_unhook@@ 0\npopz.v\n"
                                     "call @@finish_catch@@ 0\npopz.v\npush.d 1\nconv.d.v\npop.v.v global.after\nend" +
                                     n + ":\n");
  }
  ASSERT_EQ(Load(source, 2 | 0x8000), "");  // the object semantics: reads of unset values do not raise
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("init"), "");
  int32_t references = Global("s")->str->refCount;
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      std::string name = std::string(kCases[i].name) + (debugLoop ? " (debug loop)" : "");
      SetGlobal("err", RValue{{0}, 0, VALUE_UNDEFINED});
      SetGlobal("after", RValue{{0}, 0, VALUE_UNDEFINED});
      ASSERT_EQ(Run(("case" + std::to_string(i)).c_str()), "") << name;
      EXPECT_EQ(Field("err", "message"), "DoPopNull : Could not find variable") << name;
      EXPECT_EQ(GlobalReal("after"), 1) << name;
      EXPECT_EQ(Global("s")->str->refCount, references) << name;
    }
  }
  VM_SetDebugLoop(false);
}

// A test built-in declared with one argument: the count it was given, or its first argument.
void F_TestCount(RValue& r, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_SetReal(&r, argc); }
void F_TestEcho(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) { RValue_CopyShared(&r, &args[0]); }
void F_TestRaise(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { VM_Error("raised with %s", KXGS(args, 0)); }
// Runs the script its first argument names (with the second argument) in a run of its own, and
// answers what it returns.
void F_TestRun(RValue& r, CInstance* self, CInstance* other, int32_t, RValue* args) {
  Script_RunByIndex(Script_IdFromName(KXGS(args, 0)), self, other, 1, &r, &args[1]);
}

// Built-in calls of every shape on both loops, the common ones by the short way, each of a
// built-in with the full call and of one marked plain: the count given (not the one declared)
// reaches the routine, an argument it declares but was not given reads as undefined (not as
// what the caller's stack holds past the arguments), the arguments (a held string among them) are released and the result
// takes their place, at a 4-byte boundary too; an error raised in the routine, or in a script
// it runs, leaves its arguments released and reaches the catch, with the call's state (its
// published record, the owner token) given back.
TEST_F(CallsTest, BuiltinCallShapesRunTheSameOnBothLoops) {
  const BuiltinRow kRows[] = {
      {"test_count", F_TestCount, 1},
      {"test_echo", F_TestEcho, 1},
      {"test_raise", F_TestRaise, 1},
      {"test_run", F_TestRun, 2},
      {"test_count_plain", F_TestCount, 1},
      {"test_echo_plain", F_TestEcho, 1},
      {"test_raise_plain", F_TestRaise, 1},
      {"test_run_plain", F_TestRun, 2},
  };
  BuiltinTable_AddRows(kRows);
  // the first four take the full call, which the interpreter's helpers take
  for (const char* name : {"test_count", "test_echo", "test_raise", "test_run"}) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(name, &id));
    BuiltinTable_Record(id)->flags = 0;
  }
  const std::string kCatch = "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n";
  const std::string kCaught = "call @@try_unhook@@ 0\npopz.v\nb end\ncatch:\ncaught\npopz.v\ncall @@try_unhook@@ 0\npopz.v\n"
                              "call @@finish_catch@@ 0\npopz.v\npush.s \"caught\"\nconv.s.v\npop.v.v global.r\nend:\n";
  const struct {
    const char* name;
    std::string body;  // leaves global.r
    const char* expected;
    int32_t heldByR;  // references to global.s that global.r holds afterwards
  } kCases[] = {
      {"a held string in and out", "push.v global.s\ncall test_echo 1\npop.v.v global.r\n", "held", 1},
      {"fewer arguments than declared", "call test_count 0\npop.v.v global.r\n", "0", 0},
      {"fewer arguments than declared under a held string",
       "push.v global.s\ncall test_echo 0\npop.v.v global.r\npopz.v\n", "undefined", 0},
      {"fewer arguments than declared at a 4-byte boundary",
       "push.v global.s\npush.i 9\ncall test_echo 0\npop.v.v global.r\npopz.i\npopz.v\n", "undefined", 0},
      {"more arguments than declared",
       "push.v global.s\npush.d 2\nconv.d.v\npush.v global.s\ncall test_count 3\npop.v.v global.r\n", "3", 0},
      {"4-byte boundary", "push.i 9\npush.v global.s\ncall test_echo 1\npop.v.v global.r\npopz.i\n", "held", 1},
      {"an error raised under a held string",
       kCatch + "push.v global.s\npush.v global.s\ncall test_raise 1\npopz.v\npopz.v\n" + kCaught, "caught", 0},
      {"a script run in a run of its own", "push.v global.s\npush.s \"echo\"\nconv.s.v\ncall test_run 2\npop.v.v global.r\n",
       "held", 1},
      {"an error raised in a script it runs",
       kCatch + "push.v global.s\npush.v global.s\npush.s \"raise\"\nconv.s.v\ncall test_run 2\npopz.v\npopz.v\n" + kCaught,
       "caught", 0},
      {"an error raised in a script it runs, caught a frame up",
       kCatch + "push.v global.s\ncall mid 1\npopz.v\n" + kCaught, "caught", 0},
  };
  std::string source = ".script init\npush.s \"held\"\nconv.s.v\npop.v.v global.s\n"
                       ".script echo args=1\npush.v arg.argument0\ncall test_echo 1\nret.v\n"
                       ".script raise args=1\npush.v arg.argument0\ncall test_raise 1\nret.v\n"
                       ".script mid args=1\npush.v global.s\npush.s \"raise\"\nconv.s.v\ncall test_run 2\nret.v\n"
                       ".script mid_plain args=1\npush.v global.s\npush.s \"raise\"\nconv.s.v\ncall test_run_plain 2\nret.v\n";
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string body = kCases[i].body;
    source += ".script case" + std::to_string(i) + "\n" + body;
    for (const char* name : {"test_count", "test_echo", "test_raise", "test_run", "call mid"})
      for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1))
        body.insert(at + strlen(name), "_plain");
    source += ".script plain" + std::to_string(i) + "\n" + body;
  }
  ASSERT_EQ(LoadScripts(source), "");
  ASSERT_EQ(Run("init"), "");
  int32_t references = Global("s")->str->refCount;
  int64_t owner = CurrentOwnerToken;
  const BuiltinCall* outside = g_BuiltinCall;
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    for (size_t i = 0; i < std::size(kCases); ++i) {
      for (const char* kind : {"case", "plain"}) {
        std::string name = std::string(kCases[i].name) + " (" + kind + (debugLoop ? ", debug loop)" : ")");
        SetGlobal("r", RValue{{0}, 0, VALUE_UNDEFINED});
        ASSERT_EQ(Run((kind + std::to_string(i)).c_str()), "") << name;
        EXPECT_EQ(Shown(Global("r")), kCases[i].expected) << name;
        EXPECT_EQ(Global("s")->str->refCount, references + kCases[i].heldByR) << name;
        EXPECT_EQ(CurrentOwnerToken, owner) << name;
        EXPECT_EQ(g_BuiltinCall, outside) << name;
        EXPECT_EQ(OwnerStack_Height(), 0) << name;
      }
    }
  }
  VM_SetDebugLoop(false);
}

// A built-in's method value called by callv with fewer arguments than the built-in declares,
// under a held string: the missing argument reads as undefined, on both loops, and the string
// keeps its count.
TEST_F(CallsTest, ABuiltinMethodValueGivenFewerArgumentsReadsUndefined) {
  const BuiltinRow kRows[] = {{"test_echo", F_TestEcho, 1}};
  BuiltinTable_AddRows(kRows);
  int32_t id = -1;
  ASSERT_TRUE(FunctionId_FromName("test_echo", &id));
  ASSERT_EQ(LoadScripts(".script init\npush.s \"held\"\nconv.s.v\npop.v.v global.s\n"
                        ".script main\npush.v global.s\npush.v global.f\npush.v global.f\ncallv 0\npop.v.v global.r\npopz.v\n"),
            "");
  ASSERT_EQ(Run("init"), "");
  SetGlobal("f", JS_ObjectValue(Method_ForFunction(id)));
  int32_t references = Global("s")->str->refCount;
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    SetGlobal("r", RValue{{0}, 0, VALUE_UNSET});
    ASSERT_EQ(Run("main"), "") << debugLoop;
    EXPECT_EQ(Shown(Global("r")), "undefined") << debugLoop;
    EXPECT_EQ(Global("s")->str->refCount, references) << debugLoop;
  }
  VM_SetDebugLoop(false);
}

// The same value called from native code with fewer arguments than it declares: a callback
// given an array that holds more reads undefined past the count, not the array's next value;
// a struct's toString, called with none, reads undefined instead of through a null array.
TEST_F(CallsTest, ABuiltinMethodValueCalledFromNativeCodeReadsOnlyItsArguments) {
  const BuiltinRow kRows[] = {{"test_echo_second", [](RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
                                 RValue_CopyShared(&r, &args[1]);
                               }, 2}};
  BuiltinTable_AddRows(kRows);
  int32_t id = -1;
  ASSERT_TRUE(FunctionId_FromName("test_echo_second", &id));
  RValue method = JS_ObjectValue(Method_ForFunction(id));
  RValue args[2];
  RValue_SetReal(&args[0], 1);
  RValue_SetReal(&args[1], 2);  // past the count given
  RValue result;
  RValue_SetUndefined(&result);
  Method_Call(nullptr, nullptr, &result, 1, &method, args);
  EXPECT_EQ(Shown(&result), "undefined");
  Method_Call(nullptr, nullptr, &result, 2, &method, args);
  EXPECT_EQ(Shown(&result), "2");
  // as a struct's toString, which is called with no arguments at all
  KXObjectBase* shown = JS_NewPlainObject();
  KXObjectBase_AddObject(shown, "toString", method.obj, RVFLAG_ENUMERABLE | RVFLAG_WRITABLE | RVFLAG_CONFIGURABLE);
  EXPECT_TRUE(KXObjectBase_CallToString(shown, &result));
  EXPECT_EQ(Shown(&result), "undefined");
  RValue_Release(&result);
}

#if RUNNER_ASSERTS
// Changes the owner token and leaves it so, which only the full call of a built-in gives back.
void F_TestKeepOwner(RValue&, CInstance*, CInstance*, int32_t, RValue*) { CurrentOwnerToken = 77; }

// A built-in (plain, as all but the interpreter's helpers are) that changes the run's state
// stops a debug build at its call, on both loops.
TEST_F(CallsTest, APlainBuiltinThatChangesTheRunStateFailsItsCheck) {
  const BuiltinRow kRows[] = {{"test_keep_owner", F_TestKeepOwner, 0}};
  BuiltinTable_AddRows(kRows);
  ASSERT_EQ(LoadScripts(".script main\ncall test_keep_owner 0\npopz.v\n"), "");
  for (bool debugLoop : {false, true}) {
    VM_SetDebugLoop(debugLoop);
    EXPECT_DEATH(Run("main"), "assertion failed: .*CurrentOwnerToken") << debugLoop;
  }
  VM_SetDebugLoop(false);
}
#endif

// An uncaught throw leaves @@throw@@ by an exception: its argument, a copy of a global's
// string, goes with it instead of staying on a stack nobody releases.
TEST_F(CallsTest, ABuiltinLeftByAnErrorReleasesItsArguments) {
  ASSERT_EQ(LoadScripts(".script init\npush.s \"thrown\"\nconv.s.v\npop.v.v global.s\n"
                        ".script main\npush.v global.s\ncall @@throw@@ 1\npopz.v\n"),
            "");
  ASSERT_EQ(Run("init"), "");
  EXPECT_NE(Run("main"), "");  // the pending exception keeps one reference from here on
  int32_t references = Global("s")->str->refCount;
  for (int i = 0; i < 3; ++i) EXPECT_NE(Run("main"), "");
  EXPECT_EQ(Global("s")->str->refCount, references);
}

// An error that ends a run releases what its frames held on the stack: here copies of a
// global's string, one in each of two frames, below a failing read.
TEST_F(CallsTest, AnErrorReleasesWhatEachFrameHeld) {
  ASSERT_EQ(LoadScripts(".script init\npush.s \"held\"\nconv.s.v\npop.v.v global.s\n"
                        ".script inner\npush.v global.s\npush.v global.never_set\nadd.v.v\nret.v\n"
                        ".script main\npush.v global.s\ncall inner 0\nadd.v.v\npop.v.v global.r\n"),
            "");
  ASSERT_EQ(Run("init"), "");
  int32_t references = Global("s")->str->refCount;
  for (int i = 0; i < 3; ++i) EXPECT_NE(Run("main"), "");
  EXPECT_EQ(Global("s")->str->refCount, references);
}

// A try hooked in the code a run starts with and never unhooked (the code exits inside it)
// is freed with the run.
TEST_F(CallsTest, ATryLeftHookedIsFreedWithItsRun) {
  ASSERT_EQ(LoadScripts(".script main\npush.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\nexit\n"
                        "catch:\ncaught\npopz.v\n"),
            "");
  ASSERT_EQ(Run("main"), "");
  uint32_t blocks = MemoryManager::GetStats().systemBlocks;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(MemoryManager::GetStats().systemBlocks, blocks);
}

// -9 names a value on the stack only where the code says so (a constant with target, a
// variable target in the instruction); computed at run time it takes nothing from beneath,
// where these runs hold no value but the frame record.
TEST_F(CallsTest, AComputedTargetOfMinusNineTakesNothingFromTheStack) {
  ASSERT_EQ(LoadScripts(".script with\n"
                        "push.i -8\npush.i 1\nsub.i.i\npushenv skip\nbody:\npush.d 1\nconv.d.v\npop.v.v global.ran\n"
                        "skip:\npopenv body\npush.d 2\nconv.d.v\npop.v.v global.after\n"
                        ".script read\npush.i -8\npush.i 1\nsub.i.i\npush.v [stack].x\npop.v.v global.x\n"),
            "");
  CInstance* me = CInstance_New(100007, 0, false, 0, 0);
  ASSERT_EQ(Run("with", me, me), "");
  EXPECT_NE(GlobalKind("ran"), (uint32_t)VALUE_REAL);
  EXPECT_EQ(GlobalReal("after"), 2);
  EXPECT_NE(Run("read", me, me), "");  // no instance -9: an error, not a read of the frame record
  EXPECT_NE(GlobalKind("x"), (uint32_t)VALUE_REAL);
}

// A catch position is data: one inside an instruction or outside the code ends the code
// where the throw is caught instead of running from there.
TEST_F(CallsTest, ACatchPositionThatIsNoInstructionEndsTheCode) {
  for (const char* position : {"6", "-64", "4000"}) {
    ASSERT_EQ(LoadScripts(std::string(".script main\npush.i -1\nconv.i.v\npush.i ") + position +
                          "\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n"
                          "push.s \"x\"\nconv.s.v\ncall @@throw@@ 1\npopz.v\npush.d 1\nconv.d.v\npop.v.v global.after\n"),
              "");
    EXPECT_EQ(Run("main"), "") << position;
    EXPECT_NE(GlobalKind("after"), (uint32_t)VALUE_REAL) << position;
    TearDown();
    SetUp();
  }
}

// A try hooked inside a with lands on the with state it found; once the code has left that
// with before the throw, the stack under the resume position no longer holds it, and the
// code ends instead of running the catch on a state that is gone.
TEST_F(CallsTest, ACatchHookedInAWithLandsOnlyWhileTheWithStateIsThere) {
  const char* kBody = ".script main\npush.i -1\npushenv skip\nbody:\n"
                      "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n";
  const char* kCatch = "catch:\ncaught\npop.v.v global.err\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\n"
                       "push.d 1\nconv.d.v\npop.v.v global.landed\nskip:\npopenv body\n"
                       "push.d 2\nconv.d.v\npop.v.v global.after\n";
  const char* kThrow = "push.s \"x\"\nconv.s.v\ncall @@throw@@ 1\npopz.v\n";
  ASSERT_EQ(LoadScripts(std::string(kBody) + kThrow + "exit\n" + kCatch), "");
  CInstance* me = CInstance_New(100011, 0, false, 0, 0);
  ASSERT_EQ(Run("main", me, me), "");
  EXPECT_EQ(GlobalReal("landed"), 1);
  EXPECT_EQ(GlobalReal("after"), 2);
  TearDown();
  SetUp();
  ASSERT_EQ(LoadScripts(std::string(kBody) + "popenv leave\n" + kThrow + "exit\n" + kCatch), "");
  me = CInstance_New(100012, 0, false, 0, 0);
  ASSERT_EQ(Run("main", me, me), "");
  EXPECT_NE(GlobalKind("landed"), (uint32_t)VALUE_REAL);
  EXPECT_NE(GlobalKind("after"), (uint32_t)VALUE_REAL);
}

TEST_F(CallsTest, NestedArrayWritesThroughElementReferences) {
  // a[3][2] = 9 on a one-element array, then read a[3][2] back
  ASSERT_EQ(LoadScripts(".script main\n"
                        "push.d 9\nconv.d.v\npush.v global.a\npushi 3\nchkindex\npushac\npushi 2\nchkindex\npopaf\n"
                        "push.v global.a\npushi 3\npushaf\npushi 2\npushaf\npop.v.v global.r\n"
                        ".script bad\npushi -1\nchkindex\npopz.i\n"),
            "");
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, 1);
  RValue a;
  RValue_SetArray(&a, array);
  SetGlobal("a", a);
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("r"), 9);
  ASSERT_EQ(array->m_length, 4);
  EXPECT_EQ(array->m_items[1].real, 0);
  ASSERT_EQ(RValue_Kind(&array->m_items[3]), VALUE_ARRAY);
  EXPECT_EQ(array->m_items[3].arr->m_length, 3);
  EXPECT_EQ(Run("bad"), "Array index must be positive");
}

// A write the array refuses raises a runtime error, which a script may catch: the owner the
// write pushed must not stay on the owner stack, where later writes would take it as theirs.
TEST_F(CallsTest, ARaisingArrayWriteLeavesNoOwnerBehind) {
  ASSERT_EQ(LoadScripts(".script nested\n"  // a[0][0] = 9: popaf with a as the holder
                        "push.d 9\nconv.d.v\npush.v global.a\npushi 0\nchkindex\npushac\npushi 0\nchkindex\npopaf\n"
                        ".script local\n"  // x = a[0]; x[0] = 9: a store into a local's cell
                        "push.v global.a\npushi 0\npushaf\npop.v.v local.x\n"
                        "push.d 9\nconv.d.v\npushi 0\npop.v.v local.x[]\n"),
            "");
  RefDynamicArrayOfRValue* outer = RefArray_New();
  RefArray_SetLength(outer, 1);
  RefDynamicArrayOfRValue* inner = RefArray_New();
  RefArray_SetLength(inner, 1);
  inner->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
  RValue_SetArray(&outer->m_items[0], inner);
  RValue a;
  RValue_SetArray(&a, outer);
  SetGlobal("a", a);
  const int32_t depth = OwnerStack_Pop(0);
  for (const char* script : {"nested", "local"}) {
    EXPECT_EQ(Run(script), "Unable to write to immutable array") << script;
    EXPECT_EQ(OwnerStack_Pop(0), depth) << script;
  }
}

TEST_F(CallsTest, StaticInitialisationMarker) {
  ASSERT_EQ(LoadScripts(".script main\nisstaticok\nconv.b.v\npop.v.v global.ok\nsetstatic\n"), "");
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("ok"), 0);
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(GlobalReal("ok"), 1);
}

TEST_F(CallsTest, TraceLinesNameRunsAndScriptCalls) {
  ASSERT_EQ(LoadScripts(kCallGame), "");
  struct Capture final : tagIConsole {
    std::string text;
    void OutputV(const char* format, va_list args) override {
      char buffer[1024];
      vsnprintf(buffer, sizeof buffer, format, args);
      text += buffer;
    }
  } capture;
  tagIConsole* saved = g_pReleaseConsole;
  g_pReleaseConsole = &capture;
  g_CmdOptions.trace = true;
  std::string error = Run("main");
  g_CmdOptions.trace = false;
  g_pReleaseConsole = saved;
  ASSERT_EQ(error, "");
  EXPECT_EQ(capture.text.rfind("script = vll_Script_main\nscript call = outer\nscript call = add2\n", 0), 0u) << capture.text;
}

}  // namespace
