// Queues (ds_queue): first in, first out, the queue id table, and the routines other modules
// use (the platform services keep their pending script callbacks in a queue).
//
// Invariants: 0 <= head <= tail <= capacity <= storage; the elements are slots head .. tail-1.
// Every slot below the capacity holds a value, live or not: the number 0 where growth added
// it, undefined where a clear left it, else the value last stored or moved there; the text
// form writes them all. The capacity grows by 16 past the tail, as the text shows it; the
// storage behind it grows geometrically. Main thread only.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "ds/ds_table.h"
#include "value/rvalue.h"

class CDS_Queue {
 public:
  CDS_Queue() = default;
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  void Enqueue(const RValue* value);
  void Dequeue(RValue* out);  // out (holding nothing) receives a copy of the front; undefined when empty
  const RValue* Head() const { return m_head < m_tail ? &m_items[m_head] : nullptr; }
  const RValue* Tail() const { return m_head < m_tail ? &m_items[m_tail - 1] : nullptr; }
  int32_t Size() const { return m_tail - m_head; }
  // The element i places behind the head; null outside the queue.
  RValue* FromHead(int32_t i) const { return i >= 0 && i < Size() ? &m_items[m_head + i] : nullptr; }
  bool Empty() const { return m_tail == m_head; }
  int32_t HeadIndex() const { return m_head; }
  int32_t TailIndex() const { return m_tail; }
  int32_t Capacity() const { return m_capacity; }
  void Clear();                        // every slot undefined; the storage is kept
  void Copy(const CDS_Queue* source);  // every slot below the capacity; null clears
  char* Write() const;                 // a new hex text (memory manager)
  // False, and no change, for a version it does not read or a head, tail and capacity that
  // do not fit each other and the text.
  bool Read(const char* text, bool legacy);

  void MarkValues() const;  // the proxy's marking

  DS_GCProxy* m_proxy = nullptr;

 private:
  bool Grow(int64_t capacity);  // false, after the size error, past the limit

  int32_t m_tail = 0;
  int32_t m_head = 0;
  int32_t m_capacity = 0;
  int32_t m_storage = 0;
  RValue* m_items = nullptr;
};

extern CDsTable<CDS_Queue> g_DsQueues;
void DsQueue_RegisterBuiltins();

// The routines of other modules. A negative queue id does nothing (or gives 0); another bad
// id raises "Data structure with index does not exist." as the built-ins do.
struct DsQueuePair {
  double number;
  const char* text;  // a string value when not null, else the number
};
int32_t DsQueue_CreateId();
void DsQueue_EnqueuePairs(int32_t queueId, int32_t count, const DsQueuePair* pairs);
void DsQueue_DequeueInto(int32_t queueId, RValue* out);  // out is released first
int32_t DsQueue_SizeById(int32_t queueId);
