// The date time-zone setting and the current broken-down time.
#include "stdlib/date.h"

namespace {
int s_Timezone = kTimezoneLocal;
}  // namespace

void Date_SetTimezone(int zone) { s_Timezone = zone == kTimezoneUTC ? kTimezoneUTC : kTimezoneLocal; }
int Date_GetTimezone() { return s_Timezone; }

void Date_GetCurrentTm(struct tm* out) {
  time_t now = time(nullptr);
  if (s_Timezone == kTimezoneUTC)
    gmtime_r(&now, out);
  else
    localtime_r(&now, out);
}
