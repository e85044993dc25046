// Our physics engine and Box2D's never meet in one file: Box2D defines our settings' names as
// macros and gives its classes our classes' names, so a file includes one engine or the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

bool IncludesPrefix(const std::string& line, const char* prefix) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 8, "#include") != 0) return false;
  return line.find(prefix, at) != std::string::npos;
}

TEST(PhysicsEngineApart, NoFileIncludesBothEngines) {
  std::vector<std::string> both;
  int box2dFiles = 0;
  for (const char* folder : {"src", "tests", "bench", "tools"}) {
    fs::path root = fs::path(RUNNER_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
      std::ifstream in(entry.path());
      std::string line;
      bool ours = false, theirs = false;
      while (std::getline(in, line)) {
        // The comparison code's plain-record header names neither engine.
        ours = ours || (IncludesPrefix(line, "\"physics/engine/") && line.find("box2d_reference.h") == std::string::npos);
        theirs = theirs || IncludesPrefix(line, "<box2d/");
      }
      box2dFiles += theirs;
      if (ours && theirs) both.push_back(entry.path().string());
    }
  }
  EXPECT_GE(box2dFiles, 1);
  EXPECT_TRUE(both.empty()) << testing::PrintToString(both);
}

}  // namespace
