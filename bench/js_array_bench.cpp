// Array.prototype.sort of 100,000 numbers with a comparator, and push/pop loops of 1,000,000
// elements, through the members as a script call reaches them. bench/js_array_node.js runs the
// same work in Node for the record (Node compiles to machine code: a ratio, not a goal).
#include <benchmark/benchmark.h>

#include <vector>

#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/variables.h"

namespace {

// Orders ascending by the sign of the difference: 3 against 8 gives -5, so 3 goes first.
void Compare(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_Release(&result);
  RValue_SetReal(&result, JS_NumberValue(&args[0]) - JS_NumberValue(&args[1]));
}

struct World {
  World() {
    // With collection off, arrays and functions held only by C++ locals stay alive during the
    // calls.
    GC_SetEnabled(false);
    g_GameHeader.flags |= kHeaderFlagObjectSemantics;
    GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    GlobalRoots_Create();
    JS_InitStandardObjects();
  }
};

// Reads JS_ArrayPrototype, so a World must have been constructed first.
KXObjectBase* Member(const char* name) {
  RValue v;
  JS_GetProperty(JS_ArrayPrototype, &v, name);
  return v.obj;
}

void Call(KXObjectBase* self, KXObjectBase* function, int32_t argc, RValue* args) {
  RValue r;
  // A callee may release the result slot before writing to it, as Compare does, so the slot needs
  // a valid value on entry.
  RValue_SetUndefined(&r);
  JS_CallFunctionObject(self, self, &r, function, argc, args);
}

void BM_SortWithComparator(benchmark::State& state) {
  // The library may enter this function several times while settling the iteration count; the
  // static keeps the setup to one run.
  static World world;
  KXObjectBase* sort = Member("sort");
  RValue comparator = JS_ObjectValue(JS_NewBuiltinFunction(Compare, 2, false));
  std::vector<RValue> values(100000);
  uint32_t x = 12345;
  for (RValue& v : values) {
    x = x * 1103515245u + 12345u;
    // The fixed seed repeats the same input every run. Dropping the low 8 bits leaves 0 to
    // 16,777,215, which doubles hold exactly, as they do the differences.
    RValue_SetReal(&v, (double)(x >> 8));
  }
  for (auto _ : state) {
    // Sorting works in place, so each iteration needs a fresh unsorted array, built while the
    // clock is stopped.
    state.PauseTiming();
    RValue array;
    RValue_SetUndefined(&array);
    F_JS_NewArray(array, nullptr, nullptr, (int32_t)values.size(), values.data());
    state.ResumeTiming();
    Call(array.obj, sort, 1, &comparator);
  }
}
BENCHMARK(BM_SortWithComparator)->Unit(benchmark::kMillisecond);

void BM_PushPopMillion(benchmark::State& state) {
  static World world;
  KXObjectBase* push = Member("push");
  KXObjectBase* pop = Member("pop");
  for (auto _ : state) {
    RValue array;
    RValue_SetUndefined(&array);
    F_JS_NewArray(array, nullptr, nullptr, 0, nullptr);
    for (int i = 0; i < 1000000; ++i) {
      RValue v;
      RValue_SetReal(&v, i);
      Call(array.obj, push, 1, &v);
    }
    // As many pops as pushes, so the array ends empty; one iteration is 2,000,000 calls.
    for (int i = 0; i < 1000000; ++i) Call(array.obj, pop, 0, nullptr);
  }
}
BENCHMARK(BM_PushPopMillion)->Unit(benchmark::kMillisecond);

}  // namespace
