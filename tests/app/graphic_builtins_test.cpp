// The graphics list as a whole: all 257 names with their argument counts, in order, against
// golden/graphic_builtins.txt. The golden holds one "# " headed section per family; a family
// whose module is not built yet (its first name is not registered) must be wholly absent.
#include "test_paths.h"
#include "app/graphic_builtins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "value/builtin_table.h"

namespace graphic_builtins_test {

namespace {

constexpr size_t kGraphicBuiltinCount = 257;

struct Family {
  std::string heading;
  std::vector<std::string> rows;  // "name count"
};

std::vector<Family> ReadGolden(const std::string& path) {
  std::vector<Family> families;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("# ", 0) == 0)
      families.push_back({line, {}});
    else if (!line.empty() && !families.empty())
      families.back().rows.push_back(line);
  }
  return families;
}

bool Registered(const std::string& row) {
  int32_t id = -1;
  return FunctionId_FromName(row.substr(0, row.find(' ')).c_str(), &id);
}

TEST(GraphicBuiltinList, EveryNameWithItsCountStandsInItsPlace) {
  const std::vector<Family> families = ReadGolden(RUNNER_SOURCE_DIR "/tests/app/golden/graphic_builtins.txt");
  size_t total = 0;
  for (const Family& f : families) total += f.rows.size();
  ASSERT_EQ(total, kGraphicBuiltinCount);

  BuiltinTable_Free();
  Graphic_RegisterBuiltins();
  std::vector<std::string> listed, expected;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    listed.push_back(std::string(record->name) + " " + std::to_string(argc));
  }
  for (const Family& f : families) {
    if (!Registered(f.rows.front())) {
      for (const std::string& row : f.rows) EXPECT_FALSE(Registered(row)) << f.heading << ": " << row;
      continue;
    }
    expected.insert(expected.end(), f.rows.begin(), f.rows.end());
  }
  BuiltinTable_Free();
  EXPECT_EQ(listed, expected);
}

}  // namespace

}  // namespace graphic_builtins_test
