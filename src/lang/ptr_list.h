// A singly linked list of nodes that own their link (`next`), with its head, tail and count,
// and the one routine that empties it.
#pragma once

#include <cstdint>

#include "platform/memory.h"

template <typename Node>
struct PtrList {
  Node* head = nullptr;
  Node* tail = nullptr;
  int32_t count = 0;
};

// How PtrList_Clear disposes of each node.
enum PtrListMode : int32_t {
  PTRLIST_WALK = 0,
  PTRLIST_DELETE = 1,           // destroyed and deleted
  PTRLIST_FREE = 2,             // the memory manager's block freed, no destructor
  PTRLIST_DESTROY_AND_FREE = 3  // destroyed, then its block freed
};

template <typename Node>
void PtrList_Clear(PtrList<Node>* list, int32_t mode) {
  for (Node* node = list->head; node;) {
    Node* next = node->next;  // read before the node goes
    if (mode == PTRLIST_DELETE) {
      delete node;
    } else if (mode == PTRLIST_FREE) {
      MemoryManager::Free(node);
    } else if (mode == PTRLIST_DESTROY_AND_FREE) {
      node->~Node();
      MemoryManager::Free(node);
    }
    node = next;
  }
  list->head = list->tail = nullptr;
  list->count = 0;
}
