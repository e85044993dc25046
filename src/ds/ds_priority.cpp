// Priority queues, their id table and the ds_priority built-ins.
#include "ds/ds_priority.h"

#include <cmath>

#include "ds/ds_family.h"
#include "ds/ds_text.h"
#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/gc.h"

CDsTable<CDS_Priority> g_DsPriorities;

namespace {

constexpr int32_t kMinEntryBytes = 2 * DS_TEXT_MIN_VALUE_BYTES;  // a priority and a value

int Compare(const RValue* a, const RValue* b) { return DS_CompareValues(a, b, false, g_DsPrecision); }

// Numbers compare by their difference, which grows with either side: a total order but for
// the precision. Any other kind may compare otherwise (NaN is larger than everything, and
// everything larger than NaN), so its entries leave the choice to the scan.
bool Ordered(const RValue* priority) {
  uint32_t k = RValue_Kind(priority);
  return (k == VALUE_REAL || k == VALUE_BOOL) && !std::isnan(priority->real);
}

}  // namespace

CDS_Priority::~CDS_Priority() { Clear(); }

bool CDS_Priority::Reserve(int64_t needed) {
  // the priorities grow on a copy of the size both share, which names what the values hold
  int32_t storage = m_storage;
  if (!DsValues_Reserve(&m_priorities, &storage, needed, "priority")) return false;
  return DsValues_Reserve(&m_values, &m_storage, needed, "priority");
}

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (!Reserve((int64_t)m_count + 1)) return;
  DsValue_StoreMaking(&m_values[m_count], value, &m_proxy, DS_KIND_PRIORITY, this);
  DsValue_StoreMaking(&m_priorities[m_count], priority, &m_proxy, DS_KIND_PRIORITY, this);
  Index(m_count);
  ++m_count;
}

void CDS_Priority::Index(int32_t pos) {
  if (Ordered(&m_priorities[pos]))
    m_order.insert({m_priorities[pos].real, pos});
  else
    ++m_unordered;
}

void CDS_Priority::Unindex(int32_t pos) {
  if (Ordered(&m_priorities[pos]))
    m_order.erase({m_priorities[pos].real, pos});
  else
    --m_unordered;
}

int32_t CDS_Priority::IndexOf(const RValue* value) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (Compare(&m_values[i], value) == 0) return i;
  return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  int32_t i = IndexOf(value);
  if (i < 0) return;
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_PRIORITY, this);
  Unindex(i);
  RValue_Release(&m_priorities[i]);
  DsValue_StoreMaking(&m_priorities[i], priority, &m_proxy, DS_KIND_PRIORITY, this);
  Index(i);
}

const RValue* CDS_Priority::FindPriority(const RValue* value) const {
  int32_t i = IndexOf(value);
  return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::DeleteValue(const RValue* value) {
  int32_t i = IndexOf(value);
  if (i >= 0) Remove(i);
}

// The scan's choice among numbers alone is the least (greatest) priority at its lowest
// position, unless another priority is within the precision of it: the scan's choice then
// hangs on the order the entries stand in. Those within it are the next ones in the index.
int32_t CDS_Priority::Chosen(int side) const {
  if (m_count == 0) return -1;
  if (m_unordered > 0) return Scanned(side);
  if (side < 0) {
    auto least = m_order.begin();
    auto above = m_order.upper_bound({least->priority, INT32_MAX});
    if (above != m_order.end() && Compare(&m_priorities[above->pos], &m_priorities[least->pos]) == 0)
      return Scanned(side);
    return least->pos;
  }
  auto greatest = m_order.lower_bound({std::prev(m_order.end())->priority, -1});
  if (greatest != m_order.begin() && Compare(&m_priorities[std::prev(greatest)->pos], &m_priorities[greatest->pos]) == 0)
    return Scanned(side);
  return greatest->pos;
}

// Only a strictly smaller (larger) priority replaces the choice, any negative (positive)
// comparison counting.
int32_t CDS_Priority::Scanned(int side) const {
  if (m_count == 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < m_count; ++i) {
    int c = Compare(&m_priorities[i], &m_priorities[best]);
    if (side < 0 ? c < 0 : c > 0) best = i;
  }
  return best;
}

// The last entry moves into the hole.
void CDS_Priority::Remove(int32_t pos) {
  Unindex(pos);
  RValue_Release(&m_values[pos]);
  RValue_Release(&m_priorities[pos]);
  int32_t last = --m_count;
  if (pos != last && Ordered(&m_priorities[last])) {
    auto moved = m_order.extract({m_priorities[last].real, last});
    moved.value().pos = pos;
    m_order.insert(std::move(moved));
  }
  m_values[pos] = m_values[last];
  m_priorities[pos] = m_priorities[last];
  RValue_SetReal(&m_values[last], 0.0);
  RValue_SetReal(&m_priorities[last], 0.0);
}

void CDS_Priority::DeleteChosen(RValue* result, int side) {
  RValue_SetReal(result, 0.0);
  int32_t best = Chosen(side);
  if (best < 0) return;
  RValue_CopyShared(result, &m_values[best]);
  Remove(best);
}

void CDS_Priority::Clear() {
  for (int32_t i = 0; i < m_count; ++i) {
    RValue_Release(&m_values[i]);
    RValue_Release(&m_priorities[i]);
  }
  MemoryManager::Free(m_values);
  MemoryManager::Free(m_priorities);
  m_values = m_priorities = nullptr;
  m_count = m_storage = 0;
  m_order.clear();
  m_unordered = 0;
  DsProxy_LetGo(&m_proxy);
}

void CDS_Priority::Copy(const CDS_Priority* source) {
  if (!source) return Clear();
  if (source == this || !Reserve(source->m_count)) return;
  for (int32_t i = 0; i < m_count; ++i) {
    RValue_Release(&m_values[i]);
    RValue_Release(&m_priorities[i]);
  }
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_PRIORITY, this);
  m_count = source->m_count;
  for (int32_t i = 0; i < m_count; ++i) {
    DsValue_Store(&m_values[i], &source->m_values[i], m_proxy);
    DsValue_Store(&m_priorities[i], &source->m_priorities[i], m_proxy);
  }
  m_order = source->m_order;
  m_unordered = source->m_unordered;
}

// All priorities come before all values.
char* CDS_Priority::Write() const {
  CByteStream stream;
  stream.Init(0);
  stream.WriteInt32(DsText_WrittenVersion(DS_SERIAL_PRIORITY));
  stream.WriteInt32(m_count);
  for (int32_t i = 0; i < m_count; ++i) DsText_WriteValue(&stream, &m_priorities[i]);
  for (int32_t i = 0; i < m_count; ++i) DsText_WriteValue(&stream, &m_values[i]);
  return DsText_Finish(&stream);
}

bool CDS_Priority::Read(const char* text, bool legacy) {
  CByteStream stream;
  int32_t mode = DsText_Open(&stream, text, DS_SERIAL_PRIORITY, legacy);
  bool accepted = false;
  if (mode >= 0) {
    int32_t count = stream.ReadInt32();
    accepted = count >= 0 && count <= DsText_BytesLeft(&stream) / kMinEntryBytes;
    if (accepted) accepted = DsValues_Allowed(count, "priority");
    if (accepted) {
      Clear();
      Reserve(count);
      DsText_ReadStoredValues(m_priorities, count, &stream, mode, &m_proxy, DS_KIND_PRIORITY, this);
      DsText_ReadStoredValues(m_values, count, &stream, mode, &m_proxy, DS_KIND_PRIORITY, this);
      m_count = count;
      for (int32_t i = 0; i < count; ++i) Index(i);
    }
  }
  stream.FreeData();
  return accepted;
}

void CDS_Priority::MarkValues() const {
  for (int32_t i = 0; i < m_count; ++i) {
    GC_MarkRValue(&m_values[i]);
    GC_MarkRValue(&m_priorities[i]);
  }
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;
using Family = DsFamily<CDS_Priority, g_DsPriorities>;

CDS_Priority* PriorityArg(Args a) { return g_DsPriorities.GetChecked(KXGId(a, 0)); }

void F_Add(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) p->Add(&a[1], &a[2]);
}

void F_ChangePriority(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) p->ChangePriority(&a[1], &a[2]);
}

void F_FindPriority(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) DsValue_Return(r, p->FindPriority(&a[1]));
}

void F_DeleteValue(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) p->DeleteValue(&a[1]);
}

void F_DeleteMin(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_Priority* p = PriorityArg(a);
  if (!p) return;
  RValue_Release(&r);
  p->DeleteMin(&r);
}

void F_DeleteMax(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_Priority* p = PriorityArg(a);
  if (!p) return;
  RValue_Release(&r);
  p->DeleteMax(&r);
}

void F_FindMin(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) DsValue_Return(r, p->FindMin());
}

void F_FindMax(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Priority* p = PriorityArg(a)) DsValue_Return(r, p->FindMax());
}

}  // namespace

void DsPriority_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_priority_create", Family::Create, 0},
      {"ds_priority_destroy", Family::Destroy, 1},
      {"ds_priority_clear", Family::Clear, 1},
      {"ds_priority_copy", Family::Copy, 2},
      {"ds_priority_size", Family::Size, 1},
      {"ds_priority_empty", Family::Empty, 1},
      {"ds_priority_add", F_Add, 3},
      {"ds_priority_change_priority", F_ChangePriority, 3},
      {"ds_priority_find_priority", F_FindPriority, 2},
      {"ds_priority_delete_value", F_DeleteValue, 2},
      {"ds_priority_delete_min", F_DeleteMin, 1},
      {"ds_priority_find_min", F_FindMin, 1},
      {"ds_priority_delete_max", F_DeleteMax, 1},
      {"ds_priority_find_max", F_FindMax, 1},
      {"ds_priority_write", Family::Write, 1},
      {"ds_priority_read", Family::Read<DsLegacyFlag::BOOLEAN>, 2},
  };
  BuiltinTable_AddRows(kRows);
}
