// The native binder: where a library is looked for (bundle, as given, the ten name patterns,
// never the save area), what the table keeps per definition, freeing, and the entry points
// handed to "RegisterCallbacks", used from the calling thread and from a thread of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_paths.h"
#include "extension/native_binder.h"
#include "platform/save_area.h"
#include "support/console_capture.h"
#include "support/posted_events.h"
#include "support/temp_dir.h"

namespace {

// Checks the binder directly, without a game or bytecode. The fixture copies the test library
// under chosen names into the bundle or the save area, defines functions from it and calls them
// through ExtensionThunk_Call. Which paths were tried is read from the captured log, where each
// failed open leaves a line. The definition table is shared by the whole process, so it is emptied
// after every test.
constexpr const char* kLibrary = RUNNER_EXTTEST_LIBRARY;

class NativeBinder : public ::testing::Test {
 protected:
  TestSupport::SaveAreaScope area;
  void TearDown() override { NativeExtension_FreeAll(); }
  void Place(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kLibrary, folder + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }
  static int32_t Define(const char* library, const char* function, int32_t argc, std::vector<int32_t> flags = {},
                        bool text = false) {
    // Pads the flags with zeros, meaning real, so the binder gets a full-length array however few
    // a test names.
    flags.resize(NATIVE_MAX_ARGS);
    return NativeExtension_Define(library, function, 0, argc, flags.data(), text);
  }
  static double CallReal(int32_t index, std::vector<double> args) {
    std::vector<RValue> values(args.size());
    for (size_t k = 0; k < args.size(); ++k) RValue_SetReal(&values[k], args[k]);
    RValue r;
    RValue_SetUndefined(&r);
    ExtensionThunk_Call(index, (int32_t)args.size(), values.data(), &r);
    return r.real;
  }
};

TEST_F(NativeBinder, LibrariesAreFoundInTheBundleAsGivenOrThroughThePatterns) {
  std::string save = GetSavePrePend();
  struct Case {
    const char* what;
    std::vector<std::string> bundle, saveArea;
    std::string name;
    bool found;
    std::string path;                 // the stored path when found
    std::vector<std::string> tried;  // the paths of the failed opens, in order
  } cases[] = {
      {"a Windows name through pattern 2", {"libexttest.so"}, {}, "exttest.dll", true, "assets/libexttest.so",
       {"exttest.dll", "exttest.so"}},
      {"pattern 3", {"exttest_linux.so"}, {}, "exttest.dll", true, "assets/exttest_linux.so",
       {"exttest.dll", "exttest.so", "libexttest.so"}},
      {"the bundle's copy by its own name", {"mylib.so"}, {}, "mylib.so", true, "assets/mylib.so", {}},
      {"no '.' tries no pattern", {}, {}, "exttest", false, "", {"exttest"}},
      {"the save area is never looked in", {}, {"saved.so"}, "saved.so", false, "", {}},
      {"a full path is opened as given", {}, {}, kLibrary, true, kLibrary, {}},
  };
  for (const Case& c : cases) {
    // Copies left in the bundle by an earlier case could satisfy this one's search, so the folder
    // starts out absent.
    std::filesystem::remove_all(area.Bundle());
    for (const std::string& f : c.bundle) Place(area.Bundle(), f);
    for (const std::string& f : c.saveArea) Place(save, f);
    CaptureLog log;
    int32_t index = Define(c.name.c_str(), "sig_1", 0);
    ASSERT_EQ(index >= 0, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(NativeExtension_Get(index)->libraryPath, c.path) << c.what;
      EXPECT_EQ(CallReal(index, {}), 0.0);
    } else {
      // A name with a '.' fails eleven times, once as given and once for each of the ten patterns.
      // A name without one fails only as given.
      EXPECT_EQ(log.lines.size(), c.name.find('.') == std::string::npos ? 1u : 11u) << c.what;
    }
    for (size_t k = 0; k < c.tried.size(); ++k) {
      ASSERT_LT(k, log.lines.size()) << c.what;
      // Only the start of the line is compared, since the text after the dash is the reason for
      // the failure.
      EXPECT_EQ(log.lines[k].rfind("error trying to load " + c.tried[k] + " - ", 0), 0u) << c.what << ": " << log.lines[k];
    }
    // An equal count shows that the search stops at the first library that opens. For exttest.dll
    // found as libexttest.so, that means exactly two failures before it.
    if (c.found) EXPECT_EQ(log.lines.size(), c.tried.size()) << c.what;
    NativeExtension_FreeAll();
  }
}

TEST_F(NativeBinder, DefinitionsKeepOneEntryPerPathAndFunction) {
  int32_t first = Define(kLibrary, "sig_2212", 2, {1, 0}, true);
  ASSERT_GE(first, 0);
  // The second definition changes the argument count, flags and result type but keeps the index,
  // so the one entry takes on the latest description.
  int32_t again = Define(kLibrary, "sig_2212", 3, {0, 1, 1}, false);
  EXPECT_EQ(again, first);
  const NativeFunction* e = NativeExtension_Get(first);
  EXPECT_EQ(e->argCount, 3);
  EXPECT_EQ(e->stringFlags[0], 0);
  EXPECT_EQ(e->stringFlags[2], 1);
  EXPECT_EQ(e->stringResult, 0);
  EXPECT_EQ(NativeExtension_Count(), 1);
  CaptureLog log;
  // A missing library would log its failed opens, so the empty log shows that the arguments are
  // checked before any file is touched.
  EXPECT_EQ(Define("never_opened.so", "reals_5", 5, {0, 1}), -1);
  EXPECT_TRUE(log.lines.empty()) << "five arguments with a text open nothing";
}

TEST_F(NativeBinder, FreedLibrariesAnswerZeroUntilDefinedAgain) {
  int32_t index = Define(kLibrary, "sig_111", 2);
  EXPECT_EQ(CallReal(index, {1, 2}), 21.0);
  // Freeing drops the library handle but keeps the entry, so an index a game still holds stays
  // valid and its calls answer 0. Defining the function again reopens the library under the same
  // index, and the call gives 1 + 10 * 2 = 21 once more.
  NativeExtension_Free(kLibrary);
  EXPECT_EQ(NativeExtension_Get(index)->handle, nullptr);
  EXPECT_EQ(CallReal(index, {1, 2}), 0.0);
  EXPECT_EQ(Define(kLibrary, "sig_111", 2), index);
  EXPECT_EQ(CallReal(index, {1, 2}), 21.0);
}

TEST_F(NativeBinder, RegisterCallbacksPostsFromBothThreads) {
  // Discards events left over from earlier tests, so that the count below is exact.
  TakePostedEvents();
  // The test never calls this function itself; defining it is enough for the library to receive
  // the entry points that fire then uses.
  ASSERT_GE(Define(kLibrary, "RegisterCallbacks", 0), 0);
  int32_t fire = Define(kLibrary, "fire", 1);
  EXPECT_EQ(CallReal(fire, {70}), 2.0);
  // The queue is read as soon as fire returns, so the event from the library's own thread must
  // already be posted, after the one from the calling thread.
  std::vector<PostedEventSeen> events = TakePostedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, 70);
  EXPECT_EQ(events[0].numbers["value"], 1.0);
  EXPECT_EQ(events[0].texts["text"], "main");
  EXPECT_EQ(events[1].number, 70);
  EXPECT_EQ(events[1].numbers["value"], 2.0);
  EXPECT_EQ(events[1].texts["text"], "thread");
}

}  // namespace
