// The script-facing Steam functions: Steam is initialised first, then every steam_* built-in
// is registered, whether or not it came up; while it is off each answers its fixed value.
#pragma once

void Steam_RegisterBuiltins();
