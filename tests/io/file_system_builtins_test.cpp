// The file-system, file-name, parameter and environment built-ins as scripts call them: the
// file names as one table (bare names fall back to the file they read), the two null-name
// errors, copies that must not lose or hang, renames, folders, and what a search lists.
#include "io/file_system_builtins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "platform/run_options.h"
#include "support/console_capture.h"

using TestSupport::ReadTextFile;
using TestSupport::WriteTextFile;

namespace {

// Calls the built-ins by their script names through the fixture's Run, Text and Num, against real
// files that each test first writes into the save area or the bundle. Args turns a row of C
// strings into call arguments, and SaveFolder builds the expected folder for a bare name. Search
// drives file_find_first and file_find_next as a script would. The built-ins keep the running
// search between calls, since file_find_next takes no argument, so the order of the find calls
// matters.
class FileSystemBuiltins : public FileBuiltins {
 protected:
  // The argument list: a null entry stands for undefined.
  static std::vector<RValue> Args(const std::vector<const char*>& texts) {
    std::vector<RValue> args;
    for (const char* text : texts) args.push_back(text ? Str(text) : Undefined());
    return args;
  }
  // The save area's folder as a script's bare name sees it: one '/' at its end, or none.
  static std::string SaveFolder(bool withSeparator) {
    // Trailing slashes are stripped before one is put back, so the result does not depend on how
    // the prefix ends: "/s", "/s/" and "/s//" all give "/s/" or "/s".
    std::string folder = GetSavePrePend();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return withSeparator ? folder + "/" : folder;
  }
  // Every name the search lists, in order, up to the empty string.
  static std::vector<std::string> Search(const char* mask) {
    std::vector<std::string> names;
    // The cap of 20 turns a search that never reaches its empty name into a failed comparison
    // instead of an endless loop; the longest list expected here has five names.
    for (std::string name = Text("file_find_first", {Str(mask), Real(0)}); !name.empty() && names.size() < 20;
         name = Text("file_find_next", {}))
      names.push_back(name);
    return names;
  }
};

TEST_F(FileSystemBuiltins, FileNames) {
  WriteTextFile(Save("saved.txt"), "s");
  WriteTextFile(Bundle("shipped.txt"), "b");
  // In the change_ext rows the old extension goes together with its dot and none is put back:
  // "data.txt" with "dat" gives "datadat", while "data", having no extension, gets the dot and
  // gives "data.dat". The cut is at the last dot even when it sits in a folder's name, so
  // "old.dir/readme" becomes "old.txt".
  struct Case {
    const char* builtin;
    std::vector<const char*> args;
    std::string expect;
  } cases[] = {
      {"filename_change_ext", {"data.txt", "dat"}, "datadat"},
      {"filename_change_ext", {"data", "dat"}, "data.dat"},
      {"filename_change_ext", {"data", ".dat"}, "data.dat"},
      {"filename_change_ext", {"data", ""}, "data"},
      {"filename_change_ext", {"old.dir/readme", ".txt"}, "old.txt"},
      {"filename_change_ext", {nullptr, ".txt"}, ""},
      {"filename_ext", {"archive.tar.gz"}, ".gz"},
      {"filename_ext", {"old.dir/readme"}, ".dir/readme"},
      {"filename_ext", {"readme"}, ""},
      {"filename_ext", {nullptr}, ""},
      {"filename_name", {"levels/one.txt"}, "one.txt"},
      {"filename_name", {"a\\b"}, "b"},
      {"filename_name", {nullptr}, ""},
      {"filename_drive", {"c:/x.txt"}, "c:/x.txt"},
      {"filename_drive", {nullptr}, ""},
      {"filename_path", {"levels/one.txt"}, "levels/"},
      {"filename_dir", {"levels/one.txt"}, "levels"},
      {"filename_path", {"levels\\one.txt"}, "levels\\"},
      {"filename_dir", {"a//b.txt"}, "a"},
      {"filename_path", {"saved.txt"}, SaveFolder(true)},
      {"filename_dir", {"saved.txt"}, SaveFolder(false)},
      {"filename_path", {"Shipped.txt"}, "assets/"},
      {"filename_dir", {"Shipped.txt"}, "assets"},
      {"filename_path", {"nowhere.txt"}, ""},
      {"filename_dir", {"nowhere.txt"}, ""},
      {"environment_get_variable", {"RUNNER_TEST_SURELY_UNSET"}, ""},
      {"environment_get_variable", {nullptr}, ""},
  };
  // Each row has at least one argument, so args[0] exists; where it is null, gtest prints "(null)"
  // instead of reading through it.
  for (const Case& c : cases) EXPECT_EQ(Text(c.builtin, Args(c.args)), c.expect) << c.builtin << " " << c.args[0];
  // Only these two report undefined as an error; the other null rows in the table return an empty
  // string.
  EXPECT_EQ(Run("filename_path", Args({nullptr})).error, "null string passed to filename_path");
  EXPECT_EQ(Run("filename_dir", Args({nullptr})).error, "null string passed to filename_dir");
}

TEST_F(FileSystemBuiltins, ParametersAndEnvironment) {
  // The parameter list outlives a test, so it is cleared first to make the count exactly 2, and
  // cleared again below for whatever runs next.
  Parameter_Clear();
  Parameter_Record("-game");
  Parameter_Record("game.unx");
  EXPECT_EQ(Num("parameter_count", {}), 2);
  // Indices start at 0, so 1 is the second entry; 2 is just past the end and -1 below the start,
  // and both give an empty string.
  EXPECT_EQ(Text("parameter_string", {Real(1)}), "game.unx");
  EXPECT_EQ(Text("parameter_string", {Real(2)}), "");
  EXPECT_EQ(Text("parameter_string", {Real(-1)}), "");
  Parameter_Clear();
  setenv("RUNNER_TEST_VALUE", "v=1", 1);
  EXPECT_EQ(Text("environment_get_variable", {Str("RUNNER_TEST_VALUE")}), "v=1");
  unsetenv("RUNNER_TEST_VALUE");
}

TEST_F(FileSystemBuiltins, CopiesLandInTheSaveAreaAndNeverLoseTheSource) {
  WriteTextFile(Bundle("shipped.txt"), "from the bundle");
  WriteTextFile(Save("mine.txt"), "keep me");
  // file_copy answers 0 for success and -1 for failure, unlike file_rename and directory_create,
  // where 1 is success. The missing folders "deep" and "er" are made on the way.
  EXPECT_EQ(Num("file_copy", {Str("Shipped.txt"), Str("deep/er/copy.txt")}), 0);
  EXPECT_EQ(ReadTextFile(Save("deep/er/copy.txt")), "from the bundle");
  // a copy onto itself must not empty it
  EXPECT_EQ(Num("file_copy", {Str("mine.txt"), Str("MINE.TXT")}), 0);
  EXPECT_EQ(ReadTextFile(Save("mine.txt")), "keep me");
  // Capturing starts after the copies that succeed, so the exact comparison below sees the
  // failures alone.
  CaptureLog log;
  EXPECT_EQ(Num("file_copy", {Str("nope.txt"), Str("x.txt")}), -1);
  EXPECT_EQ(Num("file_copy", {Str("mine.txt"), Str("../outside.txt")}), -1);
  // a FIFO is not waited on, and a folder is no file to copy
  ASSERT_EQ(mkfifo(Save("pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain blocking open would hang the test.
  EXPECT_EQ(Num("file_copy", {Str("pipe"), Str("y.txt")}), -1);
  EXPECT_EQ(Num("directory_create", {Str("folder")}), 1);
  EXPECT_EQ(Num("file_copy", {Str("folder"), Str("z.txt")}), -1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Unable to open source file nope.txt\n",
                                                 "Unable to open destination file ../outside.txt\n",
                                                 "Unable to open source file pipe\n",
                                                 "Unable to open source file folder\n"}));
  // The pipe was refused as a source before its destination was created.
  EXPECT_FALSE(LoadSave_SaveFileExists("y.txt"));
}

TEST_F(FileSystemBuiltins, RenamesDeletesAndFoldersTouchOnlyTheSaveArea) {
  WriteTextFile(Save("old.txt"), "o");
  WriteTextFile(Bundle("shipped.txt"), "b");
  EXPECT_EQ(Num("file_rename", {Str("old.txt"), Str("new.txt")}), 1);
  EXPECT_EQ(ReadTextFile(Save("new.txt")), "o");
  EXPECT_EQ(Num("file_rename", {Str("new.txt"), Str("missing/new.txt")}), 0);  // no folders are made
  EXPECT_EQ(Num("file_rename", {Str("shipped.txt"), Str("taken.txt")}), 0);
  EXPECT_EQ(Num("file_delete", {Str("shipped.txt")}), 0);
  EXPECT_EQ(ReadTextFile(Bundle("shipped.txt")), "b");
  // Success here also shows that the failed rename into "missing" left new.txt in place.
  EXPECT_EQ(Num("file_delete", {Str("new.txt")}), 1);
  EXPECT_EQ(Num("file_exists", {Str("new.txt")}), 0);

  EXPECT_EQ(Num("directory_create", {Str("a/b/c")}), 1);
  EXPECT_EQ(Num("directory_exists", {Str("A/B")}), 1);
  // file_exists also answers 1 for a folder, while directory_exists below answers 0 for a plain
  // file.
  EXPECT_EQ(Num("file_exists", {Str("a/b")}), 1);
  WriteTextFile(Save("file"), "f");
  EXPECT_EQ(Num("directory_create", {Str("file/sub")}), 0);  // a file is in the way
  EXPECT_EQ(Num("directory_exists", {Str("file")}), 0);
  ASSERT_EQ(mkdir(Bundle("music").c_str(), 0755), 0);
  EXPECT_EQ(Num("directory_exists", {Str("music")}), 1);
  EXPECT_EQ(Num("file_attributes", {Str("file"), Real(0)}), 0);
}

TEST_F(FileSystemBuiltins, SearchesListEachNameOnceAndEndEmpty) {
  for (const char* name : {"b.txt", "a.txt", ".hidden.txt", "sub/inner.txt"}) WriteTextFile(Save(name), "s");
  for (const char* name : {"b.txt", "c.txt", "z.dat"}) WriteTextFile(Bundle(name), "b");
  EXPECT_EQ(Search("*.TXT"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Text("file_find_next", {}), "");  // still empty after the end
  // The save area's names come first, sorted, and then the bundle's: "sub" stands before "c.txt",
  // so the two lists are not merged into one order. The bundle's b.txt is dropped because the save
  // area already gave that name.
  EXPECT_EQ(Search("*"), (std::vector<std::string>{"a.txt", "b.txt", "sub", "c.txt", "z.dat"}));
  EXPECT_EQ(Search(".*"), (std::vector<std::string>{".hidden.txt"}));  // never "." or ".."
  EXPECT_EQ(Search("sub/*"), (std::vector<std::string>{"inner.txt"}));
  EXPECT_EQ(Search("*.none"), (std::vector<std::string>{}));
  // Three names match, so without the close the next call would have "b.txt" to return.
  Text("file_find_first", {Str("*.txt"), Real(0)});
  Num("file_find_close", {});
  EXPECT_EQ(Text("file_find_next", {}), "");
  // a character set iconv does not know leaves the names as they are
  const char* lang = getenv("LANG");
  // The value is copied because setenv may invalidate the pointer getenv returned; afterwards lang
  // only tells whether the variable was set at all.
  std::string saved = lang ? lang : "";
  setenv("LANG", "xx_XX.NO-SUCH-SET@mod", 1);
  EXPECT_EQ(Search("b.*"), (std::vector<std::string>{"b.txt"}));
  lang ? setenv("LANG", saved.c_str(), 1) : unsetenv("LANG");
}

}  // namespace
