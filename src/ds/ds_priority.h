// Priority queues (ds_priority): entries of a value and a priority in two parallel arrays,
// and the priority-queue id table. Entries stay in insertion order until a removal moves the
// last entry into the freed place. The minimum and maximum are the ones a scan of the
// positions in order would choose, replacing its choice only by a strictly smaller (larger)
// priority, so that the lowest position wins ties; value searches are such scans.
//
// The choice costs O(log n) through an ordered index of (priority, position) over the
// priorities that are numbers (reals and bools, NaN aside). It stands in for the scan only
// where the two must agree: no entry has a priority of another kind, and no priority lies
// within the precision of the least (greatest) one without being equal to it. Elsewhere the
// scan runs, so the answers never depend on the index.
//
// A search by value is the scan's too, found through a second index: values that are numbers
// (NaN aside) ordered by number, texts by a hash of their text, structs, pointers and arrays by
// kind and address. The entries the scan would take as equal form one run of the number order
// or share one hash; the scan's comparison itself picks among them, the lowest position
// first. Where another entry might compare equal (a value of any other kind is stored, a text
// is looked for among numbers that it reads as, a number among texts) the scan runs.
//
// Invariants: 0 <= count <= storage; entry i is (values[i], priorities[i]) for i below count;
// slots from count up hold nothing to release. The index holds (priorities[i].real, i)
// exactly for the entries below count whose priority is a number, and unordered counts the
// others. Once made, the value index holds (values[i].real, i) in numbers for the values that are
// numbers, (hash, i) in hashed for texts, structs, pointers and arrays (texts counted in
// texts), and unindexed counts the rest. Main thread only.
#pragma once

#include <cstdint>
#include <set>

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
  const RValue* FindPriority(const RValue* value);                   // null when absent
  void DeleteValue(const RValue* value);
  // The chosen entry's value into result (holding nothing) and the entry removed; the number
  // 0 when empty.
  void DeleteMin(RValue* result) { DeleteChosen(result, -1); }
  void DeleteMax(RValue* result) { DeleteChosen(result, 1); }
  const RValue* FindMin() const { return ChosenValue(-1); }  // null when empty
  const RValue* FindMax() const { return ChosenValue(1); }
  int32_t Size() const { return m_count; }
  // Value and priority at storage position i; null outside the queue.
  const RValue* ValueAt(int32_t i) const { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }
  // The value at storage position i replaced (the debugger's edit); false outside the queue.
  bool SetValueAt(int32_t i, const RValue* value);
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
  struct OrderKey {
    double priority;
    int32_t pos;
    bool operator<(const OrderKey& o) const { return priority < o.priority || (priority == o.priority && pos < o.pos); }
  };
  // The position of the smallest (side -1) or largest (1) priority; -1 when empty.
  int32_t Chosen(int side) const;
  int32_t Scanned(int side) const;  // the same by a scan of every entry
  void Index(int32_t pos);          // entry pos enters the index (or the unordered count)
  void Unindex(int32_t pos);
  const RValue* ChosenValue(int side) const {
    int32_t i = Chosen(side);
    return i >= 0 ? &m_values[i] : nullptr;
  }
  // The first position whose value equals value; -1 when absent. The value index is made by
  // the first search, so that a queue never searched by value keeps none.
  int32_t IndexOf(const RValue* value);
  int32_t Found(const RValue* value) const;  // the same from the value index, or kScan
  int32_t FoundNumber(const RValue* value) const;
  int32_t FoundHashed(const RValue* value) const;
  void IndexValue(int32_t pos);
  void UnindexValue(int32_t pos);
  void MoveIndexed(int32_t from, int32_t to);  // the entry at from now stands at to
  void Remove(int32_t pos);
  void DeleteChosen(RValue* result, int side);
  bool Reserve(int64_t needed);  // false, after the size error, past the limit

  int32_t m_count = 0;
  int32_t m_storage = 0;  // of each array
  RValue* m_values = nullptr;
  RValue* m_priorities = nullptr;
  std::set<OrderKey> m_order;
  int32_t m_unordered = 0;

  struct HashKey {
    uint64_t hash;
    int32_t pos;
    bool operator<(const HashKey& o) const { return hash < o.hash || (hash == o.hash && pos < o.pos); }
  };
  // The number order searched by the scan's comparison against the value looked for.
  struct NumberProbe {
    const RValue* values;
    const RValue* value;
  };
  struct NumberLess {
    using is_transparent = void;
    bool operator()(const OrderKey& a, const OrderKey& b) const { return a < b; }
    bool operator()(const OrderKey& a, const NumberProbe& p) const;
    bool operator()(const NumberProbe& p, const OrderKey& a) const;
  };
  bool m_valuesIndexed = false;
  std::set<OrderKey, NumberLess> m_numbers;
  std::set<HashKey> m_hashed;
  int32_t m_texts = 0;
  int32_t m_unindexed = 0;
};

extern CDsTable<CDS_Priority> g_DsPriorities;
void DsPriority_RegisterBuiltins();
