// Regular expressions over 1 MB and 4 MB subjects, through the members as a script call
// reaches them: exec, replace with a pattern and with a plain text, and a search that fails.
// Time must grow linearly with the subject: a failed unanchored search is not repeated at
// every later byte (only a pattern holding \G needs that).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>
#include <vector>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_regexp.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/variables.h"

namespace {

struct World {
  World() {
    // Keep freed heap memory: otherwise every 4 MB block comes back as fresh pages, and the
    // page faults of this virtual machine, not the matching, would be measured.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    GC_SetEnabled(false);
    g_GameHeader.flags |= kHeaderFlagObjectSemantics;
    GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    GlobalRoots_Create();
    JS_InitStandardObjects();
  }
};

// Words of lowercase letters and blanks, with "needle" once near the end.
std::string Subject(size_t bytes) {
  std::string s;
  s.reserve(bytes);
  uint32_t x = 48;
  while (s.size() < bytes) {
    x = x * 1103515245u + 12345u;
    s += (x >> 16) % 7 == 0 ? ' ' : (char)('a' + (x >> 16) % 26);
  }
  s.replace(bytes - 100, 6, "needle");
  return s;
}

RValue Call(KXObjectBase* self, KXObjectBase* prototype, const char* member, std::vector<RValue> args) {
  RValue function, result;
  JS_GetProperty(prototype, &function, member);
  RValue_SetUndefined(&result);
  JS_CallFunctionObject(self, self, &result, function.obj, (int32_t)args.size(), args.data());
  return result;
}

KXObjectBase* NewRegExp(const char* source, const char* flags) {
  RValue constructor, result;
  JS_GetProperty(GlobalObject, &constructor, "RegExp");
  RValue args[2];
  RValue_InitString(&args[0], source);
  RValue_InitString(&args[1], flags);
  RValue_SetUndefined(&result);
  JS_CallFunctionObject(nullptr, nullptr, &result, constructor.obj, 2, args);
  RValue_Release(&args[0]);
  RValue_Release(&args[1]);
  return result.obj;
}

// A receiver the String members read as a String object. Not made by the String constructor,
// whose object holds one property per unit: millions for these subjects.
KXObjectBase* StringReceiver(int64_t bytes) {
  static std::map<int64_t, KXObjectBase*> s_Made;
  KXObjectBase*& object = s_Made[bytes];
  if (!object) {
    object = JS_NewPlainObject();
    object->m_className = "String";
    object->m_prototype = JS_StringPrototype;
    KXObjectBase_AddString(object, "[[PrimitiveValue]]", Subject((size_t)bytes).c_str(), 0);
    GlobalRoots_Add(object);
  }
  return object;
}

RValue Text(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}

void BM_ExecFindsTheNeedle(benchmark::State& state) {
  static World world;
  std::string subject = Subject((size_t)state.range(0));
  KXObjectBase* rx = NewRegExp("ne+dle", "");
  for (auto _ : state) {
    RValue arg = Text(subject.c_str());
    RValue r = Call(rx, JS_RegExpPrototype, "exec", {arg});
    RValue_Release(&arg);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReplacePatternGlobal(benchmark::State& state) {
  static World world;
  KXObjectBase* s = StringReceiver(state.range(0));
  KXObjectBase* rx = NewRegExp("ne+dle", "g");
  for (auto _ : state) {
    RValue replacement = Text("<$&>");
    RValue r = Call(s, JS_StringPrototype, "replace", {JS_ObjectValue(rx), replacement});
    RValue_Release(&replacement);
    RValue_Release(&r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReplacePlainText(benchmark::State& state) {
  static World world;
  KXObjectBase* s = StringReceiver(state.range(0));
  for (auto _ : state) {
    RValue search = Text("needle"), replacement = Text("pin");
    RValue r = Call(s, JS_StringPrototype, "replace", {search, replacement});
    RValue_Release(&search);
    RValue_Release(&replacement);
    RValue_Release(&r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SearchFails(benchmark::State& state) {
  static World world;
  KXObjectBase* s = StringReceiver(state.range(0));
  KXObjectBase* rx = NewRegExp("zz[0-9]", "");
  for (auto _ : state) {
    RValue r = Call(s, JS_StringPrototype, "search", {JS_ObjectValue(rx)});
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kOneMB = 1 << 20;
BENCHMARK(BM_ExecFindsTheNeedle)->Arg(kOneMB)->Arg(4 * kOneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplacePatternGlobal)->Arg(kOneMB)->Arg(4 * kOneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplacePlainText)->Arg(kOneMB)->Arg(4 * kOneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFails)->Arg(kOneMB)->Arg(4 * kOneMB)->Unit(benchmark::kMillisecond);

}  // namespace
