// The platform's read-only built-in variables (os_type, os_device, os_version, os_browser,
// browser_width, browser_height); its named constants are in the constant table's list.
#pragma once

void OS_AddBuiltinVariables();
