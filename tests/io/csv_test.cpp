// load_csv and its line and field rules: the cases as one table (RFC 4180's examples among
// them), Python's csv module as the oracle for random well-formed files, the argument error,
// and which copy of a file is read.
#include "io/csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ds/ds_grid.h"
#include "file_builtins_fixture.h"
#include "io/files.h"
#include "platform/memory.h"

using TestSupport::WriteTextFile;

namespace {

using Grid = std::vector<std::vector<std::string>>;
// Turns CSV texts into grids and compares them cell by cell with the expected rows. TakeGrid reads
// a grid out as strings and destroys it; FromText reaches it through Csv_GridFromText, the file
// tests through load_csv. The table of cases fixes the rules: the first line sets the width, a
// line end ends the row even inside quotes, and a cell that got no field keeps the number 0, shown
// as "#". The random test needs python3, whose csv module writes the files and says what they
// hold.
const char kUnfilled[] = "#";  // a cell no field reached: it keeps the new grid's 0

// The grid's cells row by row, then destroys it.
Grid TakeGrid(int32_t id) {
  // An id without a grid gives no rows at all, so it cannot match a case that expects some.
  Grid rows;
  CDS_Grid* grid = g_DsGrids.Get(id);
  if (!grid) return rows;
  for (int32_t y = 0; y < grid->Height(); ++y) {
    rows.emplace_back();
    for (int32_t x = 0; x < grid->Width(); ++x) {
      const RValue* cell = grid->Cell(x, y);
      // Only the number 0 counts as unfilled: a field reading 0 arrives as text, and other values
      // without text show as "?". A field holding "#" would look unfilled, so no input here
      // contains one.
      const bool zero = RValue_Kind(cell) == VALUE_REAL && cell->real == 0;
      rows.back().push_back(RValue_Text(cell) ? RValue_Text(cell) : zero ? kUnfilled : "?");
    }
  }
  g_DsGrids.Destroy(id);
  return rows;
}

Grid FromText(std::string text) {
  // The parser gets a writable copy closed by a zero byte, and the text in the table of cases
  // stays as it was.
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return TakeGrid(Csv_GridFromText(bytes.data()));
}

class Csv : public FileBuiltins {
 protected:
  void SetUp() override {
    FileBuiltins::SetUp();
    int32_t id;
    // The built-in table outlives a test, so the name is looked up first and the rows are added
    // only once.
    if (!FunctionId_FromName("load_csv", &id)) File_RegisterBuiltins();
  }
};

TEST(CsvText, LinesAndFields) {
  // The first line sets the columns: "a,b,c\n1,2,3,4,5\n9" is 3 wide, so 4 and 5 are dropped and
  // two cells after 9 stay unfilled. Rows come from the line count, which can exceed the lines
  // filled: "a\n\nb" counts 3, but b goes into the second row and the third stays "#".
  struct Case {
    const char* what;
    std::string text;
    Grid expect;
  } cases[] = {
      {"CR LF line ends", "name,score\r\nann,12\r\n", {{"name", "score"}, {"ann", "12"}}},
      {"a trailing LF opens an empty last line", "name,score\nann,12\n", {{"name", "score"}, {"ann", "12"}, {"", "#"}}},
      {"a quoted comma", "\"a,b\",c", {{"a,b", "c"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\"", {{"say \"hi\""}}},
      {"an unclosed quote", "x,\"y", {{"x", "y"}}},
      {"extra fields dropped, missing ones unfilled", "a,b,c\n1,2,3,4,5\n9", {{"a", "b", "c"}, {"1", "2", "3"}, {"9", "#", "#"}}},
      {"line ends only", "\n\n\n", {{""}, {"#"}, {"#"}, {"#"}}},
      {"CR LF line ends only", "\r\n\r\n", {{""}}},
      {"a blank line between LFs is counted, not filled", "a\n\nb", {{"a"}, {"b"}, {"#"}}},
      {"a blank line between CR LFs is not counted", "a\r\n\r\nb", {{"a"}, {"b"}}},
      {"after a bare CR no line starts", "a\rb", {{"a"}, {"#"}}},
      {"a text opening with a bare CR has no first line", "\rb,c", {{"#"}, {"#"}}},
      {"quotes within a field: one held, the next copied", "a\"b\"c,d", {{"ab\"c", "d"}}},
      {"empty fields", ",,", {{"", "", ""}}},
      {"an empty quoted field", "\"\",x", {{"", "x"}}},
      {"numbers stay text", "1.5,-2", {{"1.5", "-2"}}},
      // RFC 4180, section 2
      {"RFC 1", "aaa,bbb,ccc\r\nzzz,yyy,xxx\r\n", {{"aaa", "bbb", "ccc"}, {"zzz", "yyy", "xxx"}}},
      {"RFC 2", "aaa,bbb,ccc\r\nzzz,yyy,xxx", {{"aaa", "bbb", "ccc"}, {"zzz", "yyy", "xxx"}}},
      {"RFC 3",
       "field_name,field_name,field_name\r\naaa,bbb,ccc\r\nzzz,yyy,xxx\r\n",
       {{"field_name", "field_name", "field_name"}, {"aaa", "bbb", "ccc"}, {"zzz", "yyy", "xxx"}}},
      {"RFC 4", "aaa,bbb,ccc", {{"aaa", "bbb", "ccc"}}},
      {"RFC 5", "\"aaa\",\"bbb\",\"ccc\"\r\nzzz,yyy,xxx", {{"aaa", "bbb", "ccc"}, {"zzz", "yyy", "xxx"}}},
      // A line end inside quotes ends the row all the same.
      {"RFC 6", "\"aaa\",\"b\r\nbb\",\"ccc\"\r\nzzz,yyy,xxx", {{"aaa", "b"}, {"bb", "ccc"}, {"zzz", "yyy"}}},
      {"RFC 7", "\"aaa\",\"b\"\"bb\",\"ccc\"", {{"aaa", "b\"bb", "ccc"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(FromText(c.text), c.expect) << c.what;
  std::vector<char> empty(1, 0);
  // Neither an empty text nor a null one makes a grid; both answer -1.
  EXPECT_EQ(Csv_GridFromText(empty.data()), -1);
  EXPECT_EQ(Csv_GridFromText(nullptr), -1);
}

TEST(CsvText, CountsAndTheTableOfLines) {
  EXPECT_EQ(Csv_CountLines("a\nb"), 2);
  EXPECT_EQ(Csv_CountLines("a\r\nb"), 2);
  // A closing LF opens a third line, while a closing CR LF below does not. This is why the first
  // two cases of the table differ by one row.
  EXPECT_EQ(Csv_CountLines("a\nb\n"), 3);
  EXPECT_EQ(Csv_CountLines("a\r\nb\r\n"), 2);
  EXPECT_EQ(Csv_CountLines(""), 0);
  // The quoted comma does not split, and the comma at the end opens an empty field: a,b then c
  // then nothing makes 3. An empty line still has one field.
  EXPECT_EQ(Csv_CountFields("\"a,b\",c,"), 3);
  EXPECT_EQ(Csv_CountFields(""), 1);
  EXPECT_FALSE(Csv_FillGrid(nullptr, 1, 0));
  char text[] = "a";
  char** lines = Csv_SplitLines(text, 1);
  // No grid has this id, so filling fails just as it does for the null table. The table of lines
  // is the caller's to free.
  EXPECT_FALSE(Csv_FillGrid(lines, 1, 12345));
  MemoryManager::Free(lines);
}

// Python's csv module writes random rectangular tables (quotes, commas, blanks, UTF-8; no
// line ends inside fields, and no quote directly before a comma inside a field, which the
// rules above read as the field's end) and reads each back: the grid must hold what it read.
TEST_F(Csv, AgreesWithPythonsCsvModule) {
  const std::string folder = Save("oracle");
  // The script goes in through standard input, and the folder is its argument. Its seed is fixed,
  // so the same Python makes the same tables on each run.
  FILE* python = popen(("python3 - '" + folder + "'").c_str(), "w");
  ASSERT_NE(python, nullptr);
  fputs(R"PY(
import csv, os, random, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(4180)
alphabet = ['a', 'B', ' ', '"', ',', '1', '.', '\u00e9', '\t', ';', "'"]
for k in range(300):
    cols, rows = rng.randint(1, 6), rng.randint(1, 8)
    table = []
    for _ in range(rows):
        row = []
        for _ in range(cols):
            value = '",'
            while '",' in value:
                value = ''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 6)))
            row.append(value)
        table.append(row)
    end = '\r\n' if k % 2 == 0 else '\n'
    with open(f'{out}/{k}.csv', 'w', newline='', encoding='utf-8') as f:
        csv.writer(f, lineterminator=end).writerows(table)
    with open(f'{out}/{k}.csv', newline='', encoding='utf-8') as f:
        back = list(csv.reader(f))
    if end == '\n':  # the trailing LF opens one more line: its first cell empty
        back.append([''] + ['#'] * (cols - 1))
    with open(f'{out}/{k}.expect', 'w', encoding='utf-8') as f:
        for row in back:
            f.write(' '.join(c if c == '#' and i else 'x' + c.encode().hex() for i, c in enumerate(row)) + '\n')
)PY",
        python);
  // pclose waits for the script to end, so the files are complete before the first is read. A
  // failing script stops the test here.
  ASSERT_EQ(pclose(python), 0);
  for (int k = 0; k < 300; ++k) {
    std::ifstream expectFile(folder + "/" + std::to_string(k) + ".expect");
    Grid expect;
    for (std::string line; std::getline(expectFile, line);) {
      expect.emplace_back();
      std::istringstream cells(line);
      for (std::string cell; cells >> cell;) {
        std::string value;
        // Skips the leading x, which keeps an empty cell visible between the blanks, then reads
        // two hex digits per byte: "xc3a9" gives the bytes C3 and A9. A lone "#" has no digits and
        // is mapped to kUnfilled below.
        for (size_t i = 1; i + 1 < cell.size(); i += 2) value += (char)std::stoi(cell.substr(i, 2), nullptr, 16);
        expect.back().push_back(cell == "#" ? kUnfilled : value);
      }
    }
    // A missing or empty expectation would otherwise compare equal to a load that made no grid.
    ASSERT_FALSE(expect.empty()) << k;
    const std::string name = "oracle/" + std::to_string(k) + ".csv";
    EXPECT_EQ(TakeGrid((int32_t)Num("load_csv", {Str(name.c_str())})), expect) << name;
  }
}

TEST_F(Csv, LoadCsvReadsTheSaveAreaFirstAndRefusesWhatIsNoFile) {
  WriteTextFile(Bundle("both.csv"), "bundle");
  WriteTextFile(Save("both.csv"), "save,1");
  WriteTextFile(Bundle("shipped.csv"), "a\r\nb");
  WriteTextFile(Save("empty.csv"), "");
  // The copies differ in width as well as text, so the result shows which was read. The next name
  // exists only in the bundle and is found there.
  EXPECT_EQ(TakeGrid((int32_t)Num("load_csv", {Str("both.csv")})), (Grid{{"save", "1"}}));
  EXPECT_EQ(TakeGrid((int32_t)Num("load_csv", {Str("shipped.csv")})), (Grid{{"a"}, {"b"}}));
  EXPECT_EQ(Num("load_csv", {Str("missing.csv")}), -1);
  EXPECT_EQ(Num("load_csv", {Str("empty.csv")}), -1);
  EXPECT_EQ(Num("load_csv", {Str("oracle")}), -1);  // no such file, and then a folder
  // Writing a file below it turns "oracle" into a folder, which is refused like a missing file.
  TestSupport::WriteTextFile(Save("oracle/x"), "");
  EXPECT_EQ(Num("load_csv", {Str("oracle")}), -1);
  // Run instead of Num, because Num fails the test on a runtime error and this call must raise
  // one.
  Outcome notText = Run("load_csv", {Real(3)});
  EXPECT_EQ(notText.error, "load_csv - parameter should be a filename");
  EXPECT_EQ(notText.number, -1);
}

}  // namespace
