// The text, binary and ini built-ins as scripts call them: the bytes they leave in the save
// area, which copy a read sees when a name lives in both places, the limits and error texts
// of both file tables, quiet mode, and when an ini reaches its file.
#include "io/file_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "support/console_capture.h"

using TestSupport::ReadTextFile;
using TestSupport::SaveAreaScope;
using TestSupport::WriteTextFile;

namespace {

// Calls the text, binary and ini built-ins by name, as a script does, and compares the bytes in
// the save area. Reads take the save area's copy first and fall back to the bundle. Written text
// and binary files stay in memory until they are closed, rewritten or swept up by File_CloseAll,
// while a changed ini is written at ini_close or at the next ini_open. Num and Text fail on any
// runtime error, so calls that must raise one go through Run. The two file families have separate
// tables with ids 1 to 31.
TEST_F(FileBuiltins, TextWritesExpandLineEndsAndReachTheFileAtClose) {
  double f = Num("file_text_open_write", {Str("notes/out.txt")});
  // SetUp cleared both tables, so the first file opened gets id 1.
  ASSERT_EQ(f, 1);
  // The LF inside the string is written as CR LF, the same line end that file_text_writeln adds.
  Num("file_text_write_string", {Real(f), Str("a\nb")});
  Num("file_text_writeln", {Real(f)});
  // A real is followed by a blank, which is why the expected text ends in "0.5 ".
  Num("file_text_write_real", {Real(f), Real(0.5)});
  EXPECT_FALSE(LoadSave_SaveFileExists("notes/out.txt"));
  Num("file_text_close", {Real(f)});
  EXPECT_EQ(ReadTextFile(Save("notes/out.txt")), "a\r\nb\r\n0.5 ");
}

TEST_F(FileBuiltins, TextReadsNumbersLineEndsAndTheEnd) {
  WriteTextFile(Save("in.txt"), "12 34\r\nxyz");
  double f = Num("file_text_open_read", {Str("in.txt")});
  EXPECT_EQ(Num("file_text_read_real", {Real(f)}), 12);
  EXPECT_EQ(Num("file_text_read_real", {Real(f)}), 34);
  // Reading 34 stopped in front of the CR LF, so this is the end of a line, and the next
  // file_text_readln returns only the line end.
  EXPECT_EQ(Num("file_text_eoln", {Real(f)}), 1);
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "\r\n");
  EXPECT_EQ(Num("file_text_eof", {Real(f)}), 0);
  EXPECT_EQ(Text("file_text_read_string", {Real(f)}), "xyz");
  EXPECT_EQ(Num("file_text_eof", {Real(f)}), 1);
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "");  // not the end-of-file byte
  EXPECT_EQ(Text("file_text_read_string", {Real(f)}), "");
  Num("file_text_close", {Real(f)});

  // The first three bytes are the UTF-8 byte order mark, which text reading skips but the binary
  // read below sees as 0xEF. The literal is split because a hex escape takes in every hex digit
  // after it: the a and the d would otherwise join the escapes.
  WriteTextFile(Save("bom.txt"), "\xEF\xBB\xBF" "abc\xFF" "d\nnext");
  f = Num("file_text_open_read", {Str("bom.txt")});
  EXPECT_EQ(Text("file_text_read_string", {Real(f)}), "abcd");  // 0xFF is dropped
  // file_text_read_string stops before the line end, so this returns the rest of the line. A bare
  // LF comes back as a bare LF, not widened to CR LF.
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "\n");
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "next");
  double b = Num("file_bin_open", {Str("bom.txt"), Real(0)});
  EXPECT_EQ(Num("file_bin_read_byte", {Real(b)}), 0xEF);
}

TEST_F(FileBuiltins, LongLinesGrowTheirBlock) {
  // Long enough for both ways a line can finish: the first ends in CR LF, the second at the end of
  // the file.
  std::string line(5000, 'x');
  WriteTextFile(Save("long.txt"), line + "\r\n" + line);
  double f = Num("file_text_open_read", {Str("long.txt")});
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), line + "\r\n");
  EXPECT_EQ(Text("file_text_read_string", {Real(f)}), line);
}

TEST_F(FileBuiltins, ReadsPreferTheSaveAreaCopyAndAppendCopiesTheBundleFirst) {
  WriteTextFile(Bundle("both.txt"), "bundle");
  WriteTextFile(Save("both.txt"), "saved");
  WriteTextFile(Bundle("shipped.txt"), "shipped\r\n");
  double f = Num("file_text_open_read", {Str("both.txt")});
  EXPECT_EQ(Text("file_text_read_string", {Real(f)}), "saved");
  // Binary opening follows the same order: the first byte is the s of "saved", not the b of
  // "bundle".
  double b = Num("file_bin_open", {Str("both.txt"), Real(0)});
  EXPECT_EQ(Num("file_bin_read_byte", {Real(b)}), 's');

  double s = Num("file_text_open_read", {Str("shipped.txt")});
  EXPECT_EQ(Text("file_text_read_string", {Real(s)}), "shipped");

  // The name exists only in the bundle, so its content is copied to the save area and extended
  // there: "more\n" lands behind it as "more\r\n", and the bundle's file keeps its bytes.
  double a = Num("file_text_open_append", {Str("shipped.txt")});
  Num("file_text_write_string", {Real(a), Str("more\n")});
  Num("file_text_close", {Real(a)});
  EXPECT_EQ(ReadTextFile(Save("shipped.txt")), "shipped\r\nmore\r\n");
  EXPECT_EQ(ReadTextFile(Bundle("shipped.txt")), "shipped\r\n");

  // With no copy in either place, appending begins an empty file, and closing it creates that file
  // even though nothing was written.
  double m = Num("file_text_open_append", {Str("fresh.txt")});
  Num("file_text_close", {Real(m)});
  EXPECT_TRUE(LoadSave_SaveFileExists("fresh.txt"));
  EXPECT_EQ(ReadTextFile(Save("fresh.txt")), "");
}

TEST_F(FileBuiltins, MissingAndRefusedNamesFailWithALogLine) {
  GetSavePrePend();  // its own log line comes first
  CaptureLog log;
  EXPECT_EQ(Num("file_text_open_read", {Str("nowhere.txt")}), -1);
  // A name that climbs out of the folder fails just as a missing file does, with -1, one log line
  // and no runtime error.
  EXPECT_EQ(Num("file_text_open_read", {Str("../../etc/passwd")}), -1);
  EXPECT_EQ(Num("file_text_open_write", {Str("../escape.txt")}), -1);
  EXPECT_EQ(Num("file_text_open_append", {Str("../escape.txt")}), -1);
  EXPECT_EQ(Num("file_bin_open", {Str("nowhere.bin"), Real(0)}), -1);
  EXPECT_EQ(Num("file_bin_open", {Str("../escape.bin"), Real(1)}), -1);
  EXPECT_EQ(Num("file_text_open_from_string", {Real(3)}), -1);
  // One line for each of the seven calls. Those checked are the first text read, the first binary
  // open and the number passed where a text belongs.
  ASSERT_EQ(log.lines.size(), 7u);
  EXPECT_EQ(log.lines[0], "ERROR!!! :: Failed to open file: nowhere.txt\n");
  EXPECT_EQ(log.lines[4], "Error opening binary file nowhere.bin\n");
  EXPECT_EQ(log.lines[6], "ERROR!!! :: wrong type for filename\n");
  // Opening a missing file in mode 0 does not create it.
  EXPECT_FALSE(LoadSave_SaveFileExists("nowhere.bin"));
}

TEST_F(FileBuiltins, FromStringReadsItsTextAndIsNeverWritten) {
  double f = Num("file_text_open_from_string", {Str("1.5\nline")});
  EXPECT_EQ(Num("file_text_read_real", {Real(f)}), 1.5);
  // The number ended before the LF, so the first file_text_readln returns only that LF and the
  // second the last line.
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "\n");
  EXPECT_EQ(Text("file_text_readln", {Real(f)}), "line");
  EXPECT_EQ(Run("file_text_write_string", {Real(f), Str("x")}).error, "File not opened for writing.");
  Num("file_text_close", {Real(f)});
  EXPECT_FALSE(LoadSave_SaveFileExists("FileFromString"));
}

TEST_F(FileBuiltins, BinaryFilesReadWriteSeekAndRewrite) {
  double f = Num("file_bin_open", {Str("data/b.bin"), Real(1)});
  // A byte keeps the low 8 bits: 258 - 256 = 2, so the fourth byte equals the second.
  for (int v : {1, 2, 3, 258}) Num("file_bin_write_byte", {Real(f), Real(v)});
  EXPECT_EQ(Num("file_bin_size", {Real(f)}), 4);
  EXPECT_EQ(Run("file_bin_read_byte", {Real(f)}).error, "Error reading byte.");
  // A position below zero is held at 0.
  Num("file_bin_seek", {Real(f), Real(-3)});
  EXPECT_EQ(Num("file_bin_position", {Real(f)}), 0);
  // The size is 4, so position 6 leaves bytes 4 and 5 to be filled with zeros and the size grows
  // to 7.
  Num("file_bin_seek", {Real(f), Real(6)});
  Num("file_bin_write_byte", {Real(f), Real(9)});  // past the end: the gap is zeros
  EXPECT_FALSE(LoadSave_SaveFileExists("data/b.bin"));
  Num("file_bin_close", {Real(f)});
  // The length is given because the text holds zero bytes, at which a plain literal would be cut
  // short.
  EXPECT_EQ(ReadTextFile(Save("data/b.bin")), std::string("\x01\x02\x03\x02\0\0\x09", 7));

  // Mode 2 keeps the existing content and allows both reading and writing.
  f = Num("file_bin_open", {Str("data/b.bin"), Real(2)});
  EXPECT_EQ(Num("file_bin_size", {Real(f)}), 7);
  Num("file_bin_seek", {Real(f), Real(6)});
  // Byte 6 is the last of 7, so this read succeeds and the next one raises the error.
  EXPECT_EQ(Num("file_bin_read_byte", {Real(f)}), 9);
  EXPECT_EQ(Run("file_bin_read_byte", {Real(f)}).error, "Error reading byte.");
  Num("file_bin_seek", {Real(f), Real(0)});
  Num("file_bin_write_byte", {Real(f), Real(7)});
  // Rewriting first writes the present 7 bytes to the file, with the first now 7 instead of 1, and
  // then empties the open file. The file on disk keeps those bytes until the close replaces them
  // with the single 5.
  Num("file_bin_rewrite", {Real(f)});
  EXPECT_EQ(ReadTextFile(Save("data/b.bin")), std::string("\x07\x02\x03\x02\0\0\x09", 7));
  EXPECT_EQ(Num("file_bin_size", {Real(f)}), 0);
  Num("file_bin_write_byte", {Real(f), Real(5)});
  Num("file_bin_close", {Real(f)});
  EXPECT_EQ(ReadTextFile(Save("data/b.bin")), "\x05");

  f = Num("file_bin_open", {Str("data/b.bin"), Real(0)});
  Num("file_bin_write_byte", {Real(f), Real(66)});  // mode 0: nothing happens
  EXPECT_EQ(Num("file_bin_position", {Real(f)}), 0);
  EXPECT_EQ(Num("file_bin_read_byte", {Real(f)}), 5);
  Num("file_bin_close", {Real(f)});
  EXPECT_EQ(ReadTextFile(Save("data/b.bin")), "\x05");
}

TEST_F(FileBuiltins, ThirtyOneFilesOfEachFamilyThenTheLimit) {
  WriteTextFile(Save("f.txt"), "x");
  for (const char* open : {"file_text_open_read", "file_bin_open"}) {
    // Run takes its arguments over, so each call gets a fresh vector. The binary open also needs a
    // mode.
    auto args = [&] {
      return std::string(open) == "file_bin_open" ? std::vector<RValue>{Str("f.txt"), Real(0)}
                                                  : std::vector<RValue>{Str("f.txt")};
    };
    // The 31 text files are still open when the binary round begins, yet its ids start at 1 again:
    // neither family uses up the other's places.
    for (int id = 1; id <= 31; ++id) EXPECT_EQ(Num(open, args()), id) << open;
    Outcome o = Run(open, args());
    EXPECT_EQ(o.error, "Cannot open another file (maximum exceeded).") << open;
    {
      // In a quiet scope the same failure raises nothing: the call answers -1 and sets
      // g_VMErrorSeen instead.
      VMErrorQuietScope quiet;
      EXPECT_EQ(Run(open, args()).number, -1) << open;
      EXPECT_TRUE(g_VMErrorSeen);
    }
  }
  Num("file_text_close", {Real(5)});
  EXPECT_EQ(Num("file_text_open_read", {Str("f.txt")}), 5);  // the lowest free id
}

TEST_F(FileBuiltins, BadIdsAndWrongModesRaiseTheirErrors) {
  WriteTextFile(Save("r.txt"), "r");
  double r = Num("file_text_open_read", {Str("r.txt")});
  double w = Num("file_text_open_write", {Str("w.txt")});
  // The two files above have the text ids 1 and 2, and no binary file is open. So 9 is in range
  // but free, while -1, 0, 32 and 40 lie outside 1 to 31. The mode matters as well as the id:
  // reading from w and writing to r raise the same errors as a file that is not open.
  struct Case {
    const char* builtin;
    std::vector<RValue> args;
    const char* error;
  } cases[] = {
      {"file_text_close", {Real(0)}, "Trying to close text file that has not been opened."},
      {"file_text_close", {Real(32)}, "Trying to close text file that has not been opened."},
      {"file_text_close", {Real(9)}, ""},  // in range but not open: nothing
      {"file_text_read_string", {Real(w)}, "File is not opened for reading."},
      {"file_text_read_real", {Real(9)}, "File is not opened for reading."},
      {"file_text_readln", {Real(-1)}, "File is not opened for reading."},
      {"file_text_eof", {Real(w)}, "File is not opened for reading."},
      {"file_text_eoln", {Real(40)}, "File is not opened for reading."},
      {"file_text_write_string", {Real(r), Str("x")}, "File not opened for writing."},
      {"file_text_write_real", {Real(9), Real(1)}, "File not opened for writing."},
      {"file_text_writeln", {Real(r)}, "File not opened for writing."},
      {"file_bin_rewrite", {Real(1)}, "Trying to rewrite unopened file."},
      {"file_bin_close", {Real(0)}, "Trying to close unopened file."},
      {"file_bin_seek", {Real(3), Real(0)}, "File is not opened."},
      {"file_bin_size", {Real(32)}, "File is not opened."},
      {"file_bin_position", {Real(1)}, "File is not opened."},
      {"file_bin_read_byte", {Real(1)}, "File is not opened."},
      {"file_bin_write_byte", {Real(1), Real(1)}, "File is not opened."},
  };
  for (Case& c : cases) EXPECT_EQ(Run(c.builtin, c.args).error, c.error) << c.builtin;
  // With errors quiet, the same misuse gives plain values: an empty text or 0. Even file_text_eof
  // answers 0 here, so a script cannot take it to mean that the file has more to read.
  VMErrorQuietScope quiet;
  EXPECT_EQ(Run("file_text_read_string", {Real(w)}).text, "");
  EXPECT_EQ(Run("file_text_eof", {Real(w)}).number, 0);
  EXPECT_EQ(Run("file_bin_size", {Real(4)}).number, 0);
}

TEST_F(FileBuiltins, FilesStillOpenAtTheEndAreWrittenBack) {
  double t = Num("file_text_open_write", {Str("left.txt")});
  Num("file_text_write_string", {Real(t), Str("kept")});
  double b = Num("file_bin_open", {Str("left.bin"), Real(1)});
  Num("file_bin_write_byte", {Real(b), Real(65)});
  // The script closed neither file. The sweep writes both as a close would, and byte 65 comes out
  // as "A".
  File_CloseAll();
  EXPECT_EQ(ReadTextFile(Save("left.txt")), "kept");
  EXPECT_EQ(ReadTextFile(Save("left.bin")), "A");
}

TEST_F(FileBuiltins, IniValuesDefaultsAndErrors) {
  Num("ini_open", {Str("settings.ini")});
  // Numbers are stored as text with six decimals, so 0.5 reads back as 0.5 through ini_read_real
  // but as "0.500000" through ini_read_string.
  Num("ini_write_real", {Str("s"), Str("half"), Real(0.5)});
  Num("ini_write_string", {Str("s"), Str("name"), Str("bob")});
  EXPECT_EQ(Num("ini_read_real", {Str("s"), Str("half"), Real(9)}), 0.5);
  EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("half"), Str("")}), "0.500000");
  // A numeric default is turned into text by another rule than a stored number: two decimals for
  // 0.5, none for the whole number 5.
  EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("none"), Real(0.5)}), "0.50");
  EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("none"), Real(5)}), "5");
  // The key exists but its text is no number, so the answer is 0. The default is used only when
  // the section or key is missing, as in the next call.
  EXPECT_EQ(Num("ini_read_real", {Str("s"), Str("name"), Real(9)}), 0);
  EXPECT_EQ(Num("ini_read_real", {Str("t"), Str("name"), Real(9)}), 9);
  EXPECT_EQ(Num("ini_key_exists", {Str("s"), Str("name")}), 1);
  Num("ini_key_delete", {Str("s"), Str("name")});
  EXPECT_EQ(Num("ini_key_exists", {Str("s"), Str("name")}), 0);
  EXPECT_EQ(Num("ini_section_exists", {Str("s")}), 1);
  Num("ini_open", {Str("")});  // keeps the open ini
  EXPECT_EQ(Num("ini_section_exists", {Str("s")}), 1);
  EXPECT_FALSE(LoadSave_SaveFileExists("settings.ini"));
  // Closing answers the whole ini as text, the same bytes that go to the file: values in quotes
  // and lines ended by CR LF. With nothing open, a second close answers an empty text.
  EXPECT_EQ(Text("ini_close", {}), "[s]\r\nhalf=\"0.500000\"\r\n");
  EXPECT_EQ(ReadTextFile(Save("settings.ini")), "[s]\r\nhalf=\"0.500000\"\r\n");
  EXPECT_EQ(Text("ini_close", {}), "");

  // No ini is open from here on. The error text follows the kind of call: reading and asking,
  // writing, or deleting.
  struct Case {
    const char* builtin;
    std::vector<RValue> args;
    const char* error;
  } cases[] = {
      {"ini_read_string", {Str("s"), Str("k"), Str("d")}, "Trying to read from undefined INI file"},
      {"ini_read_real", {Str("s"), Str("k"), Real(1)}, "Trying to read from undefined INI file"},
      {"ini_key_exists", {Str("s"), Str("k")}, "Trying to read from undefined INI file"},
      {"ini_section_exists", {Str("s")}, "Trying to read from undefined INI file"},
      {"ini_write_string", {Str("s"), Str("k"), Str("v")}, "Trying to write to undefined INI file"},
      {"ini_write_real", {Str("s"), Str("k"), Real(1)}, "Trying to write to undefined INI file"},
      {"ini_key_delete", {Str("s"), Str("k")}, "Trying to change undefined INI file"},
      {"ini_section_delete", {Str("s")}, "Trying to change undefined INI file"},
  };
  for (Case& c : cases) EXPECT_EQ(Run(c.builtin, c.args).error, c.error) << c.builtin;
  VMErrorQuietScope quiet;
  // With errors quiet, a read without an ini answers the default passed in.
  EXPECT_EQ(Run("ini_read_real", {Str("s"), Str("k"), Real(4)}).number, 4);
}

TEST_F(FileBuiltins, IniChangesReachTheFileAtCloseOrTheNextOpenOnly) {
  WriteTextFile(Bundle("game.ini"), "[a]\nk=bundle\n");
  WriteTextFile(Save("game.ini"), "[a]\nk=saved\n");
  Num("ini_open", {Str("game.ini")});
  EXPECT_EQ(Text("ini_read_string", {Str("a"), Str("k"), Str("")}), "saved");
  Num("ini_section_delete", {Str("a")});
  Num("ini_open", {Str("other.ini")});  // writes game.ini
  // The only section was deleted, so the file is now empty. It was still written, because the ini
  // had changed.
  EXPECT_EQ(ReadTextFile(Save("game.ini")), "");
  Num("ini_close", {});
  EXPECT_FALSE(LoadSave_SaveFileExists("other.ini"));  // unchanged: never written

  Num("ini_open_from_string", {Str("[x]\ny=1\n")});
  EXPECT_EQ(Num("ini_read_real", {Str("x"), Str("y"), Real(0)}), 1);
  // There is no file behind this ini, so the change is seen in the text that ini_close answers.
  Num("ini_write_string", {Str("x"), Str("y"), Str("2")});
  EXPECT_EQ(Text("ini_close", {}), "[x]\r\ny=\"2\"\r\n");

  Num("ini_open", {Str("left.ini")});
  Num("ini_write_string", {Str("x"), Str("y"), Str("2")});
  // Drops the unsaved change, unlike File_CloseAll, which writes out text and binary files still
  // open.
  Ini_Forget();  // the end of a run
  EXPECT_FALSE(LoadSave_SaveFileExists("left.ini"));
}

}  // namespace
