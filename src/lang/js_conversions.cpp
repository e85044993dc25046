// ToNumber of the script language. Objects other than instances need ToPrimitive, which
// comes with the object model's script semantics; until then they fail with the global NaN.
#include "lang/js_conversions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value/object.h"

namespace {

// Decodes one UTF-8 code point; malformed bytes read as themselves.
uint32_t DecodeNext(const char*& p) {
  const uint8_t* s = (const uint8_t*)p;
  uint32_t c = s[0];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra) c &= 0x3F >> extra;
  int i = 1;
  for (; i <= extra && (s[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (s[i] & 0x3F);
  if (i <= extra) c = s[0], i = 1;
  p += i;
  return c;
}

// White space: 9..13, 32, U+00A0, the line and paragraph separators and the space
// separators of Unicode, and the byte-order mark.
bool IsWhite(uint32_t c) {
  if ((c >= 9 && c <= 13) || c == 32 || c == 0xA0) return true;
  if (c < 0x1680) return false;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

const char* SkipWhite(const char* p) {
  while (*p) {
    const char* q = p;
    if (!IsWhite(DecodeNext(q))) break;
    p = q;
  }
  return p;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void SetNumber(RValue* out, double d) { RValue_SetReal(out, d); }

void ParseText(RValue* out, const char* text, bool int64Mode) {
  const char* p = SkipWhite(text);
  if (!*p) return SetNumber(out, 0.0);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!IsHexDigit(*p)) return SetNumber(out, JS_GlobalNaN());
    uint64_t value = 0;
    for (; IsHexDigit(*p); ++p) value = value * 16 + (uint64_t)(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    if (*SkipWhite(p)) return SetNumber(out, JS_GlobalNaN());
    if (!int64Mode && (int64_t)value >= INT32_MIN && (int64_t)value <= INT32_MAX) return SetNumber(out, (double)(int64_t)value);
    return RValue_SetInt64(out, (int64_t)value);
  }
  double d;
  char* end = (char*)p;
  if (*p == '+' && strncmp(p, "+Infinity", 9) == 0) {
    d = INFINITY;
    end += 9;
  } else if (*p == '-' && strncmp(p, "-Infinity", 9) == 0) {
    d = -INFINITY;
    end += 9;
  } else if (*p == 'I' && strncmp(p, "Infinity", 8) == 0) {
    d = INFINITY;
    end += 8;
  } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
    d = strtod(p, &end);
    if (end == p) return SetNumber(out, JS_GlobalNaN());
  } else {
    return SetNumber(out, JS_GlobalNaN());
  }
  if (*SkipWhite(end)) return SetNumber(out, JS_GlobalNaN());
  SetNumber(out, d);
}

}  // namespace

double JS_GlobalNaN() {
  double d;
  uint64_t bits = JS_NAN_BITS;
  memcpy(&d, &bits, sizeof d);
  return d;
}

bool JS_IsGlobalNaN(const RValue* v) { return RValue_Kind(v) == VALUE_REAL && (uint64_t)v->v64 == JS_NAN_BITS; }

int JS_ToNumber(RValue* out, const RValue* v, bool int64Mode) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      SetNumber(out, v->real);
      return JS_OK;
    case VALUE_INT32:
      SetNumber(out, (double)v->v32);
      return JS_OK;
    case VALUE_INT64:
      SetNumber(out, (double)v->v64);
      return JS_OK;
    case VALUE_NULL:
      SetNumber(out, 0.0);
      return JS_OK;
    case VALUE_UNDEFINED:
      SetNumber(out, JS_GlobalNaN());
      return JS_OK;
    case VALUE_STRING:
      ParseText(out, RValue_Text(v) ? RValue_Text(v) : "", int64Mode);
      return JS_OK;
    case VALUE_OBJECT:
      SetNumber(out, JS_GlobalNaN());
      return JS_FAILED;
    default:
      return JS_OK;
  }
}
