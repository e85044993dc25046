// The synchronous buffer built-ins and their rows (graphics/buffer_graphics_builtins.cpp
// enters the family, with the surface and vertex-buffer rows in their place). Ids, kinds and
// data types are read with KXGI32; offsets, sizes and alignments whole (KXGSize,
// Buffer_RangeArg), so that one past what the built-in can take is refused rather than
// wrapped; names and texts with KXGS. A bad id raises "Illegal Buffer Index %d" unless the
// built-in says otherwise, and the result keeps its default.
//
// Every argument is read before the buffer is looked up: reading a struct runs its toString
// or valueOf, which may delete or resize the buffer (a buffer deleted so is a bad id).
#include <cstring>

#include "buffer/buffer_table.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/builtin_direct.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

IBuffer* CheckedArg(Args a, int32_t i) { return Buffer_GetChecked(KXGId(a, i)); }

// Room for the alignment on top must stay inside 32 bits.
bool SizeAllowed(int64_t size, const char* builtin) {
  if (size >= 0 && size <= kBufferMaxSize) return true;
  Buffer_IllegalArg(builtin, "size", size);
  return false;
}

void F_Create(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  int64_t size = KXGSize(a, 0);
  int32_t kind = KXGI32(a, 1);
  int64_t alignment = KXGSize(a, 2);
  if (!SizeAllowed(size, "buffer_create")) return;
  if (alignment < 1 || alignment > kBufferMaxAlignment) {
    VM_Error("buffer_create: Illegal alignment size %lld", (long long)alignment);
    return;
  }
  SetReal(r, Buffer_Create(size, kind, (int32_t)alignment));
}

void F_Delete(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) return;
  if (b->m_refCount > 0) {
    VM_Error("Cannot delete buffer, it's in use by %d others", b->m_refCount);
    return;
  }
  Buffer_Free(id);
}

void F_Write(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  int32_t id = KXGId(a, 0), type = KXGI32(a, 1);
  CBufferPlainValue value(type, &a[2]);
  if (IBuffer* b = Buffer_GetChecked(id)) SetReal(r, b->Write(type, value.Get()));
}

void F_Read(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, 0);
  int32_t id = KXGId(a, 0), type = KXGI32(a, 1);
  IBuffer* b = Buffer_GetChecked(id);
  if (!b) return;
  if (b->Read(type, &r) == BUFFER_OK) return;
  bool outside = RValue_Kind(&r) == VALUE_REAL && r.real == BUFFER_READ_FAILED;
  SetReal(r, 0);
  if (outside) VM_Error("Attempting to read from outside the buffer, returning 0");
}

void F_Poke(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset;
  if (!Buffer_RangeArg(a, 1, "buffer_poke", "offset", &offset)) return;
  int32_t type = KXGI32(a, 2);
  CBufferPlainValue value(type, &a[3]);
  if (IBuffer* b = Buffer_GetChecked(id)) b->Poke(offset, type, value.Get());
}

void F_Peek(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  RValue_Release(&r);
  RValue_SetUndefined(&r);
  int32_t id = KXGId(a, 0), offset;
  if (!Buffer_RangeArg(a, 1, "buffer_peek", "offset", &offset)) return;
  int32_t type = KXGI32(a, 2);
  if (IBuffer* b = Buffer_GetChecked(id)) b->Peek(offset, type, &r);
}

// The direct forms of buffer_peek and buffer_poke (the run loop's, in place of the call): the
// id, offset and type reals inside 32 bits, which the readers would truncate (so they are
// read so here), a number type and a plain number to poke, and the buffer there. Nothing then
// raises, runs a script or takes a text from the arena (a number poked as a string would);
// anything else declines, and the call raises what is wrong.
bool IntArgs(const RValue* a, int32_t n, int32_t* out) {
  for (int32_t i = 0; i < n; ++i)
    if (RValue_Kind(&a[i]) != VALUE_REAL || !Buffer_RealInside32(a[i].real, &out[i])) return false;
  return true;
}

bool D_Peek(RValue* r, Args a, int32_t c) {
  int32_t k[3];  // id, offset, type
  if (c != 3 || !IntArgs(a, 3, k)) return false;
  IBuffer* b = Buffer_GetUnpinned(k[0]);
  if (!b) return false;
  b->Peek(k[1], k[2], r);
  return true;
}

bool D_Poke(RValue*, Args a, int32_t c) {
  int32_t k[3];
  if (c != 4 || !IntArgs(a, 3, k) || Buffer_SizeOf(k[2]) == 0) return false;
  uint32_t kind = RValue_Kind(&a[3]);
  if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return false;
  IBuffer* b = Buffer_GetUnpinned(k[0]);
  if (!b) return false;
  b->Poke(k[1], k[2], &a[3]);  // a plain number of a number type: its reader raises nothing
  return true;
}

void F_Seek(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  int32_t id = KXGId(a, 0), base = KXGI32(a, 1), offset;
  if (!Buffer_RangeArg(a, 2, "buffer_seek", "offset", &offset)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) SetReal(r, b->Seek(base, offset));
}

// 0, or -1 when the file could not be written.
void F_Save(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, 0);
  int32_t id = KXGId(a, 0);
  const char* name = KXGS(a, 1);
  IBuffer* b = Buffer_GetChecked(id);
  if (!b || b->Save(name, 0, -1)) return;
  LoadSave_ReportUnwritten("buffer_save", name);
  SetReal(r, -1);
}

void F_SaveExt(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  const char* name = KXGS(a, 1);
  if (!Buffer_RangeArg(a, 2, "buffer_save_ext", "offset", &offset) ||
      !Buffer_RangeArg(a, 3, "buffer_save_ext", "size", &size))
    return;
  IBuffer* b = Buffer_GetChecked(id);
  if (b && !b->Save(name, offset, size)) LoadSave_ReportUnwritten("buffer_save_ext", name);
}

// An unlisted default buffer filled by fill(); listed only when that succeeded.
template <typename Fill>
int32_t CreateFilled(Fill fill) {
  IBuffer* b = new Buffer_Standard();
  if (!fill(b)) {
    delete b;
    return -1;
  }
  int32_t id = Buffer_ReserveSlot();
  Buffer_FillSlot(id, b);
  return id;
}

void F_Load(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  const char* name = KXGS(a, 0);
  int32_t id = CreateFilled([&](IBuffer* b) { return b->Load(name, 0, -1, 0); });
  if (id < 0) g_pReleaseConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
  SetReal(r, id);
}

void F_LoadExt(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset;
  const char* name = KXGS(a, 1);
  if (!Buffer_RangeArg(a, 2, "buffer_load_ext", "offset", &offset)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->Load(name, 0, -1, offset);
}

void F_LoadPartial(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  const char* name = "buffer_load_partial";
  int32_t id = KXGId(a, 0), offset, size, dstOffset;
  const char* file = KXGS(a, 1);
  if (!Buffer_RangeArg(a, 2, name, "offset", &offset) || !Buffer_RangeArg(a, 3, name, "size", &size) ||
      !Buffer_RangeArg(a, 4, name, "offset", &dstOffset))
    return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->Load(file, offset, size, dstOffset);
}

void F_Copy(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, 0);
  int32_t source = KXGId(a, 0), destination = KXGId(a, 3), offset, size, dstOffset;
  if (!Buffer_RangeArg(a, 1, "buffer_copy", "offset", &offset) || !Buffer_RangeArg(a, 2, "buffer_copy", "size", &size) ||
      !Buffer_RangeArg(a, 4, "buffer_copy", "offset", &dstOffset))
    return;
  IBuffer* src = Buffer_GetByIndex(source);
  if (!src) return VM_Error("Illegal Source Buffer Index %d", source);
  IBuffer* dst = Buffer_GetByIndex(destination);
  if (!dst) return VM_Error("Illegal Destination Buffer Index %d", destination);
  if (source == destination) return VM_Error("Source and Destination buffers can't be the same");
  src->Copy(offset, size, dst, dstOffset);
}

// The buffer an id argument names, for the queries that never raise: null for a bad id and
// for an argument of a kind other than a number, int32, int64, bool or string.
IBuffer* Quietly(Args a) {
  switch (RValue_Kind(&a[0])) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_STRING: {
      VMErrorQuietScope quiet;
      g_VMErrorSeen = false;
      int32_t id = KXGId(a, 0);
      return g_VMErrorSeen ? nullptr : Buffer_GetByIndex(id);
    }
    default:
      return nullptr;
  }
}

void F_Exists(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  RValue_Release(&r);
  RValue_SetBool(&r, Quietly(a) != nullptr);
}

void F_GetType(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  IBuffer* b = Quietly(a);
  SetReal(r, b ? b->m_kind : -1);
}

void F_GetAlignment(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  IBuffer* b = Quietly(a);
  SetReal(r, b ? b->m_alignment : -1);
}

void F_Fill(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  if (!Buffer_RangeArg(a, 1, "buffer_fill", "offset", &offset)) return;
  int32_t type = KXGI32(a, 2);
  // Fill reads every integer type through the int32 reader.
  CBufferPlainValue value(type >= BUFFER_U8 && type <= BUFFER_S32 ? BUFFER_S32 : type, &a[3]);
  if (!Buffer_RangeArg(a, 4, "buffer_fill", "size", &size)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->Fill(offset, size, type, value.Get(), -1, true);
}

void F_GetSize(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  if (IBuffer* b = CheckedArg(a, 0)) SetReal(r, b->m_size);
}

void F_Tell(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  if (IBuffer* b = CheckedArg(a, 0)) SetReal(r, b->m_position);
}

void F_Resize(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t size = KXGSize(a, 1);
  IBuffer* b = Buffer_GetChecked(id);
  if (b && SizeAllowed(size, "buffer_resize")) b->Resize((int32_t)size);
}

// The offset and size arguments 1 and 2 of a range built-in; false after an error.
bool RangeArgs(Args a, const char* builtin, int32_t* offset, int32_t* size) {
  return Buffer_RangeArg(a, 1, builtin, "offset", offset) && Buffer_RangeArg(a, 2, builtin, "size", size);
}

void F_MD5(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  if (!RangeArgs(a, "buffer_md5", &offset, &size)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->MD5(&r, offset, size);
}

void F_SHA1(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  if (!RangeArgs(a, "buffer_sha1", &offset, &size)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->SHA1(&r, offset, size);
}

void F_CRC32(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  if (!RangeArgs(a, "buffer_crc32", &offset, &size)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->CRC32(&r, offset, size);
}

void F_Base64Encode(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset, size;
  if (!RangeArgs(a, "buffer_base64_encode", &offset, &size)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->Base64Encode(&r, offset, size);
}

void F_Base64Decode(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  const char* text = KXGS(a, 0);
  SetReal(r, CreateFilled([&](IBuffer* b) { return b->Base64Decode(text, 0, -1); }));
}

void F_Base64DecodeExt(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), offset;
  const char* text = KXGS(a, 1);
  if (!Buffer_RangeArg(a, 2, "buffer_base64_decode_ext", "offset", &offset)) return;
  if (IBuffer* b = Buffer_GetChecked(id)) b->Base64Decode(text, offset, -1);
}

void F_SizeOf(RValue& r, CInstance*, CInstance*, int32_t, Args a) { SetReal(r, Buffer_SizeOf(KXGId(a, 0))); }

void F_GetAddress(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  IBuffer* b = CheckedArg(a, 0);
  RValue_Release(&r);
  RValue_SetPtr(&r, b ? b->m_data : nullptr);
}

// A produced block becomes a new buffer of the source's kind and alignment.
void ListBlock(RValue& r, const IBuffer* source, uint8_t* block, int32_t length) {
  if (!block) return;
  if (length <= 0) {
    MemoryManager::Free(block);
    return;
  }
  SetReal(r, Buffer_CreateFromMemory(block, length, true, source->m_kind, source->m_alignment));
}

// Both name buffer_compress in their error, and list what the buffer's routine made.
template <typename Make>
void ListMade(RValue& r, int32_t id, Make make) {
  SetReal(r, -1);
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) return VM_Error("Error in buffer_compress(): Illegal Buffer Index");
  int32_t length = 0;
  uint8_t* block = make(b, &length);
  ListBlock(r, b, block, length);
}

void F_Compress(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetReal(r, -1);
  int32_t id = KXGId(a, 0), offset, size;
  if (!RangeArgs(a, "buffer_compress", &offset, &size)) return;
  ListMade(r, id, [&](IBuffer* b, int32_t* length) { return b->Compress(offset, size, length); });
}

void F_Decompress(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  ListMade(r, KXGId(a, 0), [](IBuffer* b, int32_t* length) { return b->Decompress(length); });
}

}  // namespace

void Buffer_AddFileRows() {
  static const BuiltinRow kRows[] = {
      {"buffer_create", F_Create, 3},
      {"buffer_delete", F_Delete, 1},
      {"buffer_write", F_Write, 3},
      {"buffer_read", F_Read, 2},
      {"buffer_poke", F_Poke, 4},
      {"buffer_peek", F_Peek, 3},
      {"buffer_seek", F_Seek, 3},
      {"buffer_save", F_Save, 2},
      {"buffer_save_ext", F_SaveExt, 4},
      {"buffer_load", F_Load, 1},
      {"buffer_load_ext", F_LoadExt, 3},
      {"buffer_load_partial", F_LoadPartial, 5},
  };
  BuiltinTable_AddRows(kRows);
  VM_AddDirectBuiltin(F_Peek, D_Peek);
  VM_AddDirectBuiltin(F_Poke, D_Poke);
}

void Buffer_AddContentRows() {
  static const BuiltinRow kRows[] = {
      {"buffer_copy", F_Copy, 5},
      {"buffer_exists", F_Exists, 1},
      {"buffer_get_type", F_GetType, 1},
      {"buffer_get_alignment", F_GetAlignment, 1},
      {"buffer_fill", F_Fill, 5},
      {"buffer_get_size", F_GetSize, 1},
      {"buffer_tell", F_Tell, 1},
      {"buffer_resize", F_Resize, 2},
      {"buffer_md5", F_MD5, 3},
      {"buffer_sha1", F_SHA1, 3},
      {"buffer_crc32", F_CRC32, 3},
      {"buffer_base64_encode", F_Base64Encode, 3},
      {"buffer_base64_decode", F_Base64Decode, 1},
      {"buffer_base64_decode_ext", F_Base64DecodeExt, 3},
      {"buffer_sizeof", F_SizeOf, 1},
      {"buffer_get_address", F_GetAddress, 1},
  };
  BuiltinTable_AddRows(kRows);
}

void Buffer_AddCompressionRows() {
  static const BuiltinRow kRows[] = {
      {"buffer_compress", F_Compress, 3},
      {"buffer_decompress", F_Decompress, 1},
  };
  BuiltinTable_AddRows(kRows);
}
