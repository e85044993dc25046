/*
 * Covers the INI reader and writer from parsing text to saving files. An IniFile is filled from
 * text or a named file, read and edited by section and key, then turned back into text. Sections
 * and keys are kept newest first, which explains both why the last duplicate is the one found and
 * why the text comes out in reverse. Tests that touch files make a SaveAreaScope first and take
 * the save path while it is active, so they work on its directories.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/process.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"

namespace {

std::string Serialised(IniFile& ini) {
  char* text = ini.Serialise();
  // Serialise hands over a buffer the caller must free, so the text is copied before that.
  std::string s = text;
  MemoryManager::Free(text);
  return s;
}

}  // namespace

// Line ends matter most where a value is missing. A line feed right after "=" drops the key, a
// carriage return there is skipped like a blank, and the end of the text gives an empty value.
// Before the "=", a line feed does not end a name, so "orphan" and the next line's name form one
// key.
TEST(IniFile, ParserCases) {
  struct Case {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    const char* expect;  // null: the key is absent
  } cases[] = {
      {"no section at all", "a=1\nb=2\n", "", "a", nullptr},
      {"keys before the first section are skipped", "a=1\n[s]\nb=2", "s", "a", nullptr},
      {"comment after a value", "[s]\na = 1 ; note\n", "s", "a", "1"},
      {"hash comment after a value", "[s]\na = 1 # note\n", "s", "a", "1"},
      {"single-quoted value with a tail", "[s]\nb = 'x y' tail\n", "s", "b", "x y"},
      {"unclosed double quote", "[s]\nc = \"q\n", "s", "c", "q"},
      {"missing value is dropped", "[s]\nd =\nk=v\n", "s", "d", nullptr},
      {"the key after a dropped one", "[s]\nd =\nk=v\n", "s", "k", "v"},
      {"comment in place of a value", "[s]\nd = ; nothing\n", "s", "d", nullptr},
      {"equals at the very end", "[s]\ne=", "s", "e", ""},
      {"a line without equals joins the next key", "[s]\norphan\nk=v\n", "s", "orphan\nk", "v"},
      {"untrimmed section name", "[ a ]\nk=v", " a ", "k", "v"},
      {"trailing blanks cut from bare values", "[s]\nk = v w \t\r\n", "s", "k", "v w"},
      {"quoted values keep blanks", "[s]\nk = \" v \"\n", "s", "k", " v "},
      {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v", "s", "k", "v"},
      {"bare CR line ends take the next line as value", "[s]\rk=\rv\r", "s", "k", "v"},
      {"last duplicate wins", "[s]\nk=1\nk=2\n", "s", "k", "2"},
      {"duplicate sections: the last one", "[s]\nk=1\n[s]\nj=2\n", "s", "k", nullptr},
      {"name trimmed of blanks and comment marks", "[s]\nname ;# \t= v", "s", "name", "v"},
      {"section without a closing bracket", "[s]\nk=v\n[t\nj=w", "s", "k", "v"},
      {"unclosed section ends parsing", "[s]\nk=v\n[t\nj=w", "t", "j", nullptr},
      {"no equals before the end", "[s]\nk", "s", "k", nullptr},
      {"value stops at the line end", "[s]\nk=a\nb\n", "s", "k", "a"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.SetText(c.text);
    // The null default tells an absent key from one holding an empty string, as with "e=" at the
    // end of the text.
    const char* value = ini.ReadString(c.section, c.key, nullptr);
    if (c.expect)
      EXPECT_STREQ(value, c.expect) << c.what;
    else
      EXPECT_EQ(value, nullptr) << c.what << ": got " << value;
  }
}

TEST(IniFile, NumbersAndDefaults) {
  IniFile ini;
  ini.SetText("[n]\ni=42abc\nf=2.5\nneg=-7\nbad=x\n");
  EXPECT_EQ(ini.ReadInt("n", "i", 0), 42);
  EXPECT_EQ(ini.ReadInt("n", "neg", 0), -7);
  // The default stands in for a missing key, not for a bad number: "x" reads as 0, and "42abc"
  // above as the digits it starts with.
  EXPECT_EQ(ini.ReadInt("n", "bad", 9), 0);
  EXPECT_EQ(ini.ReadInt("n", "missing", 9), 9);
  EXPECT_FLOAT_EQ(ini.ReadFloat("n", "f", 0), 2.5f);
  EXPECT_FLOAT_EQ(ini.ReadFloat("x", "f", 1.5f), 1.5f);
  EXPECT_STREQ(ini.ReadString("n", "missing", "def"), "def");
  EXPECT_EQ(ini.FindSection(nullptr), nullptr);
  EXPECT_EQ(ini.FindKey("n", nullptr), nullptr);
}

TEST(IniFile, WriteBackReversesTheOrder) {
  IniFile ini;
  ini.SetText("[s]\nk=1\nk=2\n");
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "2");
  EXPECT_EQ(Serialised(ini), "[s]\r\nk=\"2\"\r\nk=\"1\"\r\n");

  IniFile two;
  two.SetText("[a]\nx=1\ny=2\n[b]\nz=3\n");
  std::string text = Serialised(two);
  EXPECT_EQ(text, "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
  // The size leaves out the final NUL: 5 + 7 + 5 + 7 + 7 = 31 bytes here, counting CR LF on each
  // line.
  EXPECT_EQ(two.TextSize(), (int)text.size());
}

TEST(IniFile, EditingSectionsAndKeys) {
  IniFile ini;
  EXPECT_TRUE(ini.WriteString("s", "a", "1"));
  // A null value is stored as an empty string, so the key exists and a later read returns ""
  // rather than the default.
  EXPECT_TRUE(ini.WriteString("s", "b", nullptr));
  // Replacing a value keeps the key's place, so "b", added later, is still written ahead of "a".
  EXPECT_TRUE(ini.WriteString("s", "a", "3"));
  EXPECT_TRUE(ini.WriteString("t", "c", "x"));
  EXPECT_FALSE(ini.WriteString(nullptr, "a", "1"));
  EXPECT_FALSE(ini.WriteString("s", nullptr, "1"));
  EXPECT_STREQ(ini.ReadString("s", "a", ""), "3");
  EXPECT_STREQ(ini.ReadString("s", "b", "def"), "");
  EXPECT_EQ(Serialised(ini), "[t]\r\nc=\"x\"\r\n[s]\r\nb=\"\"\r\na=\"3\"\r\n");
  EXPECT_TRUE(ini.DeleteKey("s", "a"));
  EXPECT_FALSE(ini.DeleteKey("s", "a"));
  EXPECT_TRUE(ini.DeleteSection("t"));
  EXPECT_FALSE(ini.DeleteSection("t"));
  EXPECT_EQ(Serialised(ini), "[s]\r\nb=\"\"\r\n");
}

TEST(IniFile, QuotedValuesSurviveAWriteAndARead) {
  const char* values[] = {"plain",       "say \"hi\"",         "it's",         "both \" and '",
                          "\"leading",   "'single' \"double\"", " spaced ",     "semi;colon # hash",
                          "",            "trailing\"",          "a=b",          "[not a section]"};
  IniFile ini;
  for (size_t i = 0; i < sizeof values / sizeof *values; ++i)
    ini.WriteString("s", std::string("k").append(std::to_string(i)).c_str(), values[i]);
  std::string text = Serialised(ini);
  // A value holding double quotes is wrapped in single ones, so that the reader does not stop at
  // the inner quotes.
  EXPECT_NE(text.find("k1='say \"hi\"'"), std::string::npos) << text;
  IniFile back;
  back.SetText(text.c_str());
  for (size_t i = 0; i < sizeof values / sizeof *values; ++i) {
    std::string key = std::string("k").append(std::to_string(i));
    bool bothQuotesAndUnwritable = i == 5;  // starts with a quote and holds both kinds
    if (bothQuotesAndUnwritable) continue;
    EXPECT_STREQ(back.ReadString("s", key.c_str(), "<missing>"), values[i]) << key;
  }
  EXPECT_EQ(ini.TextSize(), (int)text.size());
}

TEST(IniFile, FilesReadFromTheSaveAreaFirstAndWriteOnlyThere) {
  TestSupport::SaveAreaScope scope;
  std::string save = GetSavePrePend();
  TestSupport::WriteTextFile(scope.Bundle() + "/options.ini", "[Linux]\nDisplayName=\"Shipped\"\n");
  {
    IniFile ini("options.ini", false);
    EXPECT_STREQ(ini.ReadString("Linux", "DisplayName", ""), "Shipped");
    ini.WriteString("Linux", "Extra", "1");
    MemoryManager::Free(ini.Serialise());
  }
  std::string written = TestSupport::ReadTextFile(save + "options.ini");
  EXPECT_EQ(written, "[Linux]\r\nExtra=\"1\"\r\nDisplayName=\"Shipped\"\r\n");
  EXPECT_EQ(TestSupport::ReadTextFile(scope.Bundle() + "/options.ini"), "[Linux]\nDisplayName=\"Shipped\"\n");
  // A name in another letter case still finds the file.
  IniFile again("Options.INI", true);  // the save-area copy now shadows the bundle
  EXPECT_STREQ(again.ReadString("Linux", "Extra", ""), "1");
  // A file that is not found leaves the section list null.
  IniFile missing("nothing.ini", false);
  EXPECT_EQ(missing.m_Sections, nullptr);
}

TEST(IniFile, FlushCommandSavesAtOnce) {
  TestSupport::SaveAreaScope scope;
  std::string save = GetSavePrePend();
  IniFile ini("sub/game.ini", false);
  ini.WriteString("score", "best", "10");
  EXPECT_FALSE(LoadSave_PathExists((save + "sub/game.ini").c_str()));
  // This section name is a command channel: the write returns true and saves the file under "sub"
  // in the save area, but stores no entry. The object is still alive when the file is read back,
  // so the save cannot come from its destruction.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(TestSupport::ReadTextFile(save + "sub/game.ini"), "[score]\r\nbest=\"10\"\r\n");
  EXPECT_FALSE(ini.m_Dirty);
  EXPECT_FALSE(LoadSave_PathExists((scope.Work() + "/sub").c_str()));  // nothing beside the game
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST(IniFile, TextInisAndRefusedNamesAreNeverWritten) {
  TestSupport::SaveAreaScope scope;
  IniFile fromText;
  fromText.SetText("[a]\nb=c\n");
  fromText.WriteString("a", "d", "e");
  EXPECT_EQ(Serialised(fromText), "[a]\r\nd=\"e\"\r\nb=\"c\"\r\n");
  // The name climbs two levels out of its directory; the two paths checked below are places where
  // such a file could land.
  IniFile escaping("../../outside.ini", false);
  escaping.WriteString("a", "b", "c");
  MemoryManager::Free(escaping.Serialise());
  EXPECT_FALSE(LoadSave_PathExists((scope.Home() + "/.config/outside.ini").c_str()));
  EXPECT_FALSE(LoadSave_PathExists((scope.Home() + "/outside.ini").c_str()));
}
