// Queues, the queue id table, the ds_queue built-ins and the queue routines of other modules.
#include "ds/ds_queue.h"

#include <algorithm>

#include "ds/ds_family.h"
#include "ds/ds_text.h"
#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "vm/builtin_direct.h"

CDsTable<CDS_Queue> g_DsQueues;

namespace {

constexpr int32_t kGrowth = 16;
// A dequeue moves the live block down only once the head has passed this many slots (and
// half the used ones), which keeps dequeue amortised constant time.
constexpr int32_t kCompactAfter = 15;

}  // namespace

CDS_Queue::~CDS_Queue() {
  Clear();
  MemoryManager::Free(m_items);
}

bool CDS_Queue::Grow(int64_t capacity) {
  if (!DsValues_Reserve(&m_items, &m_storage, capacity, "queue")) return false;
  m_capacity = (int32_t)capacity;
  return true;
}

void CDS_Queue::Enqueue(const RValue* value) {
  // the growth stops at the limit; the one slot needed past it is refused
  int64_t needed = (int64_t)m_tail + 1;
  if (m_tail >= m_capacity && !Grow(std::max(needed, std::min<int64_t>(needed - 1 + kGrowth, DS_MAX_VALUES)))) return;
  RValue_Release(&m_items[m_tail]);
  DsValue_StoreMaking(&m_items[m_tail], value, &m_proxy, DS_KIND_QUEUE, this);
  ++m_tail;
}

void CDS_Queue::Dequeue(RValue* out) {
  if (m_head == m_tail) return RValue_SetUndefined(out);
  int32_t h = m_head++;
  if (h > kCompactAfter && h >= m_tail / 2) {
    // h lies above the block's new place, so its value survives the move.
    for (int32_t i = m_head; i < m_tail; ++i) {
      RValue* to = &m_items[i - m_head];
      RValue_Release(to);
      DsValue_Store(to, &m_items[i], m_proxy);
    }
    m_tail -= m_head;
    m_head = 0;
  }
  RValue_CopyShared(out, &m_items[h]);
}

void CDS_Queue::Clear() {
  for (int32_t i = 0; i < m_capacity; ++i) RValue_Release(&m_items[i]);
  m_tail = m_head = m_capacity = 0;
  DsProxy_LetGo(&m_proxy);
}

void CDS_Queue::Copy(const CDS_Queue* source) {
  if (!source) return Clear();
  if (source == this || !DsValues_Reserve(&m_items, &m_storage, source->m_capacity, "queue")) return;
  for (int32_t i = 0; i < m_capacity; ++i) RValue_Release(&m_items[i]);
  Grow(source->m_capacity);
  m_tail = source->m_tail;
  m_head = source->m_head;
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_QUEUE, this);
  for (int32_t i = 0; i < m_capacity; ++i) DsValue_Store(&m_items[i], &source->m_items[i], m_proxy);
}

char* CDS_Queue::Write() const {
  return DsText_WriteRecord(DS_SERIAL_QUEUE, {m_tail, m_head, m_capacity}, m_items, m_capacity);
}

bool CDS_Queue::Read(const char* text, bool legacy) {
  CByteStream stream;
  int32_t mode = DsText_Open(&stream, text, DS_SERIAL_QUEUE, legacy);
  bool accepted = false;
  if (mode >= 0) {
    int32_t tail = stream.ReadInt32();
    int32_t head = stream.ReadInt32();
    int32_t capacity = stream.ReadInt32();
    accepted = head >= 0 && head <= tail && tail <= capacity &&
               capacity <= DsText_BytesLeft(&stream) / DS_TEXT_MIN_VALUE_BYTES;
    if (accepted) accepted = DsValues_Allowed(capacity, "queue");
    if (accepted) {
      Clear();
      Grow(capacity);
      DsText_ReadStoredValues(m_items, capacity, &stream, mode, &m_proxy, DS_KIND_QUEUE, this);
      m_tail = tail;
      m_head = head;
    }
  }
  stream.FreeData();
  return accepted;
}

void CDS_Queue::MarkValues() const {
  for (int32_t i = 0; i < m_capacity; ++i) GC_MarkRValue(&m_items[i]);
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;
using Family = DsFamily<CDS_Queue, g_DsQueues>;

// Every value after the id in order; with none, nothing at all.
void F_Enqueue(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  if (argc < 2) return;
  CDS_Queue* queue = g_DsQueues.GetChecked(KXGId(a, 0));
  if (!queue || !DsValues_Allowed((int64_t)queue->TailIndex() + argc - 1, "queue")) return;
  for (int32_t i = 1; i < argc; ++i) queue->Enqueue(&a[i]);
}

void F_Dequeue(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  CDS_Queue* queue = g_DsQueues.GetChecked(KXGId(a, 0));
  if (!queue) return;
  RValue_Release(&r);
  queue->Dequeue(&r);
}

void F_Head(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Queue* queue = g_DsQueues.GetChecked(KXGId(a, 0))) DsValue_Return(r, queue->Head());
}

void F_Tail(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Queue* queue = g_DsQueues.GetChecked(KXGId(a, 0))) DsValue_Return(r, queue->Tail());
}

// The pre-decoded loop's forms of the common case: a queue named by a real the call was given,
// numbers in and out, no growth. Anything else takes the call, which raises what it raises.
// Unpinned: no call of its own, and nothing of the game runs while it holds the queue.
CDS_Queue* DirectQueue(Args a) {
  if (RValue_Kind(&a[0]) != VALUE_REAL || !(a[0].real > -1.0 && a[0].real < 2147483648.0)) return nullptr;
  return g_DsQueues.GetUnpinned((int32_t)a[0].real);
}

bool D_Enqueue(RValue*, Args a, int32_t c) {
  CDS_Queue* queue = c == 2 && DsValue_IsNumber(&a[1]) ? DirectQueue(a) : nullptr;
  if (!queue || queue->TailIndex() >= queue->Capacity()) return false;
  queue->Enqueue(&a[1]);
  return true;
}

bool D_Dequeue(RValue* r, Args a, int32_t c) {
  CDS_Queue* queue = c == 1 ? DirectQueue(a) : nullptr;
  if (!queue || queue->Empty() || !DsValue_IsNumber(queue->Head())) return false;
  queue->Dequeue(r);
  return true;
}

bool D_Empty(RValue* r, Args a, int32_t c) {
  CDS_Queue* queue = c == 1 ? DirectQueue(a) : nullptr;
  if (!queue) return false;
  RValue_SetReal(r, queue->Empty() ? 1.0 : 0.0);
  return true;
}

}  // namespace

void DsQueue_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_queue_create", Family::Create, 0},
      {"ds_queue_destroy", Family::Destroy, 1},
      {"ds_queue_clear", Family::Clear, 1},
      {"ds_queue_copy", Family::Copy, 2},
      {"ds_queue_size", Family::Size, 1},
      {"ds_queue_empty", Family::Empty, 1},
      {"ds_queue_enqueue", F_Enqueue, -1},
      {"ds_queue_dequeue", F_Dequeue, 1},
      {"ds_queue_head", F_Head, 1},
      {"ds_queue_tail", F_Tail, 1},
      {"ds_queue_write", Family::Write, 1},
      {"ds_queue_read", Family::Read<DsLegacyFlag::INTEGER_ABOVE_ZERO>, 2},
  };
  BuiltinTable_AddRows(kRows);
  VM_AddDirectBuiltin(F_Enqueue, D_Enqueue);
  VM_AddDirectBuiltin(F_Dequeue, D_Dequeue);
  VM_AddDirectBuiltin(Family::Empty, D_Empty);
}

// --- routines of other modules ---------------------------------------------------------------

int32_t DsQueue_CreateId() { return g_DsQueues.Add(new CDS_Queue()); }

void DsQueue_EnqueuePairs(int32_t queueId, int32_t count, const DsQueuePair* pairs) {
  if (queueId < 0) return;
  for (int32_t i = 0; i < count; ++i) {
    CDS_Queue* queue = g_DsQueues.GetChecked(queueId);
    if (!queue) return;
    RValue v;
    if (pairs[i].text)
      RValue_InitString(&v, pairs[i].text);
    else
      RValue_SetReal(&v, pairs[i].number);
    queue->Enqueue(&v);
    RValue_Release(&v);
  }
}

void DsQueue_DequeueInto(int32_t queueId, RValue* out) {
  if (queueId < 0) return;
  CDS_Queue* queue = g_DsQueues.GetChecked(queueId);
  if (!queue) return;
  RValue_Release(out);
  queue->Dequeue(out);
}

int32_t DsQueue_SizeById(int32_t queueId) {
  if (queueId < 0) return 0;
  CDS_Queue* queue = g_DsQueues.GetChecked(queueId);
  return queue ? queue->Size() : 0;
}
