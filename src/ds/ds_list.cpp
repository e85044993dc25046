// Lists, the list id table and the ds_list built-ins.
#include "ds/ds_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ds/ds_table.h"
#include "ds/ds_text.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "vm/error.h"

namespace {

// Keeps growable arrays of values that scripts reach by numeric id. A typical built-in reads its
// arguments, has s_Lists turn the id into a list or raise the bad-id error, then calls one
// CDS_List method and hands any result back through r. Growth goes through Reserve, which can
// refuse, so callers test it before they touch the count or the items. StoreAt expects a slot with
// nothing to release, so an old item is released or shifted away first. Only Clear, which the
// destructor and Read also run, follows nesting marks into nested structures; the other removals
// just release the value.
constexpr int32_t kSmallListGrowth = 16;  // up to kLargeList slots; then an eighth
constexpr int32_t kLargeList = 128;
constexpr int32_t kSetGrowth = 16;        // insert and set grow to count + this
constexpr int32_t kShuffleSwapsPerItem = 8;

CDsTable<CDS_List> s_Lists;

// The direction, 1 or -1, flips the sign for a descending sort and leaves ties at 0. qsort_r
// promises no order among ties, so equal items may change places.
int CompareItems(const void* a, const void* b, void* direction) {
  return DS_CompareValues((const RValue*)a, (const RValue*)b, false, g_DsPrecision) * *(int*)direction;
}

}  // namespace

// --- the list ------------------------------------------------------------------------------

CDS_List::~CDS_List() {
  // Clear has to run while the storage still exists, because it walks the items to cascade and
  // release them.
  Clear();
  MemoryManager::Free(m_items);
}

// Only needed is tested against the limit; wanted is a preference cut down to DS_MAX_VALUES. A
// list close to the limit can therefore still grow by less than its usual step.
bool CDS_List::Reserve(int64_t needed, int64_t wanted) {
  if (needed <= m_capacity && wanted <= m_capacity) return true;
  if (!DsValues_Allowed(needed, "list")) return false;
  int64_t capacity = std::min(std::max(needed, wanted), DS_MAX_VALUES);
  if (capacity <= m_capacity) return true;
  m_items = (RValue*)MemoryManager::Realloc(m_items, sizeof(RValue) * (uint64_t)capacity, DS_CONTAINER_TAG, __LINE__);
  // The fill starts at the old capacity, so it must come before m_capacity is updated. Set can
  // later take these slots into the list without writing them, and StoreAt relies on there being
  // nothing in them to release.
  memset(m_items + m_capacity, 0, sizeof(RValue) * (uint64_t)(capacity - m_capacity));
  m_capacity = (int32_t)capacity;
  return true;
}

// Into a slot holding nothing to release, with the proxy rule.
void CDS_List::StoreAt(int32_t pos, const RValue* value) {
  // Takes the address of m_proxy, since storing a value may have to create the list's proxy.
  DsValue_StoreMaking(&m_items[pos], value, &m_proxy, DS_KIND_LIST, this);
}

void CDS_List::Add(const RValue* value) {
  // A full list of 16 grows to 32. From 128 slots on the step is an eighth of the capacity: 128
  // grows to 144, then 144 to 162.
  if (m_count >= m_capacity &&
      !Reserve((int64_t)m_count + 1, (int64_t)m_count + (m_capacity >= kLargeList ? m_capacity / 8 : kSmallListGrowth)))
    return;
  StoreAt(m_count, value);
  ++m_count;
}

void CDS_List::Insert(int64_t pos, const RValue* value) {
  // A pos equal to the count is allowed and appends: the move below then covers zero items.
  if (pos < 0 || pos > m_count) return;
  if (m_count >= m_capacity && !Reserve((int64_t)m_count + 1, (int64_t)m_count + kSetGrowth)) return;
  // The items move as raw bytes, so slot pos is left with a stale duplicate of the item now at pos
  // + 1. StoreAt overwrites it without a release, which would otherwise drop a value still in use.
  // The move also needs one free slot past the last item, hence the growth first.
  memmove(&m_items[pos + 1], &m_items[pos], sizeof(RValue) * (uint64_t)(m_count - pos));
  StoreAt(pos, value);
  ++m_count;
}

void CDS_List::Set(int64_t pos, const RValue* value, RValue* old) {
  if (pos < 0) {
    VM_Error("DS_LIST index is negative (%lld)\n", (long long)pos);
    return;
  }
  // the storage first: a refused or failed growth leaves the count and the items as they were
  // (an index read whole may be the largest int64: kept where the sums below cannot overflow,
  // still past any size allowed)
  int64_t count = std::max<int64_t>(m_count, std::min<int64_t>(pos, INT64_MAX - 1 - kSetGrowth) + 1);
  // On a new list, pos 5 gives a count of 6 and a capacity of 22. The slots skipped over, here 0
  // to 4, become items with their empty contents. For the largest pos, count + kSetGrowth comes to
  // exactly INT64_MAX, and Reserve then refuses the size.
  if (count >= m_capacity && !Reserve(count, count + kSetGrowth)) return;
  m_count = (int32_t)count;
  // The previous item must be copied out before its slot is released below. When pos lay past the
  // end, old receives the empty content of the new slot.
  if (old) {
    RValue_Release(old);
    RValue_CopyShared(old, &m_items[pos]);
  }
  RValue_Release(&m_items[pos]);
  StoreAt(pos, value);
}

void CDS_List::Replace(int64_t pos, const RValue* value) {
  if (pos < 0 || pos >= m_count) return;
  // No cascade here: a nested structure whose id was marked in this item stays alive in its own
  // table.
  RValue_Release(&m_items[pos]);
  StoreAt(pos, value);
}

void CDS_List::Delete(int64_t pos) {
  if (pos < 0 || pos >= m_count) return;
  RValue_Release(&m_items[pos]);
  // With 5 items and pos 1, three items move from 2..4 to 1..3.
  memmove(&m_items[pos], &m_items[pos + 1], sizeof(RValue) * (uint64_t)(m_count - pos - 1));
  // The last slot still holds the bytes of an item that has moved down, so it is overwritten and
  // not released; the item now belongs to the slot before it.
  RValue_SetReal(&m_items[--m_count], 0.0);
}

// A linear search that returns the first item equal to the value within g_DsPrecision.
int32_t CDS_List::FindIndex(const RValue* value) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_items[i], value, false, g_DsPrecision) == 0) return i;
  return -1;
}

// The pointer is good only until the list next grows, since Reserve may move the storage; inserts,
// deletes and sorts put other items under it.
RValue* CDS_List::GetPtr(int64_t pos) { return pos >= 0 && pos < m_count ? &m_items[pos] : nullptr; }

void CDS_List::Sort(bool ascending) {
  if (m_count < 2) return;
  int direction = ascending ? 1 : -1;
  bool unsetMet;
  {
    // The sort cannot be left half way: an unset item is reported once it is done.
    VMErrorQuietScope quiet;
    qsort_r(m_items, (size_t)m_count, sizeof(RValue), CompareItems, &direction);
    // The flag is read while the quiet scope is still open; the error itself waits until the scope
    // has closed.
    unsetMet = g_VMErrorSeen;
  }
  if (unsetMet) VM_Error("Cannot compare unset variables");
}

void CDS_List::Shuffle() {
  if (m_count == 0) return;
  // Ten items take 80 swaps and 160 random numbers. Both picks may name the same slot, which
  // changes nothing. Another number of swaps would alter the order a given random sequence
  // produces.
  for (int32_t i = 0; i < kShuffleSwapsPerItem * m_count; ++i) {
    uint32_t a = Random_Next() % (uint32_t)m_count;
    uint32_t b = Random_Next() % (uint32_t)m_count;
    // Whole values trade places, marks included, so no release or shared copy is needed.
    RValue t = m_items[a];
    m_items[a] = m_items[b];
    m_items[b] = t;
  }
}

void CDS_List::Clear() {
  DsClearWalk walk(&m_stamp);
  for (int32_t i = 0; i < m_count; ++i) {
    // The cascade reads the id and the mark from the item, so it has to come before the release.
    DS_CascadeValue(&m_items[i]);
    RValue_Release(&m_items[i]);
  }
  m_count = 0;
  DsProxy_LetGo(&m_proxy);
}

void CDS_List::Copy(const CDS_List* source) {
  if (!source) return Clear();
  // Reserves the source's capacity and not just its count, so the copy has at least as much room.
  // Copying a list onto itself stops here, before the release below could destroy its own items.
  if (source == this || !Reserve(source->m_capacity, source->m_capacity)) return;
  // Every item this list held goes, those past the source's count too, so nothing stays
  // referenced beyond the count.
  for (int32_t i = 0; i < m_count; ++i) RValue_Release(&m_items[i]);
  // The proxy must exist before the loop, which passes it along with every stored value.
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_LIST, this);
  m_count = source->m_count;
  for (int32_t i = 0; i < m_count; ++i) DsValue_Store(&m_items[i], &source->m_items[i], m_proxy);
}

char* CDS_List::Write() const { return DsText_WriteRecord(DS_SERIAL_LIST, {m_count}, m_items, m_count); }

bool CDS_List::Read(const char* text, bool legacy) {
  CByteStream stream;
  int32_t mode = DsText_Open(&stream, text, DS_SERIAL_LIST, legacy);
  if (mode >= 0) {
    int32_t count = DsText_ReadCount(&stream, DS_TEXT_MIN_VALUE_BYTES);
    // The old items are cleared only after the version is accepted and the room is there, so a
    // refused text or size leaves the list unchanged. The result reports the version alone: it is
    // true even when the size was refused.
    if (Reserve(count, count)) {
      Clear();
      DsText_ReadStoredValues(m_items, count, &stream, mode, &m_proxy, DS_KIND_LIST, this);
      m_count = count;
    }
  }
  stream.FreeData();
  return mode >= 0;
}

void CDS_List::MarkValues() const {
  // Stops at the count, as the slots beyond it hold nothing to mark.
  for (int32_t i = 0; i < m_count; ++i) GC_MarkRValue(&m_items[i]);
}

// --- the table -------------------------------------------------------------------------------

int32_t DsList_ReserveSlot() { return s_Lists.Reserve(); }

int32_t DsList_Enter(CDS_List* list) { return s_Lists.Add(list); }

int32_t DsList_Create() { return DsList_Enter(new CDS_List()); }

CDS_List* DsList_Get(int32_t id) { return s_Lists.Get(id); }

CDS_List* DsList_GetChecked(int32_t id) { return s_Lists.GetChecked(id); }

int32_t DsList_Count() { return s_Lists.Count(); }
int32_t DsList_CountLive() { return s_Lists.CountLive(); }

void DsList_Destroy(int32_t id) { s_Lists.Destroy(id); }

CDS_List* DsList_Take(int32_t id) { return s_Lists.Take(id); }

void DsList_FreeAll() { s_Lists.FreeAll(); }

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;

// Every built-in reads its arguments before it looks its list up: reading one may run code of
// the game, which may destroy or clear the list.

// A copy of an item for a script, its nesting marks left with the stored item.
void ReturnItem(RValue& r, const RValue* item) {
  // The result slot may already hold a value, which is released before it is overwritten.
  RValue_Release(&r);
  RValue_CopyShared(&r, item);
  r.kind &= KIND_MASK;
}

void F_Create(RValue& r, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&r, DsList_Create()); }

void F_Destroy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  // Count covers the slots handed out, including emptied ones, so destroying a list twice passes
  // this test and then does nothing.
  if (DS_IdInTable(id, s_Lists.Count())) DsList_Destroy(id);
}

void F_Clear(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_List* list = DsList_GetChecked(KXGId(a, 0))) list->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), sourceId = KXGId(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  // The source is checked too, so a bad source id raises the error and leaves the destination
  // alone; the clearing that Copy does for null is not reached from here.
  if (CDS_List* source = DsList_GetChecked(sourceId)) list->Copy(source);
}

void F_Size(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_List* list = DsList_GetChecked(KXGId(a, 0));
  RValue_SetReal(&r, list ? list->Size() : 0);
}

void F_Empty(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_List* list = DsList_GetChecked(KXGId(a, 0))) RValue_SetReal(&r, list->Empty() ? 1.0 : 0.0);
}

void F_Add(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  // The id is read only when at least one value follows it. The size check covers all the values
  // together, so the call adds all or none: 10 items and an argc of 4 are tested as 13.
  CDS_List* list = argc < 2 ? nullptr : DsList_GetChecked(KXGId(a, 0));
  if (argc < 2) VM_Error("%s", DS_BAD_ID);
  if (!list || !DsValues_Allowed((int64_t)list->Size() + argc - 1, "list")) return;
  for (int32_t i = 1; i < argc; ++i) list->Add(&a[i]);
}

void F_Insert(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  if (CDS_List* list = DsList_GetChecked(id)) list->Insert(pos, &a[2]);
}

void F_Replace(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  if (CDS_List* list = DsList_GetChecked(id)) list->Replace(pos, &a[2]);
}

void F_Delete(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  if (CDS_List* list = DsList_GetChecked(id)) list->Delete(pos);
}

void F_FindIndex(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_List* list = DsList_GetChecked(KXGId(a, 0))) RValue_SetReal(&r, list->FindIndex(&a[1]));
}

void F_FindValue(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  if (RValue* item = list->GetPtr(pos))
    ReturnItem(r, item);
  else
    RValue_SetUndefined(&r);
}

// A position outside the list gives undefined, which a script can tell apart from false.
void IsMarked(RValue& r, Args a, uint32_t mark) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  if (RValue* item = list->GetPtr(pos))
    RValue_SetBool(&r, (item->kind & mark) != 0);
  else
    RValue_SetUndefined(&r);
}
void F_IsMap(RValue& r, CInstance*, CInstance*, int32_t, Args a) { IsMarked(r, a, DS_MARK_MAP); }
void F_IsList(RValue& r, CInstance*, CInstance*, int32_t, Args a) { IsMarked(r, a, DS_MARK_LIST); }

void Mark(RValue& r, Args a, uint32_t mark) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  // The answer stays -1 when the id is bad or the position is outside the list.
  RValue_SetReal(&r, -1.0);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  if (RValue* item = list->GetPtr(pos)) {
    // The mark goes on the stored item, where Clear will find it, and is added to the marks
    // already there. The copy returned to the script carries none.
    item->kind |= mark;
    ReturnItem(r, item);
  }
}
void F_MarkAsList(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Mark(r, a, DS_MARK_LIST); }
void F_MarkAsMap(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Mark(r, a, DS_MARK_MAP); }

void F_Sort(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  bool ascending = KXGB(a, 1);
  if (CDS_List* list = DsList_GetChecked(id)) list->Sort(ascending);
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_List* list = DsList_GetChecked(KXGId(a, 0))) list->Shuffle();
}

void F_Write(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_List* list = DsList_GetChecked(KXGId(a, 0));
  if (!list) return;
  RValue_SetStringTaking(&r, list->Write());
}

void F_Read(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  int32_t id = KXGId(a, 0);
  const char* text = KXGS(a, 1);
  bool legacy = argc >= 3 && KXGI32(a, 2) > 0;
  if (CDS_List* list = DsList_GetChecked(id)) list->Read(text, legacy);
}

void F_Set(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  // A negative index is only printed to the console here, so the VM error in Set is not reached;
  // the pre and post forms below do raise it.
  if (pos < 0) {
    g_pReleaseConsole->Output("LIST %d index is negative (%lld)\n", id, (long long)pos);
    return;
  }
  list->Set(pos, &a[2], nullptr);
}

void F_SetPre(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  list->Set(pos, &a[2], nullptr);
  RValue_Release(&r);
  // Returns the new value, whereas F_SetPost has Set copy the previous item into r.
  RValue_CopyShared(&r, &a[2]);
}

void F_SetPost(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t pos = KXGIndex(a, 1);
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  list->Set(pos, &a[2], &r);
}

}  // namespace

void DsList_RegisterBuiltins() {
  // The number in a row is an argument count. The -1 of ds_list_add stands for an open number of
  // values, which is why F_Add checks argc itself.
  static const BuiltinRow kRows[] = {
      {"ds_list_create", F_Create, 0},         {"ds_list_destroy", F_Destroy, 1},
      {"ds_list_clear", F_Clear, 1},           {"ds_list_copy", F_Copy, 2},
      {"ds_list_size", F_Size, 1},             {"ds_list_empty", F_Empty, 1},
      {"ds_list_add", F_Add, -1},              {"ds_list_insert", F_Insert, 3},
      {"ds_list_replace", F_Replace, 3},       {"ds_list_delete", F_Delete, 2},
      {"ds_list_find_index", F_FindIndex, 2},  {"ds_list_find_value", F_FindValue, 2},
      {"ds_list_is_map", F_IsMap, 2},          {"ds_list_is_list", F_IsList, 2},
      {"ds_list_mark_as_list", F_MarkAsList, 2}, {"ds_list_mark_as_map", F_MarkAsMap, 2},
      {"ds_list_sort", F_Sort, 2},             {"ds_list_shuffle", F_Shuffle, 1},
      {"ds_list_write", F_Write, 1},           {"ds_list_read", F_Read, 2},
      {"ds_list_set", F_Set, 3},               {"ds_list_set_pre", F_SetPre, 3},
      {"ds_list_set_post", F_SetPost, 3},
  };
  BuiltinTable_AddRows(kRows);
}

// --- routines of other modules ---------------------------------------------------------------

void DsList_ClearById(int32_t id) {
  if (CDS_List* list = DsList_GetChecked(id)) list->Clear();
}

void DsList_AddInt64(int32_t id, int64_t value) {
  CDS_List* list = DsList_GetChecked(id);
  if (!list) return;
  RValue v;
  // Stored as a 64-bit integer, so values above 2^53 stay exact, as they would not in a double.
  RValue_SetInt64(&v, value);
  list->Add(&v);
}

void DsList_AddMap(int32_t listId, int32_t mapId) {
  CDS_List* list = DsList_GetChecked(listId);
  if (!list) return;
  RValue v;
  RValue_SetReal(&v, mapId);
  int32_t before = list->Size();
  list->Add(&v);
  // Add can refuse at the size limit without reporting it to its caller. The comparison makes sure
  // there is a new item to mark: with 4 items before, it sits at position 4.
  if (list->Size() > before) list->GetPtr(before)->kind |= DS_MARK_MAP;
}
