// CRobinHoodMap: open addressing over a power-of-two table, linear probing, Robin Hood
// displacement, backward-shift deletion. Grows by doubling when more than 60 % full.
//
// Invariants: capacity is a power of two and at least 8; a slot is empty when its hash is 0
// (every stored hash is 31 bits and non-zero); walking from an element's home slot to its
// slot passes only elements at least as far from their own homes (so a search may stop at
// the first element that is closer to home than the probe count). No per-element
// allocation: elements live in one array. The map does not own what keys or values point to.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

// Integer keys (property maps and the integer-keyed maps of other modules).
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

  explicit CRobinHoodMap(int32_t capacity = 8) { Allocate(RoundCapacity(capacity)); }
  ~CRobinHoodMap() { MemoryManager::Free(m_elements); }
  CRobinHoodMap(const CRobinHoodMap&) = delete;
  CRobinHoodMap& operator=(const CRobinHoodMap&) = delete;

  int32_t Capacity() const { return m_capacity; }
  int32_t Count() const { return m_count; }
  int32_t GrowThreshold() const { return m_growThreshold; }
  // Iterate in slot order; take the slots whose hash is positive.
  Element* Elements() const { return m_elements; }

  Element* Find(K key) const {
    int32_t h = Traits::Hash(key);
    if (h == 0) return nullptr;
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

  // Adds, or replaces the value of an equal key. A key whose hash is 0 cannot be told from an
  // empty slot and is refused (false).
  bool Insert(K key, V value) {
    int32_t h = Traits::Hash(key);
    if (h == 0) return false;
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
        return true;
      }
      slot = (slot + 1) & m_mask;
      ++carriedDistance;
    }
    m_elements[slot] = carried;
    return true;
  }

  bool Remove(K key) {
    Element* found = Find(key);
    if (!found) return false;
    int32_t slot = (int32_t)(found - m_elements);
    int32_t next = (slot + 1) & m_mask;
    while (m_elements[next].hash != 0 && Distance(next, m_elements[next].hash) != 0) {
      m_elements[slot] = m_elements[next];
      slot = next;
      next = (next + 1) & m_mask;
    }
    m_elements[slot].hash = 0;
    --m_count;
    return true;
  }

  void Grow() { Rebuild(m_capacity * 2); }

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
    int32_t c = 8;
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
      if (old[i].hash > 0) Insert(old[i].key, old[i].value);
    MemoryManager::Free(old);
  }

  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_mask = 0;
  int32_t m_growThreshold = 0;
  Element* m_elements = nullptr;
};
