// Container texts: the value encoding, its read modes and the old map form.
#include "ds/ds_text.h"

#include <cstring>

#include "ds/ds.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/gc.h"

namespace {

// Turns container values into hex text and back. Writing puts a version, the container's header
// fields and its values into a byte stream and ends with its hex form. Reading decodes the hex,
// derives a mode from the version and hands that mode down through each nested value, because
// arrays and some kinds are laid out differently in each. Counts are bounded by the bytes left
// before anything is allocated. The old map form bypasses the stream and is parsed straight from
// its characters.
constexpr int32_t kMinValueBytes = DS_TEXT_MIN_VALUE_BYTES;
constexpr int32_t kDoubleBytes = 8;

// A value is its kind, then a payload whose size follows from the kind. Undefined and unsupported
// kinds write the kind alone, and ReadValueAt takes no payload for them either, so the values
// after them stay aligned.
void WriteValueAt(CByteStream* s, const RValue* v, int32_t depth) {
  uint32_t kind = RValue_Kind(v);
  s->WriteInt32((int32_t)kind);
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: s->WriteDouble(v->real); return;
    case VALUE_STRING: s->WriteString(RValue_Text(v)); return;
    case VALUE_ARRAY: {
      // An array that holds itself is written as empty where the nesting gives out.
      RefDynamicArrayOfRValue* array = depth < DS_TEXT_MAX_DEPTH ? v->arr : nullptr;
      int32_t n = array ? array->m_length : 0;
      s->WriteInt32(n);
      for (int32_t i = 0; i < n; ++i) WriteValueAt(s, &array->m_items[i], depth + 1);
      return;
    }
    case VALUE_PTR:
    case VALUE_INT64: s->WriteInt64(v->v64); return;
    case VALUE_UNDEFINED: return;
    case VALUE_INT32: s->WriteInt32(v->v32); return;
    default:
      g_pReleaseConsole->Output("Attempting to WriteValue for unsupported type %d\n", (int)v->kind);
      return;
  }
}

void ReadValueAt(RValue* dst, CByteStream* s, int32_t mode, int32_t depth);

// A new array of count values read in the mode, held by dst.
void ReadArrayItems(RValue* dst, CByteStream* s, int32_t mode, int32_t count, int32_t depth) {
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, count);
  RValue_SetArray(dst, array);
  for (int32_t i = 0; i < count; ++i) {
    ReadValueAt(&array->m_items[i], s, mode, depth + 1);
    // Of the kinds read here, an array is the one that leaves a reference to a collected object in
    // the item, so it alone needs the barrier.
    if (RValue_Kind(&array->m_items[i]) == VALUE_ARRAY) GC_WriteBarrier(array, array->m_items[i].arr);
  }
}

// The current form is a count and its items. The older ones start with a row count: one row of 3
// items reads as a flat array of 3 in DS_MODE_ROWS, but as an array holding one array of 3 in
// DS_MODE_OLDEST. A row uses up a nesting level of its own.
void ReadArray(RValue* dst, CByteStream* s, int32_t mode, int32_t depth) {
  if (depth >= DS_TEXT_MAX_DEPTH) {
    s->SetPosition(s->GetSize());  // too deep to be a container's: the read stops here
    return;
  }
  if (mode == DS_MODE_CURRENT) return ReadArrayItems(dst, s, mode, DsText_ReadCount(s, kMinValueBytes), depth);
  int32_t rows = DsText_ReadCount(s, kMinValueBytes);
  if (mode == DS_MODE_ROWS && rows == 1) return ReadArrayItems(dst, s, mode, DsText_ReadCount(s, kMinValueBytes), depth);
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, rows);
  RValue_SetArray(dst, array);
  for (int32_t r = 0; r < rows; ++r) {
    ReadArrayItems(&array->m_items[r], s, mode, DsText_ReadCount(s, kMinValueBytes), depth + 1);
    GC_WriteBarrier(array, array->m_items[r].arr);
  }
}

void ReadString(RValue* dst, CByteStream* s) { RValue_SetStringTaking(dst, s->ReadNewString()); }

void ReadValueAt(RValue* dst, CByteStream* s, int32_t mode, int32_t depth) {
  RValue_Release(dst);
  uint32_t kind = (uint32_t)s->ReadInt32() & KIND_MASK;  // marks are never written
  // Legacy entries carry a number and a text after the kind. Both must be consumed to reach the
  // next entry, but the text alone becomes the value.
  if (mode == DS_MODE_LEGACY) {
    s->ReadDouble();
    char* text = s->ReadNewString();
    RValue_SetString(dst, text ? text : "");
    MemoryManager::Free(text);
    return;
  }
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      // The oldest form stores no payload for a bool; reading a double would swallow the next
      // value. It falls to the switch below and becomes false.
      if (mode == DS_MODE_OLDEST && kind == VALUE_BOOL) break;
      dst->real = s->ReadDouble();
      dst->flags = 0;
      dst->kind = kind;
      return;
    case VALUE_STRING: return ReadString(dst, s);
    case VALUE_ARRAY: return ReadArray(dst, s, mode, depth);
    default: break;
  }
  if (mode == DS_MODE_OLDEST) {
    // Any other kind carries no data here; the payload-free kinds keep their number.
    switch (kind) {
      case VALUE_PTR:
      case VALUE_VEC3:
      case VALUE_INT32:
      case VALUE_VEC4:
      case VALUE_VEC44:
      case VALUE_INT64:
      case VALUE_NULL:
      case VALUE_BOOL:
        dst->v64 = 0;
        dst->flags = 0;
        dst->kind = kind;
        return;
      default: return;  // undefined
    }
  }
  switch (kind) {
    case VALUE_PTR:
      // The eight bytes are read though unused, so that the next value starts at the right place.
      s->ReadInt64();
      RValue_SetPtr(dst, nullptr);  // an address from a text points nowhere in this process
      return;
    case VALUE_INT64: return RValue_SetInt64(dst, s->ReadInt64());
    case VALUE_UNDEFINED: return;
    case VALUE_INT32: return RValue_SetInt32(dst, s->ReadInt32());
    default:
      g_pReleaseConsole->Output("Attempting to ReadValue for unsupported type %d\n", (int)kind);
      return;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsFieldEnd(char c) { return c == 0 || c == ',' || c == ':'; }

// One field of the old map form, [begin, end), as a string or a double.
void DecodeField(RValue* out, const char* begin, const char* end, bool isString) {
  if (isString) {
    // Two digits make one character, so "4869" gives "Hi". An odd last digit is dropped, and a
    // pair that is not hex ends the text there.
    size_t pairs = (size_t)(end - begin) / 2;
    char* text = (char*)MemoryManager::Alloc(pairs + 1, DS_CONTAINER_TAG, __LINE__, true);
    size_t n = 0;
    for (; n < pairs; ++n) {
      int hi = HexDigit(begin[2 * n]), lo = HexDigit(begin[2 * n + 1]);
      if (hi < 0 || lo < 0) break;
      text[n] = (char)(hi << 4 | lo);
    }
    text[n] = 0;
    RValue_SetStringTaking(out, text);
    return;
  }
  uint8_t bytes[kDoubleBytes] = {};  // most significant first; missing low bytes stay 0
  // Only full pairs count: "3FF0" fills the two top bytes and gives 1.0, while "3FF" fills just
  // the first.
  for (int i = 0; i < kDoubleBytes && begin + 2 * i + 1 < end; ++i) {
    int hi = HexDigit(begin[2 * i]), lo = HexDigit(begin[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[i] = (uint8_t)(hi << 4 | lo);
  }
  uint64_t bits = 0;
  for (int i = 0; i < kDoubleBytes; ++i) bits = bits << 8 | bytes[i];
  double d;
  memcpy(&d, &bits, sizeof d);
  RValue_SetReal(out, d);
}

const char* FieldEnd(const char* p) {
  while (!IsFieldEnd(*p)) ++p;
  return p;
}

}  // namespace

int32_t DsText_ModeOf(int32_t version, int32_t serial) {
  // A serial of 3 would own versions 301, 302 and 303. The subtraction is done in 64 bits because
  // the version comes from the text and may be any int32.
  switch ((int64_t)version - 100 * serial) {
    case 1: return DS_MODE_OLDEST;
    case 2: return DS_MODE_ROWS;
    case 3: return DS_MODE_CURRENT;
    default: return -1;
  }
}

void DsText_WriteValue(CByteStream* stream, const RValue* value) { WriteValueAt(stream, value, 0); }

void DsText_ReadValue(RValue* dst, CByteStream* stream, int32_t mode) { ReadValueAt(dst, stream, mode, 0); }

void DsText_ReadStored(RValue* cell, CByteStream* stream, int32_t mode, DS_GCProxy** proxy, int32_t kind,
                       void* container) {
  ReadValueAt(cell, stream, mode, 0);
  if (!DsValue_IsCollectable(cell)) return;
  // The proxy is made at the first collectable value, and before the barrier, which needs it as
  // the owner.
  DsProxy_Ensure(proxy, kind, container);
  GC_WriteBarrier(*proxy, cell->obj);
}

void DsText_ReadStoredValues(RValue* cells, int32_t count, CByteStream* stream, int32_t mode, DS_GCProxy** proxy,
                             int32_t kind, void* container) {
  for (int32_t i = 0; i < count; ++i) DsText_ReadStored(&cells[i], stream, mode, proxy, kind, container);
}

// The number of values is not written by itself: the header must carry it, and the reader must
// take the fields in the same order.
char* DsText_WriteRecord(int32_t serial, std::initializer_list<int32_t> header, const RValue* values, int32_t count) {
  CByteStream stream;
  stream.Init(0);
  stream.WriteInt32(DsText_WrittenVersion(serial));
  for (int32_t field : header) stream.WriteInt32(field);
  for (int32_t i = 0; i < count; ++i) DsText_WriteValue(&stream, &values[i]);
  return DsText_Finish(&stream);
}

int32_t DsText_Open(CByteStream* stream, const char* text, int32_t serial, bool legacy) {
  DsText_Start(stream, text);
  int32_t mode = DsText_ModeOf(stream->ReadInt32(), serial);
  // The legacy flag never rescues an unknown version. The stream is left just past the version,
  // and the caller frees it even when the mode is negative.
  return mode >= 0 && legacy ? DS_MODE_LEGACY : mode;
}

int64_t DsText_BytesLeft(const CByteStream* stream) {
  int64_t left = stream->GetSize() - stream->GetPosition();
  return left > 0 ? left : 0;
}

// The bytes left are measured after the count itself is read. With 40 left and minBytes 4, a count
// of 1000 becomes 10, so a damaged text cannot ask for a huge array; a negative count becomes 0.
int32_t DsText_ReadCount(CByteStream* stream, int32_t minBytes) {
  int32_t count = stream->ReadInt32();
  int64_t most = DsText_BytesLeft(stream) / minBytes;
  if (count < 0) return 0;
  return count > most ? (int32_t)most : count;
}

char* DsText_Finish(CByteStream* stream) {
  char* text = stream->ToHex();
  stream->FreeData();
  return text;
}

void DsText_Start(CByteStream* stream, const char* text) {
  stream->Init(0);
  stream->FromHex(text);
}

// An entry is a flag, a key and a value, each ended by a comma, a colon or the end of the text.
// Bit 0 of the flag character makes the key a string, bit 1 the value: "3:61,62," adds "a" with
// "b". Each round consumes at least the flag, so a cut-off text still ends the loop.
void DsText_ReadOldMap(const char* text, void (*add)(void* context, const RValue* key, const RValue* value),
                       void* context) {
  const char* p = text;
  while (*p) {
    char flag = *p++;
    if (*p) ++p;  // the separator after the flag
    const char* keyEnd = FieldEnd(p);
    RValue key, value;
    RValue_SetUndefined(&key);
    RValue_SetUndefined(&value);
    DecodeField(&key, p, keyEnd, flag & 1);
    p = *keyEnd ? keyEnd + 1 : keyEnd;
    const char* valueEnd = FieldEnd(p);
    DecodeField(&value, p, valueEnd, flag & 2);
    p = *valueEnd ? valueEnd + 1 : valueEnd;
    // Both values are released right after the call, so add must take its own hold on what it
    // keeps.
    add(context, &key, &value);
    RValue_Release(&key);
    RValue_Release(&value);
  }
}
