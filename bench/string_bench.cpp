// String built-ins against Lua 5.4 (lua5.4 on PATH), timed in the same run: string_pos,
// string_replace_all and string_count over a 1 MB text (string.find, string.gsub and a loop
// of plain string.find), and a script loop of string_char_at over a 64k-character text
// (string.sub). Goal: pos, replace_all and count within 2x of Lua.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "linux/startup.h"
#include "lua_compare.h"
#include "script_game.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;
constexpr const char* kRareWord = "zebra";  // once, near the end
constexpr const char* kCommonWord = "the";
constexpr int kCharAtRepeats = 4096;         // of a 16-character unit: 65,536 characters
constexpr const char* kCharAtUnit = "abcdefghijklmn\xC3\xA9!";

// Words with a few accented ones, the same every run; the rare word near the end.
const std::string& Text() {
  static std::string text;
  if (!text.empty()) return text;
  static const char* const kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "caf\xC3\xA9",
                                       "na\xC3\xAFve", "\xC3\xBC" "ber", "and", "a", "river", "of", "stones"};
  uint32_t state = 12345;
  while (text.size() < kTextBytes - 64) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
    text += ' ';
  }
  text += kRareWord;
  return text;
}

std::string TextFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = "/tmp/string_bench_text_" + std::to_string(getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(Text().data(), 1, Text().size(), f);
    fclose(f);
  }
  return path;
}

std::string ReadTextInLua() { return "local f=io.open(\"" + TextFile() + "\",\"rb\") local s=f:read(\"a\") f:close()"; }

struct Builtin {
  BuiltinRoutine routine = nullptr;
  const char* name;
  explicit Builtin(const char* n) : name(n) {
    int32_t id, argc;
    RegisterAllBuiltins();  // once per table: the game of the script loop finds them there
    if (!FunctionId_FromName(n, &id)) return;
    BuiltinRecord* record;
    BuiltinTable_Get(id, &record, &routine, &argc);
  }
  RValue Call(std::vector<RValue>& args) const {
    RValue result;
    RValue_SetUndefined(&result);
    BuiltinCallScope call(name, (int32_t)args.size(), args.data());
    routine(result, nullptr, nullptr, (int32_t)args.size(), args.data());
    TempString_Reset();
    return result;
  }
};

RValue Text(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}

// Runs the built-in with the texts as arguments; answers its seconds per call.
double TimeBuiltin(benchmark::State& state, const char* name, std::vector<const char*> texts) {
  Builtin builtin(name);
  std::vector<RValue> args;
  for (const char* t : texts) args.push_back(Text(t));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    RValue r = builtin.Call(args);
    benchmark::DoNotOptimize(r);
    RValue_Release(&r);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (RValue& a : args) RValue_Release(&a);
  return seconds / (double)state.iterations();
}

void BM_StringPos(benchmark::State& state) {
  double ours = TimeBuiltin(state, "string_pos", {kRareWord, Text().c_str()});
  ReportAgainstLua(state, ours, LuaSecondsPerRun(ReadTextInLua(), std::string("string.find(s, \"") + kRareWord + "\", 1, true)", 200));
}
BENCHMARK(BM_StringPos)->Unit(benchmark::kMillisecond);

void BM_StringReplaceAll(benchmark::State& state) {
  double ours = TimeBuiltin(state, "string_replace_all", {Text().c_str(), kCommonWord, "THE"});
  ReportAgainstLua(state, ours, LuaSecondsPerRun(ReadTextInLua(), std::string("string.gsub(s, \"") + kCommonWord + "\", \"THE\")", 20));
}
BENCHMARK(BM_StringReplaceAll)->Unit(benchmark::kMillisecond);

void BM_StringCount(benchmark::State& state) {
  double ours = TimeBuiltin(state, "string_count", {kCommonWord, Text().c_str()});
  std::string loop = std::string("local n, p = 0, 1 while true do local a = string.find(s, \"") + kCommonWord +
                     "\", p, true) if not a then break end n = n + 1 p = a + 1 end";
  ReportAgainstLua(state, ours, LuaSecondsPerRun(ReadTextInLua(), loop, 20));
}
BENCHMARK(BM_StringCount)->Unit(benchmark::kMillisecond);

// A game whose first script sets global.s and whose second reads it by position throughout.
std::string CharAtSource() {
  return std::string(".game name=bench format=2\n.room rm\n") + ".script init\npush.i " +
         std::to_string(kCharAtRepeats) + "\nconv.i.v\npush.s \"" + kCharAtUnit +
         "\"\nconv.s.v\ncall string_repeat 2\npop.v.v global.s\n" +
         ".script charat\npush.i 1\ntop:\ndup.i 0\npush.i " + std::to_string(kCharAtRepeats * 16) +
         "\ncmp.i.i le\nbf done\ndup.i 0\nconv.i.v\npush.v global.s\ncall string_char_at 2\npopz.v\n"
         "push.i 1\nadd.i.i\nb top\ndone:\npopz.i\n";
}

void BM_ScriptCharAtLoop(benchmark::State& state) {
  double ours = ScriptGame_TimeRuns(state, CharAtSource());
  if (ours < 0) return;
  std::string setup = std::string("local s = string.rep(\"") + kCharAtUnit + "\", " + std::to_string(kCharAtRepeats) + ")";
  std::string body = "for i = 1, " + std::to_string(kCharAtRepeats * 16) + " do local c = string.sub(s, i, i) end";
  ReportAgainstLua(state, ours, LuaSecondsPerRun(setup, body, 50));
}
BENCHMARK(BM_ScriptCharAtLoop)->Unit(benchmark::kMillisecond);

// string_char_at walking range(0) long texts (64k characters each) side by side, one
// character of each in turn, as a script comparing or merging texts would: ms per walk of
// the first 4,096 positions of each text.
void BM_CharAtInTurn(benchmark::State& state) {
  const int32_t texts = (int32_t)state.range(0);
  Builtin charAt("string_char_at");
  std::vector<RValue> held;
  for (int32_t t = 0; t < texts; ++t) {
    std::string text;
    for (int i = 0; i < kCharAtRepeats; ++i) text += kCharAtUnit;
    text[0] = (char)('A' + t);  // distinct strings, not one shared text
    held.push_back(Text(text.c_str()));
  }
  std::vector<RValue> args(2);
  for (auto _ : state) {
    for (int32_t i = 1; i <= kCharAtRepeats; ++i) {
      for (int32_t t = 0; t < texts; ++t) {
        args[0] = held[(size_t)t];
        RValue_SetReal(&args[1], i);
        RValue r = charAt.Call(args);
        benchmark::DoNotOptimize(r);
        RValue_Release(&r);
      }
    }
  }
  for (RValue& h : held) RValue_Release(&h);
}
BENCHMARK(BM_CharAtInTurn)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
