// The miscellaneous built-in group's registrar (debug output, debug events, the collector).
#pragma once

void Misc_RegisterBuiltins();
