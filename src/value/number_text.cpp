// The digit generator rides on the C++ library's correctly rounded binary-to-decimal
// conversion (shortest round trip, or exact rounding to a precision); the layout is ours.
#include "value/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Scientific text always puts one digit before the point, so the point position is the exponent
// plus one. 1234.5 prints as "1.2345e+03": the digits are 12345 and n is 4, read as 0.12345 x
// 10^4.
int32_t NumberText_Generate(double value, int32_t ndigits, char* digits, int32_t* n) {
  char text[1100];
  double magnitude = std::fabs(value);
  std::to_chars_result r = ndigits < 1
                               ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific)
                               : std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                               ndigits - 1 < 1000 ? ndigits - 1 : 1000);
  *r.ptr = 0;
  // "d.ddde+XX": the digits, then the decimal exponent
  int32_t k = 0;
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[k++] = *p;
  // The pointer is on the 'e', and atoi takes the sign with it: "+03" gives 3, "-07" gives -7.
  int32_t exponent = *p == 'e' ? atoi(p + 1) : 0;
  while (k > 1 && digits[k - 1] == '0') --k;
  digits[k] = 0;
  *n = exponent + 1;
  return k;
}

namespace {

// Writes text at out unless it would reach the buffer's last byte.
bool Put(char*& out, const char* end, const char* text, int32_t length) {
  if (out + length > end - 1) return false;
  memcpy(out, text, (size_t)length);
  out += length;
  return true;
}

// A count of zero or less succeeds and writes nothing, which 0.5 relies on: its n is 0, so no
// zeros follow "0.".
bool PutZeros(char*& out, const char* end, int32_t count) {
  if (count <= 0) return true;
  if (out + count > end - 1) return false;
  memset(out, '0', (size_t)count);
  out += count;
  return true;
}

}  // namespace

char* NumberText_Format(char* buffer, const char* digits, const char* digitsEnd, int32_t n, bool negative, uint32_t size) {
  int32_t k = (int32_t)(digitsEnd - digits);
  if ((int64_t)size < (int64_t)k + 6) return nullptr;
  char* out = buffer;
  const char* end = buffer + size;  // the zero must land before end
  if (negative) *out++ = '-';
  // Up to 20 zeros are appended before the exponent form takes over: 1e20 (k 1, n 21) is written
  // out in full, 1e21 (n 22) becomes "1e+21". On the small side 0.000001 has n -5 and stays plain,
  // while 1e-7 has n -6.
  if (n < -5 || n > k + 20) {
    *out++ = digits[0];
    // These direct writes need at most k + 2 bytes with the sign, which the k + 6 check at the top
    // covers.
    if (k > 1) {
      *out++ = '.';
      memcpy(out, digits + 1, (size_t)(k - 1));
      out += k - 1;
    }
    *out++ = 'e';
    char exponent[16];
    // The number goes in from the second byte, leaving the first for the sign, and length counts
    // both.
    int32_t length = (int32_t)(std::to_chars(exponent + 1, exponent + sizeof exponent, n < 1 ? 1 - n : n - 1).ptr - exponent);
    exponent[0] = n < 1 ? '-' : '+';
    if (!Put(out, end, exponent, length)) return nullptr;
  } else if (n <= 0) {
    if (!Put(out, end, "0.", 2) || !PutZeros(out, end, -n) || !Put(out, end, digits, k)) return nullptr;
  } else if (n < k) {
    if (!Put(out, end, digits, n) || !Put(out, end, ".", 1) || !Put(out, end, digits + n, k - n)) return nullptr;
  } else {
    if (!Put(out, end, digits, k) || !PutZeros(out, end, n - k)) return nullptr;
  }
  *out = 0;
  return out;
}

char* NumberToText(char* buffer, const double* value, int32_t ndigits, uint32_t size) {
  // Ten bytes is also what the longest fixed text, "-Infinity" with its zero, takes, so the copy
  // below needs no check of its own.
  if ((int64_t)size < (int64_t)(ndigits > 0 ? ndigits : 0) + 10) return nullptr;
  double v = *value;
  const char* fixed = nullptr;
  if (std::isnan(v))
    fixed = "NaN";
  else if (std::isinf(v))
    fixed = v < 0 ? "-Infinity" : "Infinity";
  else if (v == 0.0)
    fixed = std::signbit(v) ? "-0" : "0";
  if (fixed) {
    size_t length = strlen(fixed);
    memcpy(buffer, fixed, length + 1);
    return buffer + length;
  }
  char digits[1100];
  int32_t n;
  int32_t k = NumberText_Generate(v, ndigits, digits, &n);
  return NumberText_Format(buffer, digits, digits + k, n, std::signbit(v), size);
}
