// The fixture of the file family's built-in tests: the family's rows registered once, a
// fresh save area and bundle per test, every file and ini closed after it, and calls of a
// built-in by name that answer its number or text and the runtime error it raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/file_builtins.h"
#include "io/file_system_builtins.h"
#include "io/ini_builtins.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"
#include "../value/builtin_call_support.h"

class FileBuiltins : public ValueTest {
 protected:
  void SetUp() override {
    int32_t id;
    if (!FunctionId_FromName("file_text_open_read", &id)) {
      BuiltinTable_AddRows(kFileBuiltinRows);
      BuiltinTable_AddRows(kIniBuiltinRows);
    }
    if (!FunctionId_FromName("file_exists", &id)) BuiltinTable_AddRows(kFileSystemBuiltinRows);
    File_ClearTables();
  }
  void TearDown() override {
    File_CloseAll();
    FileFind_Close();
    Ini_Forget();
    ValueTest::TearDown();
  }

  std::string Save(const char* name) { return std::string(GetSavePrePend()) + name; }
  std::string Bundle(const char* name) { return scope.Bundle() + "/" + name; }

  // The result (a number or a text) and the runtime error raised, if any.
  struct Outcome {
    double number = -99;
    std::string text;
    std::string error;
  };
  static Outcome Run(const char* name, std::vector<RValue> args) {
    RValue result;
    RValue_SetUndefined(&result);
    Outcome out;
    out.error = CallBuiltinCatching(name, std::move(args), &result);
    if (RValue_Kind(&result) == VALUE_REAL) out.number = result.real;
    if (RValue_Kind(&result) == VALUE_STRING) out.text = RValue_Text(&result) ? RValue_Text(&result) : "";
    RValue_Release(&result);
    return out;
  }
  static double Num(const char* name, std::vector<RValue> args) {
    Outcome o = Run(name, std::move(args));
    EXPECT_EQ(o.error, "") << name;
    return o.number;
  }
  static std::string Text(const char* name, std::vector<RValue> args) {
    Outcome o = Run(name, std::move(args));
    EXPECT_EQ(o.error, "") << name;
    return o.text;
  }
  static RValue Undefined() {
    RValue v;
    RValue_SetUndefined(&v);
    return v;
  }

  TestSupport::SaveAreaScope scope;
};
