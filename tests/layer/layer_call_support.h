// Calling the layer family's built-ins as the interpreter does, by name: what a call left (the
// result as text, the runtime error and the release console's lines) for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "layer/layer.h"
#include "texture/image_test_data.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"

namespace layer_call_test {

inline void RegisterLayerFamily() {
  int32_t id;
  if (!FunctionId_FromName("layer_get_id", &id)) Layer_RegisterBuiltins();
}

struct Outcome {
  std::string result, error, console;
};

// Reals to 15 digits, strings quoted, arrays bracketed.
inline std::string Show(const RValue& v) {
  char text[64];
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
      snprintf(text, sizeof text, "%.15g", v.real);
      return text;
    case VALUE_STRING:
      return "'" + std::string(RValue_Text(&v) ? RValue_Text(&v) : "") + "'";
    case VALUE_ARRAY: {
      std::string out = "[";
      for (int32_t i = 0; i < v.arr->m_length; ++i) out += (i ? "," : "") + Show(v.arr->m_items[i]);
      return out + "]";
    }
    case VALUE_UNDEFINED:
      return "undefined";
    case VALUE_BOOL:
      return v.real != 0 ? "true" : "false";
    case VALUE_OBJECT:
      return "object";
    default:
      return "?";
  }
}

// The arguments are released.
inline Outcome Call(const char* name, std::vector<RValue> args) {
  RegisterLayerFamily();
  ImageTest::CaptureRelease console;
  Outcome out;
  RValue result;
  RValue_SetUndefined(&result);
  int32_t registered;
  BuiltinRoutine routine = FindBuiltin(name, &registered);
  if (!routine) {
    ADD_FAILURE() << name << " is not registered";
    return out;
  }
  out.error = RaisedMessage([&] {
    BuiltinCallScope call(name, (int32_t)args.size(), args.data());
    routine(result, nullptr, nullptr, (int32_t)args.size(), args.data());
  });
  out.result = Show(result);
  out.console = console.text;
  RValue_Release(&result);
  for (RValue& a : args) RValue_Release(&a);
  return out;
}

// A call expected to raise nothing, its result as a number.
inline double Number(const char* name, std::vector<RValue> args) {
  Outcome o = Call(name, std::move(args));
  EXPECT_EQ(o.error, "") << name;
  return atof(o.result.c_str());
}

// One call of a table: the built-in, its arguments and what it must leave.
struct Case {
  const char* name;
  std::vector<RValue> args;
  Outcome want;
};

// Runs every case of the table (taking its arguments) and checks what each left.
inline void ExpectCases(std::vector<Case>& cases) {
  for (Case& c : cases) {
    const std::string args = std::to_string(c.args.size()) + " arguments";
    Outcome got = Call(c.name, std::move(c.args));
    EXPECT_EQ(got.result, c.want.result) << c.name << ", " << args;
    EXPECT_EQ(got.error, c.want.error) << c.name << ", " << args;
    EXPECT_EQ(got.console, c.want.console) << c.name << ", " << args;
  }
}

// The runtime error of a call with the wrong number of arguments.
inline std::string WrongCount(const char* name) { return std::string(name) + "() - wrong number of arguments"; }

// The id of the first element of kind on the named layer of room.
inline int32_t ElementOn(CRoom* room, const char* layer, int32_t kind) {
  CLayer* l = Layer_FindByName(room, layer);
  for (CLayerElement* e = l ? l->elements.first : nullptr; e; e = e->next)
    if (e->kind == kind) return e->id;
  ADD_FAILURE() << "no element of kind " << kind << " on " << layer;
  return -1;
}

}  // namespace layer_call_test
