// Dates: the broken-down time of now, local or universal by the date time-zone setting.
#pragma once

#include <ctime>

constexpr int kTimezoneLocal = 0;
constexpr int kTimezoneUTC = 1;

void Date_SetTimezone(int zone);
int Date_GetTimezone();
void Date_GetCurrentTm(struct tm* out);
// The date built-ins, in their place among the miscellaneous rows.
void Date_AddBuiltins();
