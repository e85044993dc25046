// Maps (ds_map): script values to script values in a chained hash table, and the map table.
//
// A key's hash is the CRC-32 of its text, its pointer or its value as a double; its bucket is
// hash AND mask, and each bucket chains its entries in the order they were appended. Two keys
// are one key when their hashes are equal and DS_CompareValues calls them equal, so the
// number 3 and the int32 3 are one key while 0.1 + 0.2 and 0.3 are two. Iteration (find
// first/next, write, keys to array) runs bucket 0 to the last, each chain head to tail. The
// bucket count is fixed for the map's life, the buckets made at the first insert (a script may
// hold many maps that stay empty); an index by full hash beside the chains keeps a lookup
// from walking a long chain. Maps hold ids of other containers with the nesting marks
// (ds/ds.h).
//
// A map remembers the last look-up of a string key that a script made through the ds_map
// built-ins: the key's text object (held by one reference, so that its address names that
// text for as long as it is remembered), its hash and its node or none, and the map's count
// of changes then. Scripts look the same key up again at once (exists, then find, then
// replace or add), and every operation that finds the same text object with the count
// unchanged takes the remembered node without hashing or comparing. Every change of the
// entries (an entry added or removed, a clear, a copy, a read) counts one, a value replaced
// in place none. Only the script's thread takes or drops the reference, so that a producer
// filling the map on another thread never touches the count of a text the script holds.
//
// Threads: the map table and every map's contents are guarded by DsMutex. Other modules fill
// maps from any thread through the routines at the end of this file, which take it; the class
// operations do not, except Clear (and so the destructor and Read).
#pragma once

#include <cstdint>
#include <vector>

#include "ds/ds.h"
#include "value/rvalue.h"

constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;

struct DsMapEntry {
  RValue key;
  RValue value;
};

class CDS_Map {
 public:
  explicit CDS_Map(int32_t buckets = DS_MAP_DEFAULT_BUCKETS);  // below 1: the default
  ~CDS_Map();
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  bool Add(const RValue* key, const RValue* value);  // false, and no change, when present
  // Stores value under key; old (when given) receives the previous value, or the value
  // itself for a new key. Keys other than numbers, strings, arrays, ptrs, undefined, int32,
  // int64, bools and structs that are not methods raise "Illegal key type for ds_map".
  void Set(const RValue* key, const RValue* value, RValue* old);
  bool Replace(const RValue* key, const RValue* value);  // false when it added the key
  void Delete(const RValue* key);                        // no cascade on a marked value
  // remember: the script's look-up (the ds_map built-ins), which the map remembers.
  DsMapEntry* Find(const RValue* key, bool remember = false) const;
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  // Keys in iteration order; null at either end, or for a key the map lacks.
  const RValue* FindFirst() const;
  const RValue* FindLast() const;
  const RValue* FindNext(const RValue* key) const;
  const RValue* FindPrevious(const RValue* key) const;
  void Clear();                       // cascade over marked values, under DsMutex
  static constexpr bool kClearCascades = true;  // a destroy clears at once
  void Copy(const CDS_Map* source);   // marks included, no cascade
  char* Write() const;                // a new hex text (memory manager)
  bool Read(const char* text);        // the map is cleared first, whatever the text

  // Every entry in iteration order; the visitor may not change the map.
  template <typename F>
  void ForEach(F&& visit) const {
    for (int32_t b = 0; m_buckets && b <= m_mask; ++b)
      for (Node* n = m_buckets[b].head; n; n = n->next) visit(n->entry);
  }
  void MarkValues() const;  // the proxy's marking

  int32_t m_stamp = 0;
  DS_GCProxy* m_proxy = nullptr;

 private:
  struct Node {
    Node* prev;
    Node* next;
    Node* sameHash;  // the next node of the bucket with the same hash
    uint32_t hash;
    DsMapEntry entry;
  };
  struct Bucket {
    Node* head;
    Node* tail;
  };
  // Full hash -> the first node of that hash, open addressing with linear probing; the hash
  // sits beside the node so that a probe reads no node.
  struct IndexSlot {
    uint32_t hash;
    Node* node;  // null: an empty slot
  };
  struct HashIndex {
    IndexSlot* slots = nullptr;
    uint32_t capacity = 0;  // a power of two, or 0
    uint32_t used = 0;
  };

  // The remembered look-up (none: key null).
  struct LastLookup {
    RefCountedString* key = nullptr;  // one reference held
    uint32_t hash = 0;
    Node* node = nullptr;
    uint64_t changes = 0;  // m_changes when it was made
  };

  Node* FindNode(const RValue* key, uint32_t hash) const;
  // The node of key or null by hashing and searching, remembered when asked.
  [[gnu::noinline]] Node* Search(const RValue* key, bool remember) const;
  // Whether key is the remembered look-up's text with no change since.
  bool IsRemembered(const RValue* key) const;
  // The node of key or null, and its hash, by the remembered look-up when key is its text.
  Node* Look(const RValue* key, uint32_t* hash) const;
  void Remember(const RValue* key, uint32_t hash, Node* node) const;
  Node* Append(const RValue* key, const RValue* value, uint32_t hash);
  void Unlink(Node* node);
  void FreeEntries(bool cascade);
  uint32_t IndexFind(uint32_t hash) const;
  void IndexInsert(Node* node);
  void IndexRemove(Node* node);
  const DsMapEntry* EntryAfter(const RValue* key, int32_t step) const;

  Bucket* m_buckets = nullptr;  // null until the first insert
  int32_t m_mask = 0;
  int32_t m_count = 0;
  HashIndex m_index;
  uint64_t m_changes = 0;  // of the entries: none can wrap between two look-ups
  mutable LastLookup m_last;
};

// The hash of a key (DsMapEntry keys and lookups).
uint32_t DsMap_Hash(const RValue* key);

// --- the map table and the routines other modules use (each takes DsMutex) --------------

int32_t DsMap_ReserveSlot();  // the caller stores a map in the slot at once, under DsMutex
// Enters a map the caller made into the table (the lowest free slot); its id.
int32_t DsMap_Enter(CDS_Map* map);
// A new empty map with 256 buckets, entered in the table; its id.
int32_t DsMap_Create();
// The map of an id, or null (no error); hold DsMutex while using it.
CDS_Map* DsMap_GetById(int32_t id);
// The entries of a map copied under DsMutex, each copy holding its references, in iteration
// order: for a caller that turns them into text, which may run script code (a struct's
// toString) that must run neither under the lock nor while the map is walked.
class DsMapSnapshot {
 public:
  explicit DsMapSnapshot(int32_t id);
  ~DsMapSnapshot();
  DsMapSnapshot(const DsMapSnapshot&) = delete;
  DsMapSnapshot& operator=(const DsMapSnapshot&) = delete;
  bool Found() const { return m_found; }  // false when the id names no map
  const std::vector<DsMapEntry>& Entries() const { return m_entries; }

 private:
  std::vector<DsMapEntry> m_entries;
  bool m_found = false;
};
// Adds a string key with the text as a string value when text is not null, else with the
// number; false, and no change, when the key is present.
bool DsMap_AddPair(CDS_Map* map, const char* key, const char* text, double number);

// One entry of a map an asynchronous event carries: the text when it has one, else the number.
// A taken text (a zero-ended memory-manager block, takenLength bytes before its first zero)
// becomes the value as it is, neither copied nor measured: the new map owns it.
struct DsMapPair {
  const char* key;
  double number;
  const char* text;
  char* taken = nullptr;
  int32_t takenLength = 0;
};
// A new map holding the pairs in order (a repeated key keeps its first value), built whole
// before it enters the table, so that producers on any thread hold DsMutex only for that.
int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs);
// Adds the number under the string key; false for a null key or an id naming no map, true
// otherwise, also when the key was present and nothing changed.
bool DsMap_TryAddReal(int32_t id, const char* key, double number);
// As DsMap_AddPair on the map of an id; false for an id naming no map. These three may run on
// any thread (a library's callbacks), so they pin nothing.
bool DsMap_AddRealLocked(int32_t id, const char* key, double number);
bool DsMap_AddStringLocked(int32_t id, const char* key, const char* text);
// These run the ds_map built-ins (their errors included) as a script's call would.
void DsMap_ClearById(int32_t id);
void DsMap_AddInt(int32_t id, const char* key, int32_t value);
void DsMap_AddReal(int32_t id, const char* key, double value);
void DsMap_AddInt64(int32_t id, const char* key, int64_t value);
void DsMap_AddString(int32_t id, const char* key, const char* text);
void DsMap_AddList(int32_t mapId, const char* key, int32_t listId);  // marked as a nested list
void DsMap_DestroyById(int32_t id);

// Destroys the map of an id (its cascade first) and empties the slot; an empty slot or an
// id outside the table: nothing.
void DsMap_Destroy(int32_t id);
// Empties the slot and hands the map over undestroyed (null for an empty slot or a bad id).
CDS_Map* DsMap_Take(int32_t id);
int32_t DsMap_Count();      // the table's count of slots handed out
int32_t DsMap_CountLive();  // the number of maps that exist
void DsMap_FreeAll();       // every map destroyed; the table keeps its count
// *text (freed first) becomes a new copy of the map's JSON text; nothing for no map, nor for
// one whose values nest too deep to be written.
void DsMap_ToJSONText(int32_t id, char** text);
// The text's top object: into a new map, whose id is returned, for a negative id; else added
// to the map of the id (when it exists) and -1 returned. -1 when the text does not parse or
// its top value is no object.
int32_t DsMap_FromJSONText(const char* text, int32_t id);
void DsMap_RegisterBuiltins();
