// Shared helpers of the value-model tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lang/js_global.h"
#include "value/array.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/error.h"

// Runs expr and answers the message of the runtime error it raised, "" when none.
template <typename F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const KXVLLException& e) {
    const char* text = VM_ErrorMessageOf(&e.Value());
    return text ? text : "<non-text>";
  }
  return "";
}

inline RValue Str(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}
inline RValue Real(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}
inline RValue Kind(uint32_t kind, int64_t payload = 0) {
  RValue v;
  v.v64 = payload;
  v.flags = 0;
  v.kind = kind;
  return v;
}

// Frees every object made during a test, so that the sanitizer sees no leak.
class ValueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ObjectTable_FreeAll();
    JS_ForgetStandardObjects();
    CurrentOwnerToken = 0;
    g_VMErrorQuiet = false;
    g_VMErrorSeen = false;
  }
};
