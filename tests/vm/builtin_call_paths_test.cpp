// Every way of calling a built-in is the interpreter's call of it. Walks the whole built-in table:
// each built-in is called directly (the call instruction), by callv of its number, of its method
// value and of the value method() makes, by script_execute, by script_execute_ext of its number
// and of its method value, and as a callback a built-in calls back, with none, one fewer and one
// more arguments than it declares (a few counts for any number). Each must answer as the direct
// call does (the result, or the text of the error raised); under the sanitizers a read outside
// the arguments fails the run. A built-in added to the table is covered without an edit here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "graphics/camera.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/vertex_batch.h"
#include "io/file_builtins.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "linux/startup.h"
#include "net/socket_table.h"
#include "platform/random.h"
#include "support/temp_dir.h"
#include "texture/texture.h"
#include "value/constants.h"
#include "value/late_binding.h"
#include "value/script_ref.h"
#include "value/value_test_support.h"
#include "vm/call.h"
#include "vm/registry_test_support.h"
#include "vm/vm_test_support.h"
#include "ds/ds.h"
#include "buffer/buffer_table.h"
#include "runner/motion_grid.h"
#include "sprite/sprite.h"

namespace builtin_call_paths_test {

namespace {

// Built-ins a test process cannot call at all: they end or replace the game, wait (a dialog for a
// person, a sleep) or hand an address to another program.
const std::set<std::string> kNotCallable = {
    "game_end", "game_restart", "game_load", "game_load_buffer", "sleep",
    "show_message", "show_message_async", "show_question", "show_question_async", "get_string", "get_string_async",
    "get_integer", "get_integer_async", "get_login_async", "get_open_filename", "get_open_filename_ext",
    "get_save_filename", "get_save_filename_ext", "url_open", "url_open_ext", "url_open_full",
};

constexpr int32_t kShards = 8;
constexpr int32_t kMostArguments = 18;

// The ways, each a script of the count (global.f, global.fid, global.fvalue and global.a0..
// hold what it calls and with what); the direct call is a script of its own per built-in.
enum Way { kCallvNumber, kMethodValue, kMethodMade, kScriptExecute, kExecuteExtNumber, kExecuteExtValue, kCallback, kWays };
const char* const kWayNames[kWays] = {"callv of its number", "its method value", "method()'s value", "script_execute",
                                      "script_execute_ext of its number", "script_execute_ext of its value",
                                      "a callback"};

// A script's head: a load runs each script from its top, where it exits, and calls start at body.
std::string Script(const std::string& name) { return ".script " + name + " start=body_" + name + "\nexit\nbody_" + name + ":\n"; }

// Pushes global.a(n-1) .. global.a0, argument 0 last.
std::string PushArgs(int32_t n) {
  std::string code;
  for (int32_t i = n - 1; i >= 0; --i) code += "push.v global.a" + std::to_string(i) + "\n";
  return code;
}

// A callback as a built-in makes one: the method value of its first argument called with the rest.
void F_TestCallBack(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  MethodCall call;
  if (argc < 1 || !Method_Prepare(&call, self, other, &args[0])) return;
  Method_CallPrepared(call, &r, argc - 1, args + 1);
}

// The answer as a test compares it: the error's text, else the result's kind and, for values
// that are no new object, what it holds.
std::string Shown(const std::string& raised, const RValue* v) {
  if (!raised.empty()) return "error: " + raised;
  if (!v) return "<none>";
  switch (RValue_Kind(v)) {
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_REAL: return v->real != v->real ? "NaN" : "real " + std::to_string(v->real);
    case VALUE_INT32: return "int32 " + std::to_string(v->v32);
    case VALUE_INT64: return "int64 " + std::to_string(v->v64);
    case VALUE_BOOL: return "bool " + std::to_string(v->real);
    case VALUE_STRING: {
      const char* t = RValue_Text(v);
      return "string " + std::string(t ? t : "");
    }
    case VALUE_ARRAY: return "array of " + std::to_string(v->arr ? v->arr->m_length : -1);
    default: return "kind " + std::to_string(RValue_Kind(v));
  }
}

class BuiltinCallPaths : public WholeRegistryTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    const BuiltinRow kRows[] = {{"test_call_back", F_TestCallBack, -1}};
    SetUpRegistry(true, kRows, 1);
  }
  void TearDown() override { TearDownRegistry(); }
  // The answer of script name, run with no self: the error raised or global.r.
  std::string Answer(const std::string& name) {
    Put("r", RValue{{0}, 0, VALUE_UNDEFINED});
    Random_Seed(1);  // the random built-ins answer alike
    std::string raised = Run(name);
    JS_ResetExceptionState();
    g_VMErrorSeen = false;
    return Shown(raised, Global("r"));
  }
};

// The counts a built-in is called with: none, one fewer and one more than it declares.
std::vector<int32_t> Counts(int32_t declared) {
  std::vector<int32_t> counts = declared < 0 ? std::vector<int32_t>{0, 1, 3} : std::vector<int32_t>{0, declared - 1, declared + 1};
  std::vector<int32_t> kept;
  for (int32_t n : counts)
    if (n >= 0 && n <= kMostArguments && std::find(kept.begin(), kept.end(), n) == kept.end()) kept.push_back(n);
  return kept;
}

bool Walked(const BuiltinRecord* record) {
  // the interpreter's helpers ("@@...@@") work on the stack of the code that calls them
  return record->routine && record->name[0] != '@' && !kNotCallable.count(record->name);
}

TEST_P(BuiltinCallPaths, EveryWayOfCallingABuiltinAnswersAsTheDirectCall) {
  TestSupport::SaveAreaScope saveArea("callpaths");
  const int32_t shard = GetParam();
  std::string source;
  for (int32_t n = 0; n <= kMostArguments + 1; ++n) {
    const std::string count = std::to_string(n), args = PushArgs(n);
    const std::string self = "push.v global.noself\n", keep = "pop.v.v global.r\n";
    source += Script("callv" + count) + args + self + "push.v global.f\ncallv " + count + "\n" + keep;
    source += Script("execute" + count) + args + "push.v global.fid\ncall script_execute " + std::to_string(n + 1) +
              "\n" + keep;
    source += Script("callback" + count) + args + "push.v global.fvalue\ncall test_call_back " +
              std::to_string(n + 1) + "\n" + keep;
  }
  source += Script("execute_ext") + "push.v global.arr\npush.v global.f\ncall script_execute_ext 2\npop.v.v global.r\n";
  std::vector<int32_t> ids;
  int32_t skipped = 0;
  for (int32_t id = shard; id < BuiltinTable_Count(); id += kShards) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!Walked(record)) {
      ++skipped;
      continue;
    }
    ids.push_back(id);
    for (int32_t n : Counts(record->argCount))
      source += Script("direct" + std::to_string(id) + "_" + std::to_string(n)) + PushArgs(n) + "call " +
                record->name + " " + std::to_string(n) + "\npop.v.v global.r\n";
  }
  ASSERT_EQ(Load(source, 0x8002), "");
  ASSERT_TRUE(Script_Prepare());
  RValue noSelf;
  noSelf.ptr = nullptr;
  noSelf.flags = 0;
  noSelf.kind = VALUE_PTR;
  Put("noself", noSelf);

  int64_t calls = 0, compared = 0, varying = 0;
  std::vector<std::string> faults;
  for (int32_t id : ids) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    RValue function = JS_ObjectValue(Method_ForFunction(id));
    RValue made;
    RValue_SetUndefined(&made);
    RValue undefinedTarget;
    RValue_SetUndefined(&undefinedTarget);
    RValue number = Real(id);
    Method_Create(&made, &undefinedTarget, &number, nullptr, nullptr);
    for (int32_t n : Counts(record->argCount)) {
      const std::string count = std::to_string(n);
      const std::string direct = "direct" + std::to_string(id) + "_" + count;
      RefDynamicArrayOfRValue* array = RefArray_New();
      RefArray_SetLength(array, n);
      for (int32_t i = 0; i < n; ++i) RValue_SetReal(&array->m_items[i], 1);
      RValue arrayValue;
      RValue_SetArray(&arrayValue, array);
      auto setArgs = [&] {
        for (int32_t i = 0; i <= kMostArguments; ++i) Put(("a" + std::to_string(i)).c_str(), Real(1));
      };
      setArgs();
      std::string expected = Answer(direct);
      std::string answers[kWays];
      for (int32_t way = 0; way < kWays; ++way) {
        setArgs();  // a built-in may have written into what it was given
        RValue copy;
        RValue_SetUndefined(&copy);
        RValue_CopyShared(&copy, &function);
        Put("fvalue", copy);
        Put("fid", Real(id));
        std::string script;
        switch (way) {
          case kCallvNumber: Put("f", Real(id)); script = "callv" + count; break;
          case kMethodValue: RValue_CopyShared(&copy, &function); Put("f", copy); script = "callv" + count; break;
          case kMethodMade: RValue_CopyShared(&copy, &made); Put("f", copy); script = "callv" + count; break;
          case kScriptExecute: script = "execute" + count; break;
          case kExecuteExtNumber: Put("f", Real(id)); script = "execute_ext"; break;
          case kExecuteExtValue: RValue_CopyShared(&copy, &function); Put("f", copy); script = "execute_ext"; break;
          case kCallback: script = "callback" + count; break;
        }
        RValue arrayCopy;
        RValue_SetUndefined(&arrayCopy);
        RValue_CopyShared(&arrayCopy, &arrayValue);
        Put("arr", arrayCopy);
        answers[way] = Answer(script);
        ++calls;
      }
      setArgs();
      // a built-in whose answer changes from call to call (a new id, the time) is compared by no answer
      if (Answer(direct) != expected) {
        ++varying;
      } else {
        for (int32_t way = 0; way < kWays; ++way) {
          ++compared;
          if (answers[way] != expected)
            faults.push_back(std::string(record->name) + " with " + count + " through " + kWayNames[way] + ": " +
                             answers[way] + ", directly " + expected);
        }
      }
      RValue_Release(&arrayValue);
    }
    RValue_Release(&function);
    RValue_Release(&made);
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(ids.size(), 100u);
  printf("[ walked ] shard %d: %zu built-ins (%d left out), %lld calls through %d ways, %lld compared, %lld cases vary "
         "call to call\n",
         shard, ids.size(), skipped, (long long)calls, (int)kWays, (long long)compared, (long long)varying);
}

INSTANTIATE_TEST_SUITE_P(Shards, BuiltinCallPaths, ::testing::Range(0, kShards));

}  // namespace

}  // namespace builtin_call_paths_test
