// The layers of src/ and the directions their includes may take. kLayers is the
// architecture in one table: a file may include its own folder, folders of its own level
// and folders of lower levels, never a higher one. kUpwardDebt lists the upward includes
// that remain today, each to be removed by moving code down or by a hook; a new one fails
// here, and so does a listed one that is gone (strike it from the list). Within every level the
// folders are ordered too: a cycle among them fails, less the few includes kCycleDebt lists.
// Folders that include each other by design are declared as one unit, and then must.
#include "test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* folder;
  int level;
  const char* unit = nullptr;  // folders that include each other share one; else the folder is its own
};

// Bottom up. The foundation knows no game, no window and no command line; the values, the
// instances and the interpreter know no window and no command line; the subsystems come in
// three levels: data and media (containers, buffers, files, the standard library, sockets,
// extensions, audio) below what draws (the device, textures, sprites, fonts, layers,
// particles, skeletons, sequences) below what uses drawing (input, platform services, the
// debugger, physics); app/ (the frame loop and start-up) and linux/ (process entry, window,
// X input, dialogs) sit on top and install the hooks the lower layers call.
constexpr int kDataLevel = 5;      // the subsystems below drawing
constexpr int kDrawLevel = 6;      // the subsystems that draw
constexpr int kDrawUserLevel = 7;  // the subsystems above drawing
constexpr Layer kLayers[] = {
    {"platform", 0},  // memory, threads, streams, ini and JSON files, clocks, save area, UTF-8, debug messages, hooks
    {"value", 1},     // values, objects, collector, variables, built-in tables, the profiler
    {"instance", 2},  // instances, object definitions, the collision tree, iteration by target
    {"lang", 3, "lang+vm"},  // language semantics
    {"vm", 3, "lang+vm"},    // the interpreter
    {"runner", 4},    // game data, events, rooms, the run state
    {"audio", kDataLevel},     {"buffer", kDataLevel}, {"ds", kDataLevel},    {"extension", kDataLevel},
    {"io", kDataLevel},        {"net", kDataLevel},    {"stdlib", kDataLevel}, {"steam", kDataLevel},
    {"font", kDrawLevel},      {"graphics", kDrawLevel}, {"layer", kDrawLevel},    {"particle", kDrawLevel},
    {"sequence", kDrawLevel},  {"skeleton", kDrawLevel}, {"sprite", kDrawLevel},   {"texture", kDrawLevel},
    {"debugger", kDrawUserLevel}, {"input", kDrawUserLevel}, {"physics", kDrawUserLevel},
    {"services", kDrawUserLevel},
    {"app", 8, "app+linux"},    // the frame loop, start-up and the game's course: the composition on top
    {"linux", 8, "app+linux"},  // process entry, window, X input, dialogs
};

struct Include {
  std::string file;    // relative to src/
  std::string folder;  // the included folder
  bool operator<(const Include& o) const { return std::tie(file, folder) < std::tie(o.file, o.folder); }
};

// Upward includes that remain, by file and included folder.
const std::set<Include> kUpwardDebt = {
#include "layers_debt.inc"
};

// Includes among the folders of one level that close a cycle, by file and included folder:
// left out of the order until moved or turned into a hook.
const std::set<Include> kCycleDebt = {
#include "layers_cycle_debt.inc"
};

int LevelOf(const std::string& folder) {
  for (const Layer& layer : kLayers)
    if (folder == layer.folder) return layer.level;
  return -1;
}

// The node of the order a folder belongs to: its unit, else the folder itself.
std::string UnitOf(const std::string& folder) {
  for (const Layer& layer : kLayers)
    if (folder == layer.folder) return layer.unit ? layer.unit : layer.folder;
  return folder;
}

std::string SourceRoot() { return std::string(RUNNER_SOURCE_DIR) + "/src"; }

// Every quoted include naming a folder of ours ("folder/file"), per file under src/.
std::vector<Include> ReadIncludes() {
  std::vector<Include> found;
  fs::path root = SourceRoot();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".inc" && ext != ".c") continue;
    std::string file = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line.compare(at, 8, "#include") != 0) continue;
      size_t open = line.find('"', at);
      if (open == std::string::npos) continue;
      size_t slash = line.find('/', open);
      size_t close = line.find('"', open + 1);
      if (slash == std::string::npos || close == std::string::npos || slash > close) continue;
      found.push_back({file, line.substr(open + 1, slash - open - 1)});
    }
  }
  return found;
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.find('/')); }

using FolderGraph = std::map<std::string, std::set<std::string>>;  // folder -> the folders it includes

// A cycle of the graph as its folders in include order, the first repeated at the end; empty
// when there is none. Depth first: a folder met again while still on the path closes a cycle.
std::vector<std::string> FindCycle(const FolderGraph& graph) {
  enum class Mark { New, OnPath, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> cycle;
  auto visit = [&](auto& self, const std::string& folder) -> bool {
    marks[folder] = Mark::OnPath;
    path.push_back(folder);
    auto edges = graph.find(folder);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        Mark mark = marks.count(next) ? marks[next] : Mark::New;
        if (mark == Mark::OnPath) {
          cycle.assign(std::find(path.begin(), path.end(), next), path.end());
          cycle.push_back(next);
          return true;
        }
        if (mark == Mark::New && self(self, next)) return true;
      }
    }
    path.pop_back();
    marks[folder] = Mark::Done;
    return false;
  };
  for (const auto& entry : graph)
    if (!marks.count(entry.first) && visit(visit, entry.first)) return cycle;
  return {};
}

std::string JoinPath(const std::vector<std::string>& folders) {
  std::string text;
  for (const std::string& folder : folders) text += (text.empty() ? "" : " -> ") + folder;
  return text;
}

TEST(Layers, EveryFolderOfSrcHasALayer) {
  for (const auto& entry : fs::directory_iterator(SourceRoot())) {
    if (entry.is_directory()) {
      EXPECT_GE(LevelOf(entry.path().filename().string()), 0)
          << "src/" << entry.path().filename().string() << "/ is in no layer of kLayers";
    }
  }
}

TEST(Layers, NoIncludePointsUpOutsideTheListedDebt) {
  std::set<Include> upward;
  for (const Include& inc : ReadIncludes()) {
    int from = LevelOf(FolderOf(inc.file)), to = LevelOf(inc.folder);
    if (from < 0 || to < 0) continue;  // a folder in no layer fails above; a system header is none of ours
    if (to > from) upward.insert(inc);
  }
  for (const Include& inc : upward)
    EXPECT_TRUE(kUpwardDebt.count(inc)) << "src/" << inc.file << " includes " << inc.folder
                                        << "/, a higher layer: move the code down or call up through a hook";
  for (const Include& debt : kUpwardDebt)
    EXPECT_TRUE(upward.count(debt)) << "src/" << debt.file << " no longer includes " << debt.folder
                                    << "/: strike it from layers_debt.inc";
}

TEST(Layers, FindCycleNamesTheFoldersOfACycle) {
  struct {
    FolderGraph graph;
    const char* cycle;  // "" for none
  } cases[] = {
      {{}, ""},
      {{{"a", {"b"}}, {"b", {"c"}}}, ""},
      {{{"a", {"b", "c"}}, {"b", {"c"}}}, ""},  // two ways to one folder
      {{{"a", {"b"}}, {"b", {"a"}}}, "a -> b -> a"},
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, "b -> c -> b"},
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {"a"}}}, "a -> b -> c -> d -> a"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(FindCycle(c.graph)), c.cycle);
}

// The folders of every level are ordered: their includes, less the listed debt, form no cycle of
// units. The folders of a unit include each other, else the table says more than the code does.
TEST(Layers, NoCycleAmongTheFoldersOfAnyLevel) {
  FolderGraph graph;
  std::set<std::pair<std::string, std::string>> withinUnits;
  std::set<Include> cycleDebtSeen;
  for (const Include& inc : ReadIncludes()) {
    std::string from = FolderOf(inc.file);
    if (from == inc.folder || LevelOf(from) < 0 || LevelOf(inc.folder) < 0 || kUpwardDebt.count(inc)) continue;
    if (kCycleDebt.count(inc)) {
      cycleDebtSeen.insert(inc);
      continue;
    }
    if (UnitOf(from) == UnitOf(inc.folder)) {
      withinUnits.insert({from, inc.folder});
      continue;
    }
    graph[UnitOf(from)].insert(UnitOf(inc.folder));
  }
  std::vector<std::string> cycle = FindCycle(graph);
  EXPECT_TRUE(cycle.empty()) << "the folders' includes form a cycle, " << JoinPath(cycle)
                             << ": move the code to one side or call through a hook";
  for (const Include& debt : kCycleDebt)
    EXPECT_TRUE(cycleDebtSeen.count(debt)) << "src/" << debt.file << " no longer includes " << debt.folder
                                           << "/: strike it from layers_cycle_debt.inc";
  for (const Layer& layer : kLayers) {
    if (!layer.unit) continue;
    for (const Layer& other : kLayers) {
      if (other.unit && std::string(other.unit) == layer.unit && std::string(other.folder) != layer.folder) {
        EXPECT_TRUE(withinUnits.count({layer.folder, other.folder}))
            << "src/" << layer.folder << "/ includes nothing of " << other.folder << "/: they are no unit "
            << layer.unit << " any more, give each its own place in kLayers";
      }
    }
  }
}

// What the layering promises most: the lower layers know no window and no command line,
// and the foundation knows nothing of ours above it. No debt may ever be listed here.
TEST(Layers, TheFoundationTheValuesAndTheInterpreterKnowNoWindow) {
  for (const Include& inc : ReadIncludes()) {
    std::string from = FolderOf(inc.file);
    if (from == "platform") {
      EXPECT_EQ(inc.folder, "platform") << "src/" << inc.file;
    }
    if (from == "platform" || from == "value" || from == "instance" || from == "lang" || from == "vm") {
      EXPECT_NE(inc.folder, "linux") << "src/" << inc.file;
    }
  }
}

}  // namespace
