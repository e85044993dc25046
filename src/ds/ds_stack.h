// Stacks (ds_stack): last in, first out, and the stack id table.
//
// Invariants: 0 <= count <= storage; slots 0 .. count-1 hold the elements, slot count-1 the
// top, and the slots above hold nothing to release. The capacity is not observable, so the
// storage grows geometrically. Main thread only.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "ds/ds_table.h"
#include "value/rvalue.h"

class CDS_Stack {
 public:
  CDS_Stack() = default;
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  void Push(const RValue* value);
  void Pop(RValue* out);        // out (holding nothing) receives the top; undefined when empty
  const RValue* Top() const;    // null when empty
  // The element depth places below the top; null outside the stack.
  RValue* FromTop(int32_t depth) const {
    return depth >= 0 && depth < m_count ? &m_items[m_count - 1 - depth] : nullptr;
  }
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  void Clear();                          // the storage is freed
  void Copy(const CDS_Stack* source);    // null clears
  char* Write() const;                   // a new hex text (memory manager)
  bool Read(const char* text, bool legacy);  // false, and no change, for a version it does not read

  void MarkValues() const;  // the proxy's marking

  DS_GCProxy* m_proxy = nullptr;

 private:
  int32_t m_count = 0;
  int32_t m_storage = 0;
  RValue* m_items = nullptr;
};

extern CDsTable<CDS_Stack> g_DsStacks;
void DsStack_RegisterBuiltins();
