// What the in-process Steam suites share: the stand-in library built beside the tests, its
// call log in a fresh temporary folder, and the layer reset around every test.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "steam/steam.h"
#include "steam/steam_lib.h"

namespace TestSupport {

inline const std::string kSteamStandin = std::string(RUNNER_STEAM_STANDIN_DIR) + "/libsteam_api.so";

class SteamStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/steamtestXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    m_dir = dir;
    m_log = m_dir + "/calls.log";
    setenv("STEAM_STANDIN_LOG", m_log.c_str(), 1);
    Steam_ResetForTests();
    Steam_SetLibraryPath(kSteamStandin.c_str());
  }
  void TearDown() override {
    if (Steam_IsInitialised()) Steam_Shutdown();
    Steam_ResetForTests();
    Steam_SetLibraryPath(nullptr);
    unsetenv("STEAM_STANDIN_LOG");
    std::filesystem::remove_all(m_dir);
  }
  // The stand-in's calls so far, those beginning with prefix.
  std::vector<std::string> Calls(const std::string& prefix = "") const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
  // A control function of the loaded stand-in.
  template <class F>
  F Control(const char* name) {
    void* lib = dlopen(kSteamStandin.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return nullptr;
    F fn = reinterpret_cast<F>(dlsym(lib, name));
    dlclose(lib);
    return fn;
  }
  std::string m_dir, m_log;
};

}  // namespace TestSupport
