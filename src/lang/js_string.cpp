// String objects: the UTF-16 view and the index hook.
#include "lang/js_string.h"

#include <cstdlib>
#include <cstring>

#include "lang/js_property.h"
#include "platform/memory.h"
#include "platform/utf8.h"
#include "value/object.h"

namespace {

const char* const kTag = "Files/Code/JS_String";
constexpr int32_t kUTF8BytesPerUnit = 6;  // the output buffer's allowance per unit
constexpr uint32_t kFlagsEnumerable = 1;

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The index a property name names: its canonical decimal text (no sign, no leading zero).
bool IndexOf(const char* name, int32_t* index) {
  if (!JS_IsIndexName(name) || (name[0] == '0' && name[1]) || strlen(name) > 10) return false;
  long long n = strtoll(name, nullptr, 10);
  if (n > INT32_MAX) return false;
  *index = (int32_t)n;
  return true;
}

}  // namespace

C_UTF16String::C_UTF16String(const char* utf8) {
  int32_t units = 0;
  for (const char* p = utf8; *p;) units += UTF8_DecodeNext(&p) > 0xFFFF ? 2 : 1;
  m_data = (uint16_t*)MemoryManager::Alloc(sizeof(uint16_t) * (uint64_t)units, kTag, __LINE__, false);
  for (const char* p = utf8; *p;) {
    uint32_t cp = UTF8_DecodeNext(&p);
    if (cp == 0) break;
    if (cp > 0xFFFF) {
      m_data[m_length++] = (uint16_t)(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
      m_data[m_length++] = (uint16_t)(0xDC00 | (cp & 0x3FF));
    } else {
      m_data[m_length++] = (uint16_t)cp;
    }
  }
}

C_UTF16String::~C_UTF16String() { MemoryManager::Free(m_data); }

void C_UTF16String::ToUTF8(RValue* out, int32_t first, int32_t count) const {
  if (first < 0) first = 0;
  if (count < 0 || first > m_length) count = 0;
  if (count > m_length - first) count = m_length - first;
  char* text = (char*)MemoryManager::Alloc((uint64_t)count * kUTF8BytesPerUnit + 1, kTag, __LINE__, true);
  char* at = text;
  for (int32_t i = first; i < first + count; ++i) {
    uint16_t u = m_data[i];
    uint32_t cp = u;
    if (IsHigh(u) && i + 1 < first + count) {
      if (!IsLow(m_data[i + 1])) continue;
      cp = 0x10000 + ((uint32_t)(u - 0xD800) << 10) + (uint32_t)(m_data[++i] - 0xDC00);
    }
    if (cp == 0) break;
    UTF8_EncodeNext(&at, cp);
  }
  RValue_InitString(out, text);
  MemoryManager::Free(text);
}

int JS_StringGetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  JS_DefaultGetOwnProperty(object, out, name);
  uint32_t kind = RValue_Kind(out);
  if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED) return 0;
  int32_t index;
  if (!IndexOf(name, &index)) {
    RValue_SetUnset(out);
    return 0;
  }
  RValue* view = KXObjectBase_FindProperty(object, "[[PrimitiveValue_UTF16]]");
  const C_UTF16String* units = view && RValue_Kind(view) == VALUE_PTR ? (const C_UTF16String*)view->ptr : nullptr;
  if (!units || index >= units->Length()) {
    RValue_SetUndefined(out);
    return 0;
  }
  RValue unit;
  units->ToUTF8(&unit, index, 1);
  KXObjectBase_AddRValue(object, name, &unit, kFlagsEnumerable);
  RValue_Release(&unit);
  JS_DefaultGetOwnProperty(object, out, name);
  return 0;
}
