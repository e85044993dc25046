// The stored form of a value in a saved block: the kind word, then the payload the kind
// needs (arrays their count and items).
#include "buffer/buffer.h"

#include "value/array.h"
#include "value/conversions.h"

namespace {

// Arrays stored inside arrays deeper than this are refused, by the writer as by the reader:
// both recurse, and what is written must read back.
constexpr int32_t kMaxStoredDepth = 256;

void WriteTyped(IBuffer* buffer, int32_t type, const RValue& value) { buffer->Write(type, &value); }

bool ReadTyped(IBuffer* buffer, int32_t type, RValue* out) {
  RValue_SetReal(out, 0.0);
  return buffer->Read(type, out) == 0;
}

bool ReadStored(RValue* v, IBuffer* buffer, int32_t depth);

bool ReadStoredArray(RValue* v, IBuffer* buffer, int32_t depth) {
  RValue n;
  if (depth >= kMaxStoredDepth || !ReadTyped(buffer, BUFFER_S32, &n)) return false;
  int32_t count = n.v32;
  int64_t remaining = (int64_t)buffer->m_size - buffer->m_position;
  // every stored item takes at least its 4-byte kind
  if (count < 0 || (int64_t)count * 4 > remaining) return false;
  RefDynamicArrayOfRValue* array = RefArray_New();
  array->m_owner = 0;
  RValue_SetArray(v, array);
  RefArray_SetLength(array, count);
  for (int32_t i = 0; i < count; ++i)
    if (!ReadStored(&array->m_items[i], buffer, depth + 1)) return false;
  return true;
}

bool ReadStored(RValue* v, IBuffer* buffer, int32_t depth) {
  RValue_SetUndefined(v);
  RValue word;
  if (!ReadTyped(buffer, BUFFER_S32, &word)) return false;
  uint32_t kind = (uint32_t)word.v32;
  RValue item;
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      if (!ReadTyped(buffer, BUFFER_F64, &item)) return false;
      v->real = RValue_AsReal(&item);
      v->kind = kind;
      return true;
    case VALUE_STRING:
      if (!ReadTyped(buffer, BUFFER_STRING, &item) || RValue_Kind(&item) != VALUE_STRING) {
        RValue_Release(&item);
        return false;
      }
      *v = item;  // the holder moves into v
      return true;
    case VALUE_ARRAY:
      return ReadStoredArray(v, buffer, depth);
    case VALUE_PTR:
      if (!ReadTyped(buffer, BUFFER_U64, &item)) return false;
      v->ptr = nullptr;  // an address from another run means nothing here
      v->kind = kind;
      return true;
    case VALUE_INT64:
      if (!ReadTyped(buffer, BUFFER_U64, &item)) return false;
      v->v64 = item.v64;
      v->kind = kind;
      return true;
    case VALUE_INT32:
      if (!ReadTyped(buffer, BUFFER_S32, &item)) return false;
      v->v32 = item.v32;
      v->kind = kind;
      return true;
    case VALUE_VEC3:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_NULL:
    case VALUE_UNSET:
      v->kind = kind;  // the kind alone; a struct comes back with a null pointer
      return true;
    default:
      return false;  // iterators, accessors, marked or unknown kind words
  }
}

}  // namespace

namespace {

bool WriteStored(const RValue* v, IBuffer* buffer, int32_t depth) {
  RValue word;
  RValue_SetInt32(&word, (int32_t)v->kind);
  WriteTyped(buffer, BUFFER_S32, word);
  RValue item;
  switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      RValue_SetReal(&item, v->real);
      WriteTyped(buffer, BUFFER_F64, item);
      return true;
    case VALUE_STRING:
      buffer->WriteString(RValue_Text(v) ? RValue_Text(v) : "");
      return true;
    case VALUE_ARRAY:
      if (!v->arr) return true;
      if (depth >= kMaxStoredDepth) return false;
      RValue_SetInt32(&item, v->arr->m_length);
      WriteTyped(buffer, BUFFER_S32, item);
      for (int32_t i = 0; i < v->arr->m_length; ++i)
        if (!WriteStored(&v->arr->m_items[i], buffer, depth + 1)) return false;
      return true;
    case VALUE_PTR:
    case VALUE_INT64:
      RValue_SetInt64(&item, v->v64);
      WriteTyped(buffer, BUFFER_U64, item);
      return true;
    case VALUE_INT32:
      RValue_SetInt32(&item, v->v32);
      WriteTyped(buffer, BUFFER_S32, item);
      return true;
    default:
      return true;
  }
}

}  // namespace

bool RValue_WriteToBuffer(const RValue* v, IBuffer* buffer) { return WriteStored(v, buffer, 0); }

bool RValue_ReadFromBuffer(RValue* v, IBuffer* buffer) {
  bool ok = ReadStored(v, buffer, 0);
  if (!ok) {
    RValue_Release(v);
    RValue_SetUndefined(v);
  }
  return ok;
}
