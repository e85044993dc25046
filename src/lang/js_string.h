// String objects of the script language: the UTF-16 view of their text, the own-property
// hook that reads a unit by its index, the String constructor and the String.prototype
// members. Script positions count UTF-16 units; the runner keeps UTF-8. A unit read by index
// is kept in the object's index property (enumerable only), so reads hand out no new
// references. The pattern members (match, replace, search, split by a RegExp) live with the
// regular expressions.
#pragma once

#include <cstdint>
#include <string>

#include "value/builtin_table.h"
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
  const uint16_t* Units() const { return m_data; }
  // out (fresh) becomes the UTF-8 string of count units from first; a lone surrogate is a
  // code point by itself, a high surrogate followed by anything but a low one is dropped.
  void ToUTF8(RValue* out, int32_t first, int32_t count) const;

 private:
  uint16_t* m_data = nullptr;
  int32_t m_length = 0;
};

// Appends the UTF-8 of count units (the conversion above); a code point 0 ends the text.
void UTF16_AppendUTF8(std::string* out, const uint16_t* units, int32_t count);
// The UTF-16 unit at index of a UTF-8 text without building a view; 0 outside the text.
uint16_t UTF16_UnitAt(const char* utf8, int32_t index);
// The simple case mappings of a code point; the code point itself when it has none.
uint32_t Unicode_ToUpper(uint32_t codePoint);
uint32_t Unicode_ToLower(uint32_t codePoint);

// The get-own-property hook of String objects: an own property with a value, else the unit at
// a canonical decimal index inside the text, else undefined for an index beyond it.
int JS_StringGetOwnProperty(KXObjectBase* object, RValue* out, const char* name);

// String.fromCharCode.
void String_FromCharCodes(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Shared by the String members and the pattern members: the argument or undefined; S, the
// text of this (false when the routine ends: a TypeError raised or an exception pending);
// a value's text by JS_ToString (false likewise, with failure as the TypeError's message).
const RValue* JS_ArgOrUndefined(int32_t argc, RValue* args, int32_t i);
bool JS_ThisText(CInstance* self, RValue* out);
bool JS_TextOf(const RValue* value, RValue* out, const char* failure);
inline const char* JS_TextBytes(const RValue* v) {
  const char* t = RValue_Text(v);
  return t ? t : "";
}
// Makes result the text of the n bytes (up to a 0 among them); a text past the size limit of
// value/error.h raises its error instead.
void JS_SetResultText(RValue& result, const char* bytes, size_t n);
