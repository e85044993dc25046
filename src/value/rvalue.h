// RValue: the 16-byte tagged value of the script runtime, its kinds and ownership rules.
//
// Ownership: a string value holds one reference on its RefCountedString; copies share the
// holder (never the text) and the last release frees it. An array value holds one reference
// on its RefDynamicArrayOfRValue, but arrays and objects are freed by the collector only.
// Kinds 4, 8, 9, 11 and 12 never carry a payload through a copy. A released value reads as
// undefined {payload 0, flags 0, kind 5}; a fresh result is unset {0, 0, 0xFFFFFF}.
// Copies clear the owned-pointer flag, so only the original of an owning ptr deletes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/utf8.h"

class KXObjectBase;
class RefDynamicArrayOfRValue;

enum RValueKind : uint32_t {
  VALUE_REAL = 0,
  VALUE_STRING = 1,
  VALUE_ARRAY = 2,
  VALUE_PTR = 3,
  VALUE_VEC3 = 4,
  VALUE_UNDEFINED = 5,
  VALUE_OBJECT = 6,
  VALUE_INT32 = 7,
  VALUE_VEC4 = 8,
  VALUE_VEC44 = 9,
  VALUE_INT64 = 10,
  VALUE_ACCESSOR = 11,
  VALUE_NULL = 12,
  VALUE_BOOL = 13,
  VALUE_ITERATOR = 14,
  VALUE_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;

// Flags word bits.
constexpr uint32_t RVFLAG_ENUMERABLE = 1;
constexpr uint32_t RVFLAG_CONFIGURABLE = 2;
constexpr uint32_t RVFLAG_WRITABLE = 4;
constexpr uint32_t RVFLAG_OWNED_PTR = 8;  // kind 3 only: releasing deletes the pointee

struct RefCountedString {
  char* text;  // owned, memory manager; may be null
  int32_t refCount;
  int32_t length;
  UTF8Form form;  // unknown until RefCountedString_Form needs it or a join knows it
  bool crcKnown;  // crc holds the text's CRC-32 (RefCountedString_Crc32)
  uint32_t crc;
  int32_t points;  // the text's code points once its form is known to be ASCII or well-formed
};

// The form of s's text, found on first need and kept: a text never changes once its string is
// made. A text with a 0 byte before its length is UTF8_FORM_OTHER, so that an ASCII or a
// well-formed text ends at its length and an ASCII text's code point n is its byte n.
UTF8Form RefCountedString_FindForm(RefCountedString* s);
inline UTF8Form RefCountedString_Form(RefCountedString* s) {
  return s->form != UTF8_FORM_UNKNOWN ? s->form : RefCountedString_FindForm(s);
}
// The code points of an ASCII or a well-formed text (found with its form); -1 for another.
inline int32_t RefCountedString_Points(RefCountedString* s) {
  UTF8Form form = RefCountedString_Form(s);
  return form == UTF8_FORM_ASCII || form == UTF8_FORM_WELL_FORMED ? s->points : -1;
}
// Gives joined, just made of a's text followed by b's, the form and code points its parts tell
// when one part's form is known and the other's known or short, so that a text grown by joins
// onto a measured one is never walked to be measured; else it stays unknown until asked.
void RefCountedString_SetJoinedForm(RefCountedString* joined, RefCountedString* a, RefCountedString* b);

// Crc32_String of s's text, found on first need and kept as the form is: a map hashes the
// same key text on every look-up.
uint32_t RefCountedString_FindCrc32(RefCountedString* s);
inline uint32_t RefCountedString_Crc32(RefCountedString* s) { return s->crcKnown ? s->crc : RefCountedString_FindCrc32(s); }

// The pointee of an owned pointer value: deleted through its virtual deleting destructor.
class IOwnedPointee {
 public:
  virtual ~IOwnedPointee() = default;
};

struct RValue {
  union {
    double real;
    int32_t v32;
    int64_t v64;
    void* ptr;
    RefCountedString* str;
    RefDynamicArrayOfRValue* arr;
    KXObjectBase* obj;
  };
  uint32_t flags;
  uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");

// The current array owner token: the interpreter sets it to the running self.
extern int64_t CurrentOwnerToken;

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & KIND_MASK; }

inline void RValue_SetUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNSET;
}
inline void RValue_SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}
// These overwrite without releasing: use on fresh or released cells.
inline void RValue_SetReal(RValue* v, double d) {
  v->real = d;
  v->flags = 0;
  v->kind = VALUE_REAL;
}
inline void RValue_SetInt32(RValue* v, int32_t i) {
  v->v64 = 0;
  v->v32 = i;
  v->flags = 0;
  v->kind = VALUE_INT32;
}
inline void RValue_SetInt64(RValue* v, int64_t i) {
  v->v64 = i;
  v->flags = 0;
  v->kind = VALUE_INT64;
}
inline void RValue_SetBool(RValue* v, bool b) {
  v->real = b ? 1.0 : 0.0;
  v->flags = 0;
  v->kind = VALUE_BOOL;
}
inline void RValue_SetPtr(RValue* v, void* p) {
  v->ptr = p;
  v->flags = 0;
  v->kind = VALUE_PTR;
}

// No lock: string counts are the main thread's alone (increments never took one, and the
// collector's thread hands the strings of the objects it frees back to the main thread).
void RefCountedString_Free(RefCountedString* s);  // its last holder's release
inline void RefCountedString_Release(RefCountedString* s) {
  if (--s->refCount == 0) RefCountedString_Free(s);
}
void RValue_ReleaseSlow(RValue* v);
void RValue_CopySharedSlow(RValue* dst, const RValue* src);

// Release by kind, then leave v undefined.
inline void RValue_Release(RValue* v) {
  uint32_t k = v->kind & KIND_MASK;
  if (k == VALUE_STRING || k == VALUE_ARRAY || k == VALUE_PTR) {
    RValue_ReleaseSlow(v);
    return;
  }
  RValue_SetUndefined(v);
}

// The sharing copy into a cell that holds nothing to release.
inline void RValue_CopyShared(RValue* dst, const RValue* src) {
  uint32_t k = src->kind & KIND_MASK;
  switch (k) {
    case VALUE_REAL:
    case VALUE_UNDEFINED:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_ITERATOR:
      dst->v64 = src->v64;
      dst->flags = src->flags;
      dst->kind = src->kind;
      return;
    case VALUE_STRING:
      dst->str = src->str;
      if (dst->str) ++dst->str->refCount;
      dst->flags = src->flags;
      dst->kind = src->kind;
      return;
    default:
      RValue_CopySharedSlow(dst, src);
  }
}

// The interpreter's assignment and every store into a cell.
inline void RValue_Assign(RValue* dst, const RValue* src) {
  if (dst == src) return;
  RValue_Release(dst);
  RValue_CopyShared(dst, src);
}

// A copy into a fresh cell that duplicates an array for the current owner instead of sharing.
void CopyRValue(RValue* dst, const RValue* src);

const char* RValue_KindName(const RValue* v);

// Makes v a string holding a new copy of text, without releasing what v held.
void RValue_InitString(RValue* v, const char* text);
// Releases v, then as RValue_InitString.
void RValue_SetString(RValue* v, const char* text);
// Releases v, then makes it a string holding a copy of the n bytes at bytes, up to a 0 among them.
void RValue_SetStringBytes(RValue* v, const char* bytes, size_t n);
// Releases v, then makes it a string whose text is block (the memory manager's, terminated),
// which it now owns; a text that is not copied.
void RValue_SetStringTaking(RValue* v, char* block);
// The same for a block whose text length (its bytes before the first zero) the caller knows,
// so that a long text is not measured again.
void RValue_SetStringTaking(RValue* v, char* block, int32_t length);
// The text of a string value; null for other kinds and for no text.
inline const char* RValue_Text(const RValue* v) {
  return ((v->kind & KIND_MASK) == VALUE_STRING && v->str) ? v->str->text : nullptr;
}
