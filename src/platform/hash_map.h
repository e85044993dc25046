// CRobinHoodMap: open addressing over a power-of-two table, linear probing, Robin Hood
// displacement, backward-shift deletion. Grows by doubling when more than 60 % full.
// ArrayKeyMap: the same map keyed by arrays of 64-bit values, each stored key an owned copy.
//
// Invariants: capacity is a power of two (1 and up); a slot is empty when its hash is 0
// (every stored hash is 31 bits and non-zero: a key whose hash works out to 0 is stored under
// kZeroHashStandIn); lookups and removals compare keys, never only hashes; walking from an element's home slot to its
// slot passes only elements at least as far from their own homes (so a search may stop at
// the first element that is closer to home than the probe count). No per-element
// allocation: elements live in one array. The map does not own what keys or values point to.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

// Stands in for a computed hash of 0, which would read as an empty slot.
constexpr int32_t kZeroHashStandIn = 0x2545F491;

// Integer keys (property maps and the integer-keyed maps of other modules): 1 - key x 0x61C8864F
// modulo 2^32, the same as key x 0x9E3779B1 + 1, kept to 31 bits.
struct IntKeyTraits {
  static int32_t Hash(int32_t key) { return (int32_t)(((uint32_t)key * 0x9E3779B1u + 1u) & 0x7FFFFFFFu); }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Pointer keys (remembered sets, object containers).
struct PtrKeyTraits {
  static int32_t Hash(const void* key) {
    return (int32_t)(((uint32_t)((uintptr_t)key >> 6) * 7u + 1u) & 0x7FFFFFFFu);
  }
  static bool Equal(const void* a, const void* b) { return a == b; }
};

template <typename K, typename V, typename Traits>
class CRobinHoodMap {
 public:
  struct Element {
    V value;
    K key;
    int32_t hash;
  };

  // The capacity is rounded up to a power of two.
  explicit CRobinHoodMap(int32_t capacity = 8) { Allocate(RoundCapacity(capacity)); }
  ~CRobinHoodMap() { MemoryManager::Free(m_elements); }
  CRobinHoodMap(const CRobinHoodMap&) = delete;
  CRobinHoodMap& operator=(const CRobinHoodMap&) = delete;

  int32_t Capacity() const { return m_capacity; }
  int32_t Count() const { return m_count; }
  int32_t GrowThreshold() const { return m_growThreshold; }
  // Iterate in slot order; take the slots whose hash is positive.
  Element* Elements() const { return m_elements; }

  // The hash the map stores for key.
  static int32_t HashOf(const K& key) {
    int32_t h = Traits::Hash(key);
    return h ? h : kZeroHashStandIn;
  }

  Element* Find(K key) const { return FindHashed(key, HashOf(key)); }

  // The slot index of key, -1 when absent.
  int32_t FindSlot(K key) const {
    Element* e = Find(key);
    return e ? (int32_t)(e - m_elements) : -1;
  }

  Element* FindHashed(K key, int32_t h) const {
    int32_t slot = h & m_mask;
    for (int32_t probes = 0;; ++probes) {
      Element& e = m_elements[slot];
      if (e.hash == 0) return nullptr;
      if (e.hash == h && Traits::Equal(e.key, key)) return &e;
      if (Distance(slot, e.hash) < probes) return nullptr;
      slot = (slot + 1) & m_mask;
    }
  }

  V* FindValue(K key) const {
    Element* e = Find(key);
    return e ? &e->value : nullptr;
  }

  // Brings the slot a search for key starts at into the cache: a caller with many keys asks a
  // few ahead, so that the misses of a map larger than the cache overlap.
  void Prefetch(K key) const { PrefetchHashed(HashOf(key)); }
  void PrefetchHashed(int32_t h) const { __builtin_prefetch(&m_elements[h & m_mask]); }

  // Adds, or replaces the value of an equal key (the stored key stays).
  void Insert(K key, V value) { InsertHashed(key, value, HashOf(key)); }

  void InsertHashed(K key, V value, int32_t h) {
    if (m_count > m_growThreshold) Grow();
    ++m_count;
    Element carried{value, key, h};
    int32_t slot = h & m_mask;
    int32_t carriedDistance = 0;
    while (m_elements[slot].hash != 0) {
      Element& e = m_elements[slot];
      int32_t d = Distance(slot, e.hash);
      if (d < carriedDistance) {
        Element t = e;
        e = carried;
        carried = t;
        carriedDistance = d;
      } else if (e.hash == carried.hash && d == carriedDistance && Traits::Equal(e.key, carried.key)) {
        e.value = carried.value;
        --m_count;
        return;
      }
      slot = (slot + 1) & m_mask;
      ++carriedDistance;
    }
    m_elements[slot] = carried;
  }

  bool Remove(K key) {
    Element* found = Find(key);
    if (!found) return false;
    RemoveAt((int32_t)(found - m_elements));
    return true;
  }

  // Empties a used slot and shifts the rest of its run back a slot each.
  void RemoveAt(int32_t slot) {
    int32_t next = (slot + 1) & m_mask;
    while (m_elements[next].hash != 0 && Distance(next, m_elements[next].hash) != 0) {
      m_elements[slot] = m_elements[next];
      slot = next;
      next = (next + 1) & m_mask;
    }
    m_elements[slot].hash = 0;
    --m_count;
  }

  void Grow() { Rebuild(m_capacity * 2); }

  // Becomes other slot for slot: the same capacity and layout, so the same walking order.
  void CopyFrom(const CRobinHoodMap& other) {
    MemoryManager::Free(m_elements);
    Allocate(other.m_capacity);
    memcpy((void*)m_elements, (const void*)other.m_elements, sizeof(Element) * (size_t)m_capacity);
    m_count = other.m_count;
  }

  // Makes room for count entries in all, so that adding them rebuilds nothing on the way.
  void Reserve(int32_t count) {
    if (count <= m_growThreshold || count > kMaxReserve) return;
    Rebuild(CapacityFor(m_capacity, count));
  }
  // The capacity, capacity doubled as often as needed, that holds count entries without
  // growing (count at most kMaxReserve: beyond, the doubling would overflow).
  static constexpr int32_t kMaxReserve = 1 << 29;
  static int32_t CapacityFor(int32_t capacity, int32_t count) {
    while ((int32_t)(capacity * 0.6) < count) capacity *= 2;
    return capacity;
  }

  // Empties the map in place, keeping its capacity (nothing is allocated or freed).
  void Clear() {
    memset((void*)m_elements, 0, sizeof(Element) * (size_t)m_capacity);
    m_count = 0;
  }

  // Rebuilds smaller when the count allows; never grows.
  void Shrink(int32_t minimumCapacity) {
    int32_t x = (int32_t)(m_count * 1.6666666);
    uint32_t r = (uint32_t)((x > minimumCapacity ? x : minimumCapacity) - 1);
    r |= r >> 1;
    r |= r >> 2;
    r |= r >> 4;
    r |= r >> 8;
    r |= r >> 16;
    if ((int32_t)(r + 1) < m_capacity) Rebuild((int32_t)(r + 1));
  }

 private:
  static int32_t RoundCapacity(int32_t capacity) {
    int32_t c = 1;
    while (c < capacity) c *= 2;
    return c;
  }

  int32_t Distance(int32_t slot, int32_t hash) const { return (slot - (hash & m_mask) + m_capacity) & m_mask; }

  void Allocate(int32_t capacity) {
    m_capacity = capacity;
    m_mask = capacity - 1;
    m_count = 0;
    m_growThreshold = (int32_t)(capacity * 0.6);
    m_elements = (Element*)MemoryManager::Alloc(sizeof(Element) * (uint64_t)capacity, "Platform/Hash", __LINE__, true);
  }

  void Rebuild(int32_t capacity) {
    Element* old = m_elements;
    int32_t oldCapacity = m_capacity;
    Allocate(capacity);
    for (int32_t i = 0; i < oldCapacity; ++i)
      if (old[i].hash > 0) InsertHashed(old[i].key, old[i].value, old[i].hash);
    MemoryManager::Free(old);
  }

  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_mask = 0;
  int32_t m_growThreshold = 0;
  Element* m_elements = nullptr;
};

// --- keys that are arrays of 64-bit values ----------------------------------------------

// A key as the caller passes it, or as a slot stores it (then elements is the map's own copy).
struct ArrayKey {
  int64_t* elements;
  int32_t length;
};

// Each element's low 32 bits, shifted left by 31 - s and right by s (s = (k + 7) mod 32) and
// OR-ed (the parts overlap by one bit: no rotation), XOR-ed together; 31 bits; 0 when empty.
inline int32_t ArrayKey_Hash(const int64_t* elements, int32_t length) {
  uint32_t h = 0;
  for (int32_t k = 0; k < length; ++k) {
    uint32_t x = (uint32_t)elements[k];
    uint32_t s = (uint32_t)(k + 7) & 31u;
    h ^= (x << (31u - s)) | (x >> s);
  }
  return (int32_t)(h & 0x7FFFFFFFu);
}

struct ArrayKeyTraits {
  static int32_t Hash(const ArrayKey& key) { return ArrayKey_Hash(key.elements, key.length); }
  static bool Equal(const ArrayKey& a, const ArrayKey& b) {
    return a.length == b.length && (a.length == 0 || memcmp(a.elements, b.elements, sizeof(int64_t) * (size_t)a.length) == 0);
  }
};

// The map owns the key arrays of its slots: a new key is copied in, a removed one released.
template <typename V>
class ArrayKeyMap {
 public:
  using Map = CRobinHoodMap<ArrayKey, V, ArrayKeyTraits>;
  using Element = typename Map::Element;

  explicit ArrayKeyMap(int32_t capacity = 8) : m_map(capacity) {}
  ~ArrayKeyMap() {
    for (int32_t i = 0; i < m_map.Capacity(); ++i)
      if (m_map.Elements()[i].hash > 0) MemoryManager::Free(m_map.Elements()[i].key.elements);
  }
  ArrayKeyMap(const ArrayKeyMap&) = delete;
  ArrayKeyMap& operator=(const ArrayKeyMap&) = delete;

  int32_t Capacity() const { return m_map.Capacity(); }
  int32_t Count() const { return m_map.Count(); }
  int32_t GrowThreshold() const { return m_map.GrowThreshold(); }
  Element* Elements() const { return m_map.Elements(); }

  Element* Find(const int64_t* elements, int32_t length) const { return m_map.Find(Probe(elements, length)); }
  int32_t FindSlot(const int64_t* elements, int32_t length) const { return m_map.FindSlot(Probe(elements, length)); }

  // Adds, or replaces the value of an equal key.
  void Insert(const int64_t* elements, int32_t length, V value) {
    ArrayKey probe = Probe(elements, length);
    int32_t h = Map::HashOf(probe);
    if (Element* e = m_map.FindHashed(probe, h)) {
      e->value = value;
      return;
    }
    ArrayKey owned{nullptr, length > 0 ? length : 0};
    if (owned.length) {
      owned.elements = (int64_t*)MemoryManager::Alloc(sizeof(int64_t) * (uint64_t)owned.length, "Platform/Hash", __LINE__, false);
      memcpy(owned.elements, elements, sizeof(int64_t) * (size_t)owned.length);
    }
    m_map.InsertHashed(owned, value, h);
  }

  bool Remove(const int64_t* elements, int32_t length) {
    int32_t slot = FindSlot(elements, length);
    if (slot < 0) return false;
    RemoveAt(slot);
    return true;
  }

  // Releases the slot's key array, then shifts the rest of its run back.
  void RemoveAt(int32_t slot) {
    MemoryManager::Free(m_map.Elements()[slot].key.elements);
    m_map.RemoveAt(slot);
  }

 private:
  static ArrayKey Probe(const int64_t* elements, int32_t length) {
    return ArrayKey{const_cast<int64_t*>(elements), elements && length > 0 ? length : 0};
  }

  Map m_map;
};

template <typename V>
int32_t ArrayKeyMap_FindSlot(const ArrayKeyMap<V>* map, const int64_t* elements, int32_t length) {
  return map ? map->FindSlot(elements, length) : -1;
}
