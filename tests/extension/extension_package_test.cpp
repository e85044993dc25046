// Extension packages from the builder's EXTN chunk: functions called by name from bytecode,
// the preparation's rules (the skipped package, the first definition wins, unbound symbols),
// the init and final passes, the random draw per package, and the damaged chunks.
#include <gtest/gtest.h>

#include "extension_test_support.h"
#include "linux/startup.h"
#include "platform/random.h"
#include "value/constants.h"
#include "vm/script.h"

namespace {

// Exercises extension packages from built game data through three stages: the load, the
// preparation that binds them to the test library, and calls by name or id. A test that needs
// bound functions goes through LoadAndPrepare, while one that checks only the loader's work calls
// Load alone. Bytecode results come back through globals, and runs of library functions are seen
// as changes in the count that Calls reads. The damage test runs the loading passes by hand and
// clears the tables itself between cases.
class ExtensionPackages : public ExtensionTest {
 protected:
  // Scripts go first, while the packages and the interpreter that the base class tears down are
  // still there.
  void TearDown() override {
    Script_Free();
    ExtensionTest::TearDown();
  }
  // Loads, makes the scripts and binds the packages.
  std::string LoadAndPrepare(const std::string& source) {
    std::string error = Load(source);
    if (!error.empty()) return error;
    Script_Prepare();
    Extension_Prepare();
    return "";
  }
  static std::string Lib() { return kTestLibrary; }
  // Reads the library's own counter by defining and calling its "calls" function. Defining the
  // same path and function again reuses the entry, so repeated use adds nothing to the table.
  // Reading does not raise the count, but the count belongs to the library, so tests compare two
  // readings instead of expecting a fixed value.
  double Calls() {
    int32_t flags[1] = {};
    int32_t index = NativeExtension_Define(kTestLibrary, "calls", 0, 0, flags, false);
    RValue r;
    RValue_SetUndefined(&r);
    ExtensionThunk_Call(index, 0, nullptr, &r);
    return r.real;
  }
};

TEST_F(ExtensionPackages, FunctionsAreCalledByNameWithTheirIds) {
  // The digits of a sig_ name read from the right: the result, then each argument, 1 for real and
  // 2 for text. The args= list uses the opposite numbers, 1 for text and 2 for real. So sig_122
  // returns text and takes a text and then a real, which is written args=1,2 return=1.
  std::string source = ".extension first\n.extfile " + Lib() +
                       "\n"
                       ".extfunction ext_add id=3 external=sig_111 args=2,2\n"
                       ".extfunction ext_echo id=4 external=sig_122 args=1,2 return=1\n"
                       ".extfunction ext_missing id=5 external=no_such_symbol\n"
                       ".extension RuvoGames\n.extfile " +
                       Lib() +
                       "\n.extfunction ruvo_only id=6 external=sig_1\n"
                       ".extension second\n.extfile " +
                       Lib() +
                       "\n.extfunction ext_add id=7 external=sig_1\n"
                       ".script main\n" +
                       CallCode("ext_add", {"vd:2", "vd:3"}, "sum") + CallCode("ext_echo", {"vs:hi", "vd:4"}, "echo") +
                       CallCode("ext_missing", {}, "missing");
  ASSERT_EQ(LoadAndPrepare(source), "");
  EXPECT_EQ(Extension_FindFunction("ext_add"), 3) << "the first package wins";
  EXPECT_EQ(Extension_FindFunction("ruvo_only"), -1);
  EXPECT_EQ(Extension_FindFunction("no_such_name"), -1);
  EXPECT_EQ(Extension_GetArgCount(3), 2);
  EXPECT_EQ(Extension_GetArgCount(100), EXTENSION_NO_FUNCTION);
  EXPECT_STREQ(Extension_GetFunctionName(4), "ext_echo");
  // The second ext_add cannot be found by name, but its id 7 still counts towards the highest.
  EXPECT_EQ(Extension_HighestId(), 7);
  EXPECT_EQ(Extension_BoundIndex(5), -1) << "a missing symbol binds to nothing";
  ASSERT_EQ(Run("main"), "");
  // The library weights the second argument by ten, giving 32; swapped arguments would give 23.
  EXPECT_EQ(GlobalReal("sum"), 2 + 10 * 3);
  // Each echoed argument carries its kind, s for text and r for real, so this checks kinds as well
  // as order.
  EXPECT_EQ(GlobalText("echo"), "shi|r4");
  // Calling the unbound function does not stop the script; it yields the real 0.
  EXPECT_EQ(GlobalKind("missing"), (uint32_t)VALUE_REAL);
  EXPECT_EQ(GlobalReal("missing"), 0.0);
  RValue r;
  RValue_SetUndefined(&r);
  // Extension_Call takes the bare id and returns false when no function has it.
  // NativeExtension_Call takes the id offset by FUNCID_EXTENSION_BASE, and for the known but
  // unbound id 5 it returns true and answers 0.
  EXPECT_FALSE(Extension_Call(0, 0, nullptr, &r)) << "no function has id 0";
  EXPECT_TRUE(NativeExtension_Call(FUNCID_EXTENSION_BASE + 5, 0, nullptr, &r));
  EXPECT_EQ(r.real, 0.0);
}

TEST_F(ExtensionPackages, TheSkippedPackageNamesNoFunction) {
  std::string source = ".extension RuvoGames\n.extfile " + Lib() + "\n.extfunction ruvo_only id=1 external=sig_1\n" +
                       ".script main\n" + CallCode("ruvo_only", {}, "r");
  // The error comes back from Load itself, before any script runs or any package is bound.
  EXPECT_NE(Load(source).find("Unable to find function ruvo_only"), std::string::npos);
}

TEST_F(ExtensionPackages, InitRunsTheScriptBeforeTheFunctionAndFinalRuns) {
  // The name boot belongs to both a script and an extension function. The script leaves a mark in
  // global.booted and the function would raise the library's count, so the two checks tell which
  // one ran. The final function has no script of its name, so there the library is called.
  std::string source = ".extension p\n.extfile " + Lib() +
                       " init=boot final=say_final\n"
                       ".extfunction boot id=1 external=say_init\n"
                       ".extfunction say_final id=2\n"
                       ".script boot\npush.d 1\nconv.d.v\npop.v.v global.booted\n";
  ASSERT_EQ(LoadAndPrepare(source), "");
  double before = Calls();
  ASSERT_TRUE(Extension_CallInitFunctions());
  EXPECT_EQ(GlobalReal("booted"), 1.0);
  EXPECT_EQ(Calls(), before) << "the script ran, not the function";
  ASSERT_TRUE(Extension_CallFinalFunctions());
  EXPECT_EQ(Calls(), before + 1);
}

TEST_F(ExtensionPackages, AMissingInitFunctionIsARuntimeError) {
  // The bad name passes both load and preparation; it is only looked up when the init pass runs.
  ASSERT_EQ(LoadAndPrepare(".extension p\n.extfile " + Lib() + " init=nowhere\n.extfunction f id=1 external=sig_1\n"), "");
  try {
    Extension_CallInitFunctions();
    ADD_FAILURE() << "no error raised";
  } catch (const KXVLLException& e) {
    // The message pointer may be null, and building a std::string from null is undefined, hence
    // the fallback to an empty text.
    const char* text = VM_ErrorMessageOf(&e.Value());
    EXPECT_NE(std::string(text ? text : "").find("Could not locate initialization function nowhere"), std::string::npos);
  }
}

TEST_F(ExtensionPackages, EachPackageDrawsOnceFromTheRandomGenerator) {
  // Records the third number after the seed, then seeds again and loads two packages. If each
  // draws once, the next number is that third one; a package that drew nothing or twice would
  // shift the sequence.
  Random_Seed(1234);
  Random_Next();
  Random_Next();
  uint32_t third = Random_Next();
  Random_Seed(1234);
  ASSERT_EQ(Load(".extension a\n.extension b\n"), "");
  EXPECT_EQ(Random_Next(), third);
}

TEST_F(ExtensionPackages, ConstantsReachTheConstantParser) {
  ASSERT_EQ(Load(".extension p\n.extfile " + Lib() + "\n"), "");
  CExtensionFile* file = Extension_GetPackage(0)->m_files.items[0];
  // The constant is written into the loaded record by hand, and this must come before
  // Extension_Prepare, which passes the constants on.
  file->m_constants.Resize(1);
  file->m_constants.items[0]->SetName("EXT_TEST_CONSTANT");
  file->m_constants.items[0]->SetValue("5");
  Extension_Prepare();
  EXPECT_NE(Constant_Find("EXT_TEST_CONSTANT"), nullptr);
}

TEST_F(ExtensionPackages, RecordsKeepSixteenKindsAndEmptyEntries) {
  std::string kinds = "1";
  // Twenty kinds, with text at positions 0 and 15, the first and last of the sixteen that are
  // kept, and real everywhere else.
  for (int k = 1; k < 20; ++k) kinds += k == 15 ? ",1" : ",2";
  ASSERT_EQ(Load(".extension empty=1\n.extension p\n.extfile x empty=1\n.extfile " + Lib() +
                 "\n.extfunction wide id=9 args=" + kinds + "\n"),
            "");
  ASSERT_EQ(Extension_PackageCount(), 2);
  // An empty package keeps its slot as a null pointer, so the next package stays at index 1. An
  // empty file entry is instead a real record with no name and no functions.
  EXPECT_EQ(Extension_GetPackage(0), nullptr);
  const CExtensionPackage* p = Extension_GetPackage(1);
  ASSERT_EQ(p->m_files.count, 2);
  EXPECT_EQ(p->m_files.items[0]->m_fileName, nullptr);
  EXPECT_EQ(p->m_files.items[0]->m_functions.count, 0);
  const CExtensionFunction* wide = p->FindFunction("wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->m_argCount, 20);
  EXPECT_EQ(wide->GetArgKind(0), EXTENSION_KIND_STRING);
  EXPECT_EQ(wide->GetArgKind(15), EXTENSION_KIND_STRING);
  EXPECT_EQ(wide->GetArgKind(16), EXTENSION_KIND_REAL);
  EXPECT_EQ(Extension_FindFunction("wide"), 9);
  // A deep copy owns its own texts.
  CExtensionPackage copy(*p);
  EXPECT_NE(copy.FindFunction("wide"), wide);
  EXPECT_STREQ(copy.FindFunction("wide")->m_name, "wide");
  Extension_Prepare();
  // The function keeps its id and is still found by name; only the binding is refused.
  EXPECT_EQ(Extension_BoundIndex(9), -1) << "twenty arguments bind to nothing";
}

TEST_F(ExtensionPackages, DamagedChunksFailTheLoadWithAMessage) {
  struct Case {
    gamebuild::Damage damage;
    const char* message;
  } cases[] = {
      {gamebuild::Damage::ExtnOffsetPastFile, "extension package"},
      {gamebuild::Damage::ExtnStringUnterminated, "does not end inside the file"},
      {gamebuild::Damage::ExtnHugeFunctionId, "extension function id 2147483648"},
      {gamebuild::Damage::ExtnCountPastChunk, "extension function count"},
  };
  std::string source = ".game name=t format=2\n.extension p\n.extfile " + Lib() + "\n.extfunction f id=1 external=sig_1\n.room rm\n";
  for (const Case& c : cases) {
    gamebuild::Output out;
    std::string error;
    ASSERT_TRUE(gamebuild::Build(source, "", c.damage, &out, &error)) << error;
    m_image = out.game;
    InstallLoaderLinks();
    GameFile_SetNames(nullptr);
    // Either pass may reject the damage; when the first fails, the second does not run.
    bool loaded = PrePassGameData(m_image.data(), (uint32_t)m_image.size()) &&
                  ProcessChunks(m_image.data(), (uint32_t)m_image.size());
    GC_StopThread();
    EXPECT_FALSE(loaded) << c.message;
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
    // A failed load can leave tables partly filled, so they are emptied before the next case.
    Extension_FreeAll();
    GameData_Reset();
    ObjectTable_FreeAll();
    GlobalObject = nullptr;
  }
}

}  // namespace
