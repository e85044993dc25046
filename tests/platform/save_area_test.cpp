#include "platform/save_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/process.h"
#include "platform/memory.h"
#include "platform/support.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

using TestSupport::SaveAreaScope;

namespace {

std::string SavePath(const char* name, int* result = nullptr) {
  char out[kLoadSavePathSize];
  int r = LoadSave_SavePath(out, sizeof out, name);
  if (result) *result = r;
  return out;
}

std::string BundlePath(const char* name, int* result = nullptr) {
  char out[kLoadSavePathSize];
  int r = LoadSave_BundlePath(out, sizeof out, name);
  if (result) *result = r;
  return out;
}

void ClearWhitelist() {
  while (g_FileWhitelist) {
    FileWhitelist* next = g_FileWhitelist->next;
    MemoryManager::Free(g_FileWhitelist->path);
    MemoryManager::Free(g_FileWhitelist);
    g_FileWhitelist = next;
  }
}

}  // namespace

TEST(SaveArea, SaveFolderComesFromHomeAndProjectAndIsCreated) {
  SaveAreaScope scope("My Game");
  std::string save = GetSavePrePend();
  EXPECT_EQ(save, scope.Home() + "/.config/My Game//");
  EXPECT_TRUE(LoadSave_PathExists((scope.Home() + "/.config/My Game").c_str()));
}

TEST(SaveArea, ProjectNameCannotLeaveTheConfigFolder) {
  struct Case {
    const char* project;
    const char* folder;
  } cases[] = {
      {"../../evil", ".._.._evil"}, {"a/b", "a_b"}, {"..", "__"}, {".", "_"}, {"x\\..\\y", "x_.._y"}, {"a..b", "a..b"},
  };
  for (const Case& c : cases) {
    SaveAreaScope scope(c.project);
    EXPECT_EQ(std::string(GetSavePrePend()), scope.Home() + "/.config/" + c.folder + "//") << c.project;
  }
}

TEST(SaveArea, NamesMapIntoTheSaveAreaAndTheBundle) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  struct Case {
    const char* name;
    std::string saved;
    std::string bundled;
  } cases[] = {
      {"assets/Maps\\Level1.TXT", save + "maps/level1.txt", "assets/maps/level1.txt"},
      {"Data/Levels.txt", save + "data/levels.txt", "assets/data/levels.txt"},
      {"sub\\dir\\File.DAT", save + "sub/dir/file.dat", "assets/sub/dir/file.dat"},
      {"caf\xC3\x89.txt", save + "caf\xC3\x89.txt", "assets/caf\xC3\x89.txt"},  // only A-Z fold
      {"", save, "assets/"},
      // An absolute name lands below the folder like any other.
      {"/tmp/X.txt", save + "/tmp/x.txt", "assets//tmp/x.txt"},
      {"\\Tmp\\x", save + "/tmp/x", "assets//tmp/x"},
      {"assets/\xC0\xAF" "Etc/passwd", save + "/etc/passwd", "assets//etc/passwd"},  // an overlong '/'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SavePath(c.name), c.saved) << c.name;
    EXPECT_EQ(BundlePath(c.name), c.bundled) << c.name;
  }
  // A name that is already a save-area path maps to itself; its rest is lowered.
  EXPECT_EQ(SavePath((save + "x/y.txt").c_str()), save + "x/y.txt");
  EXPECT_EQ(SavePath((save + "X/Y.txt").c_str()), save + "x/y.txt");
}

TEST(SaveArea, EscapingNamesAreRefused) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  const char* refused[] = {
      "../secret.txt", "a/../../b", "assets/../x", "..\\x", "/tmp/../../x", "\\..\\x", "a/..",
      // overlong encodings of '.' and '/' decode to the real characters
      "\xC0\xAE\xC0\xAE/x", "assets/\xC0\xAF\xC0\xAE\xC0\xAE/x",
  };
  for (const char* name : refused) {
    int result = 0;
    EXPECT_EQ(SavePath(name, &result), "") << name;
    EXPECT_EQ(result, -1) << name;
    EXPECT_EQ(BundlePath(name, &result), "") << name;
    EXPECT_EQ(result, -1) << name;
  }
  EXPECT_EQ(SavePath((save + "../other").c_str()), "");
  // Dots inside names are fine.
  EXPECT_EQ(SavePath("a..b/..c"), save + "a..b/..c");
  EXPECT_FALSE(LoadSave_ReplaceFile("../escape.txt", "x", 1));
  EXPECT_FALSE(LoadSave_PathExists((scope.Home() + "/.config/escape.txt").c_str()));
  EXPECT_EQ(LoadSave_ReadSaveFile("../../.bashrc", nullptr), nullptr);
  EXPECT_FALSE(LoadSave_SaveFileExists(".."));
  EXPECT_FALSE(LoadSave_DeleteFile("../TestGame"));
}

TEST(SaveArea, NullAndOverlongNamesGiveMinusOneAndEmptyOutput) {
  SaveAreaScope scope;
  char out[64] = "junk";
  EXPECT_EQ(LoadSave_SavePath(out, sizeof out, nullptr), -1);
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  EXPECT_EQ(LoadSave_BundlePath(out, sizeof out, nullptr), -1);
  EXPECT_STREQ(out, "");
  std::string longName(100, 'a');
  strcpy(out, "junk");
  EXPECT_EQ(LoadSave_BundlePath(out, sizeof out, longName.c_str()), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(LoadSave_BundlePath(out, 8, "a"), -1);  // "assets/a" needs 9 bytes
  EXPECT_STREQ(out, "");
  EXPECT_EQ(LoadSave_BundlePath(out, 9, "a"), 0);
  EXPECT_STREQ(out, "assets/a");
  std::string huge(5000, 'b');
  EXPECT_FALSE(LoadSave_ReplaceFile(huge.c_str(), "x", 1));
  EXPECT_FALSE(LoadSave_SaveFileExists(huge.c_str()));
}

TEST(SaveArea, UnrestrictedFlagLeavesNamesUnchanged) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  LoadSave_SetUnrestricted(true);
  EXPECT_EQ(SavePath("/tmp/X.txt"), "/tmp/X.txt");
  EXPECT_EQ(SavePath("../Up.txt"), "../Up.txt");
  EXPECT_EQ(SavePath("assets/A.txt"), save + "a.txt");  // the prefixes still map first
  LoadSave_SetUnrestricted(false);
  EXPECT_EQ(SavePath("/tmp/X.txt"), save + "/tmp/x.txt");
}

TEST(SaveArea, WhitelistLetsWorkshopPathsThrough) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  FileWhitelist_Add(&g_FileWhitelist, "/data/Workshop/123", true);
  FileWhitelist* previous = FileWhitelist_Add(&g_FileWhitelist, "/data/Item.dat", false);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(SavePath("/data/Workshop/123/Level.dat"), "/data/Workshop/123/Level.dat");
  // Folders keep case: another case is no workshop path and maps into the save area.
  EXPECT_EQ(SavePath("/data/workshop/123/Level.dat"), save + "/data/workshop/123/level.dat");
  EXPECT_EQ(SavePath("/DATA/item.DAT"), "/DATA/item.DAT");  // files match in any case
  EXPECT_EQ(SavePath("/data/Workshop/123/../../../etc/passwd"), "");
  EXPECT_TRUE(FileWhitelist_MatchFolder(g_FileWhitelist, "/data/Workshop/123/x"));
  EXPECT_FALSE(FileWhitelist_MatchFolder(g_FileWhitelist, "/data/Item.dat"));
  ClearWhitelist();
}

TEST(SaveArea, AFolderEntryCoversWholePathComponentsOnly) {
  SaveAreaScope scope;
  FileWhitelist_Add(&g_FileWhitelist, "/ws/item10", true);
  FileWhitelist_Add(&g_FileWhitelist, "/ws/legacy7/", true);
  struct Case {
    const char* name;
    bool covered;
  } cases[] = {
      {"/ws/item10", true},          {"/ws/item10/", true},         {"/ws/item10/a.txt", true},
      {"/ws/item10\\a.txt", true},   {"/ws/item101", false},        {"/ws/item101/a.txt", false},
      {"/ws/item10.bak/a.txt", false}, {"/ws/item1", false},        {"/ws/legacy7/b.bin", true},
      {"/ws/legacy7", false},        {"/ws/legacy70/b.bin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileWhitelist_MatchFolder(g_FileWhitelist, c.name), c.covered) << c.name;
  ClearWhitelist();
}

TEST(SaveArea, WithoutHomeNamesStayInTheWorkingDirectory) {
  SaveAreaScope scope("TestGame", /*setHome=*/false);
  EXPECT_STREQ(GetSavePrePend(), "");
  EXPECT_EQ(SavePath("Save.dat"), "save.dat");
  EXPECT_EQ(SavePath("assets/Save.dat"), "save.dat");
  EXPECT_EQ(SavePath("/etc/passwd"), "");
  EXPECT_EQ(SavePath("../x"), "");
  LoadSave_SetUnrestricted(true);
  EXPECT_EQ(SavePath("Sub/A.txt"), "sub/a.txt");
  LoadSave_SetUnrestricted(false);
  EXPECT_TRUE(LoadSave_ReplaceFile("Save.dat", "abc", 3));
  EXPECT_EQ(TestSupport::ReadTextFile(scope.Work() + "/save.dat"), "abc");
}

namespace {

// What a folder holds, "." and ".." included, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) found.push_back(e->d_name);
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// A file-size limit stops the write part way, as a full disk would (the process's limit is
// put back before any check): the old file stays whole and no temporary is left.
TEST(SaveArea, AWriteThatCannotCompleteFailsAndKeepsTheOldFile) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  ASSERT_TRUE(LoadSave_ReplaceFile("full.bin", "old", 3));
  bool written;
  {
    TestSupport::FileSizeLimit limit;
    written = LoadSave_ReplaceFile("full.bin", "longer than four", 16);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(TestSupport::ReadTextFile(save + "full.bin"), "old");
  EXPECT_EQ(Entries(save), (std::vector<std::string>{".", "..", "full.bin"}));
  // a file in the way that is a link is replaced, never written through
  ASSERT_EQ(symlink("/dev/full", (save + "linked.bin").c_str()), 0);
  EXPECT_TRUE(LoadSave_ReplaceFile("linked.bin", "abc", 3));
  EXPECT_EQ(TestSupport::ReadTextFile(save + "linked.bin"), "abc");
}

TEST(SaveArea, EmptyProjectNameMeansNoSaveFolder) {
  SaveAreaScope scope("");
  EXPECT_STREQ(GetSavePrePend(), "");
}

TEST(SaveArea, WholeFilesRoundTripThroughTheSaveArea) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  EXPECT_TRUE(LoadSave_ReplaceFile("Deep/Er/File.BIN", "hello\0world", 11));
  EXPECT_TRUE(LoadSave_PathExists((save + "deep/er/file.bin").c_str()));
  EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/file.bin"));
  EXPECT_EQ(LoadSave_SaveExists("DEEP/ER/FILE.BIN"), 1);
  int size = -1;
  char* data = (char*)LoadSave_ReadSaveFile("deep/er/file.bin", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(memcmp(data, "hello\0world", 12), 0);  // closing zero byte included
  MemoryManager::Free(data);
  EXPECT_EQ(LoadSave_FileSize((save + "deep/er/file.bin").c_str()), 11);
  EXPECT_TRUE(LoadSave_DeleteFile("Deep/Er/File.bin"));
  EXPECT_FALSE(LoadSave_SaveFileExists("deep/er/file.bin"));
  EXPECT_FALSE(LoadSave_DeleteFile("deep/er/file.bin"));
  EXPECT_FALSE(LoadSave_DeleteFile("deep/er"));  // folders are not files
  EXPECT_EQ(LoadSave_FileSize((save + "missing").c_str()), -1);
  EXPECT_EQ(LoadSave_ReadSaveFile("missing", nullptr), nullptr);
}

TEST(SaveArea, EmptyFileReadsAsOneZeroByte) {
  SaveAreaScope scope;
  ASSERT_TRUE(LoadSave_ReplaceFile("empty.txt", nullptr, 0));
  int size = -1;
  char* data = (char*)LoadSave_ReadSaveFile("empty.txt", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(data[0], 0);
  MemoryManager::Free(data);
  EXPECT_EQ(LoadSave_ReadFile(GetSavePrePend(), nullptr), nullptr);  // a folder is not a file
}

TEST(SaveArea, BundleFilesAreReadBesideTheWorkingDirectory) {
  SaveAreaScope scope;
  TestSupport::WriteTextFile(scope.Bundle() + "/music/theme.ogg", "OggS");
  EXPECT_TRUE(LoadSave_BundleFileExists("Music/Theme.OGG"));
  EXPECT_EQ(LoadSave_BundleExists("assets/music/theme.ogg"), 1);
  EXPECT_FALSE(LoadSave_SaveFileExists("music/theme.ogg"));
  int size = 0;
  char* data = (char*)LoadSave_ReadBundleFile("assets/Music\\theme.ogg", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, (size_t)size), "OggS");
  MemoryManager::Free(data);
}

TEST(SaveArea, WriteFileReportsUnopenablePaths) {
  SaveAreaScope scope;
  EXPECT_FALSE(_WriteFile((scope.Home() + "/no/such/folder/x").c_str(), "x", 1));
  EXPECT_TRUE(_WriteFile((scope.Home() + "/x").c_str(), "x", 1));
  EXPECT_EQ(TestSupport::ReadTextFile(scope.Home() + "/x"), "x");
}

TEST(SaveArea, AppendLowercaseIsBounded) {
  char out[8] = "ab";
  EXPECT_TRUE(AppendLowercase(out, sizeof out, "CD"));
  EXPECT_STREQ(out, "abcd");
  EXPECT_FALSE(AppendLowercase(out, sizeof out, "EFGH"));
  EXPECT_STREQ(out, "abcd");
  EXPECT_TRUE(AppendLowercase(out, sizeof out, "EFG"));
  EXPECT_STREQ(out, "abcdefg");
  char nul[8] = "";
  EXPECT_FALSE(AppendLowercase(nul, sizeof nul, "a\xC0\x80z"));  // an encoded NUL
}

// A folder of the save area that is a link leads a name wherever the link points: out of the
// save area it is an escape like "..", inside it a folder like any other.
TEST(SaveArea, FoldersThatLeadOutThroughALinkAreRefused) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  const std::string outside = scope.Work() + "/outside";
  ASSERT_TRUE(CreateDirectoryPath((outside + "/deeper").c_str()));
  ASSERT_TRUE(CreateDirectoryPath((save + "real").c_str()));
  ASSERT_EQ(symlink(outside.c_str(), (save + "out").c_str()), 0);
  ASSERT_EQ(symlink("real", (save + "alias").c_str()), 0);
  ASSERT_EQ(symlink("out/deeper", (save + "twice").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/gone").c_str(), (save + "dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {
      {"out/x.txt", true},  {"OUT/x.txt", true},       {"out/deeper/x", true},  {"out/new/x", true},
      {"twice/x", true},    {"dangling/x", true},      {"alias/x.txt", false},  {"real/x", false},
      {"missing/x", false}, {"out", false},            {"x.txt", false},        {"/out/x", true},
  };
  for (const Case& c : cases) {
    int result = 0;
    const std::string path = SavePath(c.name, &result);
    EXPECT_EQ(result, c.refused ? -1 : 0) << c.name;
    EXPECT_EQ(path.empty(), c.refused) << c.name;
    EXPECT_EQ(SavePath((save + c.name).c_str(), &result).empty(), c.refused) << c.name;
  }
  EXPECT_FALSE(LoadSave_ReplaceFile("out/x.txt", "x", 1));
  EXPECT_FALSE(LoadSave_ReplaceFile("out/new/x.txt", "x", 1));
  LoadSaveReplacement replacement;
  EXPECT_FALSE(LoadSave_BeginReplace(&replacement, "twice/x.txt"));
  EXPECT_TRUE(LoadSave_ReplaceFile("alias/x.txt", "x", 1));
  EXPECT_EQ(TestSupport::ReadTextFile(save + "real/x.txt"), "x");
  EXPECT_EQ(Entries(outside), (std::vector<std::string>{".", "..", "deeper"}));
  EXPECT_EQ(Entries(outside + "/deeper").size(), 2u);
  // The game that asked for unrestricted paths takes the links as they are.
  LoadSave_SetUnrestricted(true);
  EXPECT_EQ(SavePath((save + "out/x.txt").c_str()), save + "out/x.txt");
  LoadSave_SetUnrestricted(false);
}

namespace {

// A temporary of a writer killed before its rename: ".tmp\", its pid and a count, ten digits each.
std::string Temporary(const std::string& folder, long long pid, unsigned count) {
  char name[64];
  snprintf(name, sizeof name, ".tmp\\%010lld.%010u", pid, count);
  return folder + name;
}

}  // namespace

// A replace removes what gone writers left in its folder; the first use of the save area, at
// the start of a game, what they left in every folder. A live writer's temporary stays, and so
// does every name a game can make, however much it looks like a temporary.
TEST(SaveArea, StaleTemporariesOfGoneWritersAreRemovedAndGameFilesKept) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  ASSERT_TRUE(CreateDirectoryPath((save + "sub").c_str()));
  struct Case {
    std::string name;
    bool afterReplace, afterStart;  // still there
  } cases[] = {
      {Temporary("", child, 3), false, false},
      {Temporary("", child, 4000000000u), false, false},
      {Temporary("sub/", child, 1), true, false},
      {Temporary("", getpid(), 9), true, true},
      {Temporary("", 1, 2), true, true},  // the first process of the machine lives
      {Temporary("", child, 5) + "x", true, true},
      {Temporary("", child, 5).substr(1), true, true},
      {".tmp\\" + gone + ".1", true, true},
      {"game.sav." + gone + ".3.tmp", true, true},
      {"scores.99999999.1.tmp", true, true},
      {"sub/slot.2024.12.tmp", true, true},
  };
  for (const Case& c : cases) TestSupport::WriteTextFile(save + c.name, "torn");
  ASSERT_TRUE(LoadSave_ReplaceFile("game.sav", "whole", 5));
  for (const Case& c : cases) EXPECT_EQ(LoadSave_PathExists((save + c.name).c_str()), c.afterReplace) << c.name;
  Process_ForgetSavePrePend();
  ASSERT_EQ(GetSavePrePend(), save);
  for (const Case& c : cases) EXPECT_EQ(LoadSave_PathExists((save + c.name).c_str()), c.afterStart) << c.name;
  EXPECT_EQ(TestSupport::ReadTextFile(save + "game.sav"), "whole");
}

// The temporary's name does not grow with the target's: a name of 255 bytes, the file system's
// limit, is written and replaced; one of 256 is refused by the file system and leaves nothing.
TEST(SaveArea, NamesUpToTheFileSystemsLimitAreReplaced) {
  SaveAreaScope scope;
  std::string save = GetSavePrePend();
  const std::string longest(255, 'a'), tooLong(256, 'b');
  ASSERT_TRUE(LoadSave_ReplaceFile(longest.c_str(), "old", 3));
  ASSERT_TRUE(LoadSave_ReplaceFile(longest.c_str(), "new", 3));
  EXPECT_EQ(TestSupport::ReadTextFile(save + longest), "new");
  EXPECT_FALSE(LoadSave_ReplaceFile(tooLong.c_str(), "x", 1));
  EXPECT_EQ(Entries(save), (std::vector<std::string>{".", "..", longest}));
}
