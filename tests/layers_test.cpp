// The layers of src/ and the directions their includes may take. kLayers is the
// architecture in one table: a file may include its own folder, folders of its own level
// and folders of lower levels, never a higher one. kUpwardDebt lists the upward includes
// that remain today, each to be removed by moving code down or by a hook; a new one fails
// here, and so does a listed one that is gone (strike it from the list).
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
};

// Bottom up. The foundation knows no game, no window and no command line; the values and
// the interpreter know no window and no command line; app/ (the frame loop and start-up) and
// linux/ (process entry, window, X input, dialogs) sit on top and install the hooks the lower
// layers call.
constexpr Layer kLayers[] = {
    {"platform", 0},  // memory, threads, streams, ini files, clocks, save area, UTF-8, hooks
    {"value", 1},     // values, objects, collector, variables, built-in tables
    {"lang", 2},      // language semantics
    {"vm", 2},        // the interpreter
    {"instance", 3},  // instances, object definitions, the collision tree
    {"runner", 4},    // game data, events, rooms, the run state
    {"audio", 5},     {"buffer", 5}, {"debugger", 5}, {"ds", 5},       {"extension", 5},
    {"font", 5},      {"graphics", 5}, {"input", 5},  {"io", 5},       {"layer", 5},
    {"net", 5},       {"particle", 5}, {"physics", 5}, {"sequence", 5}, {"services", 5},
    {"skeleton", 5},  {"sprite", 5},  {"stdlib", 5}, {"steam", 5},    {"texture", 5},
    {"app", 6},       // the frame loop, start-up and the game's course: the composition on top
    {"linux", 6},     // process entry, window, X input, dialogs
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

int LevelOf(const std::string& folder) {
  for (const Layer& layer : kLayers)
    if (folder == layer.folder) return layer.level;
  return -1;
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

// What the layering promises most: the lower layers know no window and no command line,
// and the foundation knows nothing of ours above it. No debt may ever be listed here.
TEST(Layers, TheFoundationTheValuesAndTheInterpreterKnowNoWindow) {
  for (const Include& inc : ReadIncludes()) {
    std::string from = FolderOf(inc.file);
    if (from == "platform") {
      EXPECT_EQ(inc.folder, "platform") << "src/" << inc.file;
    }
    if (from == "platform" || from == "value" || from == "lang" || from == "vm") {
      EXPECT_NE(inc.folder, "linux") << "src/" << inc.file;
    }
  }
}

}  // namespace
