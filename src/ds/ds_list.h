// Lists (ds_list): growable arrays of values addressed by position, and their id table.
//
// Invariants: 0 <= count <= capacity <= DS_MAX_VALUES; positions 0 .. count-1 hold the items
// in order and slots from count to capacity hold nothing to release (undefined or the number
// 0). Storage never shrinks; growth past the limit is refused before anything changes. Lists are used on the main thread; only their clears take DsMutex.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "value/rvalue.h"

class CDS_List {
 public:
  CDS_List() = default;
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  void Add(const RValue* value);
  void Insert(int64_t pos, const RValue* value);  // before pos; nothing outside 0 .. count
  // Stores at pos, extending the list; old (when given) receives the previous item. A
  // negative pos raises "DS_LIST index is negative (%d)\n".
  void Set(int64_t pos, const RValue* value, RValue* old);
  void Replace(int64_t pos, const RValue* value);  // nothing outside the list
  void Delete(int64_t pos);                        // nothing outside the list; no cascade
  int32_t FindIndex(const RValue* value) const;    // -1 when absent
  RValue* GetPtr(int64_t pos);                     // null outside 0 .. count-1
  int32_t Size() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  bool Empty() const { return m_count == 0; }
  void Sort(bool ascending);
  void Shuffle();
  void Clear();                          // cascade over marked items; storage kept
  static constexpr bool kClearCascades = true;  // a destroy clears at once
  void Copy(const CDS_List* source);     // marks included, no cascade; null clears
  char* Write() const;                   // a new hex text (memory manager)
  bool Read(const char* text, bool legacy);  // false for a version it does not read

  void MarkValues() const;  // the proxy's marking

  int32_t m_stamp = 0;
  DS_GCProxy* m_proxy = nullptr;

 private:
  // Storage for needed items, grown to wanted (within the limit) when it must grow; false,
  // after the size error, with the list as it was for more than a built-in may make.
  bool Reserve(int64_t needed, int64_t wanted);
  void StoreAt(int32_t pos, const RValue* value);

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
};

int32_t DsList_Create();       // a new empty list's id
int32_t DsList_ReserveSlot();  // the caller stores a list in the slot at once
int32_t DsList_Enter(CDS_List* list);  // a list the caller made, into the lowest free slot
// The list, or the runtime error "Data structure with index does not exist." and null.
CDS_List* DsList_GetChecked(int32_t id);
CDS_List* DsList_Get(int32_t id);  // null for a bad id, without an error
int32_t DsList_Count();            // the table's count of slots handed out
int32_t DsList_CountLive();        // the number of lists that exist
void DsList_Destroy(int32_t id);   // an empty slot or an id outside the table: nothing
CDS_List* DsList_Take(int32_t id);  // the slot emptied, the list handed over undestroyed
void DsList_FreeAll();             // every list destroyed; the table keeps its count
void DsList_RegisterBuiltins();

// Routines of other modules; a bad id raises "Data structure with index does not exist.".
void DsList_ClearById(int32_t id);
void DsList_AddInt64(int32_t id, int64_t value);
// Appends the map id as a number marked as a nested map, so that clearing the list destroys it.
void DsList_AddMap(int32_t listId, int32_t mapId);
