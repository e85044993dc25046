// The string built-ins' registrar, and the environment's locale object that case mapping and
// date formatting read.
#pragma once

#include <locale.h>

// Makes the locale object from the environment (LC_ALL, LC_CTYPE, LANG), "C" when the
// environment names none that exists. The registrar calls it at start-up.
void String_InitLocale();
// The locale object, made on first use when start-up has not made it.
locale_t String_Locale();
void String_RegisterBuiltins();
