// The built-in variables of the clock and the calendar: current_time and the parts of the
// local date and time.
#pragma once

void DateVars_Register();
