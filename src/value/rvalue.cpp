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

// No lock: string counts are the main thread's alone (increments never took one, and the
// collector's thread hands the strings of the objects it frees back to the main thread).
void RefCountedString_Release(RefCountedString* s) {
  if (--s->refCount == 0) {
    MemoryManager::Free(s->text);
    s->text = nullptr;
    s->length = 0;
    MemoryManager::Free(s);
  }
}

uint32_t RefCountedString_FindCrc32(RefCountedString* s) {
  s->crc = Crc32_String(s->text);
  s->crcKnown = true;
  return s->crc;
}

UTF8Form RefCountedString_FindForm(RefCountedString* s) {
  size_t bytes = s->text ? strlen(s->text) : 0;
  s->form = s->text && bytes == (size_t)s->length ? UTF8_FormOf(s->text, bytes) : UTF8_FORM_OTHER;
  return s->form;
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
