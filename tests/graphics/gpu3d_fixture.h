// The 3D family registered as for new-format game data, over the recording GL with a device
// and the built-in programs, and calls of its built-ins by name.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "graphics/batch_fixture.h"
#include "graphics/draw_colour.h"
#include "graphics/gpu3d_builtins.h"
#include "graphics/light_builtins.h"
#include "graphics/matrix_builtins.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/value_test_support.h"

class GPU3DBuiltinsTest : public BatchProgramsTest {
 protected:
  void SetUp() override {
    BatchProgramsTest::SetUp();
    m_WasNewFormat = g_GameHeader.newFormat;
    Register(true);
    Settle();
  }
  void TearDown() override {
    RValue_Release(&m_Result);
    DS_FreeAll();
    ObjectTable_FreeAll();
    BuiltinTable_Free();
    Light_Reset();
    Matrix_ResetStack();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    g_GameHeader.newFormat = m_WasNewFormat;
    g_VMErrorQuiet = false;
    g_VMErrorSeen = false;
    BatchProgramsTest::TearDown();
  }

  // A new table holding the family as game data of that format sees it.
  static void Register(bool newFormat) {
    BuiltinTable_Free();
    g_GameHeader.newFormat = newFormat;
    GPU3D_RegisterBuiltins();
  }

  // The message the call raised, "" when none; the result stays in m_Result.
  std::string Call(const char* name, std::vector<RValue> args = {}) {
    return CallBuiltinCatching(name, std::move(args), &m_Result);
  }
  double Number(const char* name, std::vector<RValue> args = {}) {
    EXPECT_EQ(Call(name, std::move(args)), "") << name;
    return m_Result.real;
  }
  std::vector<double> Items(const char* name, std::vector<RValue> args = {}) {
    EXPECT_EQ(Call(name, std::move(args)), "") << name;
    return ItemsOf(m_Result);
  }
  static std::vector<double> ItemsOf(const RValue& v) {
    std::vector<double> out;
    if (RValue_Kind(&v) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.arr->m_length; ++i) out.push_back(v.arr->m_items[i].real);
    return out;
  }

  // The GL calls a flush of the render states makes now; the log is emptied.
  static size_t FlushedCalls() {
    g_RenderStateManager.Flush();
    const size_t n = GLFake_Log().size();
    GLFake_Clear();
    return n;
  }

  RValue m_Result = Real(0);
  bool m_WasNewFormat = false;
};

inline RValue Array(const std::vector<double>& values) {
  RefDynamicArrayOfRValue* a = RefArray_New();
  RefArray_SetLength(a, (int32_t)values.size());
  for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&a->m_items[i], values[i]);
  RValue r;
  RValue_SetArray(&r, a);
  return r;
}

inline std::vector<RValue> Reals(std::initializer_list<double> values) {
  std::vector<RValue> out;
  for (double v : values) out.push_back(Real(v));
  return out;
}
