// The platform service hooks called directly, with fake programs and files in place of the
// system's: the URL opener's argument, its refusal and its reaping, the release number, the
// device id, the language without a locale switch, the GL strings, and the checked mode.
#include "linux/platform_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ds/ds_grid.h"
#include "graphics/vertex_buffer.h"
#include "platform/memory.h"
#include "support/gl_fake.h"
#include "value/builtin_table.h"
#include "value/late_binding.h"
#include "services/ruvo_builtins.h"
#include "services/service_hooks.h"
#include "support/temp_dir.h"
#include "../ds/ds_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using TestSupport::ReadTextFile;
using TestSupport::TempDir;
using TestSupport::WriteTextFile;

namespace {

// Takes ownership of text from the memory manager: it is copied, then freed, so a caller must not
// use the pointer again. Null becomes "<null>", since a std::string cannot be built from a null
// pointer.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  MemoryManager::Free(text);
  return s;
}

// Sets (or, for null, unsets) an environment variable for the scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : m_Name(name) {
    const char* old = getenv(name);
    // Kept apart from m_Old so that a variable that was set but empty is put back as empty, not
    // unset.
    m_Had = old != nullptr;
    // Copied before the change below, because setenv and unsetenv may invalidate the pointer
    // getenv returned.
    if (old) m_Old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvScope() { m_Had ? setenv(m_Name.c_str(), m_Old.c_str(), 1) : unsetenv(m_Name.c_str()); }

 private:
  std::string m_Name, m_Old;
  bool m_Had;
};

class PlatformServices : public testing::Test {
 protected:
  // The paths a test sets point into strings local to its body, which are gone by now, so the
  // defaults are put back before another test runs.
  void TearDown() override { Platform_SetPathsForTest(PlatformPaths{}); }

  // A shell script at name in the temporary folder; its path.
  std::string Program(const char* name, const std::string& body) {
    std::string path = m_Dir.Join(name);
    WriteTextFile(path, "#!/bin/sh\n" + body);
    // Without the execute bit the script could not be started as a program.
    chmod(path.c_str(), 0755);
    return path;
  }

  // An opener that writes the words it is given (after what first adds) one a line into the
  // record, whole or not at all; its path.
  std::string RecordingOpener(const std::string& record, const std::string& first) {
    // The shell's printf repeats its format for each argument, which gives one word a line. The
    // words go to a .tmp file that mv then renames within the same folder, so a test polling for
    // the record never reads half of it. The text in first is pasted into the script unquoted and
    // must therefore be valid shell words with a trailing space.
    return Program("xdg-open", "printf '%s\\n' " + first + "\"$@\" >\"" + record + ".tmp\" && mv \"" + record + ".tmp\" \"" +
                                   record + "\"\n");
  }

  TempDir m_Dir;
  PlatformPaths m_Paths;
};

// Some child of this process (a zombie included) that has not been reaped, seen without
// reaping it; *status receives a finished child's exit status.
bool UnreapedChild(int* status) {
  // Must start zeroed: with WNOHANG, waitid also succeeds when children exist but none has
  // finished, and si_pid staying 0 is how that case is told apart. WNOWAIT leaves a finished child
  // to be reaped later.
  siginfo_t info{};
  // ECHILD means there is no child at all, the one case that answers false; another error counts
  // as a child still there.
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != ECHILD;
  // A child ended by a signal has no exit status and gives -1. For a running child *status is left
  // untouched.
  if (info.si_pid != 0) *status = info.si_code == CLD_EXITED ? info.si_status : -1;
  return true;
}

// Gives up after 1000 tries 10 ms apart, about ten seconds, so a condition that never holds fails
// the test instead of hanging it.
bool PollUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(PlatformServices, TheUrlOpenerGetsTheUrlAsItsArgumentAndIsReaped) {
  std::string record = m_Dir.Join("args");
  // "$#" puts the argument count on the record's first line. The expected "1" shows that a URL
  // with a space, an ampersand and quotes arrived as a single word.
  std::string opener = RecordingOpener(record, "\"$#\" ");
  m_Paths.urlOpener = opener.c_str();
  Platform_SetPathsForTest(m_Paths);

  EXPECT_EQ(Platform_OpenURL("-h"), 0);  // an option, not a URL: nothing starts
  EXPECT_EQ(Platform_OpenURL(nullptr), 0);
  int status = -2;
  // No child, running or finished, shows that neither refused call started a process.
  EXPECT_FALSE(UnreapedChild(&status));

  // The refused calls above also return 0, so the proof of a start is the record and not this
  // result.
  EXPECT_EQ(Platform_OpenURL("https://example.com/a b?x=1&y='2'"), 0);
  ASSERT_TRUE(PollUntil([&] { return !ReadTextFile(record).empty(); }));
  EXPECT_EQ(ReadTextFile(record), "1\nhttps://example.com/a b?x=1&y='2'\n");
  // The record can appear before the script has exited, so one reaping call might come too early;
  // it is repeated until no child is left.
  EXPECT_TRUE(PollUntil([] {
    Platform_ReapOpeners();
    int ignored;
    return !UnreapedChild(&ignored);
  }));
}

// url_open reaches the launcher through the service hooks this layer installs.
TEST_F(PlatformServices, UrlOpenStartsTheLauncherWithTheUrl) {
  std::string record = m_Dir.Join("args");
  std::string opener = RecordingOpener(record, "");
  m_Paths.urlOpener = opener.c_str();
  Platform_SetPathsForTest(m_Paths);
  Platform_InstallServiceHooks();
  Ruvo_RegisterBuiltins();
  RValue result;
  RValue_SetUndefined(&result);
  EXPECT_EQ(CallBuiltinCatching("url_open", {Str("https://example.com/?q=1")}, &result), "");
  EXPECT_EQ(result.real, 0);
  ASSERT_TRUE(PollUntil([&] { return !ReadTextFile(record).empty(); }));
  EXPECT_EQ(ReadTextFile(record), "https://example.com/?q=1\n");
  EXPECT_TRUE(PollUntil([] {
    Platform_ReapOpeners();
    int ignored;
    return !UnreapedChild(&ignored);
  }));
  // The built-in table, the late binder and the hooks are shared by the whole process, so they are
  // cleared for the tests that follow.
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
  Services_InstallHooks(ServiceHooks{});
}

TEST_F(PlatformServices, AMissingOpenerEndsItsChildAtOnceAndTheTickReapsIt) {
  const pid_t parent = getpid();
  m_Paths.urlOpener = "/nonexistent/xdg-open";
  Platform_SetPathsForTest(m_Paths);
  Platform_OpenURL("https://example.com/");
  // A child that went on running would be here too, in a second copy of this test.
  ASSERT_EQ(getpid(), parent) << "the child returned into the caller";
  int status = -2;
  // UnreapedChild is also true for a child still running, so the wait goes on until status has
  // changed from -2, which means the child has ended.
  ASSERT_TRUE(PollUntil([&] { return UnreapedChild(&status) && status != -2; }));
  // 127 is the status shells use for a command that cannot be found.
  EXPECT_EQ(status, 127);
  // The child is known to have finished, so a single call has to be enough here.
  Platform_ReapOpeners();
  EXPECT_FALSE(UnreapedChild(&status)) << "a zombie is left";
}

// Each output is a shell command; its doubled backslashes leave \t and \n for the script's printf
// to turn into a tab and a line end. The second row has another labelled line before the release.
// Text that is no number, no output at all and a program that does not exist all give 0.
TEST_F(PlatformServices, TheReleaseNumberIsTheLastLineAfterItsLabel) {
  struct Case {
    const char* output;
    double expect;
  } cases[] = {
      {"printf 'Release:\\t20.04\\n'", 20.04},
      {"printf 'Distributor ID:\\tDebian\\nRelease:\\t12\\n'", 12},
      {"printf 'Release:\\tn/a\\n'", 0},
      {"", 0},  // silent
  };
  for (const Case& c : cases) {
    std::string program = Program("lsb_release", std::string(c.output) + "\n");
    m_Paths.releaseProgram = program.c_str();
    Platform_SetPathsForTest(m_Paths);
    EXPECT_DOUBLE_EQ(Platform_GetOSVersion(), c.expect) << c.output;
  }
  std::string missing = m_Dir.Join("no-such-program");
  m_Paths.releaseProgram = missing.c_str();
  Platform_SetPathsForTest(m_Paths);
  EXPECT_EQ(Platform_GetOSVersion(), 0);
}

// The files are added in reverse order of preference: with neither there the fixed text is
// returned, then the second file answers, and once the first exists it wins although the second is
// still present.
TEST_F(PlatformServices, TheDeviceIdKeepsTheMachineIdFilesLineEnd) {
  std::string first = m_Dir.Join("etc-machine-id"), second = m_Dir.Join("dbus-machine-id");
  m_Paths.machineIdFiles[0] = first.c_str();
  m_Paths.machineIdFiles[1] = second.c_str();
  Platform_SetPathsForTest(m_Paths);
  char* id = nullptr;
  GetDeviceId(&id);
  EXPECT_EQ(Take(id), "NOT YET SUPPORTED");
  WriteTextFile(second, "from dbus\n");
  GetDeviceId(&id);
  EXPECT_EQ(Take(id), "from dbus\n");
  WriteTextFile(first, "0123456789abcdef\n");
  GetDeviceId(&id);
  EXPECT_EQ(Take(id), "0123456789abcdef\n");
  // Longer content is cut: of 300 characters the first 256 are kept.
  WriteTextFile(first, std::string(300, 'x'));
  GetDeviceId(&id);
  EXPECT_EQ(Take(id), std::string(256, 'x'));
}

// A folder holding the German locale for Germany in UTF-8, made once for the process.
const char* GermanLocaleFolder() {
  // Never deleted, so the returned path stays valid until the process ends. A failed localedef run
  // is remembered as well and not tried again.
  static TempDir* s_Folder = nullptr;
  static bool s_Made = false;
  if (!s_Folder) {
    s_Folder = new TempDir;
    std::string command = "localedef -i de_DE -f UTF-8 '" + s_Folder->Join("de_DE.UTF-8") + "' >/dev/null 2>&1";
    s_Made = system(command.c_str()) == 0;
  }
  return s_Made ? s_Folder->Path().c_str() : nullptr;
}

TEST_F(PlatformServices, TheLanguageComesFromTheEnvironmentAndTheLocaleStays) {
  const char* folder = GermanLocaleFolder();
  if (!folder) {
    // On a CI machine a missing locale is a failure, so that this test cannot drop out unnoticed
    // behind a skip.
    if (getenv("CI")) FAIL() << "localedef cannot make de_DE.UTF-8 (Debian package locales)";
    GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler glibcKeepsTheLocalePath;  // newlocale never frees its copy of LOCPATH
#endif
  // glibc looks in LOCPATH for locales, which lets de_DE.UTF-8 be found without being installed on
  // the system.
  EnvScope path("LOCPATH", folder);
  // LC_ALL and then LC_MESSAGES take precedence over LANG, so both are unset to let LANG decide
  // below.
  EnvScope all("LC_ALL", nullptr);
  EnvScope messages("LC_MESSAGES", nullptr);
  {
    EnvScope lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(Take(Platform_GetLanguage()), "de");
    // German writes a decimal comma. Had the language query switched the process's locale, this
    // would print "0,50", and strtod would stop at the point and return 0.
    char printed[16];
    snprintf(printed, sizeof printed, "%.2f", 0.5);
    EXPECT_STREQ(printed, "0.50");
    EXPECT_EQ(strtod("0.5", nullptr), 0.5);
  }
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* expect;
  } cases[] = {
      {nullptr, "fr_FR.UTF-8", "en"},  // a locale that cannot be made here
      {nullptr, "C.UTF-8", "en"},      // no language
      {nullptr, "POSIX", "en"},
      {nullptr, nullptr, "en"},
      {"de_DE.UTF-8", "C.UTF-8", "de"},  // LC_ALL comes first
  };
  for (const Case& c : cases) {
    // A null entry unsets the variable for this row; both are put back at the end of each pass, so
    // no row sees the settings of another.
    EnvScope lcAll("LC_ALL", c.lcAll);
    EnvScope lang("LANG", c.lang);
    EXPECT_EQ(Take(Platform_GetLanguage()), c.expect) << (c.lcAll ? c.lcAll : "") << " " << (c.lang ? c.lang : "");
  }
  EXPECT_EQ(Take(Platform_GetRegion()), "us");
}

// The platform-service built-ins reach this platform's hooks through the table it installs.
TEST_F(PlatformServices, TheInstalledTableHoldsThisPlatformsServiceHooks) {
  Platform_InstallServiceHooks();
  const ServiceHooks& h = Services_Hooks();
  EXPECT_EQ(h.deviceType, &Platform_GetDeviceType);
  EXPECT_EQ(h.cpuDetails, &Platform_GetCPUDetails);
  EXPECT_EQ(h.region, &Platform_GetRegion);
  EXPECT_EQ(h.networkConnected, &Platform_IsNetworkConnected);
  EXPECT_EQ(h.lockOrientation, &Platform_LockOrientation);
  EXPECT_EQ(h.loginStatus, &Platform_AchievementsLoginStatus);
  EXPECT_EQ(h.enableAds, &Platform_EnableAds);
  EXPECT_EQ(h.disableAds, &Platform_DisableAds);
  EXPECT_EQ(h.leaveRating, &Platform_LeaveRating);
  EXPECT_EQ(h.adsDisplayWidth, &Platform_GetAdsDisplayWidth);
  EXPECT_EQ(h.adsDisplayHeight, &Platform_GetAdsDisplayHeight);
  EXPECT_EQ(h.acceptChallenge, &Platform_AcceptChallenge);
  EXPECT_EQ(h.cloudSave, &Platform_CloudSave);
  EXPECT_EQ(h.cloudSynchronise, &Platform_CloudSynchronise);
  EXPECT_EQ(h.analyticsEvent, &Platform_AnalyticsEvent);
  Services_InstallHooks(ServiceHooks{});
}

class PlatformServicesDs : public DsTest {};

TEST_F(PlatformServicesDs, TheGLInfoMapHoldsTheThreeStringsCut) {
  // Only the renderer is replaced, by 3000 characters of which the map keeps the first 2047; the
  // vendor and version are the fake's own.
  GLFakeScope fake;
  std::string longName(3000, 'r');
  GLFake_SetString(GL_RENDERER, longName.c_str());
  int32_t id = Platform_GetGLInfo();
  EXPECT_EQ(DsTest_MapText(id, "gl_vendor_string"), "Fake");
  EXPECT_EQ(DsTest_MapText(id, "gl_renderer_string"), std::string(2047, 'r'));
  EXPECT_EQ(DsTest_MapText(id, "gl_version_string"), "2.1 Fake");
}

// Returns the routine bound to the name at the moment of the call, or null when the name is not
// registered. Calling it before and after a mode switch therefore shows whether the entry was
// rebound.
BuiltinRoutine RoutineOf(const char* name) {
  for (int32_t i = 0; i < BuiltinTable_Count(); ++i) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(i, &record, &routine, &argc);
    if (record && strcmp(record->name, name) == 0) return routine;
  }
  return nullptr;
}

TEST_F(PlatformServicesDs, TheCheckedModeRebindsTheGridAccessorsAndTheVertexWriters) {
  if (!RoutineOf("vertex_position")) VertexBuffer_RegisterBuiltins();
  // Taken before any switch, as the reference for the comparisons that follow: the entry must
  // differ from it with the mode off and equal it again with the mode on.
  const BuiltinRoutine checking = RoutineOf("vertex_position");
  ASSERT_NE(checking, nullptr);
  double g = Num("ds_grid_create", {Real(2), Real(2)});
  Runner_SetCheckedMode(false);
  EXPECT_FALSE(DsGrid_Validating());
  EXPECT_NE(RoutineOf("vertex_position"), checking);
  // g + 5 names no grid, as only one was made here. Unchecked, the read quietly gives undefined;
  // checked, the same read must raise an error.
  EXPECT_EQ(RaisedMessage([&] { EXPECT_EQ(Text("ds_grid_get", {Real(g + 5), Real(0), Real(0)}), "undefined"); }), "");
  Runner_SetCheckedMode(true);
  EXPECT_TRUE(DsGrid_Validating());
  EXPECT_EQ(RoutineOf("vertex_position"), checking);
  EXPECT_NE(RaisedMessage([&] { Text("ds_grid_get", {Real(g + 5), Real(0), Real(0)}); }), "");
}

}  // namespace
