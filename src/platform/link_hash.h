// LinkHashTable: the table behind JSON objects. Open addressing with linear probing over a
// bucket array, plus a doubly linked list through the used buckets in insertion order, so a
// walk lists entries as they were added whatever the buckets hold.
//
// Invariants: a bucket's key is LINKHASH_EMPTY, LINKHASH_FREED or a live key; exactly the
// live buckets are on the insertion list; count < size, since an insert doubles the table
// first once count exceeds 0.66 x size; a probe visits at most size buckets.
#pragma once

#include <cstdint>

struct LinkHashEntry {
  const void* key;  // LINKHASH_EMPTY, LINKHASH_FREED or the key
  const void* value;
  LinkHashEntry* next;  // insertion order
  LinkHashEntry* prev;
};

inline const void* const LINKHASH_EMPTY = (const void*)-1;
inline const void* const LINKHASH_FREED = (const void*)-2;

using LinkHashFreeEntry = void (*)(LinkHashEntry* entry);
using LinkHashHash = uint32_t (*)(const void* key);
using LinkHashEqual = bool (*)(const void* a, const void* b);

struct LinkHashTable {
  int32_t size;   // buckets
  int32_t count;  // live entries
  // statistics only; they wrap
  uint32_t collisions;
  uint32_t resizes;
  uint32_t lookups;
  uint32_t inserts;
  uint32_t deletes;
  const char* name;
  LinkHashEntry* head;
  LinkHashEntry* tail;
  LinkHashEntry* table;
  LinkHashFreeEntry freeEntry;  // null: entries own nothing
  LinkHashHash hash;
  LinkHashEqual equal;
};

// The string hash of object keys: h = h * 129 + c + 0x9E370001 over the key's signed bytes.
uint32_t LinkHash_StringHash(const void* key);
bool LinkHash_StringEqual(const void* a, const void* b);

LinkHashTable* lh_table_new(int32_t size, const char* name, LinkHashFreeEntry freeEntry, LinkHashHash hash,
                            LinkHashEqual equal);
// Adds an entry for key (the caller makes sure the key is absent); doubles the table first
// when it is more than 0.66 full.
void LinkHash_Insert(LinkHashTable* table, const void* key, const void* value);
void LinkHash_Resize(LinkHashTable* table, int32_t size);
LinkHashEntry* LinkHash_LookupEntry(LinkHashTable* table, const void* key);  // null when absent
const void* LinkHash_Lookup(LinkHashTable* table, const void* key);          // null when absent
// Frees the entry of key through the table's routine and unlinks it; -1 when absent, else 0.
int32_t LinkHash_Delete(LinkHashTable* table, const void* key);
void LinkHash_Free(LinkHashTable* table);  // every entry freed, in insertion order
