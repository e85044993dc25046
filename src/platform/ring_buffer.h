// A fixed-size byte ring between exactly one producing and one consuming thread.
// It holds at most size - 1 bytes: equal indices mean empty, the write index one behind
// the read index (modulo size) means full. Indices change only under the ring's lock.
#pragma once

#include <cstdint>

class CMutex;

struct RingBuffer {
  CMutex* m_Lock = nullptr;  // "KXRingBufferMutex"
  uint8_t* m_Data = nullptr;
  uint64_t m_Size = 0;
  uint64_t m_ReadIndex = 0;
  uint64_t m_WriteIndex = 0;

  void Create(uint64_t size);
  void Destroy();
  uint64_t Readable();
  uint64_t Writable();
  int Write(const void* data, int length);  // bytes taken, at most the free room
  int Read(void* destination, int length);  // bytes given, at most what is waiting
};
