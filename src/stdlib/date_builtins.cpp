// The date built-ins. A datetime is a real count of days from 1899-12-30, the time of day its
// fraction; every value made here carries an extra half second, so that truncating back to
// whole seconds gives the exact second.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "stdlib/date.h"
#include "stdlib/string_builtins.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Turns datetimes into calendar fields and back, and exposes this as built-in functions. A value
// goes through SecondsOf to a time_t and through BreakDown to a struct tm, from which the getters,
// day counts and texts are read; MakeSeconds and ValueOfSeconds lead back. The time-zone setting
// kept by Date_SetTimezone picks local time or UTC for creating, reading and formatting, while the
// adding functions stay in UTC. Spans, comparisons and the date and time parts work on the number
// itself and ignore the setting. Date_AddBuiltins binds the script names to the functions.
constexpr double kEpochDay = 25569;  // 1970-01-01
constexpr double kSecondsPerDay = 86400;
// February holds its common-year length here; DaysInMonth supplies the 29.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
// month0 counts from 0 and indexes the table unchecked, so a caller must keep it within 0 to 11.
int DaysInMonth(int64_t year, int month0) { return month0 == 1 && IsLeap(year) ? 29 : kMonthDays[month0]; }

// Second 0 becomes 25569 + 0.5 / 86400. SecondsOf gets 0.5 back and floors it to 0; without the
// half, a rounding error just below a whole second would read as the second before.
double ValueOfSeconds(time_t t) { return ((double)t + 0.5) / kSecondsPerDay + kEpochDay; }

// The whole seconds since 1970 of a value; false when they do not fit a time. Rounded down,
// not toward zero, so that a value before 1970 also reads back the second it was made from.
bool SecondsOf(double d, time_t* out) {
  // A value made from second -1 gives -0.5 here, and floor returns -1 where a cast alone would
  // give 0.
  double s = std::floor((d - kEpochDay) * kSecondsPerDay);
  // The bound lies just under 2^63, since casting a double outside the range of time_t is
  // undefined. Written as a negation, the test also turns away NaN, which fails every comparison.
  if (!(std::fabs(s) < 9.2e18)) return false;
  *out = (time_t)s;
  return true;
}

// The value's calendar fields in the current mode (UTC always for the adding built-ins).
bool BreakDown(double d, struct tm* out, bool utc) {
  time_t t;
  if (!SecondsOf(d, &t)) return false;
  // Both library calls return null when the year does not fit the int in tm_year, so a value can
  // pass SecondsOf and still fail here.
  return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}
bool BreakDown(double d, struct tm* out) { return BreakDown(d, out, Date_GetTimezone() == kTimezoneUTC); }

// Seconds of calendar fields, normalised by the system library. A time of -1 is a real
// second (1969-12-31 23:59:59 UTC): only errno tells a failure.
bool MakeSeconds(struct tm* fields, bool utc, time_t* out) {
  // Cleared first, because an errno left by some earlier call would make a genuine -1 look like a
  // failure.
  errno = 0;
  time_t t = utc ? timegm(fields) : mktime(fields);
  if (t == (time_t)-1 && errno != 0) return false;
  *out = t;
  return true;
}

// Day of the year counted from 1; 0 for a year below 0.
int32_t DayOfYear(const struct tm& tm) {
  // Widened before adding, as tm_year close to INT_MAX would overflow an int.
  int64_t year = (int64_t)tm.tm_year + 1900;
  if (year < 0) return 0;
  int32_t day = tm.tm_mday;
  // Adds the full months before the current one: 1 March 2024 gives 1 + 31 + 29 = 61.
  for (int m = 0; m < tm.tm_mon && m < 12; ++m) day += DaysInMonth(year, m);
  return day;
}

// Equality is tested first and -1 is what remains, so a NaN on either side also gives -1.
int Compare(double a, double b) { return a == b ? 0 : b < a ? 1 : -1; }
// modf keeps the sign: 2.75 gives 0.75 and -1.25 gives -0.25.
double Fraction(double d) {
  double whole;
  return std::modf(d, &whole);
}

// ---- making and adding ------------------------------------------------------------------

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  Return_Real(result, ValueOfSeconds(time(nullptr)));
}

// Fields out of range are carried over rather than refused: month 13 is January of the next year,
// and day 0 is the last day of the month before.
void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  struct tm fields = {};
  int32_t year = KXGI32(args, 0);
  // Years below 1900 are all taken as 1900, which also keeps the subtraction from overflowing.
  fields.tm_year = year < 1900 ? 0 : year - 1900;
  // Months count from 0 in struct tm. The subtraction is done in 64 bits and clamped, so that
  // INT_MIN does not overflow.
  fields.tm_mon = (int)std::max<int64_t>(INT_MIN, (int64_t)KXGI32(args, 1) - 1);
  fields.tm_mday = KXGI32(args, 2);
  fields.tm_hour = KXGI32(args, 3);
  fields.tm_min = KXGI32(args, 4);
  fields.tm_sec = KXGI32(args, 5);
  // Lets mktime work out whether summer time applies on that date; 0 would declare standard time
  // and shift summer dates by an hour.
  fields.tm_isdst = -1;
  time_t t;
  if (!MakeSeconds(&fields, Date_GetTimezone() == kTimezoneUTC, &t)) {
    VM_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    t = -1;  // what a quiet run gets
  }
  Return_Real(result, ValueOfSeconds(t));
}

// Checks without normalising, so 31 April is invalid here although date_create_datetime would make
// it 1 May.
void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int32_t year = KXGI32(args, 0), month = KXGI32(args, 1), day = KXGI32(args, 2);
  int32_t hour = KXGI32(args, 3), minute = KXGI32(args, 4), second = KXGI32(args, 5);
  // The month test must stand before DaysInMonth, which uses month - 1 as an array index; && stops
  // at the first failure.
  bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1) &&
               hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  Return_Real(result, valid ? 1 : 0);
}

// Chosen at compile time as the template argument of F_DateInc.
enum Field { kYear, kMonth, kWeek, kDay, kHour, kMinute, kSecond };

// The amount added to one field in UTC, normalised by the system library; -1 on failure.
template <Field F>
void F_DateInc(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  struct tm tm;
  // Being in UTC, the sum meets no summer-time jumps: a day added is always 24 hours.
  if (!BreakDown(KXGR(args, 0), &tm, true)) return Return_Real(result, -1);
  // 64 bits wide, so that neither seven times the amount nor the sum below can overflow.
  int64_t amount = KXGI32(args, 1);
  // Weeks have no field of their own and go into the day of the month.
  int* field = F == kYear ? &tm.tm_year : F == kMonth ? &tm.tm_mon : F == kWeek || F == kDay ? &tm.tm_mday
             : F == kHour ? &tm.tm_hour : F == kMinute ? &tm.tm_min : &tm.tm_sec;
  // One week after 29 January sets day 36, which timegm turns into 5 February. One month after 31
  // January 2023 asks for 31 February and lands on 3 March.
  int64_t sum = *field + (F == kWeek ? 7 * amount : amount);
  if (sum < INT_MIN || sum > INT_MAX) return Return_Real(result, -1);
  *field = (int)sum;
  time_t t;
  if (!MakeSeconds(&tm, true, &t)) return Return_Real(result, -1);
  Return_Real(result, ValueOfSeconds(t));
}

// ---- taking apart ----------------------------------------------------------------------

template <int (*Get)(const struct tm&), int kFailure>
void F_DateGet(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // Get receives fully filled fields or is not called at all; kFailure is then the result, given
  // for each built-in in the table below.
  struct tm tm;
  Return_Real(result, BreakDown(KXGR(args, 0), &tm) ? Get(tm) : kFailure);
}

int Year(const struct tm& tm) { return tm.tm_year + 1900; }
int Month(const struct tm& tm) { return tm.tm_mon + 1; }
// Plain sevenths of the day number, not calendar weeks: 1 to 6 January are week 0, the 7th starts
// week 1, and 31 December is week 52.
int Week(const struct tm& tm) { return DayOfYear(tm) / 7; }
int Day(const struct tm& tm) { return tm.tm_mday; }
int Hour(const struct tm& tm) { return tm.tm_hour; }
int Minute(const struct tm& tm) { return tm.tm_min; }
int Second(const struct tm& tm) { return tm.tm_sec; }
// Counts from 0 for Sunday to 6 for Saturday.
int Weekday(const struct tm& tm) { return tm.tm_wday; }
int HourOfYear(const struct tm& tm) { return (DayOfYear(tm) - 1) * 24 + tm.tm_hour; }
// The day number starts at 1, hence the - 1: 2 January 01:05 gives 1440 + 60 + 5 = 1505.
int MinuteOfYear(const struct tm& tm) { return (DayOfYear(tm) - 1) * 1440 + tm.tm_hour * 60 + tm.tm_min; }
int SecondOfYear(const struct tm& tm) {
  return (DayOfYear(tm) - 1) * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}
int MonthLength(const struct tm& tm) { return DaysInMonth((int64_t)tm.tm_year + 1900, tm.tm_mon); }
int YearLength(const struct tm& tm) { return IsLeap((int64_t)tm.tm_year + 1900) ? 366 : 365; }
int Leap(const struct tm& tm) { return IsLeap((int64_t)tm.tm_year + 1900) ? 1 : 0; }

// Both dates are broken down under the same time-zone setting, so the fields can be compared
// directly.
void F_DateIsToday(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  struct tm tm, now;
  if (!BreakDown(KXGR(args, 0), &tm)) return Return_Real(result, 0);
  Date_GetCurrentTm(&now);
  Return_Real(result, tm.tm_year == now.tm_year && tm.tm_mon == now.tm_mon && tm.tm_mday == now.tm_mday ? 1 : 0);
}

// ---- spans, comparisons, parts ------------------------------------------------------------

// Spans per day. Referenced rather than passed by value: clang 14 takes no double template
// arguments, and the fuzz builds use it.
constexpr double kYearsPerDay = 0.0027378507871321013, kMonthsPerDay = 0.03285420944558522, kWeeksPerDay = 1.0 / 7,
                 kDaysPerDay = 1.0, kHoursPerDay = 24.0, kMinutesPerDay = 1440.0;

// A reference argument needs an object with static storage, which the namespace constants are;
// kSecondsPerDay serves here too.
template <const double& kPerDay>
void F_DateSpan(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The order of the two values does not matter, and parts of a unit are kept: 1.5 days apart
  // gives 36 hours.
  Return_Real(result, std::fabs(KXGR(args, 0) - KXGR(args, 1)) * kPerDay);
}

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, Compare(KXGR(args, 0), KXGR(args, 1)));
}
// Compares the integer day counts from KXGI32. Those days change at midnight UTC, whatever the
// time-zone setting.
void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, Compare(KXGI32(args, 0), KXGI32(args, 1)));
}
void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The days drop out: 10.25 against 3.5 compares 0.25 with 0.5 and gives -1.
  Return_Real(result, Compare(Fraction(KXGR(args, 0)), Fraction(KXGR(args, 1))));
}
void F_DateDateOf(RValue& result, CInstance*, CInstance*, int32_t, Args args) { Return_Real(result, KXGI32(args, 0)); }
void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, Fraction(KXGR(args, 0)));
}

// ---- text ------------------------------------------------------------------------------

constexpr char kDatetimeFormat[] = "%c", kDateFormat[] = "%x", kTimeFormat[] = "%X";

// Formatted in the environment's locale object; the process locale is never switched.
template <const char* kFormat>
void F_DateString(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  struct tm tm;
  char text[1024];
  const char* out = "invalid time";
  // strftime_l returns 0 when the text does not fit the buffer, leaving its contents unspecified,
  // so the fallback text stays in that case.
  if (BreakDown(KXGR(args, 0), &tm) && strftime_l(text, sizeof text, kFormat, &tm, String_Locale()) > 0) out = text;
  RValue_Release(&result);
  RValue_SetString(&result, out);
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // Any number but 0 selects UTC. The mapping is needed here, since Date_SetTimezone itself would
  // take 5 as local.
  Date_SetTimezone(KXGI32(args, 0) == 0 ? kTimezoneLocal : kTimezoneUTC);
  Return_Real(result, 0);
}
void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int32_t, Args) { Return_Real(result, Date_GetTimezone()); }

}  // namespace

void Date_AddBuiltins() {
  // Each row holds name, function and argument count. The functions do not look at the count they
  // are called with, so the last column must cover the highest argument index they read.
  static const BuiltinRow kRows[] = {
      {"date_current_datetime", F_DateCurrentDatetime, 0},
      {"date_create_datetime", F_DateCreateDatetime, 6},
      {"date_valid_datetime", F_DateValidDatetime, 6},
      {"date_inc_year", F_DateInc<kYear>, 2},
      {"date_inc_month", F_DateInc<kMonth>, 2},
      {"date_inc_week", F_DateInc<kWeek>, 2},
      {"date_inc_day", F_DateInc<kDay>, 2},
      {"date_inc_hour", F_DateInc<kHour>, 2},
      {"date_inc_minute", F_DateInc<kMinute>, 2},
      {"date_inc_second", F_DateInc<kSecond>, 2},
      {"date_get_year", F_DateGet<Year, -1>, 1},
      {"date_get_month", F_DateGet<Month, -1>, 1},
      {"date_get_week", F_DateGet<Week, -1>, 1},
      {"date_get_day", F_DateGet<Day, -1>, 1},
      {"date_get_hour", F_DateGet<Hour, -1>, 1},
      {"date_get_minute", F_DateGet<Minute, -1>, 1},
      {"date_get_second", F_DateGet<Second, -1>, 1},
      {"date_get_weekday", F_DateGet<Weekday, -1>, 1},
      {"date_get_day_of_year", F_DateGet<DayOfYear, 0>, 1},
      {"date_get_hour_of_year", F_DateGet<HourOfYear, 0>, 1},
      {"date_get_minute_of_year", F_DateGet<MinuteOfYear, 0>, 1},
      {"date_get_second_of_year", F_DateGet<SecondOfYear, 0>, 1},
      {"date_year_span", F_DateSpan<kYearsPerDay>, 2},
      {"date_month_span", F_DateSpan<kMonthsPerDay>, 2},
      {"date_week_span", F_DateSpan<kWeeksPerDay>, 2},
      {"date_day_span", F_DateSpan<kDaysPerDay>, 2},
      {"date_hour_span", F_DateSpan<kHoursPerDay>, 2},
      {"date_minute_span", F_DateSpan<kMinutesPerDay>, 2},
      {"date_second_span", F_DateSpan<kSecondsPerDay>, 2},
      {"date_compare_datetime", F_DateCompareDatetime, 2},
      {"date_compare_date", F_DateCompareDate, 2},
      {"date_compare_time", F_DateCompareTime, 2},
      {"date_date_of", F_DateDateOf, 1},
      {"date_time_of", F_DateTimeOf, 1},
      {"date_datetime_string", F_DateString<kDatetimeFormat>, 1},
      {"date_date_string", F_DateString<kDateFormat>, 1},
      {"date_time_string", F_DateString<kTimeFormat>, 1},
      {"date_days_in_month", F_DateGet<MonthLength, 0>, 1},
      {"date_days_in_year", F_DateGet<YearLength, 365>, 1},
      {"date_leap_year", F_DateGet<Leap, 0>, 1},
      {"date_is_today", F_DateIsToday, 1},
      {"date_set_timezone", F_DateSetTimezone, 1},
      {"date_get_timezone", F_DateGetTimezone, 0},
  };
  BuiltinTable_AddRows(kRows);
}
