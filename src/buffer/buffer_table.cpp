// The buffer table: ids, reservation, creation and deletion by id.
#include "buffer/buffer_table.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/slot_array.h"
#include "platform/threads.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

const char* const kTag = "Files/Buffer/Buffer_Manager";
CMutex* s_Lock = nullptr;  // "Buffer_Alloc"

}  // namespace

SlotArray g_BufferTable;

void Buffer_InitLock() {
  // Buffer_ReserveSlot calls this each time, so a lock that exists must be kept.
  if (s_Lock) return;
  s_Lock = new CMutex;
  MutexInitNamed(s_Lock, "Buffer_Alloc");
}

int32_t Buffer_ReserveSlot() {
  Buffer_InitLock();
  MutexLock(s_Lock);
  int32_t id = SlotArray_Reserve(&g_BufferTable, kBufferTableFirstCapacity, kTag);
  // The mark holds the id while its buffer is built after the lock is released. It is not a buffer
  // to follow, which is why other code here asks Buffer_SlotHolds first.
  g_BufferTable.slots[id] = (void*)kBufferReservedSlot;
  MutexUnlock(s_Lock);
  return id;
}

void Buffer_FillSlot(int32_t id, IBuffer* buffer) {
  // An id outside the table is ignored, and the buffer then stays with the caller.
  if (id >= 0 && id < g_BufferTable.count) g_BufferTable.slots[id] = buffer;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
  int32_t id = Buffer_ReserveSlot();
  IBuffer* b = nullptr;
  switch (kind) {
    case BUFFER_FIXED:
    case BUFFER_GROW:
    case BUFFER_WRAP:
    case BUFFER_VBUFFER:
      b = new Buffer_Standard(size, kind, alignment);
      break;
    case BUFFER_FAST:
      b = new Buffer_Fast(size, kind, alignment);
      break;
    default:
      // The reserved slot is given up before the error, so a bad kind costs no id however VM_Error
      // ends.
      SlotArray_Take(&g_BufferTable, id);
      VM_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
      return -1;
  }
  g_BufferTable.slots[id] = b;
  return id;
}

int32_t Buffer_CreateFromMemory(uint8_t* bytes, int32_t size, bool owns, int32_t kind, int32_t alignment) {
  int32_t id = Buffer_ReserveSlot();
  IBuffer* b;
  if (kind == BUFFER_FAST) {
    b = new Buffer_Fast(size, kind, alignment);
    // A fast buffer is written from the bytes, so an owned block is freed here, and only after the
    // write. The other branch passes owns on to InitFromMemory.
    b->WriteRaw(BUFFER_U8, bytes, size);
    if (owns) MemoryManager::Free(bytes);
  } else {
    b = new Buffer_Standard();
    b->InitFromMemory(bytes, size, kind, alignment, owns);
  }
  // The whole block counts as content, so Save and Compress can reach all of it.
  b->m_usedSize = b->m_size;
  g_BufferTable.slots[id] = b;
  return id;
}

void Buffer_Free(int32_t id) {
  IBuffer* b = (IBuffer*)SlotArray_Take(&g_BufferTable, id);
  // A slot that was only reserved has no buffer to delete.
  if (Buffer_SlotHolds(b)) Builtin_DeferDelete(b);  // a built-in may still hold it
}

void Buffer_FreeAll() {
  for (int32_t id = 0; id < g_BufferTable.count; ++id) Buffer_Free(id);
  SlotArray_Free(&g_BufferTable);
}

int32_t Buffer_CountLive() {
  int32_t n = 0;
  // Reserved slots add 0, so an id whose buffer is still being built is not counted.
  for (int32_t id = 0; id < g_BufferTable.count; ++id) n += Buffer_SlotHolds((IBuffer*)g_BufferTable.slots[id]);
  return n;
}

int32_t Buffer_TableCapacity() { return g_BufferTable.capacity; }

IBuffer* Buffer_GetChecked(int32_t id) {
  IBuffer* b = Buffer_GetByIndex(id);
  // Null is still returned after the error, so callers must test the result.
  if (!b) VM_Error("Illegal Buffer Index %d", id);
  return b;
}

void Buffer_IllegalArg(const char* builtin, const char* what, int64_t value) {
  VM_Error("%s: Illegal %s %lld", builtin, what, (long long)value);
}

bool Buffer_RangeArgOther(RValue* args, int32_t i, const char* builtin, const char* what, int32_t* out) {
  int64_t value = KXGSize(args, i);
  *out = (int32_t)value;
  // out is only good when this returns true: 4294967301 is stored as 5, then reported with its
  // full value.
  if (value >= INT32_MIN && value <= INT32_MAX) return true;
  Buffer_IllegalArg(builtin, what, value);
  return false;
}

int Buffer_WriteRawById(int32_t id, const uint8_t* bytes, int32_t n) {
  IBuffer* b = Buffer_GetChecked(id);
  return b ? b->WriteRaw(BUFFER_U8, bytes, n) : -1;
}

int Buffer_WriteById(int32_t id, int32_t type, const RValue* value) {
  IBuffer* b = Buffer_GetChecked(id);
  return b ? b->Write(type, value) : -1;
}
