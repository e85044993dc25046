/*
 * Converts text to numbers and booleans by comparing the system parser's end pointer with the
 * start, where equality means failure; the StringTo functions wrap the Parse ones and can raise a
 * runtime error.
 */
#include "value/parse.h"

#include <cstdlib>
#include <strings.h>

#include "value/error.h"

bool ParseReal(const char* text, double* out) {
  char* end;
  *out = strtod(text, &end);
  return end != text;
}

bool ParseInt32(const char* text, int32_t* out) {
  char* end;
  *out = (int32_t)strtol(text, &end, 10);
  return end != text;
}

bool ParseInt64(const char* text, int64_t* out) {
  char* end;
  *out = (int64_t)strtoll(text, &end, 10);
  return end != text;
}

bool ParseBool(const char* text, bool* out) {
  double d;
  // Numbers are tried before words, so "0.5" gives false, "0.6" true and "1abc" true.
  if (ParseReal(text, &d)) {
    *out = d > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) return *out = true;
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  return false;
}

double StringToReal(const char* text, bool report, bool* failed) {
  double d;
  *failed = !ParseReal(text, &d);
  if (*failed && report) VM_Error("unable to convert string \"%s\" to float", text);
  return d;
}

bool StringToBool(const char* text, bool report, bool* failed) {
  // Needs its initial value because ParseBool leaves b untouched on failure, whereas strtod and
  // strtoll store 0.
  bool b = false;
  *failed = !ParseBool(text, &b);
  if (*failed && report) VM_Error("unable to convert string \"%s\" to bool", text);
  return b;
}

int64_t StringToInt64(const char* text, bool report, bool* failed) {
  int64_t v;
  *failed = !ParseInt64(text, &v);
  if (*failed && report) VM_Error("unable to convert string \"%s\" to int64", text);
  return v;
}
