// The buffer table: ids are slot indices; a slot is empty, reserved (only while a creation
// is under way) or holds a buffer the table owns. The lowest empty slot is used first, so a
// deleted buffer's id comes back with the next creation. Capacity is 0 until the first
// reservation, then 32, doubling whenever no slot is free; the ids are a platform/slot_array.h
// table, so creating n buffers costs O(n). Reservation holds the "Buffer_Alloc" lock; lookups
// and deletion run on the main thread without it.
#pragma once

#include <cstdint>

#include "buffer/buffer.h"
#include "platform/slot_array.h"
#include "value/args.h"

constexpr int32_t kBufferTableFirstCapacity = 32;
// The table itself, read here by the inline look-up (a peek's or poke's every call); only
// buffer_table.cpp changes it.
extern SlotArray g_BufferTable;
// What a reserved slot holds: taken, but its buffer is not built yet.
constexpr uintptr_t kBufferReservedSlot = 1;
// Neither empty nor reserved.
inline bool Buffer_SlotHolds(const IBuffer* slot) { return (uintptr_t)slot > kBufferReservedSlot; }

int32_t Buffer_ReserveSlot();
// Fills a reserved slot (the table owns the buffer from then on).
void Buffer_FillSlot(int32_t id, IBuffer* buffer);
// Null for an id outside the table, an empty or a reserved slot; the buffer found is pinned
// for the running call (value/args.h).
inline IBuffer* Buffer_GetByIndex(int32_t id) {
  IBuffer* b = (IBuffer*)SlotArray_Get(&g_BufferTable, id);
  if (!Buffer_SlotHolds(b)) return nullptr;
  Builtin_Pin(b);
  return b;
}
// The same unpinned, for code outside a call of its own that runs no code of the game while it
// holds the buffer (the run loop's direct forms, which would pin it for the call they run in).
inline IBuffer* Buffer_GetUnpinned(int32_t id) {
  IBuffer* b = (IBuffer*)SlotArray_Get(&g_BufferTable, id);
  return Buffer_SlotHolds(b) ? b : nullptr;
}
// The same, raising "Illegal Buffer Index %d" for a null.
IBuffer* Buffer_GetChecked(int32_t id);
// Raises "builtin: Illegal what N" ("buffer_create: Illegal size 4294967312").
void Buffer_IllegalArg(const char* builtin, const char* what, int64_t value);
// Offset or size argument i of a buffer built-in, read whole into *out. One outside 32 bits
// would wrap to another range (2^32 + 16 to 16) and act on other bytes: it raises the
// error above and gives false instead. Inline for a real inside 32 bits (truncated, as the
// whole reader truncates), as peek and poke read one a call.
bool Buffer_RangeArgOther(RValue* args, int32_t i, const char* builtin, const char* what, int32_t* out);
// A real inside 32 bits, truncated as this reader and KXGI32 take one; false for any other.
inline bool Buffer_RealInside32(double d, int32_t* out) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
  *out = (int32_t)d;
  return true;
}
inline bool Buffer_RangeArg(RValue* args, int32_t i, const char* builtin, const char* what, int32_t* out) {
  if (BuiltinCall_Gave(args, i) && RValue_Kind(&args[i]) == VALUE_REAL && Buffer_RealInside32(args[i].real, out)) return true;
  return Buffer_RangeArgOther(args, i, builtin, what, out);
}
// The new id; an unknown kind raises its error and gives -1 with the slot empty again.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// Fast buffers copy the bytes (position at the end); the others wrap them (owns: freed with
// the buffer). The used size is the size either way.
int32_t Buffer_CreateFromMemory(uint8_t* bytes, int32_t size, bool owns, int32_t kind, int32_t alignment);
void Buffer_Free(int32_t id);
void Buffer_FreeAll();
int32_t Buffer_CountLive();
int32_t Buffer_TableCapacity();
// A bad id raises "Illegal Buffer Index %d" and gives -1.
int Buffer_WriteRawById(int32_t id, const uint8_t* bytes, int32_t n);
int Buffer_WriteById(int32_t id, int32_t type, const RValue* value);

// Made by the registration; reservation makes it when a caller comes first (the tests).
void Buffer_InitLock();
// The buffer module's rows in three parts (graphics/buffer_graphics_builtins.h enters the
// family in its order): the file rows before the asynchronous ones (io/buffer_async.h), the
// content rows before the surface and vertex-buffer rows, and the compression rows last.
void Buffer_AddFileRows();
void Buffer_AddContentRows();
void Buffer_AddCompressionRows();
