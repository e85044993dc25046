// Timing a Lua 5.4 snippet (lua5.4 on PATH) in the same run as ours, and the counters that set
// the two side by side. Both sides read processor time, so a loaded machine slows both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// The number a Lua script prints (its measured seconds); 0 when Lua is absent or printed none.
inline double LuaPrintedSeconds(const std::string& script) {
  FILE* p = popen(("lua5.4 -e '" + script + "' 2>/dev/null").c_str(), "r");
  if (!p) return 0;
  double seconds = 0;
  if (fscanf(p, "%lf", &seconds) != 1) seconds = 0;
  pclose(p);
  return seconds;
}

// Seconds per run of body in Lua after setup (locals the body may read).
inline double LuaSecondsPerRun(const std::string& setup, const std::string& body, int runs) {
  return LuaPrintedSeconds(setup + " local N=" + std::to_string(runs) + " local c=os.clock() for _=1,N do " + body +
                           " end print((os.clock()-c)/N)");
}

inline void ReportAgainstLua(benchmark::State& state, double ours, double lua) {
  state.counters["ms_per_run"] = ours * 1e3;
  state.counters["lua_ms_per_run"] = lua * 1e3;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
}
