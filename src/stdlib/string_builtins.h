// The string built-ins' registrar, and the locale their case mapping reads.
#pragma once

// Makes the case-mapping locale from the environment (LC_ALL, LC_CTYPE, LANG), "C" when the
// environment names none that exists. The registrar calls it at start-up.
void String_InitLocale();
void String_RegisterBuiltins();
