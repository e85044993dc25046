// The platform hooks that need the real window: the handle scripts get, and the GL strings of
// the real context.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/gl/gl_functions.h"
#include "graphics/window_builtins.h"
#include "linux/platform_services.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "platform/host_hooks.h"
#include "services/ruvo_builtins.h"
#include "services/service_hooks.h"
#include "support/temp_dir.h"
#include "value/builtin_call_support.h"
#include "value/late_binding.h"
#include "support/console_capture.h"
#include "support/display.h"
#include "../ds/ds_test_support.h"

namespace x11_platform_services_test {

using namespace X11Test;

namespace {

// Expected GL strings come from glGetString on the live context, so the checks hold for whichever
// driver the display offers.
TEST(X11PlatformServices, TheWindowHandleAndTheGLStrings) {
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(64, 48, 0);
  EndCapture();
  ASSERT_NE(window.Id(), 0u);
  int32_t id;
  // Builtin names are global to the process, so registration runs just when no earlier code has
  // added this one.
  if (!FunctionId_FromName("window_handle", &id)) Window_RegisterHandleBuiltins();
  {
    CaptureLog log;
    // The second call must give the same handle and log its line again, hence two equal lines
    // below.
    for (int call = 0; call < 2; ++call) {
      RValue handle = CallBuiltin("window_handle", nullptr, 0);
      EXPECT_EQ(RValue_Kind(&handle), VALUE_PTR);
      // The pointer value carries the X window id itself as a number; it is not an address to
      // follow.
      EXPECT_EQ((uintptr_t)handle.ptr, window.Id());
    }
    std::string line = "Window is " + window.IdText() + "\n";
    EXPECT_EQ(log.lines, (std::vector<std::string>{line, line}));
  }

  GL_LoadFunctions(Window_GetGLProcAddress);
  int32_t map = Platform_GetGLInfo();
  EXPECT_EQ(DsTest_MapText(map, "gl_vendor_string"), (const char*)glGetString(GL_VENDOR));
  EXPECT_EQ(DsTest_MapText(map, "gl_renderer_string"), (const char*)glGetString(GL_RENDERER));
  EXPECT_EQ(DsTest_MapText(map, "gl_version_string"), (const char*)glGetString(GL_VERSION));
  // Without this, two empty version strings would pass the comparison above.
  EXPECT_NE(DsTest_MapText(map, "gl_version_string"), "");
  DsMap_Destroy(map);
  GL_ResetFunctions();
}

// os_get_info: the real context's GL strings, the machine id from a test file, "is64bit".
TEST(X11PlatformServices, OsGetInfoHoldsTheGLStringsTheMachineIdAndTheWordSize) {
  // Runs the same query against two id files: the first holds a usable id, the second a text that
  // must give no "udid" string.
  REQUIRE_DISPLAY();
  TempBundle bundle;
  testing::internal::CaptureStdout();
  GameWindow window(64, 48, 0);
  EndCapture();
  GL_LoadFunctions(Window_GetGLProcAddress);
  TestSupport::TempDir dir;
  const std::string idFile = dir.Join("machine-id"), unsupported = dir.Join("unsupported");
  TestSupport::WriteTextFile(idFile, "0123456789abcdef\n");
  TestSupport::WriteTextFile(unsupported, "NOT YET SUPPORTED");
  Platform_InstallServiceHooks();
  Host_SetDeviceIdSource(GetDeviceId);
  Ruvo_RegisterBuiltins();
  PlatformPaths paths;
  for (const std::string* file : {&idFile, &unsupported}) {
    paths.machineIdFiles[0] = file->c_str();
    paths.machineIdFiles[1] = nullptr;
    Platform_SetPathsForTest(paths);
    RValue id = CallBuiltin("os_get_info", nullptr, 0);
    ASSERT_EQ(RValue_Kind(&id), VALUE_REAL);
    int32_t map = (int32_t)id.real;
    EXPECT_EQ(DsTest_MapText(map, "gl_vendor_string"), (const char*)glGetString(GL_VENDOR));
    EXPECT_EQ(DsTest_MapText(map, "gl_renderer_string"), (const char*)glGetString(GL_RENDERER));
    EXPECT_EQ(DsTest_MapText(map, "gl_version_string"), (const char*)glGetString(GL_VERSION));
    // The id is the file's text as it stands, trailing newline included.
    EXPECT_EQ(DsTest_MapText(map, "udid"), file == &idFile ? "0123456789abcdef\n" : "<none>");
    RValue is64;
    EXPECT_EQ(DsTest_MapText(map, "is64bit"), "<none>");  // a number
    {
      // The lock is held for as long as the entry pointer is in use. The value is copied out
      // inside the block, so the check after it no longer depends on the map's storage.
      DsMutexHold hold;
      RValue key;
      RValue_InitString(&key, "is64bit");
      DsMapEntry* entry = DsMap_GetById(map)->Find(&key);
      RValue_Release(&key);
      ASSERT_NE(entry, nullptr);
      is64 = entry->value;
    }
    EXPECT_EQ(is64.real, 1);
    DsMap_Destroy(map);
  }
  // The installed paths point into this test's local strings, so the defaults go back before those
  // strings die. The calls after it undo the other process-wide settings, so later tests start
  // without this one's hooks and builtins.
  Platform_SetPathsForTest(PlatformPaths{});
  Host_SetDeviceIdSource(nullptr);
  Services_InstallHooks(ServiceHooks{});
  BuiltinTable_Free();
  FunctionId_SetLateBinder(nullptr);
  GL_ResetFunctions();
}

}  // namespace

}  // namespace x11_platform_services_test
