// Shared by the extension tests: the interpreter fixture with the extension module installed
// and everything it opened closed after each test, and helpers that write the bytecode of
// built-in calls whose results land in globals.
#pragma once

#include <string>
#include <vector>

#include "test_paths.h"
#include "../vm/vm_test_support.h"
#include "extension/extension.h"
#include "extension/native_binder.h"
#include "platform/run_options.h"

constexpr const char* kTestLibrary = RUNNER_EXTTEST_LIBRARY;

class ExtensionTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    Extension_Init();
  }
  void TearDown() override {
    Extension_FreeAll();
    NativeExtension_FreeAll();
    g_CmdOptions.noExtensions = false;
    g_CmdOptions.steam = false;
    VMTest::TearDown();
  }
};

// The code of a call of function with the argument specs (first argument first, see Operand),
// its result popped into global `into`, or dropped when into is empty.
inline std::string CallCode(const std::string& function, const std::vector<std::string>& args, const std::string& into) {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += Operand(*it).code;
  code += "call " + function + " " + std::to_string(args.size()) + "\n";
  code += into.empty() ? "popz.v\n" : "pop.v.v global." + into + "\n";
  return code;
}

// external_define of a test library function; types 0 real, 1 text. The index goes to `into`.
inline std::string DefineCode(const std::string& function, int resultType, const std::vector<int>& types,
                              const std::string& into, const std::string& library = kTestLibrary, int callType = 0) {
  std::vector<std::string> args = {"vs:" + library, "vs:" + function, "vd:" + std::to_string(callType),
                                   "vd:" + std::to_string(resultType), "vd:" + std::to_string(types.size())};
  for (int t : types) args.push_back("vd:" + std::to_string(t));
  return CallCode("external_define", args, into);
}
