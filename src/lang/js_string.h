// String objects of the script language: the UTF-16 view of their text, and the own-property
// hook that reads a unit by its index. Script positions count UTF-16 units; the runner keeps
// UTF-8. A unit read by index is kept in the object's index property (enumerable only), so
// reads hand out no new references.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

// The UTF-16 units of a UTF-8 text (a code point above 0xFFFF takes two); owned by a String
// object's "[[PrimitiveValue_UTF16]]" pointer property.
class C_UTF16String final : public IOwnedPointee {
 public:
  explicit C_UTF16String(const char* utf8);
  ~C_UTF16String() override;
  C_UTF16String(const C_UTF16String&) = delete;
  C_UTF16String& operator=(const C_UTF16String&) = delete;

  int32_t Length() const { return m_length; }
  // out (fresh) becomes the UTF-8 string of count units from first; a lone surrogate is a
  // code point by itself, a high surrogate followed by anything but a low one is dropped.
  void ToUTF8(RValue* out, int32_t first, int32_t count) const;

 private:
  uint16_t* m_data = nullptr;
  int32_t m_length = 0;
};

// The get-own-property hook of String objects: an own property with a value, else the unit at
// a canonical decimal index inside the text, else undefined for an index beyond it.
int JS_StringGetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
