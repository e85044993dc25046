// The Date object: the cases of its rules, and Node.js as the oracle for Date.UTC and
// toISOString over random valid inputs (tools/gen_js_date_oracle.js writes
// tests/lang/data/js_date_oracle.tsv).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "js_test_support.h"
#include "lang/js_conversions.h"
#include "value/script_ref.h"
#include "value/value_test_support.h"

namespace {

// Runs the native code behind the script Date object and checks the times and texts it gives.
// Dates are built through the constructor's own entry point, their stored time is read straight
// from the object, and their text comes from the prototype's toISOString called with the date as
// self. Static members are called on the constructor itself. Fixed cases pin the parsing, range
// and error rules, then a file of rows made by Node.js is compared exactly.
class JSDateTest : public JSTest {
 protected:
  static KXObjectBase* Date() { return KXObjectBase_FindProperty(GlobalObject, "Date")->obj; }

  // Takes over the values in args: they are released after the call, so a caller must not release
  // or reuse a text it passed. The holder must have the member, since its cell is used directly.
  static RValue Call(KXObjectBase* holder, const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue* cell = KXObjectBase_FindProperty(holder, name);
    RValue result;
    RValue_SetUndefined(&result);
    ((CScriptRef*)cell->obj)->m_nativeRoutine(result, self, self, (int32_t)args.size(), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
  }
  static double Static(const char* name, std::vector<RValue> args) {
    RValue r = Call(Date(), name, std::move(args));
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL) << name;
    return r.real;
  }
  static std::vector<RValue> Reals(std::initializer_list<double> values) {
    std::vector<RValue> out;
    for (double v : values) out.push_back(Real(v));
    return out;
  }
  // new Date(args...)
  static KXObjectBase* New(std::vector<RValue> args) {
    // Construction goes through m_construct, not the m_nativeRoutine that Call uses, because Date
    // called as a plain function behaves differently.
    RValue result;
    RValue_SetUndefined(&result);
    ((CScriptRef*)Date())->m_construct(&result, Date(), nullptr, (int32_t)args.size(), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result.obj;
  }
  // Milliseconds since 1970 as stored, so a NaN time can be seen here, where toISOString would
  // raise.
  static double TimeOf(KXObjectBase* date) { return KXObjectBase_FindProperty(date, "[[PrimitiveValue]]")->real; }
  static std::string ISO(KXObjectBase* date) {
    RValue r = Call(JS_DatePrototype, "toISOString", {}, KXObjectBase_AsSelf(date));
    // The text is copied before the release, which may free it.
    std::string text = RValue_Text(&r) ? RValue_Text(&r) : "<not text>";
    RValue_Release(&r);
    return text;
  }
  // Clears the pending exception so that the next call in the same test starts without one.
  template <typename F>
  static std::string Thrown(F&& f) {
    std::string message = RaisedMessage(f);
    ClearPending();
    return message;
  }
};

TEST_F(JSDateTest, TheRulesCases) {
  KXObjectBase* newYear = New(Reals({2020, 0, 1}));
  EXPECT_EQ(TimeOf(newYear), 1577836800000.0);
  EXPECT_EQ(ISO(newYear), "2020-01-01T00:00:00.000Z");
  // Year 99 is read as 1999 and months count from 0, so this is 1999-12-31. With no arguments the
  // result is the start of 1900.
  EXPECT_EQ(Static("UTC", Reals({99, 11, 31})), 946598400000.0);
  EXPECT_EQ(Static("UTC", {}), -2208988800000.0);
  // 03:04:05 on that day is 1577934245000; the +01:30 adds 5400000 and the :006 adds 6. After a
  // point, as in the next case, the milliseconds are not counted.
  EXPECT_EQ(Static("parse", {Str("2020-01-02T03:04:05:006+01:30")}), 1577939645006.0);
  EXPECT_EQ(Static("parse", {Str("2020-01-02T03:04:05.006Z")}), 1577934245000.0);
  EXPECT_EQ(Static("parse", {Str("x2020")}), 0);
  EXPECT_EQ(Static("parse", {}), 0);
  EXPECT_EQ(Static("parse", {Str("2020-1")}), Static("parse", {Str("2020")}));  // a part needs all its digits
  EXPECT_EQ(ISO(New(Reals({0}))), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(ISO(New(Reals({-1}))), "1969-12-31T23:59:59.999Z");
  // A single number is stored unchanged even beyond the 8.64e15 limit of a Date, while year and
  // month fields that pass the limit give NaN.
  EXPECT_EQ(TimeOf(New(Reals({1e16}))), 1e16);
  EXPECT_TRUE(std::isnan(TimeOf(New(Reals({300000, 0})))));
  EXPECT_EQ(TimeOf(New({Str("2020-01-01")})), 1577836800000.0);
  double now = Static("now", {});
  // now is in whole seconds, so the comparison with a new date needs room for a second's step.
  EXPECT_EQ(std::fmod(now, 1000), 0);
  EXPECT_NEAR(TimeOf(New({})), now, 2000);
}

TEST_F(JSDateTest, UnimplementedMembersAndBadTimesRaise) {
  KXObjectBase* date = New({});
  EXPECT_NE(Thrown([&] { Call(JS_DatePrototype, "getTime", {}, KXObjectBase_AsSelf(date)); }).find("unimplemented function"),
            std::string::npos);
  // Called as a function, Date asks its unimplemented toString.
  EXPECT_NE(Thrown([&] { Call(GlobalObject, "Date", {}); }).find("unimplemented function"), std::string::npos);
  // No time value, or an invalid one: RangeError.
  EXPECT_NE(Thrown([&] { ISO(JS_DatePrototype); }).find("NoMessage"), std::string::npos);
  EXPECT_NE(Thrown([&] { ISO(New(Reals({NAN}))); }).find("NoMessage"), std::string::npos);
  // -62167219200000 is the start of year 0; one day earlier falls in year -1, written with a sign
  // and six digits.
  EXPECT_EQ(ISO(New(Reals({-62167219200000.0 - 86400000.0}))), "-000001-12-31T00:00:00.000Z");
  EXPECT_EQ(KXObjectBase_FindProperty(Date(), "UTC")->flags, 0u);
  EXPECT_EQ(KXObjectBase_FindProperty(JS_DatePrototype, "toISOString")->flags, JS_FLAGS_HIDDEN);
}

TEST_F(JSDateTest, UtcAndIsoTextAgreeWithNode) {
  std::ifstream file(RUNNER_SOURCE_DIR "/tests/lang/data/js_date_oracle.tsv");
  ASSERT_TRUE(file.good());
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    std::istringstream f(line);
    std::string op;
    f >> op;
    if (op == "UTC") {
      double fields[7], expected;
      for (double& x : fields) f >> x;
      f >> expected;
      EXPECT_EQ(Static("UTC", Reals({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]})), expected)
          << line;
    } else {
      double t;
      std::string expected;
      f >> t >> expected;
      EXPECT_EQ(ISO(New(Reals({t}))), expected) << line;
    }
    ++rows;
  }
  // An exact count, so an empty or shortened data file cannot pass.
  EXPECT_EQ(rows, 600);
}

}  // namespace
