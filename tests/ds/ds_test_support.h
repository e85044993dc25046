// Shared set-up of the container tests: the ds built-ins registered once, every container
// destroyed after each test, and calls of a built-in by name with any values.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "value/builtin_table.h"
#include "../value/builtin_call_support.h"
#include "../value/value_test_support.h"

// The text under a string key of the map with the id; "<none>" when it holds no string there.
inline std::string DsTest_MapText(int32_t id, const char* key) {
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(id);
  if (!map) return "<no map>";
  RValue k;
  RValue_InitString(&k, key);
  DsMapEntry* entry = map->Find(&k);
  RValue_Release(&k);
  if (!entry || RValue_Kind(&entry->value) != VALUE_STRING) return "<none>";
  return RValue_Text(&entry->value) ? RValue_Text(&entry->value) : "";
}

inline void DsTest_Register() {
  int32_t id;
  if (!FunctionId_FromName("ds_map_create", &id)) DS_RegisterBuiltins();
}

class DsTest : public ValueTest {
 protected:
  void SetUp() override {
    DsTest_Register();
    g_DsPrecision = 1e-08;
  }
  void TearDown() override {
    DS_FreeAll();
    g_DsPrecision = 1e-08;
    ValueTest::TearDown();
  }

 public:
  // Calls the built-in with copies of the values (released after) and answers its result.
  static RValue Call(const char* name, std::initializer_list<RValue> values) {
    struct Copies {  // released on every way out, a raised error included
      std::vector<RValue> v;
      ~Copies() {
        for (RValue& r : v) RValue_Release(&r);
      }
    } args;
    for (const RValue& v : values) {
      RValue copy;
      RValue_CopyShared(&copy, &v);
      args.v.push_back(copy);
    }
    return CallBuiltin(name, args.v.data(), (int32_t)args.v.size());
  }
  static double Num(const char* name, std::initializer_list<RValue> values) {
    RValue r = Call(name, values);
    double d = RValue_Kind(&r) == VALUE_REAL || RValue_Kind(&r) == VALUE_BOOL ? r.real : -99;
    RValue_Release(&r);
    return d;
  }
  // The result's text form for strings, "undefined" or the number.
  static std::string Text(const char* name, std::initializer_list<RValue> values) {
    RValue r = Call(name, values);
    std::string out;
    switch (RValue_Kind(&r)) {
      case VALUE_STRING: out = RValue_Text(&r) ? RValue_Text(&r) : ""; break;
      case VALUE_UNDEFINED: out = "undefined"; break;
      case VALUE_REAL: out = std::to_string(r.real); break;
      default: out = "kind " + std::to_string(RValue_Kind(&r)); break;
    }
    RValue_Release(&r);
    return out;
  }
  // A string value that lives for the test (released by the caller's RValue_Release).
  struct OwnedText {
    RValue v;
    explicit OwnedText(const char* text) { RValue_InitString(&v, text); }
    ~OwnedText() { RValue_Release(&v); }
    operator const RValue&() const { return v; }
  };
};
