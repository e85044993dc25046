// The high-score table and "hiscore.dat" in a temporary save area: the insertion order, the
// file as an independent reader sees it, when it is written, and damaged files.
#include "test_paths.h"
#include "runner/high_score.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/save_area.h"
#include "support/file_size_limit.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace {

class HighScore : public testing::Test {
 protected:
  TestSupport::SaveAreaScope m_Area;

  void SetUp() override {
    HighScore_Init();
    HighScore_Load();  // no file yet: only clears the changed flag
  }
  void TearDown() override { HighScore_Init(); }

  static std::string FilePath() {
    char path[kLoadSavePathSize];
    EXPECT_EQ(LoadSave_SavePath(path, sizeof path, "hiscore.dat"), 0);
    return path;
  }
  // The file as hiscore_reader.py reads it; "" when the reader refuses it.
  static std::string Read() {
    std::string command =
        std::string("python3 ") + RUNNER_SOURCE_DIR + "/tests/runner/hiscore_reader.py '" + FilePath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    return pipe && pclose(pipe) == 0 ? out : "";
  }
  static std::string Entry(int32_t position) {
    const char* name = HighScore_GetName(position);
    return std::string(name ? name : "(none)") + ":" + std::to_string(HighScore_GetValue(position));
  }
};

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST_F(HighScore, AScoreGoesAboveTheFirstLowerOneAndBelowAnEqualOne) {
  HighScore_Add("zero", 0);
  HighScore_Add("negative", -5);
  EXPECT_EQ(Entry(1), "<nobody>:0");
  HighScore_Add("ann", 100);
  HighScore_Add("bob", 100);
  HighScore_Add("cy", 50);
  EXPECT_EQ(Entry(1), "ann:100");
  EXPECT_EQ(Entry(2), "bob:100");
  EXPECT_EQ(Entry(3), "cy:50");
  EXPECT_EQ(Entry(4), "<nobody>:0");
  EXPECT_EQ(Entry(10), "<nobody>:0");
  for (int32_t s = 1; s <= 10; ++s) HighScore_Add("n", 60 + s);  // the lowest fall off the end
  EXPECT_EQ(Entry(1), "ann:100");
  EXPECT_EQ(Entry(3), "n:70");
  EXPECT_EQ(Entry(10), "n:63");
  EXPECT_EQ(Entry(0), "(none):0");
  EXPECT_EQ(Entry(11), "(none):0");
}

TEST_F(HighScore, TheFileHoldsLengthNamePaddingAndScoreOfEveryEntry) {
  HighScore_Add("fives", 7);
  HighScore_Add("four", -1);  // lower than every zero: not entered
  HighScore_Add("", 3);
  HighScore_SaveIfChanged();
  EXPECT_EQ(Read(), "5:fives:7\n0::3\n" + Repeat("8:<nobody>:0\n", 8));
  HighScore_Init();
  HighScore_Load();
  EXPECT_EQ(Entry(1), "fives:7");
  EXPECT_EQ(Entry(2), "(none):3");  // an empty name reads back as no name
  EXPECT_EQ(Entry(3), "<nobody>:0");
  // An entry without a name is written with score 0.
  HighScore_Add("x", 1);
  HighScore_SaveIfChanged();
  EXPECT_EQ(Read(), "5:fives:7\n0::0\n1:x:1\n" + Repeat("8:<nobody>:0\n", 7));
}

TEST_F(HighScore, ANameTooLongToReadBackIsCutAndTheLaterEntriesSurvive) {
  // 254 bytes and a 3-byte character: cut before the character, not inside it.
  const std::string name = std::string(254, 'a') + "\xE2\x82\xAC" + std::string(40, 'b');
  HighScore_Add(name.c_str(), 9);
  HighScore_Add("next", 8);
  HighScore_SaveIfChanged();
  HighScore_Init();
  HighScore_Load();
  EXPECT_EQ(Entry(1), std::string(254, 'a') + ":9");
  EXPECT_EQ(Entry(2), "next:8");
}

TEST_F(HighScore, OnlyAChangedTableIsWrittenAndAFailedWriteKeepsTheOldFile) {
  HighScore_Clear();
  HighScore_SaveIfChanged();
  EXPECT_FALSE(LoadSave_PathExists(FilePath().c_str()));  // a clear alone is not saved
  HighScore_Add("ann", 5);
  HighScore_SaveIfChanged();
  const std::string first = TestSupport::ReadTextFile(FilePath());
  ASSERT_FALSE(first.empty());
  HighScore_Clear();
  HighScore_SaveIfChanged();
  EXPECT_EQ(TestSupport::ReadTextFile(FilePath()), first);
  // The new file cannot be written whole (a file-size limit): the old file stays and a
  // warning is logged.
  HighScore_Add("bob", 9);
  CaptureLog log;
  {
    TestSupport::FileSizeLimit limit;
    HighScore_SaveIfChanged();
  }
  EXPECT_EQ(TestSupport::ReadTextFile(FilePath()), first);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("hiscore.dat"), std::string::npos);
}

// A file of the given size word and records (each "length name-bytes padding score").
std::string File(uint32_t size, const std::string& records) {
  std::string out = "HISC";
  for (int i = 0; i < 4; ++i) out += (char)(uint8_t)(size >> (8 * i));
  return out + records;
}
std::string U32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

TEST_F(HighScore, DamagedFilesLeaveTheEntriesTheyCannotHoldAsTheyWere) {
  const std::string ann = U32(3) + "ann\xF0" + U32(40), bob = U32(4) + "bob!" + U32(30);
  const std::string two = ann + bob;
  struct {
    const char* what;
    std::string file;
    const char* first;
    const char* second;
  } cases[] = {
      {"whole", File(8 + (uint32_t)two.size(), two), "ann:40", "bob!:30"},
      {"stored size past the end", File(9 + (uint32_t)two.size(), two), "<nobody>:0", "<nobody>:0"},
      {"foreign magic", "HISK" + File(8 + (uint32_t)two.size(), two).substr(4), "<nobody>:0", "<nobody>:0"},
      {"shorter than a header", "HISC", "<nobody>:0", "<nobody>:0"},
      {"second record cut by the size", File(8 + (uint32_t)two.size() - 1, two), "ann:40", "<nobody>:0"},
      {"name over 256 bytes", File(8 + 4 + 300 + 4, U32(300) + std::string(300, 'n') + U32(1)), "<nobody>:0",
       "<nobody>:0"},
      {"name past the file", File(8 + (uint32_t)ann.size() + 4, ann + U32(200)), "ann:40", "<nobody>:0"},
      {"size word below the header", File(2, two), "<nobody>:0", "<nobody>:0"},
  };
  for (auto& c : cases) {
    HighScore_Init();
    TestSupport::WriteTextFile(FilePath(), c.file);
    HighScore_Load();
    EXPECT_EQ(Entry(1), c.first) << c.what;
    EXPECT_EQ(Entry(2), c.second) << c.what;
    EXPECT_EQ(Entry(3), "<nobody>:0") << c.what;
  }
  HighScore_SaveIfChanged();  // loading leaves the table unchanged
  EXPECT_EQ(TestSupport::ReadTextFile(FilePath()), cases[7].file);
}

}  // namespace
