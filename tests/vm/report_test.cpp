// Error reports with the debug-information file, the unhandled-exception exit, the
// disassembler's round trip over the test games, line tables and show_debug_message.
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "test_paths.h"
#include "lang/js_exception.h"
#include "lang/js_operators.h"
#include "linux/command_line.h"
#include "linux/startup.h"
#include "platform/console.h"
#include "platform/host_hooks.h"
#include "debugger/debug_builtins.h"
#include "vm/debug_info.h"
#include "vm/disasm.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm_test_support.h"

namespace report_test {

namespace {

// Collects what is written to it.
struct Capture final : tagIConsole {
  // Text from successive calls is appended, so one Capture holds everything written during its
  // lifetime and a test that needs a fresh start makes a new one.
  std::string text;
  void OutputV(const char* format, va_list args) override {
    // vsnprintf cuts one call's output at 8191 characters, so text longer than that must arrive in
    // several calls to be captured whole.
    char buffer[8192];
    vsnprintf(buffer, sizeof buffer, format, args);
    text += buffer;
  }
};

// Swaps the release console for a capture while in scope.
struct CaptureRelease {
  Capture capture;
  // The initializer runs before the constructor body, so this holds the console that was active
  // before the swap, and the destructor can put it back even when an ASSERT leaves the test early.
  tagIConsole* saved = g_pReleaseConsole;
  CaptureRelease() { g_pReleaseConsole = &capture; }
  ~CaptureRelease() { g_pReleaseConsole = saved; }
};

class ReportTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    VM_SetRunnerLink(VMRunnerLink());  // the interpreter alone: listings show no string texts
    Misc_RegisterBuiltins();
    JS_RegisterHelperBuiltins();
  }
  void TearDown() override {
    VM_SetRunnerLink(m_savedLink);
    Script_Free();
    JS_ResetExceptionState();
    BuiltinTable_Free();
    DebugInfo_FreeCache();
    VMTest::TearDown();
  }
  // LoadWithDebug stores pointers into these bytes in m_records and m_sources, so the vector must
  // not be changed or resized while code that may report an error is still loaded.
  std::vector<uint8_t> m_debug;
  // Initialized when the fixture is constructed, which is before SetUp replaces the link, so
  // TearDown restores the link that was in force earlier.
  const VMRunnerLink m_savedLink = VM_GetRunnerLink();

  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Copied with memcpy because the offset need not be aligned for a uint32_t.
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
  }

  // Builds with the debug file and gives the code objects its texts and position tables.
  std::string LoadWithDebug(const std::string& source) {
    gamebuild::Output out;
    std::string error;
    // The header and room lines are wrapped around the source only for this build; Load below gets
    // the bare source. On failure the builder's error text is returned, and an empty string means
    // success.
    if (!gamebuild::Build(".game name=t format=2 flags=2\n" + source + ".room rm\n", "", gamebuild::Damage::None, &out, &error))
      return error;
    m_debug = out.debug;
    // Chunks start after an 8-byte file header, and each has a 4-byte tag, a 4-byte body length
    // and the body. A chunk at 8 with length 20 therefore puts the next one at 8 + 8 + 20 = 36.
    for (size_t p = 8; p + 8 <= m_debug.size(); p += 8 + U32(m_debug, p + 4)) {
      size_t body = p + 8;
      if (memcmp(&m_debug[p], "DBGI", 4) == 0) {
        uint32_t n = U32(m_debug, body);
        // The body holds a count n, then n words that map a code entry to a table number, then one
        // word, then the offsets of the tables. With n = 2 the second part starts at body + 12.
        // Offsets count from the start of the file, so they are added to m_debug.data().
        size_t tables = body + 4 + 4 * n;
        for (uint32_t i = 0; i < n; ++i)
          m_records.push_back((const uint32_t*)(m_debug.data() + U32(m_debug, tables + 4 + 4 * U32(m_debug, body + 4 + 4 * i))));
      } else if (memcmp(&m_debug[p], "SCPT", 4) == 0) {
        // Two steps lead to each text: the list gives the offset of an entry, and the word stored
        // there gives the offset of the characters.
        for (uint32_t i = 0; i < U32(m_debug, body); ++i)
          m_sources.push_back((const char*)m_debug.data() + U32(m_debug, U32(m_debug, body + 4 + 4 * i)));
      }
    }
    std::string loaded = Load(source);
    if (loaded.empty() && !Script_Prepare()) return "prepare failed";
    return loaded;
  }
};

// The main script calls inner, which fails at chkindex because 32000 is the first index refused.
// The directive's own line counts as 40, so push.i is on 41 and chkindex on 42. In main the call
// is the third line after the .script line. The pops after chkindex keep the stack balanced on
// paper but are not reached.
const char* kFailing =
    ".script inner\n"
    "push.d 1\n"
    ";#line vll_Object_obj_Step_0 40\n"
    "push.i 32000\n"
    "chkindex\n"
    "popz.i\n"
    "popz.d\n"
    ".script main\n"
    "push.d 2\n"
    "popz.d\n"
    "call inner 0\n"
    "popz.v\n";

TEST_F(ReportTest, ErrorsNameTheLineAndFileFromTheDebugFile) {
  ASSERT_EQ(LoadWithDebug(kFailing), "");
  CCode* code = Code("main");
  ASSERT_TRUE(code);
  try {
    VM_Execute(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    FAIL() << "no error";
  } catch (const KXVLLException& e) {
    const RValue& v = e.Value();
    ASSERT_EQ(RValue_Kind(&v), VALUE_OBJECT);
    // A missing or non-text property reads as an empty string, so a failed expectation prints a
    // difference and does not construct a string from null.
    auto text = [&](const char* name) {
      RValue* f = KXObjectBase_FindProperty(v.obj, name);
      return std::string(f && RValue_Text(f) ? RValue_Text(f) : "");
    };
    EXPECT_EQ(text("message"), "Array index must be < 32000");
    EXPECT_EQ(text("script"), "vll_Object_obj_Step_0");
    EXPECT_EQ(KXObjectBase_FindProperty(v.obj, "line")->real, 42);  // the directive's line is 40
    // the action number comes from the trailing digits of the "#line" name
    EXPECT_NE(text("longMessage").find("action number 0\n"), std::string::npos) << text("longMessage");
    EXPECT_NE(text("longMessage").find(" at vll_Object_obj_Step_0 (line 42) - chkindex\n"), std::string::npos);
    RValue* trace = KXObjectBase_FindProperty(v.obj, "stacktrace");
    // Frames run from the innermost outwards: the failing line in inner comes first, then the call
    // in main, which also carries its source text.
    ASSERT_EQ(trace->arr->m_length, 2);
    EXPECT_STREQ(RValue_Text(&trace->arr->m_items[0]), "vll_Object_obj_Step_0 (line 42)");
    EXPECT_STREQ(RValue_Text(&trace->arr->m_items[1]), "vll_Script_main (line 3) - call inner 0");
  }
}

TEST_F(ReportTest, LineTablesAndSourceLines) {
  VMBuffer table;
  int32_t words[] = {0, 0, 8, 1, 16, 2, 24, 3, 32, 4};
  table.bytecode = (uint8_t*)words;
  table.length = sizeof words;
  const char* text = "a\nb\n";
  struct Case {
    int32_t code, line;
  } cases[] = {{0, 1}, {8, 1}, {16, 2}, {24, 2}, {32, -1}};
  for (const Case& c : cases) EXPECT_EQ(DebugInfo_GetLine(DebugInfo_FindEntry(&table, c.code), text, nullptr), c.line) << c.code;
  table.bytecode = nullptr;  // the words belong to the test
  EXPECT_EQ(DebugInfo_FindEntry(&table, 0), nullptr);
  EXPECT_STREQ(DebugInfo_GetSourceLine(nullptr, text), "<unknown source line>");
  // From position 5 there are still 295 characters left on this line, so the 255 expected below
  // comes from the length limit and not from the end of the text.
  std::string longLine(300, 'q');
  DebugInfoEntry entry{0, 5};
  EXPECT_EQ(strlen(DebugInfo_GetSourceLine(&entry, longLine.c_str())), 255u);
}

// Death tests match their pattern against the child's stderr, so the report has to be written
// there to be seen.
struct ToStderr final : tagIConsole {
  void OutputV(const char* format, va_list args) override { vfprintf(stderr, format, args); }
};

void ReportBoomHeadless() {
  g_CmdOptions.headless = true;
  // Static, so that g_pReleaseConsole does not point at a dead object once the function is left.
  static ToStderr console;
  g_pReleaseConsole = &console;
  RValue thrown;
  const char* entries[] = {"vll_Script_b (line 2)", "vll_Script_a (line 7) - call b 0"};
  KXVLLException_Build(&thrown, "boom", "ERROR in\nboom\n", "vll_Script_b", 2, entries, 2);
  VM_ReportUnhandledException(&thrown);
}

// The real it returns becomes the exit status that the handler test expects.
void Three(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 3); }

void ReportWithHandler() {
  g_CmdOptions.headless = true;
  BuiltinTable_Add("three", Three, 1);
  RValue index;
  // Handlers are named by function index, and the row just added is the last one, hence the count
  // minus one.
  RValue_SetReal(&index, BuiltinTable_Count() - 1);
  RValue old;
  RValue_SetUndefined(&old);
  F_ExceptionUnhandledHandler(old, nullptr, nullptr, 1, &index);
  RValue thrown;
  // A plain string, not an exception object, so the report is also exercised with a thrown value
  // that has no message or stack trace members.
  RValue_InitString(&thrown, "oops");
  VM_ReportUnhandledException(&thrown);
}

TEST(ReportDeathTest, UnhandledErrorUnderHeadlessLogsTheReportAndExitsWithOne) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The pattern is a regular expression, so the parentheses are escaped. It also fixes the order:
  // banner, long message, closing row, then the stack entries from the innermost outwards.
  EXPECT_EXIT(ReportBoomHeadless(), testing::ExitedWithCode(1),
              "ERROR!!! :: #+\nERROR in\nboom\n#+\nvll_Script_b \\(line 2\\)\nvll_Script_a \\(line 7\\)");
}

TEST(ReportDeathTest, TheUnhandledHandlerDecidesTheExitStatus) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Without a handler an unhandled error ends with 1, as the test above shows, so 3 can only have
  // come from the handler.
  EXPECT_EXIT(ReportWithHandler(), testing::ExitedWithCode(3), "");
}

// The interpreter alone, as a program without the window module would run it: no dialog
// hooks are installed, so the error form is logged instead of shown, and the process ends.
void RunUncaughtWithoutWindowHooks(CCode* code) {
  Host_InstallHooks(HostHooks{});
  g_CmdOptions.headless = false;
  g_CmdOptions.noErrors = false;
  static ToStderr console;
  g_pReleaseConsole = &console;
  try {
    VM_Execute(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
  } catch (const KXVLLException& e) {
    // Called inside the handler because the value belongs to the caught exception. The call must
    // end the process: if it returned, EXPECT_EXIT would fail.
    VM_ReportUnhandledException(&e.Value());
  }
}

TEST_F(ReportTest, WithoutAWindowAnUncaughtErrorLogsItsReportAndEndsWithOne) {
  // In this style the child starts the test program again and runs this test up to EXPECT_EXIT, so
  // the fixture and the loading below are repeated in the child.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  ASSERT_EQ(LoadWithDebug(kFailing), "");
  CCode* code = Code("main");
  ASSERT_TRUE(code);
  EXPECT_EXIT(RunUncaughtWithoutWindowHooks(code), testing::ExitedWithCode(1),
              "ShowErrorForm: .*Array index must be < 32000.*ERROR!!! :: #+\n");
}

TEST_F(ReportTest, ShowDebugMessageWritesLongTextInPieces) {
  ASSERT_EQ(Load(".script main\npush.v global.t\ncall show_debug_message 1\npopz.v\n"), "");
  struct Case {
    size_t length;
    // The sizes include the closing newline: 3000 characters and one newline make 1023 + 1023 +
    // 955 = 3001, while 1024 characters still go out as one piece of 1025. The loop compares their
    // sum with the captured length.
    std::vector<size_t> pieces;
  } cases[] = {{3000, {1023, 1023, 955}}, {1024, {1025}}, {5, {6}}};
  for (const Case& c : cases) {
    RValue t;
    RValue_InitString(&t, std::string(c.length, 'x').c_str());
    SetGlobal("t", t);
    RValue_Release(&t);
    // Created in each round, so the text starts empty and the previous console is back before the
    // next value is set.
    CaptureRelease capture;
    ASSERT_EQ(Run("main"), "");
    size_t total = 0;
    for (size_t p : c.pieces) total += p;
    EXPECT_EQ(capture.capture.text.size(), total) << c.length;
    EXPECT_EQ(capture.capture.text.back(), '\n');
  }
  RValue n;
  RValue_SetReal(&n, 1.5);
  SetGlobal("t", n);
  CaptureRelease capture;
  ASSERT_EQ(Run("main"), "");
  EXPECT_EQ(capture.capture.text, "1.50\n");
}

// Gives a name to functions that the games call but the table lacks. The listing test does not
// execute the games, so the body can stay empty.
void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// The listing's mnemonics follow the source instruction for instruction.
std::string Expected(std::string op) {
  static const std::map<std::string, std::string> kNames = {
      {"pushi", "push.i"},  {"pushloc", "push.l"}, {"pushglb", "push.g"}, {"pushbltn", "push.b"}, {"cmp", "set"},
      {"callv", "call"},    {"breakpoint", "break"}};
  // The type suffix is dropped first, so "add.v.v" becomes "add" and anything starting with
  // "pushi." becomes "pushi", which the map turns into "push.i".
  std::string base = op.substr(0, op.find('.'));
  if (kNames.count(base)) return kNames.at(base);
  return base;
}

TEST_F(ReportTest, TheListingOfEveryTestGameMatchesItsSource) {
  int games = 0;
  for (auto& entry : std::filesystem::directory_iterator(std::string(RUNNER_SOURCE_DIR) + "/tests/games")) {
    if (entry.path().extension() != ".game") continue;
    std::ifstream f(entry.path());
    std::stringstream ss;
    ss << f.rdbuf();
    std::string source = ss.str();
    // the source's instructions, in order, per code block
    std::vector<std::string> ops;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
      size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == ';' || line[start] == '.') continue;
      std::string word = line.substr(start, line.find_first_of(" \t;", start) - start);
      // Labels and "caught" produce no instruction of their own and so have no counterpart in the
      // listing.
      if (word.back() == ':' || word == "caught") continue;
      ops.push_back(Expected(word));
      if (word == "call") {  // functions the runner does not have yet list by name all the same
        std::istringstream call(line.substr(start + 4));
        std::string name;
        call >> name;
        int32_t id;
        if (!FunctionId_FromName(name.c_str(), &id)) BuiltinTable_Add(name.c_str(), Nop, -1);
      }
    }
    size_t body = source.find("\n.game");
    ASSERT_NE(body, std::string::npos);
    gamebuild::Output out;
    std::string error;
    // Images of the test data are named "data/..." beside a link to it, as the games harness
    // builds them.
    std::string base = std::string(RUNNER_BINARY_DIR) + "/report-games";
    // The games' own folders (font sheets, shader texts, images) are linked beside them.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(RUNNER_SOURCE_DIR) + "/tests/games")) {
      const std::string folder = entry.path().filename().string();
      // Only folders that the source mentions are linked. The links stay in place for later games
      // and runs, which is why existing ones are skipped.
      if (!entry.is_directory() || source.find(folder + "/") == std::string::npos) continue;
      std::error_code ec;
      std::filesystem::create_directories(base, ec);
      if (!std::filesystem::exists(base + "/" + folder))
        std::filesystem::create_directory_symlink(entry.path(), base + "/" + folder, ec);
    }
    if (source.find("data/") != std::string::npos) {
      std::error_code ec;
      std::filesystem::create_directories(base, ec);
      if (!std::filesystem::exists(base + "/data")) std::filesystem::create_directory_symlink(RUNNER_TEST_DATA, base + "/data", ec);
    }
    ASSERT_TRUE(gamebuild::Build(source, base, gamebuild::Damage::None, &out, &error)) << error;
    // The loader and the code source below work on pointers into m_image, so it must stay
    // unchanged until Object_FreeAll and Code_ClearSource have run.
    m_image = out.game;
    InstallLoaderLinks();
    GameFile_SetNames(nullptr);
    ASSERT_TRUE(PrePassGameData(m_image.data(), (uint32_t)m_image.size()));
    ASSERT_TRUE(ProcessChunks(m_image.data(), (uint32_t)m_image.size())) << GameFile_LastError();
    CodeSource src;
    src.image = g_GameData.base;
    src.imageSize = g_GameData.size;
    // codeTable points at the first entry, and the chunk body begins one word earlier with the
    // count. For three code entries the length is 4 + 4 * 3 = 16 bytes.
    src.chunk = g_GameData.codeTable - 4;
    src.chunkLength = 4 + 4 * g_GameData.codeCount;
    src.newLayout = g_GameData.newBytecode;
    Code_SetSource(src);
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < g_GameData.codeCount; ++i) {
      CCode code(i, 0);
      Capture listing;
      VM_ListCode(code.m_name, code.m_code, &listing);
      std::istringstream in(listing.text);
      for (std::string line; std::getline(in, line);) {
        // The mnemonic follows the " : " separator (3 characters) and a column of 25 characters.
        std::string rest = line.substr(line.find(" : ") + 3 + 25);
        std::string mnemonic = rest.substr(0, rest.find(' '));
        // suffixes the listing adds: keep the mnemonic itself
        std::string name = mnemonic;
        for (const char* fixed : {"push.i", "push.l", "push.g", "push.b"})
          if (mnemonic.rfind(fixed, 0) == 0) name = fixed;
        // A bare "push.i" is the general push and is cut to "push", just as Expected cuts the
        // source word. A longer mnemonic starting with "push.i" was already shortened to "push.i"
        // above, which is what Expected gives for "pushi", so it is left alone here.
        if (name == mnemonic) name = mnemonic.substr(0, mnemonic.find('.'));
        listed.push_back(name);
        if (name == "call" && mnemonic == "call.i") {
          // From column 10 the listing must show an operand, so a call whose function could not be
          // listed fails here even though its mnemonic matches.
          EXPECT_NE(rest.find_first_not_of(' ', 10), std::string::npos);
        }
      }
    }
    // Both lists are flat over the whole game, so the order of the code entries must follow the
    // source as well as the instructions inside each entry.
    EXPECT_EQ(listed, ops) << entry.path();
    Object_FreeAll();  // event code objects go while their bytecode's image is known
    Code_ClearSource();
    GameData_Reset();
    ++games;
  }
  // Keeps the test from passing when the folder holds hardly any games.
  EXPECT_GE(games, 2);
}

}  // namespace

}  // namespace report_test
