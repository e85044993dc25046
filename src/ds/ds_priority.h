// Priority queues (ds_priority): entries of a value and a priority in two parallel arrays,
// and the priority-queue id table. Not a heap: entries stay in insertion order until a
// removal moves the last entry into the freed place, and every minimum, maximum and value
// search is a linear scan in which the lowest position wins ties.
//
// Invariants: 0 <= count <= storage; entry i is (values[i], priorities[i]) for i below count;
// slots from count up hold nothing to release. Main thread only.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "ds/ds_table.h"
#include "value/rvalue.h"

class CDS_Priority {
 public:
  CDS_Priority() = default;
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  void Add(const RValue* value, const RValue* priority);
  void ChangePriority(const RValue* value, const RValue* priority);  // the first equal value's
  const RValue* FindPriority(const RValue* value) const;             // null when absent
  void DeleteValue(const RValue* value);
  // The chosen entry's value into result (holding nothing) and the entry removed; the number
  // 0 when empty.
  void DeleteMin(RValue* result) { DeleteChosen(result, -1); }
  void DeleteMax(RValue* result) { DeleteChosen(result, 1); }
  const RValue* FindMin() const { return ChosenValue(-1); }  // null when empty
  const RValue* FindMax() const { return ChosenValue(1); }
  int32_t Size() const { return m_count; }
  // Value and priority at storage position i; null outside the queue.
  RValue* ValueAt(int32_t i) const { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }
  const RValue* PriorityAt(int32_t i) const { return i >= 0 && i < m_count ? &m_priorities[i] : nullptr; }
  bool Empty() const { return m_count == 0; }
  void Clear();                           // the storage is freed
  void Copy(const CDS_Priority* source);  // null clears
  char* Write() const;                    // a new hex text (memory manager)
  // False, and no change, for a version it does not read or a count the text cannot hold.
  bool Read(const char* text, bool legacy);

  void MarkValues() const;  // the proxy's marking

  DS_GCProxy* m_proxy = nullptr;

 private:
  // The position of the smallest (side -1) or largest (1) priority; -1 when empty.
  int32_t Chosen(int side) const;
  const RValue* ChosenValue(int side) const {
    int32_t i = Chosen(side);
    return i >= 0 ? &m_values[i] : nullptr;
  }
  int32_t IndexOf(const RValue* value) const;  // -1 when absent
  void Remove(int32_t pos);
  void DeleteChosen(RValue* result, int side);
  bool Reserve(int64_t needed);  // false, after the size error, past the limit

  int32_t m_count = 0;
  int32_t m_storage = 0;  // of each array
  RValue* m_values = nullptr;
  RValue* m_priorities = nullptr;
};

extern CDsTable<CDS_Priority> g_DsPriorities;
void DsPriority_RegisterBuiltins();
