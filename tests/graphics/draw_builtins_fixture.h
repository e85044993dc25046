// The drawing built-ins' fixture: the drawing rows registered on the recording GL, the draw
// colour, alpha and circle precision restored, and calls by name as the interpreter makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/batch_fixture.h"
#include "graphics/draw_builtins.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "runner/path.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "value/value_test_support.h"

class DrawBuiltins : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    BuiltinTable_Free();
    Draw_RegisterBuiltins();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
  }
  void TearDown() override {
    RValue_Release(&m_Result);
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
    Texture_SetGlobalScale(1);
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    Object_FreeAll();
    SpriteTable_Clear();
    Path_FreeAll();
    TextureHandle_ClearEntries();
    Texture_Shutdown();
    BuiltinTable_Free();
    BatchCaptureTest::TearDown();
  }

  // Calls a built-in with numbers, as the interpreter would; the message it raised, or "".
  // The result is kept in m_Result.
  std::string Call(const char* name, std::vector<double> values, CInstance* self = nullptr) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    return CallWith(name, args, self);
  }
  std::string CallWith(const char* name, std::vector<RValue>& args, CInstance* self = nullptr) {
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    RValue_Release(&m_Result);
    RValue_SetUndefined(&m_Result);
    if (!routine) return "no routine";
    return RaisedMessage([&] {
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(m_Result, self, nullptr, (int32_t)args.size(), args.data());
    });
  }
  double Number(const char* name, std::vector<double> values) {
    EXPECT_EQ(Call(name, std::move(values)), "") << name;
    return m_Result.real;
  }
  std::vector<double> Items() const {
    std::vector<double> out;
    if (RValue_Kind(&m_Result) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < m_Result.arr->m_length; ++i) out.push_back(m_Result.arr->m_items[i].real);
    return out;
  }
  // The kinds of the draws a call made.
  std::vector<int> Kinds(const char* name, std::vector<double> values) {
    std::vector<int> kinds;
    for (const CapturedDraw& d : Drawn([&] { EXPECT_EQ(Call(name, values), "") << name; })) kinds.push_back(d.kind);
    return kinds;
  }

  RValue m_Result = {};
};
