// Getters of the clock and calendar variables: current_time in milliseconds since the
// runner's clock began, the date parts in local time. Self is ignored.
#include "stdlib/date_vars.h"

#include "platform/clock.h"
#include "stdlib/date.h"
#include "value/builtin_var_support.h"

namespace {

// Supplies the clock and calendar variables to scripts. Each calendar getter passes a small
// function to GetDatePart, which fetches the current time anew and stores the one field picked
// from it. The zone follows the setting behind Date_GetCurrentTm, so after a switch to UTC these
// variables are in UTC too. As nothing is kept between reads, two variables read in turn may fall
// on either side of a minute or midnight.
bool GetDatePart(RValue* result, int (*part)(const struct tm&)) {
  struct tm now;
  Date_GetCurrentTm(&now);
  return BV_SetReal(result, part(now));
}

// Divided before the cast to double: 1500000 microseconds give 1500.
bool GV_current_time(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, (double)(GetTimeMicros() / 1000)); }
bool GV_current_year(CInstance*, int32_t, RValue* result) {
  // tm_year counts from 1900, so 124 is 2024.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_year + 1900; });
}
bool GV_current_month(CInstance*, int32_t, RValue* result) {
  // tm_mon counts from 0 for January.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_mon + 1; });
}
bool GV_current_day(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_mday; });
}
bool GV_current_weekday(CInstance*, int32_t, RValue* result) {
  // 0 is Sunday, 6 is Saturday.
  return GetDatePart(result, [](const struct tm& t) { return t.tm_wday; });
}
bool GV_current_hour(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_hour; });
}
bool GV_current_minute(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_min; });
}
bool GV_current_second(CInstance*, int32_t, RValue* result) {
  return GetDatePart(result, [](const struct tm& t) { return t.tm_sec; });
}

}  // namespace

void DateVars_Register() {
  const BuiltinVarRow rows[] = {BUILTIN_ROW_RO(current_time),   BUILTIN_ROW_RO(current_year),
                                BUILTIN_ROW_RO(current_month),  BUILTIN_ROW_RO(current_day),
                                BUILTIN_ROW_RO(current_weekday), BUILTIN_ROW_RO(current_hour),
                                BUILTIN_ROW_RO(current_minute), BUILTIN_ROW_RO(current_second)};
  BuiltinVar_BindRows(rows);
}
