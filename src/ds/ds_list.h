// Lists (ds_list): growable arrays of values addressed by position, and their id table.
//
// Invariants: 0 <= count <= capacity; positions 0 .. count-1 hold the items in order. An id
// names a list exactly while 0 <= id < the table's count and its slot is not empty; the
// count never shrinks and a freed slot is reused lowest first. Lists do not yet keep
// collectable values (arrays, structs) alive: only plain values are stored in them.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CDS_List {
 public:
  CDS_List() = default;
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  void Add(const RValue* value);
  void Clear();  // every item released, storage kept
  int32_t Size() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  RValue* GetPtr(int32_t pos);  // null outside 0 .. count-1

 private:
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
};

int32_t DsList_Create();       // a new empty list's id
int32_t DsList_ReserveSlot();  // the caller stores a list in the slot at once
// The list, or the runtime error "Data structure with index does not exist." and null.
CDS_List* DsList_GetChecked(int32_t id);
void DsList_Destroy(int32_t id);  // an empty slot: nothing
void DsList_FreeAll();
void DsList_RegisterBuiltins();
