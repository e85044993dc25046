// Lists and the list id table.
#include "ds/ds_list.h"

#include <cstring>

#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

constexpr const char* kTableTag = "Files/Function/Function_Data_Structures";
constexpr const char* kListTag = "Files/Support/Support_Data_Structures";
constexpr int32_t kSlotGrowth = 16;
constexpr int32_t kSmallListGrowth = 16;  // below kLargeList items; then an eighth
constexpr int32_t kLargeList = 128;

struct ListTable {
  CDS_List** slots = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
ListTable s_Lists;

using Args = RValue*;

void F_DsListCreate(RValue& r, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&r, DsList_Create()); }

void F_DsListDestroy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGI32(a, 0);
  if (id < 0 || id >= s_Lists.count) {
    VM_Error("Data structure with index does not exist.");
    return;
  }
  DsList_Destroy(id);
}

void F_DsListSize(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_List* list = DsList_GetChecked(KXGI32(a, 0));
  RValue_SetReal(&r, list ? list->Size() : 0);
}

void F_DsListFindValue(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_List* list = DsList_GetChecked(KXGI32(a, 0));
  if (!list) return;
  RValue* item = list->GetPtr(KXGI32(a, 1));
  if (!item) {
    RValue_SetUndefined(&r);
    return;
  }
  RValue_CopyShared(&r, item);
  r.kind &= KIND_MASK;  // the nesting marks stay with the stored item
}

}  // namespace

CDS_List::~CDS_List() {
  Clear();
  MemoryManager::Free(m_items);
}

void CDS_List::Add(const RValue* value) {
  if (m_count >= m_capacity) {
    int32_t growth = m_capacity >= kLargeList ? m_capacity / 8 : kSmallListGrowth;
    int32_t capacity = m_count + growth;
    m_items = (RValue*)MemoryManager::Realloc(m_items, sizeof(RValue) * (uint64_t)capacity, kListTag, __LINE__);
    memset(m_items + m_capacity, 0, sizeof(RValue) * (uint64_t)(capacity - m_capacity));
    m_capacity = capacity;
  }
  RValue_CopyShared(&m_items[m_count++], value);
}

void CDS_List::Clear() {
  for (int32_t i = 0; i < m_count; ++i) RValue_Release(&m_items[i]);
  m_count = 0;
}

RValue* CDS_List::GetPtr(int32_t pos) { return pos >= 0 && pos < m_count ? &m_items[pos] : nullptr; }

int32_t DsList_ReserveSlot() {
  for (int32_t id = 0; id < s_Lists.count; ++id)
    if (!s_Lists.slots[id]) return id;
  if (s_Lists.count >= s_Lists.capacity) {
    int32_t capacity = s_Lists.count + kSlotGrowth;
    s_Lists.slots = (CDS_List**)MemoryManager::Realloc(s_Lists.slots, sizeof(CDS_List*) * (uint64_t)capacity,
                                                       kTableTag, __LINE__);
    memset(s_Lists.slots + s_Lists.capacity, 0, sizeof(CDS_List*) * (uint64_t)(capacity - s_Lists.capacity));
    s_Lists.capacity = capacity;
  }
  return s_Lists.count++;
}

int32_t DsList_Create() {
  int32_t id = DsList_ReserveSlot();
  s_Lists.slots[id] = new CDS_List();
  return id;
}

CDS_List* DsList_GetChecked(int32_t id) {
  if (id >= 0 && id < s_Lists.count && s_Lists.slots[id]) return s_Lists.slots[id];
  VM_Error("Data structure with index does not exist.");
  return nullptr;
}

void DsList_Destroy(int32_t id) {
  if (id < 0 || id >= s_Lists.count) return;
  delete s_Lists.slots[id];
  s_Lists.slots[id] = nullptr;
}

void DsList_FreeAll() {
  for (int32_t id = 0; id < s_Lists.count; ++id) delete s_Lists.slots[id];
  MemoryManager::Free(s_Lists.slots);
  s_Lists = ListTable{};
}

void DsList_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_list_create", F_DsListCreate, 0},
      {"ds_list_destroy", F_DsListDestroy, 1},
      {"ds_list_size", F_DsListSize, 1},
      {"ds_list_find_value", F_DsListFindValue, 2},
  };
  BuiltinTable_AddRows(kRows);
}
