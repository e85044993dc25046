// The platform's named constants (os_*, device_*, browser_* ...) and its read-only built-in
// variables (os_type, os_device, os_version, os_browser, browser_width, browser_height).
#pragma once

void OS_AddConstants();
void OS_AddBuiltinVariables();
