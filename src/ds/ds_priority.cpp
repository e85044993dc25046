// Priority queues, their id table and the ds_priority built-ins.
#include "ds/ds_priority.h"

#include <cmath>
#include <functional>
#include <string_view>

#include "ds/ds_family.h"
#include "ds/ds_text.h"
#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "value/parse.h"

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

// How the value index holds a value. A number compares with another by the rounded
// difference of the two, which grows with either side: against one number, those equal to it
// lie in one run of the number order. A text equals only a text of the same characters (or
// a number it reads as); a struct, pointer or array only the same one of the same kind.
enum ValueClass { kNumberValue, kHashedValue, kUnindexedValue };

ValueClass ClassOf(const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: return std::isnan(value->real) ? kUnindexedValue : kNumberValue;
    case VALUE_STRING:
    case VALUE_OBJECT:
    case VALUE_PTR: return kHashedValue;
    case VALUE_ARRAY: return value->arr ? kHashedValue : kUnindexedValue;
    default: return kUnindexedValue;
  }
}

uint64_t HashOf(const RValue* value) {
  uint32_t k = RValue_Kind(value);
  if (k == VALUE_STRING) {
    const char* text = RValue_Text(value);
    return std::hash<std::string_view>{}(text ? text : "");  // no text compares as the empty one
  }
  return ((uint64_t)(uintptr_t)value->ptr * 0x9E3779B97F4A7C15ull) ^ k;
}

// Whether a text reads as a number or a bool, so that a number or bool may equal it.
bool ReadsAsNumber(const RValue* text) {
  const char* t = RValue_Text(text);
  bool notReal = false, notBool = false;
  StringToReal(t ? t : "", false, &notReal);
  StringToBool(t ? t : "", false, &notBool);
  return !notReal || !notBool;
}

constexpr int32_t kScan = -2;
// Distinct numbers of a run that a search takes before it leaves the rest to the scan (a
// precision so wide that most of the queue is equal to the value).
constexpr int32_t kMostRunNumbers = 32;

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
  IndexValue(m_count);
  ++m_count;
}

bool CDS_Priority::SetValueAt(int32_t i, const RValue* value) {
  if (i < 0 || i >= m_count) return false;
  UnindexValue(i);
  RValue copy;  // first: the value may be this very one
  DsValue_StoreMaking(&copy, value, &m_proxy, DS_KIND_PRIORITY, this);
  RValue_Release(&m_values[i]);
  m_values[i] = copy;
  IndexValue(i);
  return true;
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

void CDS_Priority::IndexValue(int32_t pos) {
  if (!m_valuesIndexed) return;
  const RValue* v = &m_values[pos];
  switch (ClassOf(v)) {
    case kNumberValue: m_numbers.insert({v->real, pos}); break;
    case kHashedValue:
      m_hashed.insert({HashOf(v), pos});
      m_texts += RValue_Kind(v) == VALUE_STRING;
      break;
    case kUnindexedValue: ++m_unindexed; break;
  }
}

void CDS_Priority::UnindexValue(int32_t pos) {
  if (!m_valuesIndexed) return;
  const RValue* v = &m_values[pos];
  switch (ClassOf(v)) {
    case kNumberValue: m_numbers.erase({v->real, pos}); break;
    case kHashedValue:
      m_hashed.erase({HashOf(v), pos});
      m_texts -= RValue_Kind(v) == VALUE_STRING;
      break;
    case kUnindexedValue: --m_unindexed; break;
  }
}

void CDS_Priority::MoveIndexed(int32_t from, int32_t to) {
  if (Ordered(&m_priorities[from])) {
    auto moved = m_order.extract({m_priorities[from].real, from});
    moved.value().pos = to;
    m_order.insert(std::move(moved));
  }
  if (!m_valuesIndexed) return;
  const RValue* v = &m_values[from];
  switch (ClassOf(v)) {
    case kNumberValue: {
      auto moved = m_numbers.extract({v->real, from});
      moved.value().pos = to;
      m_numbers.insert(std::move(moved));
      break;
    }
    case kHashedValue: {
      auto moved = m_hashed.extract({HashOf(v), from});
      moved.value().pos = to;
      m_hashed.insert(std::move(moved));
      break;
    }
    case kUnindexedValue: break;
  }
}

bool CDS_Priority::NumberLess::operator()(const OrderKey& a, const NumberProbe& p) const {
  return Compare(&p.values[a.pos], p.value) < 0;
}
bool CDS_Priority::NumberLess::operator()(const NumberProbe& p, const OrderKey& a) const {
  return Compare(&p.values[a.pos], p.value) > 0;
}

int32_t CDS_Priority::IndexOf(const RValue* value) {
  if (!m_valuesIndexed) {
    m_valuesIndexed = true;
    for (int32_t i = 0; i < m_count; ++i) IndexValue(i);
  }
  int32_t found = m_unindexed == 0 ? Found(value) : kScan;
  if (found != kScan) return found;
  for (int32_t i = 0; i < m_count; ++i)
    if (Compare(&m_values[i], value) == 0) return i;
  return -1;
}

// Against a number or bool: only numbers, unless a text may read as it. Against a text: only
// texts, unless numbers may equal what it reads as. Against a struct, pointer or array: the
// same one. Anything else (undefined, integers, NaN...) takes the scan, whose comparison may
// answer otherwise or raise an error.
int32_t CDS_Priority::Found(const RValue* value) const {
  switch (ClassOf(value)) {
    case kNumberValue: return m_texts == 0 ? FoundNumber(value) : kScan;
    case kHashedValue:
      if (RValue_Kind(value) == VALUE_STRING && !m_numbers.empty() && ReadsAsNumber(value)) return kScan;
      return FoundHashed(value);
    case kUnindexedValue: break;
  }
  return kScan;
}

// The run of numbers equal to value, one number at a time: the first entry of each is its
// lowest position.
int32_t CDS_Priority::FoundNumber(const RValue* value) const {
  int32_t best = -1, numbers = 0;
  auto it = m_numbers.lower_bound(NumberProbe{m_values, value});
  while (it != m_numbers.end() && Compare(&m_values[it->pos], value) == 0) {
    if (best < 0 || it->pos < best) best = it->pos;
    if (++numbers > kMostRunNumbers) return kScan;
    auto next = std::next(it);
    it = next != m_numbers.end() && next->priority == it->priority ? m_numbers.upper_bound({it->priority, INT32_MAX})
                                                                    : next;
  }
  return best;
}

// The entries of the value's hash in position order; the first the comparison finds equal.
int32_t CDS_Priority::FoundHashed(const RValue* value) const {
  uint64_t hash = HashOf(value);
  for (auto it = m_hashed.lower_bound({hash, -1}); it != m_hashed.end() && it->hash == hash; ++it)
    if (Compare(&m_values[it->pos], value) == 0) return it->pos;
  return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  int32_t i = IndexOf(value);
  if (i < 0) return;
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_PRIORITY, this);
  bool kept = Ordered(&m_priorities[i]) && Ordered(priority);
  if (kept) {  // the index's node re-keyed rather than freed and made again
    auto node = m_order.extract({m_priorities[i].real, i});
    node.value().priority = priority->real;
    m_order.insert(std::move(node));
  } else {
    Unindex(i);
  }
  RValue_Release(&m_priorities[i]);
  DsValue_StoreMaking(&m_priorities[i], priority, &m_proxy, DS_KIND_PRIORITY, this);
  if (!kept) Index(i);
}

const RValue* CDS_Priority::FindPriority(const RValue* value) {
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
  UnindexValue(pos);
  RValue_Release(&m_values[pos]);
  RValue_Release(&m_priorities[pos]);
  int32_t last = --m_count;
  if (pos != last) MoveIndexed(last, pos);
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
  m_valuesIndexed = false;
  m_numbers.clear();
  m_hashed.clear();
  m_texts = m_unindexed = 0;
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
  m_valuesIndexed = source->m_valuesIndexed;
  m_numbers = source->m_numbers;
  m_hashed = source->m_hashed;
  m_texts = source->m_texts;
  m_unindexed = source->m_unindexed;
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
      for (int32_t i = 0; i < count; ++i) {
        Index(i);
        IndexValue(i);
      }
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
