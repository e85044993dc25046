// zip_unzip over archives Python's zipfile makes: stored and deflated entries, folders, empty
// and upper-case names, which copy of an archive is read, entries whose names would leave the
// destination, damaged entries, and the name table.
#include "io/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "io/files.h"
#include "support/console_capture.h"

using TestSupport::ReadTextFile;
using TestSupport::WriteTextFile;

namespace {

const char kArea[] = ".config/TestGame/";  // the save area below HOME

class Zip : public FileBuiltins {
 protected:
  void SetUp() override {
    FileBuiltins::SetUp();
    int32_t id;
    if (!FunctionId_FromName("zip_unzip", &id)) File_RegisterBuiltins();
  }

  // Runs Python with zipfile imported and Z(path, [(name, data, deflated)]) to make an archive.
  static void Python(const std::string& body) {
    FILE* python = popen("python3 -", "w");
    ASSERT_NE(python, nullptr);
    fputs(R"PY(
import struct, zipfile
def Z(path, entries):
    with zipfile.ZipFile(path, 'w') as z:
        for name, data, deflated in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED
            z.writestr(info, data)
)PY",
          python);
    fputs(body.c_str(), python);
    ASSERT_EQ(pclose(python), 0) << body;
  }

  // Every file and folder below HOME, relative to it, sorted.
  std::vector<std::string> ListHome() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scope.Home()))
      found.push_back(std::filesystem::relative(entry.path(), scope.Home()).string());
    std::sort(found.begin(), found.end());
    return found;
  }

  static int Count(const CaptureLog& log, const std::string& text) {
    return (int)std::count_if(log.lines.begin(), log.lines.end(),
                              [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
};

TEST_F(Zip, ExtractsFilesLowerCasedIntoTheSaveArea) {
  Python("Z('" + Save("pack.zip") +
         "', [('dir/', b'', False), ('dir/File.TXT', b'hello', True), ('Stored.BIN', bytes(range(256)) * 300, False),"
         " ('empty.txt', b'', False), ('UP/Deep/Name.Txt', b'x' * 100000, True)])");
  EXPECT_EQ(Num("zip_unzip", {Str("pack.zip"), Str("out")}), 5);
  EXPECT_EQ(ReadTextFile(Save("out/dir/file.txt")), "hello");
  std::string stored;
  for (int i = 0; i < 300; ++i)
    for (int b = 0; b < 256; ++b) stored += (char)b;
  EXPECT_EQ(ReadTextFile(Save("out/stored.bin")), stored);
  EXPECT_EQ(ReadTextFile(Save("out/up/deep/name.txt")), std::string(100000, 'x'));
  // Folders and empty files are not written; nothing else appears.
  const std::string area = kArea;
  EXPECT_EQ(ListHome(), (std::vector<std::string>{".config", ".config/TestGame", area + "out",
                                                  area + "out/dir", area + "out/dir/file.txt", area + "out/stored.bin",
                                                  area + "out/up", area + "out/up/deep", area + "out/up/deep/name.txt",
                                                  area + "pack.zip"}));
}

TEST_F(Zip, AFolderAndAFileInItCountTwo) {
  Python("Z('" + Save("two.zip") + "', [('dir/', b'', False), ('dir/File.TXT', b'x', True)])");
  EXPECT_EQ(Num("zip_unzip", {Str("two.zip"), Str("dest")}), 2);
  EXPECT_EQ(ReadTextFile(Save("dest/dir/file.txt")), "x");
}

TEST_F(Zip, TheSaveAreasArchiveComesBeforeTheBundles) {
  std::filesystem::create_directories(Bundle(""));
  Python("Z('" + Bundle("both.zip") + "', [('a.txt', b'bundle', False)])\nZ('" + Save("both.zip") +
         "', [('a.txt', b'save', False)])\nZ('" + Bundle("shipped.zip") + "', [('b.txt', b'shipped', True)])");
  EXPECT_EQ(Num("zip_unzip", {Str("both.zip"), Str("x")}), 1);
  EXPECT_EQ(Num("zip_unzip", {Str("shipped.zip"), Str("x")}), 1);
  EXPECT_EQ(ReadTextFile(Save("x/a.txt")), "save");
  EXPECT_EQ(ReadTextFile(Save("x/b.txt")), "shipped");
}

TEST_F(Zip, AMissingOrBrokenArchiveGivesZero) {
  WriteTextFile(Save("junk.zip"), "not an archive");
  CaptureLog log;
  EXPECT_EQ(Num("zip_unzip", {Str("missing.zip"), Str("out")}), 0);
  EXPECT_EQ(Num("zip_unzip", {Str("junk.zip"), Str("out")}), 0);
  EXPECT_EQ(Num("zip_unzip", {Str("oracle"), Str("out")}), 0);
  std::filesystem::create_directories(Save("folder.zip"));
  EXPECT_EQ(Num("zip_unzip", {Str("folder.zip"), Str("out")}), 0);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0], "Unable to open " + Save("missing.zip") + " for decompression\n");
  EXPECT_EQ(log.lines[1], "Unable to open " + Save("junk.zip") + " for decompression\n");
  EXPECT_FALSE(std::filesystem::exists(Save("out")));
}

// Names that would leave the destination are refused, logged and counted; nothing but the
// archive and the one safe file appears anywhere below HOME.
TEST_F(Zip, HostileNamesAreRefused) {
  Python("Z('" + Save("hostile.zip") +
         "', [('../x', b'1', False), ('/abs.txt', b'2', False), ('a/../../x', b'3', True), ('..', b'4', False),"
         " ('back\\\\slash.txt', b'5', False), ('..\\\\y', b'6', False), ('n' * 1100, b'7', False),"
         " ('ok.txt', b'ok', False)])");
  CaptureLog log;
  const std::string area = kArea;
  EXPECT_EQ(Num("zip_unzip", {Str("hostile.zip"), Str("out")}), 8);
  EXPECT_EQ(Count(log, "UNZIP: Refused entry"), 7);
  EXPECT_EQ(ReadTextFile(Save("out/ok.txt")), "ok");
  EXPECT_EQ(ListHome(), (std::vector<std::string>{".config", ".config/TestGame", area + "hostile.zip",
                                                  area + "out", area + "out/ok.txt"}));
}

// An entry whose data ends before its declared size, or fails its checksum, is not written
// and leaves an older file of that name as it was; the other entries are written.
TEST_F(Zip, DamagedEntriesAreNotWritten) {
  WriteTextFile(Save("out/long.txt"), "old");
  Python("Z('" + Save("damaged.zip") +
         "', [('long.txt', b'abc' * 1000, True), ('crc.txt', b'abcdef', False), ('good.txt', b'good', False)])\n"
         "data = bytearray(open('" + Save("damaged.zip") + "', 'rb').read())\n"
         // long.txt claims twice its size, in its local and central headers
         "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
         "    o = data.find(sig)\n"
         "    struct.pack_into('<I', data, o + at, 6000)\n"
         // crc.txt's stored bytes changed
         "o = data.find(b'abcdef')\n"
         "data[o] = ord('X')\n"
         "open('" + Save("damaged.zip") + "', 'wb').write(data)\n");
  CaptureLog log;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Num("zip_unzip", {Str("damaged.zip"), Str("out")}), 3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("read underflow detected"), std::string::npos);
  EXPECT_EQ(Count(log, "UNZIP: Entry long.txt ends early"), 1);
  EXPECT_EQ(Count(log, "UNZIP: Entry crc.txt ends early"), 1);
  EXPECT_EQ(ReadTextFile(Save("out/long.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(Save("out/crc.txt")));
  EXPECT_EQ(ReadTextFile(Save("out/good.txt")), "good");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Save("out")), std::filesystem::directory_iterator()), 2);
}

TEST_F(Zip, TheNameTableGetsEachEntrysPath) {
  Python("Z('" + Save("t.zip") + "', [('a.txt', b'a', False), ('../b', b'b', False), ('c/', b'', False)])");
  char table[4][40];
  memset(table, '?', sizeof table);
  const std::string destination = Save("dest");
  EXPECT_EQ(Zip_ExtractAll(Save("t.zip").c_str(), destination.c_str(), &table[0][0], 4, 40), 3);
  EXPECT_EQ(std::string(table[0]), (destination + "/a.txt").substr(0, 39));
  EXPECT_EQ(std::string(table[1]), "");
  EXPECT_EQ(std::string(table[2]), (destination + "/c/").substr(0, 39));
  EXPECT_EQ(table[3][0], '?');
}

// The disk's free space as a test gives it: each figure of the list in turn, the last one
// again after that; the folder each figure was asked for is kept.
struct FreeSpace {
  static inline std::vector<uint64_t> figures;
  static inline size_t asked = 0;
  static inline std::string folder;
  static bool Probe(const char* path, uint64_t* freeBytes) {
    folder = path;
    *freeBytes = figures[std::min(asked++, figures.size() - 1)];
    return true;
  }
};

class ZipFreeSpace : public Zip {
 protected:
  void TearDown() override {
    Zip_SetFreeSpaceProbe(nullptr);
    FreeSpace::figures.clear();
    FreeSpace::asked = 0;
    Zip::TearDown();
  }
  void Figures(std::vector<uint64_t> figures) {
    FreeSpace::figures = std::move(figures);
    FreeSpace::asked = 0;
    Zip_SetFreeSpaceProbe(FreeSpace::Probe);
  }
};

constexpr uint64_t kMiB = 1 << 20;

// Two entries of 10 MiB of zeros, a few kilobytes in the archive.
const char kTwoBig[] = "', [('a.bin', bytes(10 << 20), True), ('b.bin', bytes(10 << 20), True)])";

TEST_F(ZipFreeSpace, AnArchiveThatWouldFillTheDiskWritesNothing) {
  Python("Z('" + Save("big.zip") + kTwoBig);
  Figures({kZipDiskMargin + 20 * kMiB - 1});
  CaptureLog log;
  EXPECT_EQ(Num("zip_unzip", {Str("big.zip"), Str("out")}), 0);
  EXPECT_EQ(Count(log, "UNZIP: " + Save("big.zip") + " stopped: 20971520 more bytes would leave less than"), 1);
  EXPECT_FALSE(std::filesystem::exists(Save("out")));
  EXPECT_EQ(FreeSpace::folder, Save("out"));
}

TEST_F(ZipFreeSpace, TheDiskFillingDuringAnExtractionStopsItBeforeTheNextEntry) {
  Python("Z('" + Save("big.zip") + kTwoBig);
  // the whole archive fits, and so does the first entry; then something else fills the disk
  Figures({kZipDiskMargin + 20 * kMiB, kZipDiskMargin + 20 * kMiB, kZipDiskMargin + 10 * kMiB - 1});
  CaptureLog log;
  EXPECT_EQ(Num("zip_unzip", {Str("big.zip"), Str("out")}), 0);
  EXPECT_EQ(Count(log, "stopped: 10485760 more bytes"), 1);
  EXPECT_EQ(std::filesystem::file_size(Save("out/a.bin")), 10 * kMiB);
  EXPECT_FALSE(std::filesystem::exists(Save("out/b.bin")));
}

TEST_F(ZipFreeSpace, AnArchiveThatLeavesTheMarginIsExtractedWhole) {
  Python("Z('" + Save("big.zip") + kTwoBig);
  Figures({kZipDiskMargin + 20 * kMiB});
  EXPECT_EQ(Num("zip_unzip", {Str("big.zip"), Str("out")}), 2);
  EXPECT_EQ(std::filesystem::file_size(Save("out/a.bin")), 10 * kMiB);
  EXPECT_EQ(std::filesystem::file_size(Save("out/b.bin")), 10 * kMiB);
}

}  // namespace
