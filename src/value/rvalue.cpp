// Release, copy and kind names of RValue; the string holder.
#include "value/rvalue.h"

#include <cstring>

#include "platform/checksum.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"

int64_t CurrentOwnerToken = 0;

void RefCountedString_Free(RefCountedString* s) {
  MemoryManager::Free(s->text);
  s->text = nullptr;
  s->length = 0;
  MemoryManager::Free(s);
}

uint32_t RefCountedString_FindCrc32(RefCountedString* s) {
  s->crc = Crc32_String(s->text);
  s->crcKnown = true;
  return s->crc;
}

namespace {

// A text no longer than this is looked at byte by byte in one pass first: the texts made for a
// join (a number's, a character's) are mostly of a few bytes.
constexpr int32_t kShortFormBytes = 16;

}  // namespace

UTF8Form RefCountedString_FindForm(RefCountedString* s) {
  if (s->text && s->length <= kShortFormBytes) {
    uint8_t bits = 0;
    bool zero = false;  // the text ends before its length
    for (int32_t i = 0; i < s->length; ++i) {
      bits |= (uint8_t)s->text[i];
      zero |= s->text[i] == 0;
    }
    if (!zero && bits < 0x80) {
      s->points = s->length;
      return s->form = UTF8_FORM_ASCII;
    }
  }
  size_t bytes = s->text ? strlen(s->text) : 0;
  int64_t points = -1;
  s->form = s->text && bytes == (size_t)s->length ? UTF8_FormOf(s->text, bytes, &points) : UTF8_FORM_OTHER;
  s->points = (int32_t)points;  // no more than the length
  return s->form;
}

namespace {

// A part of a join no longer than this has its form found there when not yet known (and the
// other part's is): that costs about what copying it does, and the parts a script joins onto a
// text are mostly short.
constexpr int32_t kJoinFindsFormBytes = 64;

bool IsEmptyPart(const RefCountedString* s) { return !s || !s->text || s->length == 0; }

// The code points of a part of the form given (an empty part adds none), its form found first
// when unknown and the part short; -1 when they are not known.
int32_t PartPoints(RefCountedString* s, UTF8Form form) {
  if (IsEmptyPart(s)) return 0;
  if (form == UTF8_FORM_UNKNOWN && s->length <= kJoinFindsFormBytes) form = RefCountedString_FindForm(s);
  return form == UTF8_FORM_ASCII || form == UTF8_FORM_WELL_FORMED ? s->points : -1;
}

// Well-formed texts end where a sequence does, so one after another is well-formed too; a part
// of another form is left alone, as its cut last sequence may be ended by the next part.
[[gnu::noinline]] void JoinForms(RefCountedString* joined, RefCountedString* a, UTF8Form fa, RefCountedString* b, UTF8Form fb) {
  int32_t pa = PartPoints(a, fa), pb = PartPoints(b, fb);
  if (pa < 0 || pb < 0) return;
  bool ascii = (IsEmptyPart(a) || a->form == UTF8_FORM_ASCII) && (IsEmptyPart(b) || b->form == UTF8_FORM_ASCII);
  joined->form = ascii ? UTF8_FORM_ASCII : UTF8_FORM_WELL_FORMED;
  joined->points = pa + pb;
}

}  // namespace

// Two parts of unknown form make a text nobody has measured, which may never be: such a join
// pays two tests. An empty part counts as an ASCII text of no code points.
void RefCountedString_SetJoinedForm(RefCountedString* joined, RefCountedString* a, RefCountedString* b) {
  UTF8Form fa = IsEmptyPart(a) ? UTF8_FORM_ASCII : a->form, fb = IsEmptyPart(b) ? UTF8_FORM_ASCII : b->form;
  if (fa == UTF8_FORM_UNKNOWN && fb == UTF8_FORM_UNKNOWN) return;
  if (fa == UTF8_FORM_ASCII && fb == UTF8_FORM_ASCII) {  // the commonest join onto a measured text
    joined->form = UTF8_FORM_ASCII;
    joined->points = joined->length;
    return;
  }
  JoinForms(joined, a, fa, b, fb);
}

void RValue_ReleaseSlow(RValue* v) {
  switch (v->kind & KIND_MASK) {
    case VALUE_STRING:
      if (v->str) RefCountedString_Release(v->str);
      break;
    case VALUE_ARRAY:
      if (v->arr && !ObjectTable_IsFreeingAll()) {
        RefArray_DecRef(v->arr);
        RefArray_SetOwnerIfNone(v->arr);
      }
      break;
    case VALUE_PTR:
      if ((v->flags & RVFLAG_OWNED_PTR) && v->ptr) delete (IOwnedPointee*)v->ptr;
      break;
  }
  RValue_SetUndefined(v);
}

void RValue_CopySharedSlow(RValue* dst, const RValue* src) {
  dst->v64 = 0;
  dst->flags = src->flags;
  dst->kind = src->kind;
  switch (src->kind & KIND_MASK) {
    case VALUE_PTR:
      dst->ptr = src->ptr;
      dst->flags &= ~RVFLAG_OWNED_PTR;  // only the original deletes the pointee
      break;
    case VALUE_ARRAY:
      dst->arr = src->arr;
      if (dst->arr) {
        RefArray_IncRef(dst->arr);
        RefArray_SetOwnerIfNone(dst->arr);
        GC_WriteBarrier(OwnerStack_Top(), dst->arr);
      }
      break;
    case VALUE_OBJECT:
      dst->obj = src->obj;
      if (dst->obj) GC_WriteBarrier(OwnerStack_Top(), dst->obj);
      break;
    case VALUE_INT32:
      dst->v32 = src->v32;
      break;
    default:
      break;  // no payload travels
  }
}

void CopyRValue(RValue* dst, const RValue* src) {
  uint32_t k = src->kind & KIND_MASK;
  if (k != VALUE_ARRAY) {
    RValue_CopyShared(dst, src);
    if (k == VALUE_REAL || k == VALUE_UNDEFINED) return;
    // every other kind keeps its 8 payload bytes in the duplicating copy
    if (k != VALUE_STRING && k != VALUE_INT32 && k != VALUE_OBJECT) dst->v64 = src->v64;
    return;
  }
  dst->flags = src->flags;
  dst->kind = src->kind;
  dst->arr = RefArray_CopyForOwner(src->arr, CurrentOwnerToken);
}

const char* RValue_KindName(const RValue* v) {
  static const char* const kNames[] = {"number", "string", "array", "ptr",   "vec3",  "undefined", "struct", "int32",
                                       "vec4",   "vec44",  "int64", "accessor", "null", "bool",    "iterator"};
  uint32_t k = v->kind & KIND_MASK;
  if (k == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_SCRIPTREF) return "method";
  return k < sizeof kNames / sizeof kNames[0] ? kNames[k] : "unknown";
}

void RValue_InitString(RValue* v, const char* text) {
  RefCountedString* s = (RefCountedString*)MemoryManager::Alloc(sizeof(RefCountedString), "Files/Code/VM_Exec", __LINE__, true);
  s->refCount = 1;
  if (text) {
    s->text = String_Duplicate(text);
    s->length = (int32_t)strlen(text);
  }
  v->str = s;
  v->flags = 0;
  v->kind = VALUE_STRING;
}

void RValue_SetString(RValue* v, const char* text) {
  RValue_Release(v);
  RValue_InitString(v, text);
}

void RValue_SetStringBytes(RValue* v, const char* bytes, size_t n) {
  RValue_Release(v);
  RValue_InitString(v, nullptr);
  n = strnlen(bytes, n);
  v->str->text = (char*)MemoryManager::Alloc(n + 1, "Files/Code/VM_Exec", __LINE__, false);
  memcpy(v->str->text, bytes, n);
  v->str->text[n] = 0;
  v->str->length = (int32_t)n;
}

void RValue_SetStringTaking(RValue* v, char* block) {
  RValue_SetStringTaking(v, block, block ? (int32_t)strlen(block) : 0);
}

void RValue_SetStringTaking(RValue* v, char* block, int32_t length) {
  RValue_Release(v);
  RValue_InitString(v, nullptr);
  v->str->text = block;
  v->str->length = block ? length : 0;
}
