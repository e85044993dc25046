/*
 * Wraps strtod, strtol and strtoll, and tells success by whether the end pointer moved off the
 * start of the text.
 */
#include "vm/parse.h"

#include <cstdlib>
#include <strings.h>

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
  // Numbers are tried first: "0.5" gives false and "0.6" true, both successfully.
  if (ParseReal(text, &d)) {
    *out = d > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) return *out = true;
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  *out = false;
  return false;
}
