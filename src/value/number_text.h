// Number to text for the script language's ToString: the shortest digits that read back as
// the same double (or n correctly rounded significant digits), laid out plainly for ordinary
// magnitudes and in exponent form for very large and very small ones.
#pragma once

#include <cstdint>

// Digits of |value| (finite, not zero): k digits, the first not 0, no trailing zeros; the
// value is 0.DIGITS x 10^n. ndigits < 1: the shortest round-trip digits; otherwise ndigits
// significant digits, correctly rounded (ties to even). digits holds at least 18 bytes, or
// ndigits + 1. Answers k.
int32_t NumberText_Generate(double value, int32_t ndigits, char* digits, int32_t* n);

// Lays out k = digitsEnd - digits digits with point position n. Answers the terminating
// zero, or null when the buffer is too small.
char* NumberText_Format(char* buffer, const char* digits, const char* digitsEnd, int32_t n, bool negative, uint32_t size);

// Answers the terminating zero of the text written, or null when the buffer is too small
// (40 bytes always suffice in shortest mode).
char* NumberToText(char* buffer, const double* value, int32_t ndigits, uint32_t size);
