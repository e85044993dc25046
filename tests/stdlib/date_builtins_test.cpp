// The date built-ins: the cases of their rules as a table, Python's calendar as the oracle in
// UTC mode, local mode with pinned time zones across a daylight-saving change, and the
// locale's formats.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "stdlib/date.h"
#include "debugger/debug_builtins.h"
#include "stdlib/string_builtins.h"
#include "value/builtin_call_support.h"
#include "value/value_test_support.h"

namespace {

// Checks the date built-ins by calling them by name through the registered table, as scripts do. A
// date is a double counting days, with 25569 at the start of 1970, so tests make values with
// Create and pass them to getters, increments and text routines. Each test starts in UTC mode,
// which is state shared by the process; local mode is chosen where a test needs it and put back at
// the end. Expected values come from fixed cases, from Python, or from pinned time zones.
class DateBuiltins : public ValueTest {
 protected:
  void SetUp() override {
    int32_t id;
    // The table outlives a single test and registering again appends rows, so it is filled only
    // when the name cannot be found.
    if (!FunctionId_FromName("date_create_datetime", &id)) Misc_RegisterBuiltins();
    Date_SetTimezone(kTimezoneUTC);
  }
  void TearDown() override {
    Date_SetTimezone(kTimezoneLocal);
    ValueTest::TearDown();
  }
  static double Call(const char* name, std::initializer_list<double> args) { return CallRealBuiltin(name, args); }
  static double Create(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Call("date_create_datetime", {(double)y, (double)mo, (double)d, (double)h, (double)mi, (double)s});
  }
  static std::string Text(const char* name, double value) {
    RValue arg = Real(value), result;
    RValue_SetUndefined(&result);
    EXPECT_EQ(CallBuiltinCatching(name, {arg}, &result), "");
    // The text is copied before the release below, since it belongs to the result; a null text
    // becomes a marker because std::string cannot be built from null.
    std::string text = RValue_Text(&result) ? RValue_Text(&result) : "<not text>";
    RValue_Release(&result);
    return text;
  }
};

// Runs a shell command and answers what it printed.
std::string Output(const std::string& command) {
  std::string out;
  // If the command cannot be started the answer is empty, so callers must notice missing output
  // themselves.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST_F(DateBuiltins, TheRulesCases) {
  EXPECT_EQ(Create(1850, 6, 1), Create(1900, 6, 1));
  const double jan31 = Create(2023, 1, 31), leapJan31 = Create(2024, 1, 31);
  // The day is kept and the overflow carried: February 31 is three days past the 28th in 2023,
  // giving March 3, and two past the 29th in 2024, giving March 2.
  EXPECT_EQ(Call("date_inc_month", {jan31, 1}), Create(2023, 3, 3));
  EXPECT_EQ(Call("date_inc_month", {leapJan31, 1}), Create(2024, 3, 2));
  EXPECT_EQ(Call("date_inc_day", {jan31, -31}), Create(2022, 12, 31));
  // Weeks are the day of the year divided by 7, rounded down: day 1 gives 0 and day 7 already
  // gives 1.
  EXPECT_EQ(Call("date_get_week", {Create(2023, 1, 1)}), 0);
  EXPECT_EQ(Call("date_get_week", {Create(2023, 1, 7)}), 1);
  const struct {
    double fields[6];
    double valid;
  } validity[] = {
      {{2024, 2, 29, 0, 0, 0}, 1}, {{2023, 2, 29, 0, 0, 0}, 0}, {{1969, 12, 31, 0, 0, 0}, 0},
      {{2023, 5, 5, 10, 10, 60}, 0}, {{2023, 13, 1, 0, 0, 0}, 0}, {{2023, 12, 31, 23, 59, 59}, 1},
  };
  for (const auto& v : validity) {
    const double* f = v.fields;
    EXPECT_EQ(Call("date_valid_datetime", {f[0], f[1], f[2], f[3], f[4], f[5]}), v.valid) << f[0] << "-" << f[1] << "-" << f[2];
  }
  // Both values lie in day 25569, so the dates compare equal, while the fractions .9 and .1 order
  // the times.
  EXPECT_EQ(Call("date_compare_date", {25569.9, 25569.1}), 0);
  EXPECT_EQ(Call("date_compare_time", {25569.9, 25569.1}), 1);
  EXPECT_EQ(Call("date_compare_datetime", {2, 3}), -1);
  EXPECT_EQ(Call("date_days_in_year", {Create(2100, 6, 1)}), 365);
  EXPECT_EQ(Call("date_days_in_year", {Create(2000, 6, 1)}), 366);
  EXPECT_EQ(Call("date_days_in_month", {Create(2024, 2, 10)}), 29);
  EXPECT_EQ(Call("date_leap_year", {Create(1900, 3, 1)}), 0);
  EXPECT_EQ(Call("date_day_span", {10.25, 12.75}), 2.5);
  // The split truncates toward zero, not down: -3.75 gives -3 and -0.75, which add up to the value
  // again.
  EXPECT_EQ(Call("date_date_of", {-3.75}), -3);
  EXPECT_EQ(Call("date_time_of", {-3.75}), -0.75);
  EXPECT_EQ(Call("date_is_today", {Call("date_current_datetime", {})}), 1);
  EXPECT_EQ(Call("date_is_today", {Create(2001, 1, 1)}), 0);
  // Values too large to break down give each getter's failure value.
  EXPECT_EQ(Call("date_get_year", {1e300}), -1);
  EXPECT_EQ(Call("date_get_day_of_year", {1e300}), 0);
  EXPECT_EQ(Call("date_days_in_year", {NAN}), 365);
  EXPECT_EQ(Call("date_inc_day", {1e300, 1}), -1);
  EXPECT_EQ(Text("date_datetime_string", 1e300), "invalid time");

  // A mode of 2 is refused without an error: the mode stays 1, the UTC mode set in SetUp.
  EXPECT_EQ(Call("date_set_timezone", {2}), 0);
  EXPECT_EQ(Call("date_get_timezone", {}), 1);
  Call("date_set_timezone", {0});
  EXPECT_EQ(Call("date_get_timezone", {}), 0);
}

// The seconds of a value are always (d - 25569) x 86400, and 1969-12-31 23:59:59 UTC, whose
// time is -1, is a date like any other.
TEST_F(DateBuiltins, TheEpochsNeighboursAreReadAsTheyAre) {
  const double epoch = Create(1970, 1, 1);
  // Created values sit half a second past their whole second: 0.5 / 86400 is about 0.0000057870 of
  // a day.
  EXPECT_NEAR(epoch, 25569.0000057870, 1e-10);
  EXPECT_EQ(Call("date_get_year", {epoch}), 1970);
  EXPECT_EQ(Call("date_get_second", {epoch}), 0);
  RValue result;
  RValue_SetUndefined(&result);
  std::vector<RValue> fields;
  for (double f : {1969, 12, 31, 23, 59, 59}) fields.push_back(Real(f));
  EXPECT_EQ(CallBuiltinCatching("date_create_datetime", fields, &result), "");
  // With the half second added, time -1 becomes -0.5 seconds, still just below 25569.
  EXPECT_LT(result.real, 25569);
  EXPECT_EQ(Call("date_get_year", {result.real}), 1969);
  EXPECT_EQ(Call("date_get_second", {result.real}), 59);
}

TEST_F(DateBuiltins, AgreeWithPythonsCalendarInUtc) {
  std::istringstream lines(Output(std::string("python3 ") + RUNNER_SOURCE_DIR + "/tests/stdlib/date_oracle.py 46 400"));
  std::string line;
  int cases = 0;
  const char* getters[] = {"date_get_year", "date_get_month", "date_get_day", "date_get_hour",
                           "date_get_minute", "date_get_second", "date_get_weekday", "date_get_day_of_year"};
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    double fields[6], expected[8], amount;
    std::string valueText, field, incText;
    // Each line holds six date fields, the expected value, eight getter results in the order of
    // getters, then an increment's unit, amount and result.
    for (double& x : fields) f >> x;
    f >> valueText;
    for (double& x : expected) f >> x;
    f >> field >> amount >> incText;
    const double value = Create((int)fields[0], (int)fields[1], (int)fields[2], (int)fields[3], (int)fields[4], (int)fields[5]);
    EXPECT_EQ(value, strtod(valueText.c_str(), nullptr)) << line;
    for (int g = 0; g < 8; ++g) EXPECT_EQ(Call(getters[g], {value}), expected[g]) << getters[g] << ": " << line;
    EXPECT_EQ(Call("date_get_week", {value}), std::floor(expected[7] / 7)) << line;
    EXPECT_EQ(Call(("date_inc_" + field).c_str(), {value, amount}), strtod(incText.c_str(), nullptr)) << line;
    ++cases;
  }
  // Without this count a Python run that printed nothing would pass with no case compared.
  EXPECT_EQ(cases, 400);
}

// Local mode follows the pinned zone: across its spring change a day has 23 hours.
TEST_F(DateBuiltins, LocalModeFollowsThePinnedZone) {
  const char* saved = getenv("TZ");
  // Copied because setenv may invalidate what getenv returned; afterwards the pointer only tells
  // whether the variable was set.
  std::string savedZone = saved ? saved : "";
  const struct {
    const char* zone;
    int month, day;  // the day clocks go forward (any day in UTC)
    double hours;
    int utcHourAtNoon;  // of the day after the change
  } zones[] = {{"America/New_York", 3, 10, 23, 16}, {"Europe/Berlin", 3, 31, 23, 10}, {"UTC", 3, 31, 24, 12}};
  for (const auto& z : zones) {
    setenv("TZ", z.zone, 1);
    tzset();
    // Needed on each pass, as the previous one ended in UTC mode.
    Date_SetTimezone(kTimezoneLocal);
    double before = Create(2024, z.month, z.day - 1, 12), after = Create(2024, z.month, z.day, 12);
    EXPECT_NEAR(Call("date_hour_span", {before, after}), z.hours, 1e-6) << z.zone;
    EXPECT_EQ(Call("date_get_hour", {after}), 12) << z.zone;
    // The value is an instant and only its reading depends on the mode: noon in New York's summer
    // time, four hours behind, reads as 16.
    Date_SetTimezone(kTimezoneUTC);
    EXPECT_EQ(Call("date_get_hour", {after}), z.utcHourAtNoon) << z.zone;
  }
  if (saved) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(DateBuiltins, StringsUseTheEnvironmentsLocaleWithoutSwitchingTheProcess) {
  const char* saved = getenv("LC_ALL");
  std::string savedAll = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  String_InitLocale();
  std::string before = setlocale(LC_ALL, nullptr);
  const double value = Create(2023, 7, 4, 15, 6, 9);
  // Undoes Create's encoding to get whole Unix seconds for Python: days since 25569 times 86400,
  // less the half second.
  const long seconds = lround((value - 25569) * 86400 - 0.5);
  for (const char* format : {"%c", "%x", "%X"}) {
    std::string expected = Output("LC_ALL=C.UTF-8 python3 -c 'import locale, time; locale.setlocale(locale.LC_ALL, \"\"); "
                                  "print(time.strftime(\"" + std::string(format) + "\", time.gmtime(" + std::to_string(seconds) + ")), end=\"\")'");
    const char* name = format[1] == 'c' ? "date_datetime_string" : format[1] == 'x' ? "date_date_string" : "date_time_string";
    EXPECT_EQ(Text(name, value), expected) << format;
  }
  // The formatting must leave the process locale alone, or number output such as the decimal point
  // below could change.
  EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
  char number[16];
  snprintf(number, sizeof number, "%.1f", 1.5);
  EXPECT_STREQ(number, "1.5");
  if (saved) setenv("LC_ALL", savedAll.c_str(), 1);
  else unsetenv("LC_ALL");
  // Runs after the variable is restored, so later tests do not keep the locale pinned here.
  String_InitLocale();
}

}  // namespace
