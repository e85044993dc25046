// The Date object: time values in milliseconds since 1970 UTC, the constructor, Date.now,
// Date.UTC, Date.parse and toISOString; every other member is unimplemented.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "platform/utf8.h"
#include "value/args.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/script_ref.h"

namespace {

// Works out dates in a proleptic Gregorian calendar from doubles that count milliseconds, with NaN
// standing for an invalid time. Fields go through MakeDay and MakeTime into MakeDate, while
// ToISOString takes a time value apart again with YearFromTime, MonthFromTime and DateFromTime.
// Both the constructor and the plain call choose their time in TimeFromArguments and store it as
// an own property of the object, which is where ToISOString looks for it. JS_InitDateObject has to
// run before a date is made, because it sets the prototype that NewDate links to.
constexpr const char* kPrimitive = "[[PrimitiveValue]]";
constexpr double kMsPerDay = 86400000;
constexpr double kMaxTime = 8.64e15;
// Days before each month in a common year, indexed by month from 0; MonthStart adds the leap day.
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// --- calendar arithmetic in UTC ------------------------------------------------------------

// Modulo with the divisor's sign.
double Mod(double a, double b) {
  // fmod keeps the sign of the dividend, so a negative remainder is moved up: Mod(-1, 12) gives
  // 11, which is December.
  double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}
// Rounding down rather than toward zero puts times before 1970 on the right day: t = -1 is day -1,
// not day 0.
double Day(double t) { return std::floor(t / kMsPerDay); }
bool IsLeap(double y) { return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0); }
// Days from 1 January 1970 to 1 January of y, negative before 1970. The three quotients count the
// leap days in between: for 2000 it is 365 * 30 + 7 - 0 + 0 = 10957.
double DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
double TimeFromYear(double y) { return kMsPerDay * DayFromYear(y); }
double YearFromTime(double t) {
  // The mean year length gives only an estimate, which the two loops correct. For 1 January 1971
  // the quotient 365 / 365.2425 is below 1 and gives 1970, then the second loop steps to 1971.
  double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
  while (TimeFromYear(y) > t) --y;
  while (TimeFromYear(y + 1) <= t) ++y;
  return y;
}
int MonthStart(int month, bool leap) { return kMonthStart[month] + (leap && month >= 2 ? 1 : 0); }
int MonthFromTime(double t) {
  // The day of the year, counted from 0.
  double y = YearFromTime(t), day = Day(t) - DayFromYear(y);
  // Searches back from December for the last month that starts on or before the day. Day 59 is in
  // March in a common year (start 59) but in February in a leap year, where March starts at 60.
  int month = 11;
  while (month > 0 && day < MonthStart(month, IsLeap(y))) --month;
  return month;
}
int DateFromTime(double t) {
  double y = YearFromTime(t);
  return (int)(Day(t) - DayFromYear(y) - MonthStart(MonthFromTime(t), IsLeap(y))) + 1;
}

// Fields may lie outside their usual range and simply carry over: 90 minutes add 5400000 ms.
double MakeTime(double hours, double minutes, double seconds, double ms) {
  if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds) || !std::isfinite(ms)) return JS_GlobalNaN();
  return std::floor(hours) * 3600000 + std::floor(minutes) * 60000 + std::floor(seconds) * 1000 + std::floor(ms);
}
double MakeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return JS_GlobalNaN();
  // Whole years are carried out of the month, in both directions: month 14 of 2020 becomes month 2
  // of 2021, and month -1 becomes month 11 of the year before. This keeps m within 0 to 11, as the
  // index into kMonthStart requires.
  double y = std::floor(year) + std::floor(std::floor(month) / 12), m = Mod(std::floor(month), 12);
  double t = TimeFromYear(y);
  // A finite but huge year can still overflow in the multiplication, so the result is tested
  // again.
  if (!std::isfinite(t)) return JS_GlobalNaN();
  // The date counts from 1, hence the - 1; date 0 is therefore the last day of the month before.
  return Day(t) + MonthStart((int)m, IsLeap(y)) + std::floor(date) - 1;
}
double MakeDate(double day, double time) {
  if (!std::isfinite(day) || !std::isfinite(time)) return JS_GlobalNaN();
  return day * kMsPerDay + time;
}
// The limit itself, 100 million days either side of 1970, is still valid; anything beyond it
// becomes NaN.
double TimeClip(double t) { return !std::isfinite(t) || std::fabs(t) > kMaxTime ? JS_GlobalNaN() : std::floor(t); }

double Now() { return (double)time(nullptr) * 1000; }

// Year, month, date, hours, minutes, seconds and milliseconds from the arguments (absent
// ones at their defaults); a year from 0 to 99 is 1900 + year.
double FromFields(int32_t argc, RValue* args, double year) {
  double f[7] = {year, 0, 1, 0, 0, 0, 0};
  // Arguments after the seventh are not read.
  for (int32_t i = 0; i < argc && i < 7; ++i) f[i] = KXGR(args, i);
  if (f[0] >= 0 && f[0] <= 99) f[0] = 1900 + std::floor(f[0]);  // NaN fails both tests
  return TimeClip(MakeDate(MakeDay(f[0], f[1], f[2]), MakeTime(f[3], f[4], f[5], f[6])));
}

// --- parse ---------------------------------------------------------------------------------

struct Reader {
  // The read position; the methods move it only when they succeed, so a failed attempt can be
  // followed by another.
  const char* at;
  bool Take(char c) {
    if (*at != c) return false;
    ++at;
    return true;
  }
  // n decimal digits; nothing is consumed when they are not all there.
  bool Digits(int n, int* out) {
    // Works on a copy of the position, and writes out only at the end, so that a failure also
    // leaves the caller's default value in place.
    const char* p = at;
    int value = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t c = *p ? UTF8_DecodeNext(&p) : 0;  // nothing past the end is read
      if (c < '0' || c > '9') return false;
      value = value * 10 + (int)(c - '0');
    }
    at = p;
    *out = value;
    return true;
  }
  // A separator and n digits.
  bool Part(char separator, int n, int* out) {
    // The separator may match while the digits do not, so the position before the separator is
    // kept and restored.
    const char* start = at;
    if (Take(separator) && Digits(n, out)) return true;
    at = start;
    return false;
  }
};

double Parse(const char* text) {
  Reader r{text};
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0, offsetHours = 0, offsetMinutes = 0;
  double sign = 0;
  // The chain stops at the first part that is missing and the later fields keep their defaults:
  // "2020-03" is midnight on 1 March 2020.
  if (r.Digits(4, &year) && r.Part('-', 2, &month) && r.Part('-', 2, &day) && r.Part('T', 2, &hour) &&
      r.Part(':', 2, &minute) && r.Part(':', 2, &second) && r.Part(':', 3, &ms)) {
    char s = *r.at;
    if ((s == '+' || s == '-') && r.Part(s, 2, &offsetHours)) {
      sign = s == '+' ? 1 : -1;
      // The minutes of the offset are optional; without them offsetMinutes stays 0.
      r.Part(':', 2, &offsetMinutes);
    }
  }
  // The text counts months from 1 and MakeDay from 0. Without an offset sign is 0 and the last
  // term vanishes.
  return MakeDate(MakeDay(year, month - 1, day), MakeTime(hour, minute, second, ms)) +
         sign * (offsetHours * 3600000.0 + offsetMinutes * 60000.0);
}

// --- the object ----------------------------------------------------------------------------

KXObjectBase* NewDate(double time) {
  KXObjectBase* date = JS_NewPlainObject();
  date->m_className = "Date";
  date->m_prototype = JS_DatePrototype;
  // The prototype is stored straight into the field, so the collector has to be told of the new
  // reference.
  GC_WriteBarrier(date, JS_DatePrototype);
  KXObjectBase_AddReal(date, kPrimitive, time, 0);
  return date;
}

double TimeFromArguments(int32_t argc, RValue* args) {
  // No argument means the current time, one is a text to parse or a time value, and two or more
  // are calendar fields from the year on.
  if (argc == 0) return Now();
  if (argc == 1) return RValue_Kind(&args[0]) == VALUE_STRING ? Parse(KXGS(args, 0)) : KXGR(args, 0);
  double t = FromFields(argc, args, 0);
  return JS_ExceptionHeld ? 0 : t;  // reading the arguments threw
}

void Construct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* date = NewDate(TimeFromArguments(argc, args));
  RValue_Release(result);
  *result = JS_ObjectValue(date);
}

// Called as a function: the text of a new Date, which asks its unimplemented toString.
void Call(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue date = JS_ObjectValue(NewDate(TimeFromArguments(argc, args))), text;
  // On a failure or a pending exception the result is left as it was.
  if (JS_ToString(&text, &date) != JS_OK) return;
  RValue_Release(&result);
  result = text;
}

void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

void DateNow(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, Now()); }
void DateUTC(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { SetReal(result, FromFields(argc, args, 0)); }
void DateParse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Parse(argc > 0 ? KXGS(args, 0) : ""));
}

void ToISOString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* object = (KXObjectBase*)self;
  // Only an own time value counts; an object without one ends up with NaN and the RangeError
  // below.
  const RValue* cell = object && KXObjectBase_HasOwnProperty(object, kPrimitive) ? KXObjectBase_FindProperty(object, kPrimitive) : nullptr;
  double t = cell ? JS_NumberValue(cell) : NAN;
  if (!std::isfinite(t)) return JS_ThrowRangeError("NoMessage");
  double year = YearFromTime(t);
  char yearText[16];
  // Years 0 to 9999 take four digits, others a sign and six: 10000 is written +010000 and -1 is
  // written -000001.
  if (year >= 0 && year <= 9999) snprintf(yearText, sizeof yearText, "%04d", (int)year);
  else snprintf(yearText, sizeof yearText, "%c%06d", year < 0 ? '-' : '+', (int)std::fabs(year));
  char text[64];
  // Mod keeps the clock fields positive before 1970: t = -1 gives 1969-12-31T23:59:59.999Z.
  snprintf(text, sizeof text, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", yearText, MonthFromTime(t) + 1, DateFromTime(t),
           (int)Mod(std::floor(t / 3600000), 24), (int)Mod(std::floor(t / 60000), 60), (int)Mod(std::floor(t / 1000), 60),
           (int)Mod(t, 1000));
  RValue_Release(&result);
  RValue_SetString(&result, text);
}

}  // namespace

// JS_ObjectPrototype must already be set, since it becomes the parent of the Date prototype.
void JS_InitDateObject(KXObjectBase* global) {
  JS_DatePrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "Date");
  static const char* const kMembers[] = {
      "toString",        "toDateString",    "toTimeString",      "toLocaleString",     "toLocaleDateString",
      "toLocaleTimeString", "valueOf",     "getTime",           "getFullYear",        "getUTCFullYear",
      "getMonth",        "getUTCMonth",     "getDate",           "getUTCDate",         "getDay",
      "getUTCDay",       "getHours",        "getUTCHours",       "getMinutes",         "getUTCMinutes",
      "getSeconds",      "getUTCSeconds",   "getMilliseconds",   "getUTCMilliseconds", "getTimezoneOffset",
      "setTime",         "setMilliseconds", "setUTCMilliseconds", "setSeconds",        "setUTCSeconds",
      "setMinutes",      "setUTCMinutes",   "setHours",          "setUTCHours",        "setDate",
      "setUTCDate",      "setMonth",        "setUTCMonth",       "setFullYear",        "setUTCFullYear",
      "toUTCString",     "toISOString",     "toJSON",
  };
  // The names are compared as text, and every one except toISOString gets the unimplemented
  // routine.
  for (const char* name : kMembers)
    JS_AddMethod(JS_DatePrototype, name, std::string(name) == "toISOString" ? ToISOString : JS_Unimplemented, 0,
                 JS_FLAGS_HIDDEN);
  CScriptRef* date = (CScriptRef*)JS_NewBuiltinFunction(Call, 7, false);
  // Construction has its own routine: it returns the object, while the plain call returns text.
  date->m_construct = Construct;
  JS_AddMethod(date, "now", DateNow, 0, 0);
  JS_AddMethod(date, "UTC", DateUTC, 7, 0);
  JS_AddMethod(date, "parse", DateParse, 0, 0);
  KXObjectBase_AddObject(JS_DatePrototype, "constructor", date, 0);
  JS_SetPrototypeCell(date, JS_DatePrototype, JS_FLAGS_HIDDEN);
  KXObjectBase_AddObject(global, "Date", date, 0);
}
