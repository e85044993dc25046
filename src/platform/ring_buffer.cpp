// Byte ring for one producer and one consumer. The count is taken and the copy done under
// two separate holds of the lock; in between the other side can only add room (for the
// writer) or data (for the reader), so the count never overstates what is there.
#include "platform/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/threads.h"

void RingBuffer::Create(uint64_t size) {
  m_Data = (uint8_t*)MemoryManager::Alloc(size, "RingBuffer", 10, true);
  m_Size = size;
  m_ReadIndex = 0;
  m_WriteIndex = 0;
  m_Lock = new CMutex;
  MutexInitNamed(m_Lock, "KXRingBufferMutex");
}

void RingBuffer::Destroy() {
  if (m_Data) MemoryManager::Free(m_Data);
  m_Data = nullptr;
  if (m_Lock) {
    MutexDestroy(m_Lock);
    delete m_Lock;
    m_Lock = nullptr;
  }
}

uint64_t RingBuffer::Readable() {
  if (m_Size == 0) return 0;  // a ring of no bytes holds nothing (and must not divide by 0)
  MutexLock(m_Lock);
  uint64_t count = (m_Size + m_WriteIndex - m_ReadIndex) % m_Size;
  MutexUnlock(m_Lock);
  return count;
}

uint64_t RingBuffer::Writable() {
  if (m_Size == 0) return 0;
  MutexLock(m_Lock);
  uint64_t count = (m_Size + m_ReadIndex - m_WriteIndex - 1) % m_Size;
  MutexUnlock(m_Lock);
  return count;
}

int RingBuffer::Write(const void* data, int length) {
  uint64_t room = Writable();
  MutexLock(m_Lock);
  uint64_t n = length > 0 ? std::min((uint64_t)length, room) : 0;
  if (n > 0) {
    uint64_t first = std::min(n, m_Size - m_WriteIndex);
    memcpy(m_Data + m_WriteIndex, data, first);
    memcpy(m_Data, (const uint8_t*)data + first, n - first);
    m_WriteIndex = (m_WriteIndex + n) % m_Size;
  }
  MutexUnlock(m_Lock);
  return (int)n;
}

int RingBuffer::Read(void* destination, int length) {
  uint64_t waiting = Readable();
  MutexLock(m_Lock);
  uint64_t n = length > 0 ? std::min((uint64_t)length, waiting) : 0;
  if (n > 0) {
    uint64_t first = std::min(n, m_Size - m_ReadIndex);
    memcpy(destination, m_Data + m_ReadIndex, first);
    memcpy((uint8_t*)destination + first, m_Data, n - first);
    m_ReadIndex = (m_ReadIndex + n) % m_Size;
  }
  MutexUnlock(m_Lock);
  return (int)n;
}
