// Stacks, the stack id table and the ds_stack built-ins.
#include "ds/ds_stack.h"

#include <cstring>

#include "ds/ds_family.h"
#include "ds/ds_text.h"
#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/gc.h"

// Keeps the values of script stacks, one growable array per stack, and gives scripts their
// operations on them through an id table. A built-in turns its first argument into a stack,
// raising the bad-id error for none, and then works on the object. The count marks the end of the
// live slots. Stores pass the stack's proxy along, the one through which MarkValues is reached,
// and a clear lets it go.
CDsTable<CDS_Stack> g_DsStacks;

CDS_Stack::~CDS_Stack() { Clear(); }

// The count goes up only after the slot is filled, so a push refused at the size limit leaves the
// stack as it was.
void CDS_Stack::Push(const RValue* value) {
  if (!DsValues_Reserve(&m_items, &m_storage, (int64_t)m_count + 1, "stack")) return;
  DsValue_StoreMaking(&m_items[m_count], value, &m_proxy, DS_KIND_STACK, this);
  ++m_count;
}

void CDS_Stack::Pop(RValue* out) {
  if (m_count == 0) return RValue_SetUndefined(out);
  --m_count;
  *out = m_items[m_count];  // the stack's reference goes with it
  // The struct copy moved the reference to out without counting it, so the slot is overwritten,
  // not released. From 3 elements, slot 2 becomes the number 0 and the count 2.
  RValue_SetReal(&m_items[m_count], 0.0);
}

const RValue* CDS_Stack::Top() const { return m_count ? &m_items[m_count - 1] : nullptr; }

void CDS_Stack::Clear() {
  for (int32_t i = 0; i < m_count; ++i) RValue_Release(&m_items[i]);
  MemoryManager::Free(m_items);
  m_items = nullptr;
  m_count = m_storage = 0;
  DsProxy_LetGo(&m_proxy);
}

void CDS_Stack::Copy(const CDS_Stack* source) {
  if (!source) return Clear();
  // Room is made before the old elements are released, so a refused size keeps them. Copying a
  // stack onto itself would release the values about to be read.
  if (source == this || !DsValues_Reserve(&m_items, &m_storage, source->m_count, "stack")) return;
  for (int32_t i = 0; i < m_count; ++i) RValue_Release(&m_items[i]);
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_STACK, this);
  m_count = source->m_count;
  for (int32_t i = 0; i < m_count; ++i) DsValue_Store(&m_items[i], &source->m_items[i], m_proxy);
}

char* CDS_Stack::Write() const { return DsText_WriteRecord(DS_SERIAL_STACK, {m_count}, m_items, m_count); }

bool CDS_Stack::Read(const char* text, bool legacy) {
  CByteStream stream;
  int32_t mode = DsText_Open(&stream, text, DS_SERIAL_STACK, legacy);
  if (mode >= 0) {
    int32_t count = DsText_ReadCount(&stream, DS_TEXT_MIN_VALUE_BYTES);
    if (DsValues_Allowed(count, "stack")) {
      Clear();
      if (DsValues_Reserve(&m_items, &m_storage, count, "stack")) {
        DsText_ReadStoredValues(m_items, count, &stream, mode, &m_proxy, DS_KIND_STACK, this);
        m_count = count;
      }
    }
  }
  stream.FreeData();
  return mode >= 0;
}

void CDS_Stack::MarkValues() const {
  for (int32_t i = 0; i < m_count; ++i) GC_MarkRValue(&m_items[i]);
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;
using Family = DsFamily<CDS_Stack, g_DsStacks>;

// Every value after the id in order, so the last ends on top; with none, the bad-id error
// even for a stack that exists.
void F_Push(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  CDS_Stack* stack = argc < 2 ? nullptr : g_DsStacks.GetChecked(KXGId(a, 0));
  if (argc < 2) VM_Error("%s", DS_BAD_ID);
  // The whole batch is measured first, so a refusal pushes nothing: 5 elements and argc 4 ask for
  // 5 + 4 - 1 = 8 places.
  if (!stack || !DsValues_Allowed((int64_t)stack->Size() + argc - 1, "stack")) return;
  for (int32_t i = 1; i < argc; ++i) stack->Push(&a[i]);
}

void F_Pop(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_Stack* stack = g_DsStacks.GetChecked(KXGId(a, 0));
  if (!stack) return;
  // Pop overwrites its target without releasing it, so the old result goes first.
  RValue_Release(&r);
  stack->Pop(&r);
}

void F_Top(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Stack* stack = g_DsStacks.GetChecked(KXGId(a, 0))) DsValue_Return(r, stack->Top());
}

}  // namespace

void DsStack_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_stack_create", Family::Create, 0},
      {"ds_stack_destroy", Family::Destroy, 1},
      {"ds_stack_clear", Family::Clear, 1},
      {"ds_stack_copy", Family::Copy, 2},
      {"ds_stack_size", Family::Size, 1},
      {"ds_stack_empty", Family::Empty, 1},
      {"ds_stack_push", F_Push, -1},
      {"ds_stack_pop", F_Pop, 1},
      {"ds_stack_top", F_Top, 1},
      {"ds_stack_write", Family::Write, 1},
      {"ds_stack_read", Family::Read<DsLegacyFlag::INTEGER_ABOVE_ZERO>, 2},
  };
  BuiltinTable_AddRows(kRows);
}
