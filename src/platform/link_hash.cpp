// The insertion-ordered open-addressing table of JSON objects.
#include "platform/link_hash.h"

#include <cstring>

#include "platform/assert.h"
#include "platform/memory.h"

namespace {

// Maps keys to values in a bucket array and threads the live buckets on a list in insertion order.
// Lookup and delete share FindBucket, while LinkHash_Insert probes for itself and takes the first
// bucket without a live key. Deleted buckets keep a marker so that later probes pass over them;
// LinkHash_Resize drops the markers by re-inserting the live entries into a new array. Growing
// therefore moves entries, and a LinkHashEntry pointer must not be kept across an insert.
const char* const kTag = "Files/Function/Function_JSON";
constexpr int32_t kLoadPercent = 66;  // an insert doubles the table past 0.66 full

bool IsLive(const void* key) { return key != LINKHASH_EMPTY && key != LINKHASH_FREED; }

LinkHashEntry* NewBuckets(int32_t size) {
  LinkHashEntry* table =
      (LinkHashEntry*)MemoryManager::Alloc(sizeof(LinkHashEntry) * (uint64_t)size, kTag, __LINE__, true);
  // Cleared memory is not enough: a null key is neither marker and would pass for a live one.
  for (int32_t i = 0; i < size; ++i) table[i].key = LINKHASH_EMPTY;
  return table;
}

// Where a key's probe starts. The string hash multiplies by 129, which is 1 modulo 128, so its
// low bits are little more than the sum of the bytes: keys like "k12" and "k21" would start
// at one bucket and runs of such keys make long probes. Its bits are mixed first.
uint32_t HomeBucket(const LinkHashTable* t, const void* key) {
  uint32_t h = t->hash(key);
  // The finalizing steps of MurmurHash3. Each can be undone, so two different hashes never become
  // equal here; only the modulo can bring them together.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h % (uint32_t)t->size;
}

// The bucket of key, or -1.
int32_t FindBucket(LinkHashTable* t, const void* key) {
  ++t->lookups;
  uint32_t n = HomeBucket(t, key);
  // The bound matters because deletes can leave a table with no empty bucket at all.
  for (int32_t probes = 0; probes < t->size; ++probes) {
    const void* k = t->table[n].key;
    if (k == LINKHASH_EMPTY) return -1;
    // A freed bucket does not end the search. If A and B both start at bucket 5 and B landed in 6,
    // B must still be found after A is deleted.
    if (k != LINKHASH_FREED && t->equal(k, key)) return (int32_t)n;
    if (++n == (uint32_t)t->size) n = 0;
  }
  return -1;
}

}  // namespace

uint32_t LinkHash_StringHash(const void* key) {
  uint32_t h = 0;
  // Bytes are sign-extended before they are added, so 0xE9 counts as -23; the sum wraps modulo
  // 2^32.
  for (const signed char* c = (const signed char*)key; *c; ++c) h = h * 129u + (uint32_t)(int32_t)*c + 0x9E370001u;
  return h;
}

bool LinkHash_StringEqual(const void* a, const void* b) { return strcmp((const char*)a, (const char*)b) == 0; }

LinkHashTable* lh_table_new(int32_t size, const char* name, LinkHashFreeEntry freeEntry, LinkHashHash hash,
                            LinkHashEqual equal) {
  RUNNER_ASSERT(size > 0);
  LinkHashTable* t = (LinkHashTable*)MemoryManager::Alloc(sizeof(LinkHashTable), kTag, __LINE__, true);
  t->size = size;
  // Only the pointer is kept, so the name must outlive the table.
  t->name = name;
  t->table = NewBuckets(size);
  t->freeEntry = freeEntry;
  t->hash = hash;
  t->equal = equal;
  return t;
}

void LinkHash_Insert(LinkHashTable* t, const void* key, const void* value) {
  ++t->inserts;
  // Tests the count before the new entry: with 16 buckets, 10 entries give 1000 against 1056 and
  // stay, while 11 give 1100, so the twelfth insert doubles the table first.
  if ((int64_t)t->count * 100 > (int64_t)t->size * kLoadPercent) LinkHash_Resize(t, t->size * 2);
  uint32_t n = HomeBucket(t, key);
  while (IsLive(t->table[n].key)) {  // count < size: a free bucket exists
    ++t->collisions;
    if (++n == (uint32_t)t->size) n = 0;
  }
  LinkHashEntry* e = &t->table[n];
  e->key = key;
  e->value = value;
  ++t->count;
  e->next = nullptr;
  e->prev = t->tail;
  if (t->tail)
    t->tail->next = e;
  else
    t->head = e;
  t->tail = e;
}

// Keys and values move as pointers, so the free routine is not called. The new size must hold all
// entries without passing the load limit, or the inserts into fresh would resize it in turn;
// doubling ensures this, as 11 entries go into 32 buckets.
void LinkHash_Resize(LinkHashTable* t, int32_t size) {
  LinkHashTable fresh = *t;
  fresh.size = size;
  fresh.count = 0;
  fresh.head = fresh.tail = nullptr;
  fresh.table = NewBuckets(size);
  for (LinkHashEntry* e = t->head; e; e = e->next) LinkHash_Insert(&fresh, e->key, e->value);
  MemoryManager::Free(t->table);
  t->table = fresh.table;
  t->size = size;
  t->head = fresh.head;
  t->tail = fresh.tail;
  // The copy started from the old total, so this carries it on. The re-inserts counted in fresh
  // are left out, and count stays as it was.
  t->collisions = fresh.collisions;
  ++t->resizes;
}

LinkHashEntry* LinkHash_LookupEntry(LinkHashTable* t, const void* key) {
  int32_t n = FindBucket(t, key);
  return n < 0 ? nullptr : &t->table[n];
}

const void* LinkHash_Lookup(LinkHashTable* t, const void* key) {
  LinkHashEntry* e = LinkHash_LookupEntry(t, key);
  return e ? e->value : nullptr;
}

int32_t LinkHash_Delete(LinkHashTable* t, const void* key) {
  int32_t n = FindBucket(t, key);
  if (n < 0) return -1;
  LinkHashEntry* e = &t->table[n];
  ++t->deletes;
  // Must run before the key and value are overwritten, since the routine reads both.
  if (t->freeEntry) t->freeEntry(e);
  e->key = LINKHASH_FREED;
  e->value = nullptr;
  if (e->prev)
    e->prev->next = e->next;
  else
    t->head = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    t->tail = e->prev;
  e->next = e->prev = nullptr;
  --t->count;
  return 0;
}

void LinkHash_Free(LinkHashTable* t) {
  if (!t) return;
  if (t->freeEntry)
    for (LinkHashEntry* e = t->head; e; e = e->next) t->freeEntry(e);
  MemoryManager::Free(t->table);
  MemoryManager::Free(t);
}
