// Shared helpers of the value-model tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/conversions.h"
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
    // A throw a test left pending would hold a freed value and end the next test's reads early.
    JS_ResetExceptionState();
    ObjectTable_FreeAll();
    JS_ForgetStandardObjects();
    CurrentOwnerToken = 0;
    g_VMErrorQuiet = false;
    g_VMErrorSeen = false;
  }
};

// The text form of a value.
inline std::string ValueText(const RValue& v) {
  char* base = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 16;
  try {
    RValueToString(&cursor, &base, &capacity, &v);
  } catch (...) {
    MemoryManager::Free(base);
    throw;
  }
  std::string s = base;
  MemoryManager::Free(base);
  return s;
}

// A new array that takes the items' references.
inline RValue ValueArray(std::initializer_list<RValue> items) {
  RValue a;
  RValue_SetArray(&a, RefArray_New());
  RefArray_SetLength(a.arr, (int32_t)items.size());
  int i = 0;
  for (const RValue& item : items) a.arr->m_items[i++] = item;  // takes the item's reference
  return a;
}
