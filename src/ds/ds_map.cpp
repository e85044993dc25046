// Maps, the map id table, the routines other modules fill maps with, and the ds_map built-ins.
#include "ds/ds_map.h"
#include "ds/ds_map_secure.h"

#include <cstring>

#include "ds/ds_list.h"
#include "ds/ds_table.h"
#include "ds/ds_text.h"
#include "ds/json_convert.h"
#include "platform/checksum.h"
#include "platform/json_tokener.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "vm/error.h"

namespace {

// More buckets than this are no use to a map a script can fill, and would be a huge block.
constexpr int32_t kMaxBuckets = 1 << 20;
// The capacity must be a power of two, because every probe wraps with capacity - 1 as a bit mask.
// At most half the slots are filled, so 16 slots take 8 different hashes and the ninth doubles the
// table to 32.
constexpr uint32_t kFirstIndexCapacity = 16;
constexpr int32_t kPayloadBytes = 8;
constexpr int32_t kMinEntryBytes = 8;  // a key and a value, each at least its int32 kind

CDsTable<CDS_Map> s_Maps;  // under DsMutex

// Only Set asks this; Add and Replace take a key of whatever kind they are given.
bool IsKeyKind(const RValue* key) {
  switch (RValue_Kind(key)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    // An object value without an object passes, and the null test also keeps the kind read from
    // following a null pointer.
    case VALUE_OBJECT: return !key->obj || key->obj->m_objectKind != OBJECT_KIND_SCRIPTREF;
    default: return false;
  }
}

// All numeric kinds are brought to one type so that equal numbers give equal hash bytes. Large
// int64 values round: 9007199254740993 becomes 9007199254740992 and shares its hash, which leaves
// DS_CompareValues to tell the two apart.
double KeyAsDouble(const RValue* key) {
  switch (RValue_Kind(key)) {
    case VALUE_REAL:
    case VALUE_BOOL: return key->real;
    case VALUE_INT32: return (double)key->v32;
    case VALUE_INT64: return (double)key->v64;
    default: return 0.0;  // null and iterators have no number
  }
}

// The index's slot of a hash: the CRC's bits mixed so that near hashes spread.
uint32_t Mix(uint32_t h) {
  // IndexFind keeps only the low bits, so the high ones have to be folded down first. With 16
  // slots, hashes 0 and 16 would both start at slot 0 unmixed; mixed, they start at slots 0 and 5.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

}  // namespace

// Keys that are to count as one must get the same hash here, since FindNode compares only nodes
// whose full hash matches. Arrays, pointers and structs are hashed by their payload and not by
// their contents, so two arrays with the same elements are separate keys.
uint32_t DsMap_Hash(const RValue* key) {
  if (RValue_Kind(key) == VALUE_STRING && key->str) return RefCountedString_Crc32(key->str);  // the common key
  switch (RValue_Kind(key)) {
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return Crc32_Buffer(&key->v64, kPayloadBytes);
    case VALUE_STRING: return Crc32_String(nullptr);  // one without text
    // A constant, as these kinds carry no payload worth reading. Their entries go to bucket 0.
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    default: {
      // Kinds without a number come here too and hash as 0.0, the same as the number 0, so only
      // the comparison in FindNode can separate them.
      double d = KeyAsDouble(key);
      return Crc32_Buffer(&d, kPayloadBytes);
    }
  }
}

// --- the map -------------------------------------------------------------------------------

CDS_Map::CDS_Map(int32_t buckets) {
  // Any count from 1 up to the limit is accepted. The bucket is hash AND m_mask, so it stays in
  // range even when the count is no power of two, though some buckets then stay empty: 10 buckets
  // give mask 9, and hashes reach only buckets 0, 1, 8 and 9.
  if (buckets < 1) buckets = DS_MAP_DEFAULT_BUCKETS;
  if (buckets > kMaxBuckets) buckets = kMaxBuckets;
  m_mask = buckets - 1;
}

// Clear empties the map but keeps the bucket array, the index slots and the remembered text for
// further use, so these three are given back here, after it.
CDS_Map::~CDS_Map() {
  Clear();
  if (m_last.key) RefCountedString_Release(m_last.key);
  MemoryManager::Free(m_buckets);
  MemoryManager::Free(m_index.slots);
}

// Gives the slot that holds the hash, or else the empty slot where it belongs. The index must
// already have slots, and at least one must be empty or the loop would not end; IndexInsert's
// half-full limit sees to that. Emptiness is told by the null node, because 0 is a valid hash.
uint32_t CDS_Map::IndexFind(uint32_t hash) const {
  uint32_t mask = m_index.capacity - 1;
  uint32_t i = Mix(hash) & mask;
  while (m_index.slots[i].node && m_index.slots[i].hash != hash) i = (i + 1) & mask;
  return i;
}

void CDS_Map::IndexInsert(Node* node) {
  // Checked before the new hash is placed, so that even after the insert half the slots are empty
  // and probes stay short.
  if (2 * (m_index.used + 1) > m_index.capacity) {
    HashIndex old = m_index;
    m_index.capacity = old.capacity ? 2 * old.capacity : kFirstIndexCapacity;
    // The new slots have to start with null nodes, as IndexFind stops at one.
    m_index.slots = (IndexSlot*)MemoryManager::Alloc(sizeof(IndexSlot) * (uint64_t)m_index.capacity, DS_CONTAINER_TAG,
                                                     __LINE__, true);
    // Each hash is placed afresh, because the wider mask changes its home slot. Only the first
    // node of a hash is moved; the others follow it through sameHash, so used stays as it was.
    for (uint32_t i = 0; i < old.capacity; ++i)
      if (old.slots[i].node) m_index.slots[IndexFind(old.slots[i].hash)] = old.slots[i];
    MemoryManager::Free(old.slots);
  }
  // Taken after the growth above, which would otherwise leave this reference pointing into the
  // freed table.
  IndexSlot& slot = m_index.slots[IndexFind(node->hash)];
  // The index holds one slot per different hash, so used counts hashes and not entries.
  if (!slot.node) {
    slot = {node->hash, node};
    ++m_index.used;
    return;
  }
  Node* first = slot.node;
  while (first->sameHash) first = first->sameHash;  // nodes of one hash stay in bucket order
  first->sameHash = node;
}

// The node must be in the index. There are three cases: a later node of its hash is cut from the
// chain, a first node with followers hands its slot to the next one, and a lone node gives up the
// slot, which may force others to move.
void CDS_Map::IndexRemove(Node* node) {
  uint32_t i = IndexFind(node->hash);
  Node* first = m_index.slots[i].node;
  if (first != node) {
    while (first->sameHash != node) first = first->sameHash;
    first->sameHash = node->sameHash;
    return;
  }
  // The follower has the same hash, so the slot stays valid and no probe run is broken.
  if (node->sameHash) {
    m_index.slots[i].node = node->sameHash;
    return;
  }
  // Linear probing: later entries of the run move back into the hole they may not skip.
  uint32_t mask = m_index.capacity - 1;
  // An empty slot in the middle of a run would end the search for entries that had probed past it,
  // so the hole is carried to a place where nothing depends on it.
  uint32_t hole = i;
  for (uint32_t j = (i + 1) & mask; m_index.slots[j].node; j = (j + 1) & mask) {
    uint32_t home = Mix(m_index.slots[j].hash) & mask;
    // An entry may move only if the hole is not before its home slot; the masked differences
    // measure this across the table's end too. Say slots 5 to 8 hold homes 5, 5, 7, 6 and slot 5
    // is removed: slot 6 moves to 5 (1 >= 1), slot 7 stays (0 >= 1 fails), slot 8 moves to 6 (2 >=
    // 2), and slot 8 ends up empty.
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      m_index.slots[hole] = m_index.slots[j];
      hole = j;
    }
  }
  m_index.slots[hole] = {0, nullptr};
  --m_index.used;
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
  // Before the first insert there are no slots, and IndexFind may not be called.
  if (!m_index.capacity) return nullptr;
  // A text key is most often the very text the map holds, which needs no comparison.
  RefCountedString* text = RValue_Kind(key) == VALUE_STRING ? key->str : nullptr;
  // An unknown hash leads to an empty slot, whose null node ends the loop before it starts.
  for (Node* n = m_index.slots[IndexFind(hash)].node; n; n = n->sameHash) {
    // The kind is checked as well, since the payload of another kind could hold the same bits as
    // this pointer.
    if (text && n->entry.key.str == text && RValue_Kind(&n->entry.key) == VALUE_STRING) return n;
    // The precision matters only among nodes of one full hash, so it does not merge numbers whose
    // hashes differ.
    if (DS_CompareValues(&n->entry.key, key, false, g_DsPrecision) == 0) return n;
  }
  return nullptr;
}

// Inline, as the built-ins' look-ups after the first of a key end here.
[[gnu::always_inline]] inline bool CDS_Map::IsRemembered(const RValue* key) const {
  // The change count guards the stored node: after a removal it could point to freed memory, and
  // after an insert a remembered miss could be out of date. The non-null test keeps a string
  // without text from matching the empty memory.
  return key->str == m_last.key && m_last.key && RValue_Kind(key) == VALUE_STRING && m_last.changes == m_changes;
}

[[gnu::always_inline]] inline CDS_Map::Node* CDS_Map::Look(const RValue* key, uint32_t* hash) const {
  // A remembered miss is an answer too: null comes back with its hash, so Add can append at once
  // after a failed exists. This function reads the memory but does not write it, which leaves it
  // usable from a producer's thread.
  if (IsRemembered(key)) {
    *hash = m_last.hash;
    return m_last.node;
  }
  *hash = DsMap_Hash(key);
  return FindNode(key, *hash);
}

void CDS_Map::Remember(const RValue* key, uint32_t hash, Node* node) const {
  RefCountedString* text = RValue_Kind(key) == VALUE_STRING ? key->str : nullptr;
  // Other keys leave the earlier memory as it is.
  if (!text) return;
  // The same text already has its reference, so only the hash, node and change count are renewed.
  // For another text the new reference is taken before the old one is dropped.
  if (text != m_last.key) {
    ++text->refCount;
    if (m_last.key) RefCountedString_Release(m_last.key);
  }
  m_last = {text, hash, node, m_changes};
}

CDS_Map::Node* CDS_Map::Search(const RValue* key, bool remember) const {
  uint32_t hash = DsMap_Hash(key);
  Node* n = FindNode(key, hash);
  // The result is remembered whether or not a node was found.
  if (remember) Remember(key, hash, n);
  return n;
}

DsMapEntry* CDS_Map::Find(const RValue* key, bool remember) const {
  // remembering the remembered look-up again would change nothing
  Node* n = IsRemembered(key) ? m_last.node : Search(key, remember);
  // The entry lives inside its own allocated node, so the pointer survives growth of the index and
  // later inserts, and ends when the entry is deleted or the map cleared.
  return n ? &n->entry : nullptr;
}

// Makes an entry without looking for the key, so callers pass keys they know to be new, with the
// hash DsMap_Hash gives. For collectable values the proxy must exist beforehand, because
// DsValue_Store is handed m_proxy.
CDS_Map::Node* CDS_Map::Append(const RValue* key, const RValue* value, uint32_t hash) {
  // Ends the remembered look-up, which may say that this very key is missing.
  ++m_changes;
  Node* n = (Node*)MemoryManager::Alloc(sizeof(Node), DS_CONTAINER_TAG, __LINE__, true);
  n->hash = hash;
  DsValue_Store(&n->entry.key, key, m_proxy);
  DsValue_Store(&n->entry.value, value, m_proxy);
  if (!m_buckets)
    m_buckets = (Bucket*)MemoryManager::Alloc(sizeof(Bucket) * ((uint64_t)m_mask + 1), DS_CONTAINER_TAG, __LINE__, true);
  // With 256 buckets the mask is 255, so hash 0x1234 goes to bucket 0x34, which is 52.
  Bucket& b = m_buckets[hash & (uint32_t)m_mask];
  // New nodes go to the tail, which makes iteration follow the order of insertion within a bucket.
  n->prev = b.tail;
  if (b.tail)
    b.tail->next = n;
  else
    b.head = n;
  b.tail = n;
  IndexInsert(n);
  ++m_count;
  return n;
}

// Takes the node out of its chain and the index but leaves its key, its value and its memory to
// the caller.
void CDS_Map::Unlink(Node* n) {
  ++m_changes;
  Bucket& b = m_buckets[n->hash & (uint32_t)m_mask];
  (n->prev ? n->prev->next : b.head) = n->next;
  (n->next ? n->next->prev : b.tail) = n->prev;
  // Needs the node's hash and sameHash link intact, so the node may be freed only after this.
  IndexRemove(n);
  --m_count;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  uint32_t hash;
  // The search comes before the proxy, so a refused add changes nothing. Its hash is reused by
  // Append.
  if (Look(key, &hash)) return false;
  if (DsValue_IsCollectable(key) || DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_MAP, this);
  Append(key, value, hash);
  return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* old) {
  if (!IsKeyKind(key)) VM_Error("Illegal key type for ds_map");
  if (DsValue_IsCollectable(key) || DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_MAP, this);
  uint32_t hash;
  Node* n = Look(key, &hash);
  if (!n) {
    if (old) {
      RValue_Release(old);
      RValue_CopyShared(old, value);
    }
    Append(key, value, hash);
    return;
  }
  if (old) {
    // The old value must be copied out here, before the release below gives up the map's reference
    // to it.
    RValue_Release(old);
    RValue_CopyShared(old, &n->entry.value);
  }
  // The node keeps its hash: the new key compares equal to the old one.
  RValue_Release(&n->entry.key);
  // The stored key takes the form of the new one, so a real 3 set again as int32 3 is kept as
  // int32. The entry stays in its node, so m_changes does not move and a remembered look-up stays
  // good.
  DsValue_Store(&n->entry.key, key, m_proxy);
  RValue_Release(&n->entry.value);
  DsValue_Store(&n->entry.value, value, m_proxy);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  uint32_t hash;
  Node* n = Look(key, &hash);
  if (!n) {
    // Add repeats the look-up, but it also makes the proxy when the key or value needs one.
    Add(key, value);
    return false;
  }
  // The key already stored is kept, unlike in Set, so only the new value can call for a proxy.
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_MAP, this);
  RValue_Release(&n->entry.value);
  DsValue_Store(&n->entry.value, value, m_proxy);
  return true;
}

void CDS_Map::Delete(const RValue* key) {
  uint32_t hash;
  Node* n = Look(key, &hash);
  if (!n) return;
  // First of all, so that the map no longer leads to the node while its contents are released and
  // its memory freed.
  Unlink(n);
  RValue_Release(&n->entry.key);
  RValue_Release(&n->entry.value);
  MemoryManager::Free(n);
}

// Scans for the first bucket in use, so a sparse map may cost a pass over the whole bucket array.
// A map that never had an entry has no array and gives null at once.
const RValue* CDS_Map::FindFirst() const {
  for (int32_t b = 0; m_buckets && b <= m_mask; ++b)
    if (m_buckets[b].head) return &m_buckets[b].head->entry.key;
  return nullptr;
}

// The mirror of FindFirst: buckets from the top, and each chain's tail, which is the entry ForEach
// visits last.
const RValue* CDS_Map::FindLast() const {
  for (int32_t b = m_mask; m_buckets && b >= 0; --b)
    if (m_buckets[b].tail) return &m_buckets[b].tail->entry.key;
  return nullptr;
}

// The entry step places after (1) or before (-1) the first entry, in iteration order, whose
// key compares equal to key; null when there is none or the walk ends there.
const DsMapEntry* CDS_Map::EntryAfter(const RValue* key, int32_t step) const {
  // With entries a, b, c and key b, step -1 returns a, held here when b matches. Step 1 sets found
  // at b and takes c on the next turn. Before a or after c the answer is null.
  const DsMapEntry* previous = nullptr;
  bool found = false;
  const DsMapEntry* result = nullptr;
  // A plain walk from the start, so stepping through a whole map with FindNext costs time that
  // grows with the square of its size. No hash is compared: the first key equal within the
  // precision is taken, even where a look-up would tell two close numbers apart.
  for (int32_t b = 0; m_buckets && b <= m_mask && !result; ++b) {
    for (Node* n = m_buckets[b].head; n; n = n->next) {
      // found outlasts the inner loop, so a match at a chain's tail yields the head of the next
      // bucket in use.
      if (found) {
        result = &n->entry;
        break;
      }
      // Marks are stripped from a local copy, leaving those in the map untouched.
      RValue stored = n->entry.key;
      stored.kind &= KIND_MASK;
      if (DS_CompareValues(key, &stored, false, g_DsPrecision) == 0) {
        if (step < 0) return previous;
        found = true;
      }
      previous = &n->entry;
    }
  }
  return result;
}

const RValue* CDS_Map::FindNext(const RValue* key) const {
  const DsMapEntry* e = EntryAfter(key, 1);
  return e ? &e->key : nullptr;
}

const RValue* CDS_Map::FindPrevious(const RValue* key) const {
  const DsMapEntry* e = EntryAfter(key, -1);
  return e ? &e->key : nullptr;
}

// Works in two passes: the first cascades and releases contents while all nodes are still linked,
// the second frees the nodes. The bucket array and index slots are kept for the next inserts.
void CDS_Map::FreeEntries(bool cascade) {
  // The remembered node is about to be freed, so it must stop matching.
  ++m_changes;
  for (int32_t b = 0; m_buckets && b <= m_mask; ++b) {
    for (Node* n = m_buckets[b].head; n; n = n->next) {
      if (cascade) DS_CascadeValue(&n->entry.value);
      RValue_Release(&n->entry.key);
      RValue_Release(&n->entry.value);
    }
  }
  for (int32_t b = m_mask; m_buckets && b >= 0; --b) {
    for (Node* n = m_buckets[b].head; n;) {
      // Read before the node is freed, as the link lies inside it.
      Node* next = n->next;
      MemoryManager::Free(n);
      n = next;
    }
    m_buckets[b].head = m_buckets[b].tail = nullptr;
  }
  // The slots still point to freed nodes and must be emptied; the capacity stays.
  if (m_index.capacity) memset(m_index.slots, 0, sizeof(IndexSlot) * m_index.capacity);
  m_index.used = 0;
  m_count = 0;
}

void CDS_Map::Clear() {
  DsClearWalk walk(&m_stamp);
  FreeEntries(true);
  // Let go after the entries, which were stored with this proxy.
  DsProxy_LetGo(&m_proxy);
}

void CDS_Map::Copy(const CDS_Map* source) {
  // The entries are freed before the source is read, so a map copied onto itself would end up
  // empty.
  if (source == this) return;
  FreeEntries(false);
  // A source with a proxy may hold collectable values, so this map gets its own before the first
  // Append.
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_MAP, this);
  // The source's keys are already distinct, so no search is needed. Buckets follow this map's own
  // mask, so the order may differ from the source's: hash 0x34 lies in bucket 52 of 256 but in
  // bucket 4 of 16.
  source->ForEach([this](const DsMapEntry& e) { Append(&e.key, &e.value, DsMap_Hash(&e.key)); });
}

char* CDS_Map::Write() const {
  CByteStream stream;
  stream.Init(0);
  stream.WriteInt32(DsText_WrittenVersion(DS_SERIAL_MAP));
  // The count goes ahead of the pairs, and each key ahead of its value; Read depends on this
  // order.
  stream.WriteInt32(m_count);
  ForEach([&stream](const DsMapEntry& e) {
    DsText_WriteValue(&stream, &e.key);
    DsText_WriteValue(&stream, &e.value);
  });
  return DsText_Finish(&stream);
}

bool CDS_Map::Read(const char* text) {
  Clear();
  // Both characters are needed, as the next test looks at the second one.
  if (!text || !text[0] || !text[1]) return false;
  // A colon here marks the older text form. It cannot be confused with what Write produces, which
  // has a hex digit in this place.
  if (text[1] == ':') {
    DsText_ReadOldMap(
        text,
        [](void* context, const RValue* key, const RValue* value) {
          CDS_Map* map = (CDS_Map*)context;
          map->Append(key, value, DsMap_Hash(key));
        },
        this);
    return true;
  }
  CByteStream stream;
  DsText_Start(&stream, text);
  // A negative mode means the header is not one of a map. Nothing is read then, and the map stays
  // cleared.
  int32_t mode = DsText_ModeOf(stream.ReadInt32(), DS_SERIAL_MAP);
  if (mode >= 0) {
    int32_t count = DsText_ReadCount(&stream, kMinEntryBytes);
    RValue key, value;
    // Both are given a defined state before the reader first writes to them.
    RValue_SetUndefined(&key);
    RValue_SetUndefined(&value);
    for (int32_t i = 0; i < count; ++i) {
      DsText_ReadValue(&key, &stream, mode);
      DsText_ReadValue(&value, &stream, mode);
      // Add keeps its own references, so the temporaries are released each turn. A key that
      // appears twice keeps its first value.
      Add(&key, &value);
      RValue_Release(&key);
      RValue_Release(&value);
    }
  }
  stream.FreeData();
  return mode >= 0;
}

void CDS_Map::MarkValues() const {
  ForEach([](const DsMapEntry& e) {
    // Keys are marked as well, since arrays and structs can be keys.
    GC_MarkRValue(&e.key);
    GC_MarkRValue(&e.value);
  });
}

// --- the table and the routines of other modules ---------------------------------------------

int32_t DsMap_ReserveSlot() {
  DsMutexHold hold;
  return s_Maps.Reserve();
}

int32_t DsMap_Enter(CDS_Map* map) {
  DsMutexHold hold;
  return s_Maps.Add(map);
}

namespace {

int32_t CreateMap(int32_t buckets) { return DsMap_Enter(new CDS_Map(buckets)); }

}  // namespace

int32_t DsMap_Create() { return CreateMap(DS_MAP_DEFAULT_BUCKETS); }

CDS_Map* DsMap_GetById(int32_t id) {
  DsMutexHold hold;
  return s_Maps.Get(id);
}

bool DsMap_AddPair(CDS_Map* map, const char* key, const char* text, double number) {
  // Callers such as DsMap_TryAddReal already hold the mutex here, so it has to allow the same
  // thread to take it again.
  DsMutexHold hold;
  RValue k, v;
  RValue_InitString(&k, key);
  if (text)
    RValue_InitString(&v, text);
  else
    RValue_SetReal(&v, number);
  bool added = map->Add(&k, &v);
  // The map holds its own references, so the temporaries are released whether or not the pair was
  // added.
  RValue_Release(&k);
  RValue_Release(&v);
  return added;
}

int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs) {
  // Built whole before it is entered, so producers hold the lock only for the entry.
  CDS_Map* map = new CDS_Map(DS_MAP_DEFAULT_BUCKETS);
  for (int32_t i = 0; i < count; ++i) {
    RValue k, v;
    RValue_InitString(&k, pairs[i].key);
    // A taken text comes before a plain text, and either comes before the number.
    if (pairs[i].taken) {
      RValue_SetReal(&v, 0);
      RValue_SetStringTaking(&v, pairs[i].taken, pairs[i].takenLength);
    } else if (pairs[i].text)
      RValue_InitString(&v, pairs[i].text);
    else
      RValue_SetReal(&v, pairs[i].number);
    map->Add(&k, &v);
    RValue_Release(&k);
    // When the key repeats an earlier one, the map did not store v, so this release also disposes
    // of a taken text.
    RValue_Release(&v);
  }
  return DsMap_Enter(map);
}

bool DsMap_TryAddReal(int32_t id, const char* key, double number) {
  if (!key) return false;
  DsMutexHold hold;  // the whole add: scripts may be reading the map
  CDS_Map* map = s_Maps.GetUnpinned(id);
  if (!map) return false;
  DsMap_AddPair(map, key, nullptr, number);
  return true;
}

bool DsMap_AddRealLocked(int32_t id, const char* key, double number) {
  DsMutexHold hold;
  CDS_Map* map = s_Maps.GetUnpinned(id);
  // A bad id or null key gives false before AddPair is reached. Unlike DsMap_TryAddReal, this also
  // gives false for a key already present.
  return map && key && DsMap_AddPair(map, key, nullptr, number);
}

bool DsMap_AddStringLocked(int32_t id, const char* key, const char* text) {
  DsMutexHold hold;
  CDS_Map* map = s_Maps.GetUnpinned(id);
  // A null text is turned into an empty one, because AddPair would otherwise store the number.
  return map && key && DsMap_AddPair(map, key, text ? text : "", 0);
}

void DsMap_Destroy(int32_t id) {
  DsMutexHold hold;
  s_Maps.Destroy(id);
}

CDS_Map* DsMap_Take(int32_t id) {
  DsMutexHold hold;
  return s_Maps.Take(id);
}

int32_t DsMap_Count() {
  DsMutexHold hold;
  return s_Maps.Count();
}

int32_t DsMap_CountLive() {
  DsMutexHold hold;
  return s_Maps.CountLive();
}

DsMapSnapshot::DsMapSnapshot(int32_t id) {
  DsMutexHold hold;
  const CDS_Map* map = DsMap_GetById(id);
  if (!map) return;
  m_found = true;
  // Reserved up front, so the vector does not have to grow while the lock is held.
  m_entries.reserve((size_t)map->Size());
  map->ForEach([&](const DsMapEntry& entry) {
    DsMapEntry& copy = m_entries.emplace_back();
    RValue_CopyShared(&copy.key, &entry.key);
    RValue_CopyShared(&copy.value, &entry.value);
  });
}

DsMapSnapshot::~DsMapSnapshot() {
  // The copies own their references, so they are released here even if the map has been destroyed
  // meanwhile.
  for (DsMapEntry& entry : m_entries) {
    RValue_Release(&entry.key);
    RValue_Release(&entry.value);
  }
}

void DsMap_ToJSONText(int32_t id, char** text) {
  JsonPrintBuf* buf = JsonPrintBuf_New();
  // takes the lock itself, and releases it to name keys
  if (Json_WriteMapId(id, buf) != JSON_WRITTEN) {
    // On failure the caller's text is left as it was; it is freed only once its replacement is
    // complete.
    JsonPrintBuf_Free(buf);
    return;
  }
  MemoryManager::Free(*text);
  *text = JsonPrintBuf_Take(buf);
}

int32_t DsMap_FromJSONText(const char* text, int32_t id) {
  // Parsed before the lock is taken, so other threads wait only for the conversion.
  JsonParsed parsed = Json_Parse(text);
  int32_t result = -1;
  if (!parsed.Failed() && JsonValue_GetType(parsed.value) == JSON_TYPE_OBJECT) {
    DsMutexHold hold;
    if (id < 0) {
      result = Json_NewMapFromObject(parsed.value);
    } else if (CDS_Map* map = DsMap_GetById(id)) {
      Json_FillMapFromObject(parsed.value, map);
    }
  }
  // Reached on every path, a failed parse or a top value of another type included.
  JsonValue_Release(parsed.value);
  return result;
}

void DsMap_FreeAll() {
  DsMutexHold hold;
  s_Maps.FreeAll();
}

// --- built-ins (each holds DsMutex from its first argument to its end) -----------------------

namespace {

using Args = RValue*;

// Under the built-in's hold, so the table is read without taking the lock again. A built-in
// that converts other arguments reads them all before it takes the hold and looks its map up:
// reading one may run code of the game, which may destroy the map.
[[gnu::always_inline]] inline CDS_Map* MapArg(Args a) {
  CDS_Map* map = s_Maps.Get(KXGId(a, 0));
  if (!map) VM_Error("%s", DS_BAD_ID);
  return map;
}

// A key or value for a script: a copy without the nesting marks.
inline void ReturnPlain(RValue& r, const RValue* v) {
  RValue_Release(&r);
  // A missing key or the end of an iteration reaches the script as undefined.
  if (!v) return RValue_SetUndefined(&r);
  RValue_CopyShared(&r, v);
  // Stripped from the result only; the map's value keeps its mark, which the cascade needs.
  r.kind &= KIND_MASK;
}

void F_Create(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) {
  DsMutexHold hold;
  int32_t buckets = argc >= 1 ? KXGI32(a, 0) : DS_MAP_DEFAULT_BUCKETS;
  RValue_SetReal(&r, CreateMap(buckets));
}

void F_Destroy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  int32_t id = KXGId(a, 0);
  // An id outside the table is passed over without an error, unlike in the other built-ins here.
  if (DS_IdInTable(id, s_Maps.Count())) DsMap_Destroy(id);
}

void F_Clear(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) map->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), sourceId = KXGId(a, 1);
  DsMutexHold hold;
  CDS_Map* map = s_Maps.Get(id);
  if (!map) return VM_Error("%s", DS_BAD_ID);
  CDS_Map* source = DsMap_GetById(sourceId);
  if (!source) return VM_Error("%s", DS_BAD_ID);
  map->Copy(source);
}

void F_Size(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) RValue_SetReal(&r, map->Size());
}

void F_Empty(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) RValue_SetReal(&r, map->Empty() ? 1.0 : 0.0);
}

void F_Add(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  // Set first, so the result is already 0 should the id name no map.
  RValue_SetReal(&r, 0.0);
  if (CDS_Map* map = MapArg(a)) RValue_SetReal(&r, map->Add(&a[1], &a[2]) ? 1.0 : 0.0);
}

void F_Set(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) map->Set(&a[1], &a[2], nullptr);
}

// The result is the value being stored, whereas F_SetPost hands r to Set and gets the value that
// was there before.
void F_SetPre(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  RValue_Release(&r);
  RValue_CopyShared(&r, &a[2]);
  if (CDS_Map* map = MapArg(a)) map->Set(&a[1], &a[2], nullptr);
}

void F_SetPost(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) map->Set(&a[1], &a[2], &r);
}

// The id argument of add_list and add_map: a plain number naming a container of the kind.
bool NestedIdOf(const RValue* v, bool isMap) {
  // The whole kind is compared, marks included, so a value that already carries a mark is refused,
  // and so is an int32.
  if (v->kind != VALUE_REAL) return false;
  double d = v->real;
  // Bounds the conversion to int32: 2147483647.9 passes and truncates to 2147483647, while
  // 2147483648 fails. The negated form also turns away NaN, for which both comparisons are false.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
  int32_t id = (int32_t)d;
  return isMap ? DsMap_GetById(id) != nullptr : DsList_Get(id) != nullptr;
}

void AddNested(RValue& r, Args a, bool isMap) {
  DsMutexHold hold;
  RValue_SetReal(&r, 0.0);
  CDS_Map* map = MapArg(a);
  if (!map) return;
  if (!NestedIdOf(&a[2], isMap)) return VM_Error(isMap ? "Invalid map index for value" : "Invalid list index for value");
  // The mark goes on a copy, so the script's own argument stays a plain number.
  RValue marked = a[2];
  marked.kind = isMap ? DS_MARK_MAP : DS_MARK_LIST;
  RValue_SetReal(&r, map->Add(&a[1], &marked) ? 1.0 : 0.0);
}
void F_AddList(RValue& r, CInstance*, CInstance*, int32_t, Args a) { AddNested(r, a, false); }
void F_AddMap(RValue& r, CInstance*, CInstance*, int32_t, Args a) { AddNested(r, a, true); }

void F_Replace(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  RValue_SetReal(&r, 0.0);
  if (CDS_Map* map = MapArg(a)) RValue_SetReal(&r, map->Replace(&a[1], &a[2]) ? 1.0 : 0.0);
}

constexpr uint32_t kTopFourKindBits = 0xF0000000;

void ReplaceNested(RValue& r, Args a, bool isMap) {
  int32_t id = KXGId(a, 0), nested = KXGId(a, 2);
  DsMutexHold hold;
  RValue_SetReal(&r, 0.0);
  CDS_Map* map = s_Maps.Get(id);
  if (!map) return VM_Error("%s", DS_BAD_ID);
  // A map marked as its own child would be met again by its own cascade. Lists have a table of
  // their own, so an equal number there is no conflict.
  if (isMap && nested == id) return VM_Error("Unable to use same map for replace");
  bool exists = isMap ? DsMap_GetById(nested) != nullptr : DsList_Get(nested) != nullptr;
  if (!exists) return VM_Error(isMap ? "Invalid map index for value" : "Invalid list index for value");
  RValue marked = a[2];
  // The top bits are cleared first so that an earlier mark does not remain beside the new one; the
  // rest of the kind is kept, so an int32 id stays an int32.
  marked.kind = (marked.kind & ~kTopFourKindBits) | (isMap ? DS_MARK_MAP : DS_MARK_LIST);
  RValue_SetReal(&r, map->Replace(&a[1], &marked) ? 1.0 : 0.0);
}
void F_ReplaceList(RValue& r, CInstance*, CInstance*, int32_t, Args a) { ReplaceNested(r, a, false); }
void F_ReplaceMap(RValue& r, CInstance*, CInstance*, int32_t, Args a) { ReplaceNested(r, a, true); }

void F_Delete(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) map->Delete(&a[1]);
}

void F_Exists(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) RValue_SetReal(&r, map->Find(&a[1], true) ? 1.0 : 0.0);
}

void F_FindValue(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  CDS_Map* map = MapArg(a);
  if (!map) return;
  DsMapEntry* e = map->Find(&a[1], true);
  ReturnPlain(r, e ? &e->value : nullptr);
}

void IsMarked(RValue& r, Args a, uint32_t mark) {
  DsMutexHold hold;
  CDS_Map* map = MapArg(a);
  if (!map) return;
  RValue_Release(&r);
  // There are three answers: true or false for a key that is present, undefined for one that is
  // not.
  if (DsMapEntry* e = map->Find(&a[1], true))
    RValue_SetBool(&r, (e->value.kind & mark) != 0);
  else
    RValue_SetUndefined(&r);
}
void F_IsMap(RValue& r, CInstance*, CInstance*, int32_t, Args a) { IsMarked(r, a, DS_MARK_MAP); }
void F_IsList(RValue& r, CInstance*, CInstance*, int32_t, Args a) { IsMarked(r, a, DS_MARK_LIST); }

void F_FindFirst(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) ReturnPlain(r, map->FindFirst());
}

void F_FindLast(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) ReturnPlain(r, map->FindLast());
}

void F_FindNext(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) ReturnPlain(r, map->FindNext(&a[1]));
}

void F_FindPrevious(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) ReturnPlain(r, map->FindPrevious(&a[1]));
}

// Keys or values, in iteration order, into a new array or after the end of a given one.
void ToArray(RValue& r, int32_t argc, Args a, bool keys) {
  DsMutexHold hold;
  CDS_Map* map = MapArg(a);
  if (!map) return;
  int32_t index = 0;
  RValue_Release(&r);
  RValue_SetUndefined(&r);
  if (argc >= 2) {
    if (RValue_Kind(&a[1]) == VALUE_ARRAY) {
      RValue_CopyShared(&r, &a[1]);
      // Writing starts after the given array's last element: with length 3 and a map of two
      // entries, the items go to indices 3 and 4.
      index = a[1].arr ? a[1].arr->m_length : 0;
    } else {
      VM_Error("expected array got %s\n", RValue_KindName(&a[1]));
    }
  }
  map->ForEach([&](const DsMapEntry& e) {
    RValue item = keys ? e.key : e.value;  // written by the array's own copying store
    RValue_WriteElement(&r, &item, nullptr, index++);
  });
}
void F_KeysToArray(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) { ToArray(r, argc, a, true); }
void F_ValuesToArray(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) { ToArray(r, argc, a, false); }

void F_Write(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  if (CDS_Map* map = MapArg(a)) RValue_SetStringTaking(&r, map->Write());
}

void F_Read(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  int32_t id = KXGId(a, 0);
  const char* text = KXGS(a, 1);
  if (argc >= 3) KXGI32(a, 2);  // the legacy flag: read, not used by maps
  DsMutexHold hold;
  CDS_Map* map = s_Maps.Get(id);
  if (!map) return VM_Error("%s", DS_BAD_ID);
  map->Read(text);
}

// A map built-in called as a script calls it: the id, a key and a value, all released on
// every way out, a raised error included.
struct ScriptCall {
  RValue args[3];
  RValue result;
  ScriptCall(int32_t id, const char* key) {
    RValue_SetReal(&args[0], id);
    RValue_InitString(&args[1], key);
    // The value starts as undefined, so the destructor can release it even when a call passes only
    // the id.
    RValue_SetUndefined(&args[2]);
    RValue_SetUndefined(&result);
  }
  ~ScriptCall() {
    for (RValue& a : args) RValue_Release(&a);
    RValue_Release(&result);
  }
  // Both instance arguments are null, which suits the built-ins run this way, as they leave those
  // parameters unnamed and unused.
  void Run(BuiltinRoutine routine, int32_t argc) { routine(result, nullptr, nullptr, argc, args); }
};

}  // namespace

// The temporary lives to the end of the statement, so its arguments are released after the
// built-in returns. The null key is never looked at, since F_Clear reads only the id.
void DsMap_ClearById(int32_t id) { ScriptCall(id, nullptr).Run(F_Clear, 1); }

void DsMap_DestroyById(int32_t id) { ScriptCall(id, nullptr).Run(F_Destroy, 1); }

// Every int32 fits a double exactly, so nothing is lost on the way through DsMap_AddReal.
void DsMap_AddInt(int32_t id, const char* key, int32_t value) { DsMap_AddReal(id, key, value); }

void DsMap_AddReal(int32_t id, const char* key, double value) {
  ScriptCall call(id, key);
  RValue_SetReal(&call.args[2], value);
  call.Run(F_Add, 3);
}

// Kept as an int64 because a double would round values beyond 2 to the power 53.
void DsMap_AddInt64(int32_t id, const char* key, int64_t value) {
  ScriptCall call(id, key);
  RValue_SetInt64(&call.args[2], value);
  call.Run(F_Add, 3);
}

void DsMap_AddString(int32_t id, const char* key, const char* text) {
  ScriptCall call(id, key);
  RValue_InitString(&call.args[2], text);
  call.Run(F_Add, 3);
}

void DsMap_AddList(int32_t mapId, const char* key, int32_t listId) {
  ScriptCall call(mapId, key);
  // Has to be a real, as NestedIdOf refuses every other kind.
  RValue_SetReal(&call.args[2], listId);
  call.Run(F_AddList, 3);
}

void DsMap_RegisterBuiltins() {
  // The number in each row is the argument count; -1 stands on the two routines that accept an
  // optional array and check argc themselves. The secure rows lead to routines declared in
  // ds_map_secure.h.
  static const BuiltinRow kRows[] = {
      {"ds_map_create", F_Create, 0},
      {"ds_map_destroy", F_Destroy, 1},
      {"ds_map_clear", F_Clear, 1},
      {"ds_map_copy", F_Copy, 2},
      {"ds_map_size", F_Size, 1},
      {"ds_map_empty", F_Empty, 1},
      {"ds_map_add", F_Add, 3},
      {"ds_map_set", F_Set, 3},
      {"ds_map_set_pre", F_SetPre, 3},
      {"ds_map_set_post", F_SetPost, 3},
      {"ds_map_add_list", F_AddList, 3},
      {"ds_map_add_map", F_AddMap, 3},
      {"ds_map_replace", F_Replace, 3},
      {"ds_map_replace_list", F_ReplaceList, 3},
      {"ds_map_replace_map", F_ReplaceMap, 3},
      {"ds_map_delete", F_Delete, 2},
      {"ds_map_exists", F_Exists, 2},
      {"ds_map_find_value", F_FindValue, 2},
      {"ds_map_is_map", F_IsMap, 2},
      {"ds_map_is_list", F_IsList, 2},
      {"ds_map_find_first", F_FindFirst, 1},
      {"ds_map_find_last", F_FindLast, 1},
      {"ds_map_find_next", F_FindNext, 2},
      {"ds_map_find_previous", F_FindPrevious, 2},
      {"ds_map_keys_to_array", F_KeysToArray, -1},
      {"ds_map_values_to_array", F_ValuesToArray, -1},
      {"ds_map_write", F_Write, 1},
      {"ds_map_read", F_Read, 2},
      {"ds_map_secure_save", DsMapSecure_SaveBuiltin, 2},
      {"ds_map_secure_save_buffer", DsMapSecure_SaveBufferBuiltin, 2},
      {"ds_map_secure_load", DsMapSecure_LoadBuiltin, 1},
      {"ds_map_secure_load_buffer", DsMapSecure_LoadBufferBuiltin, 1},
  };
  BuiltinTable_AddRows(kRows);
}
