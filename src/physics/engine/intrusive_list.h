// The engine's object lists are intrusive, doubly linked and newest first. Bodies, joints and
// contacts link through m_prev/m_next, the body-side edges through prev/next; a list type
// names the record and its two links.
#pragma once

namespace PhysicsEngine {

template <class T, T* T::*Prev, T* T::*Next>
struct b2List {
  static void PushFront(T* node, T** head) {
    node->*Prev = nullptr;
    node->*Next = *head;
    if (*head != nullptr) (*head)->*Prev = node;
    *head = node;
  }
  // The node's own links are left as they were.
  static void Unlink(T* node, T** head) {
    if (node->*Prev != nullptr) (node->*Prev)->*Next = node->*Next;
    if (node->*Next != nullptr) (node->*Next)->*Prev = node->*Prev;
    if (node == *head) *head = node->*Next;
  }
};

}  // namespace PhysicsEngine
