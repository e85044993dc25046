// Buffered file handles: open modes, byte-order marks, text line ends, reads at the end,
// number reading, and that nothing reaches the save area before the handle is closed.
#include "io/load_save_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/save_area.h"
#include "support/temp_dir.h"

using TestSupport::SaveAreaScope;
using TestSupport::ReadTextFile;
using TestSupport::WriteTextFile;

namespace {

std::string Save(const char* name) { return std::string(GetSavePrePend()) + name; }

// The end is asked for before each read, so the end-of-file value is never added to the text.
std::string ReadAll(LoadSaveHandle* h) {
  std::string out;
  while (!LoadSave_FEof(h)) out += (char)LoadSave_FGetC(h);
  return out;
}

}  // namespace

TEST(LoadSaveFile, TextModeSkipsAByteOrderMarkAndBinaryModeKeepsIt) {
  SaveAreaScope scope;
  // The literal is split because a, b and c are hex digits and would otherwise be taken into the
  // last \x escape.
  WriteTextFile(Save("bom.txt"), "\xEF\xBB\xBF" "abc");
  LoadSaveHandle* text = LoadSave_FOpen("bom.txt", "rt");
  LoadSaveHandle* binary = LoadSave_FOpen("bom.txt", "rb");
  ASSERT_TRUE(text && binary);
  EXPECT_EQ(LoadSave_FGetC(text), 'a');
  EXPECT_EQ(LoadSave_FGetC(binary), 0xEF);
  LoadSave_FClose(text);
  LoadSave_FClose(binary);
  WriteTextFile(Save("short.txt"), "\xEF\xBB");  // too short to be a mark
  LoadSaveHandle* shortFile = LoadSave_FOpen("short.txt", "rt");
  // Without the third byte, the two that are there come back as ordinary data.
  EXPECT_EQ(LoadSave_FGetC(shortFile), 0xEF);
  LoadSave_FClose(shortFile);
}

TEST(LoadSaveFile, WritesReachTheSaveAreaOnlyAtClose) {
  SaveAreaScope scope;
  LoadSaveHandle* h = LoadSave_FOpen("out/text.txt", "w");
  ASSERT_TRUE(h);
  // The result counts the characters stored, not those passed: 7 go in, and the two bare \n each
  // gain a \r, giving 9. The \r\n already there is not doubled.
  EXPECT_EQ(LoadSave_FWriteText(h, "a\nb\r\nc\n"), 9);
  EXPECT_EQ(LoadSave_FWriteText(h, ""), 0);
  EXPECT_FALSE(LoadSave_SaveFileExists("out/text.txt"));
  EXPECT_TRUE(LoadSave_FClose(h));
  EXPECT_EQ(ReadTextFile(Save("out/text.txt")), "a\r\nb\r\nc\r\n");

  // Closing a write handle that got no data still creates the file.
  LoadSave_FClose(LoadSave_FOpen("empty.bin", "wb"));
  EXPECT_TRUE(LoadSave_SaveFileExists("empty.bin"));
  EXPECT_EQ(ReadTextFile(Save("empty.bin")), "");
}

TEST(LoadSaveFile, AppendStartsAtTheEndOrEmptyAndReadOnlyOfAMissingFileFails) {
  SaveAreaScope scope;
  EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);
  LoadSaveHandle* fresh = LoadSave_FOpen("missing.txt", "a+");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(LoadSave_FSize(fresh), 0);
  LoadSave_FClose(fresh);
  EXPECT_TRUE(LoadSave_SaveFileExists("missing.txt"));

  WriteTextFile(Save("log.txt"), "old");
  LoadSaveHandle* h = LoadSave_FOpen("log.txt", "a+");
  // The old three bytes are loaded and the position starts behind them, so the next write lands
  // after "old".
  EXPECT_EQ(LoadSave_FTell(h), 3);
  LoadSave_FWriteText(h, "new");
  LoadSave_FClose(h);
  EXPECT_EQ(ReadTextFile(Save("log.txt")), "oldnew");
}

TEST(LoadSaveFile, TheEndIsTheWrittenSizeNotTheGrownBlock) {
  SaveAreaScope scope;
  LoadSaveHandle* h = LoadSave_FOpen("grow.bin", "wb");
  for (int i = 0; i < 1000; ++i) {
    char c = (char)i;
    LoadSave_FWrite(&c, 1, 1, h);
  }
  EXPECT_EQ(LoadSave_FSize(h), 1000);
  EXPECT_EQ(LoadSave_FSeek(h, 0, 2), 1000);
  EXPECT_TRUE(LoadSave_FEof(h));
  EXPECT_EQ(LoadSave_FGetC(h), kLoadSaveEndOfFile);
  EXPECT_EQ(LoadSave_FTell(h), 1001);  // the end still moves on
  char buffer[8];
  // The position is now 1001, one past the size, so the count left must come out as 0 and not as
  // -1.
  EXPECT_EQ(LoadSave_FRead(buffer, 1, 8, h), 0);
  EXPECT_EQ(LoadSave_FSeek(h, 995, 0), 995);
  // Only 1000 - 995 = 5 bytes are left of the 8 asked for.
  EXPECT_EQ(LoadSave_FRead(buffer, 1, 8, h), 5);
  EXPECT_EQ(LoadSave_FSeek(h, 7, 9), 1000);  // an unknown whence keeps the position
  // A target before the start is held at 0.
  EXPECT_EQ(LoadSave_FSeek(h, -5, 0), 0);
  LoadSave_FClose(h);
  EXPECT_EQ(ReadTextFile(Save("grow.bin")).size(), 1000u);
}

TEST(LoadSaveFile, EolnAndNumbersAndTheEndOfTheBytes) {
  LoadSaveHandle* h = LoadSave_FOpenBytes("12 34\r\nxyz", 10);
  double v = 0;
  EXPECT_EQ(LoadSave_FReadReal(h, &v), 2);
  EXPECT_EQ(v, 12);
  // The blank before 34 is skipped but not counted: the result is 2, while the position moves from
  // 2 to 5.
  EXPECT_EQ(LoadSave_FReadReal(h, &v), 2);
  EXPECT_EQ(v, 34);
  EXPECT_TRUE(LoadSave_FEoln(h));
  // Asking for the line end does not consume it.
  EXPECT_EQ(LoadSave_FTell(h), 5);
  EXPECT_EQ(LoadSave_FReadReal(h, &v), 0);  // "xyz" is no number
  EXPECT_EQ(v, 0);
  // The failed read still skipped \r\n, from 5 to 7, but left the x unread.
  EXPECT_EQ(LoadSave_FTell(h), 7);
  EXPECT_EQ(ReadAll(h), "xyz");
  LoadSave_FClose(h);

  // A number at the very end of the bytes: the conversion must not read past them.
  LoadSaveHandle* tail = LoadSave_FOpenBytes("  7e", 4);
  // The two blanks are not counted, and the e without exponent digits stays unread, so the end is
  // not reached yet.
  EXPECT_EQ(LoadSave_FReadReal(tail, &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_FALSE(LoadSave_FEof(tail));
  LoadSave_FClose(tail);
}
