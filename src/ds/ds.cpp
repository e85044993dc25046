// What every container kind shares: comparison, proxy, cascade, lock, shutdown, registration.
#include "ds/ds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "ds/ds_table.h"
#include "platform/assert.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "runner/game_builtins.h"
#include "runner/run.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/parse.h"
#include "value/variables.h"
#include "vm/error.h"

DsStamps g_DsStamps;
double g_DsPrecision = 1e-08;

// Constant-initialised: the lock exists before any thread can start, never made on first use.
// A thread's nested holds only count (t_DsMutexDepth), so a built-in whose helpers hold it
// again takes the lock once. Every map built-in takes it while the threads that fill maps
// seldom do: a light lock costs the main thread an atomic operation a hold.
CLightLock g_DsMutex;
constinit thread_local int32_t t_DsMutexDepth = 0;

namespace {

int32_t s_WalkDepth = 0;  // nested clears of the running walk (under DsMutex)

// --- comparison --------------------------------------------------------------------------

bool IsNumberLike(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }
// The kinds that undefined gives -2 against and an array refuses.
bool IsScalarOrStruct(uint32_t k) {
  return k == VALUE_REAL || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

int Difference(double d, bool bothInfinite, double epsilon) {
  if (std::isnan(d) && bothInfinite) d = 0.0;
  if (std::fabs(d) <= epsilon) return 0;
  return (d >= 0.0 || std::isnan(d)) ? 1 : -1;
}
int DifferenceOf(double a, double b, double epsilon) {
  return Difference(a - b, std::isinf(a) && std::isinf(b), epsilon);
}

template <typename T>
int Sign(T a, T b) {
  return a == b ? 0 : (a > b ? 1 : -1);
}

// A bool's payload truncated to an int32.
int32_t BoolInt(const RValue* v) {
  double d = v->real;
  return (d > -2147483649.0 && d < 2147483648.0) ? (int32_t)d : 0;
}

int64_t IntegerOf(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    default: return BoolInt(v);
  }
}

const char* TextOrEmpty(const RValue* v) {
  const char* text = RValue_Text(v);
  return text ? text : "";
}

// A number against a string's text, exactly: the sign of number - text; 1 when the text is
// no number.
int NumberAgainstText(double number, const char* text, bool report, bool textFirst) {
  bool failed = false;
  double t = StringToReal(text, report, &failed);
  if (failed) return 1;
  double a = textFirst ? t : number, b = textFirst ? number : t;
  if (a == b) return 0;
  return (a > b || std::isnan(a) || std::isnan(b)) ? 1 : -1;
}

// An integer or bool against a string's text read as an integer or bool.
int IntegerAgainstText(const RValue* integer, const char* text, bool report, bool textFirst) {
  bool failed = false;
  int64_t t;
  uint32_t k = RValue_Kind(integer);
  if (k == VALUE_BOOL) {
    t = StringToBool(text, report, &failed) ? 1 : 0;
  } else {
    t = StringToInt64(text, report, &failed);
  }
  if (failed) return 1;
  // whole: a difference of the low 32 bits wraps (2^31 - 1 against -2 gave "less")
  int64_t i = IntegerOf(integer);
  return textFirst ? Sign(t, i) : Sign(i, t);
}

}  // namespace

bool DsMutex_HeldHere() { return t_DsMutexDepth > 0; }

int DS_CompareValues(const RValue* a, const RValue* b, bool report, double epsilon) {
  uint32_t ka = RValue_Kind(a), kb = RValue_Kind(b);
  // First, as every map key search by a string ends here.
  if (ka == VALUE_STRING && kb == VALUE_STRING) {
    if (a->str == b->str) return 0;  // a map's key is most often the very text looked up
    // A string without text equals an empty one and comes after any other, in either order.
    if (!RValue_Text(a) || !RValue_Text(b)) return *TextOrEmpty(a) || *TextOrEmpty(b) ? 1 : 0;
    int c = strcmp(TextOrEmpty(a), TextOrEmpty(b));
    return c == 0 ? 0 : (c > 0 ? 1 : -1);
  }
  if (ka == VALUE_UNSET || kb == VALUE_UNSET) {
    uint32_t other = ka == VALUE_UNSET ? kb : ka;
    if (other == VALUE_UNSET || other == VALUE_ARRAY || IsScalarOrStruct(other)) {
      VM_Error("Cannot compare unset variables");
      return 0;
    }
  }
  if (IsNumberLike(ka) && IsNumberLike(kb)) return DifferenceOf(a->real, b->real, epsilon);
  if ((ka == VALUE_REAL && kb == VALUE_INT32) || (ka == VALUE_INT32 && kb == VALUE_REAL)) {
    float fa = ka == VALUE_REAL ? (float)a->real : (float)a->v32;
    float fb = kb == VALUE_REAL ? (float)b->real : (float)b->v32;
    return Difference((double)(fa - fb), std::isinf(fa) && std::isinf(fb), epsilon);
  }
  if (ka == VALUE_REAL && kb == VALUE_INT64) return DifferenceOf(a->real, (double)b->v64, epsilon);
  if (ka == VALUE_INT64 && kb == VALUE_REAL) return DifferenceOf((double)a->v64, b->real, epsilon);
  if (ka == VALUE_REAL && kb == VALUE_STRING) return NumberAgainstText(a->real, TextOrEmpty(b), report, false);
  if (ka == VALUE_STRING && kb == VALUE_REAL) return NumberAgainstText(b->real, TextOrEmpty(a), report, true);
  bool aInteger = ka == VALUE_INT32 || ka == VALUE_INT64, bInteger = kb == VALUE_INT32 || kb == VALUE_INT64;
  if (ka == VALUE_STRING && (bInteger || kb == VALUE_BOOL)) return IntegerAgainstText(b, TextOrEmpty(a), report, true);
  if ((aInteger || ka == VALUE_BOOL) && kb == VALUE_STRING) return IntegerAgainstText(a, TextOrEmpty(b), report, false);
  if ((aInteger && (bInteger || kb == VALUE_BOOL)) || (ka == VALUE_BOOL && bInteger))
    return Sign(IntegerOf(a), IntegerOf(b));
  if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a->arr && a->arr == b->arr) ? 0 : 1;
  if (ka == VALUE_ARRAY && kb == VALUE_UNDEFINED) return a->arr ? 1 : 0;
  if (ka == VALUE_UNDEFINED && kb == VALUE_ARRAY) return b->arr ? 1 : 0;
  if ((ka == VALUE_ARRAY && IsScalarOrStruct(kb)) || (kb == VALUE_ARRAY && IsScalarOrStruct(ka))) {
    if (report) VM_Error("Illegal array use");
    return 1;
  }
  // Pointers and structs by address, the lower address after the higher.
  if ((ka == VALUE_PTR && kb == VALUE_PTR) || (ka == VALUE_OBJECT && kb == VALUE_OBJECT)) {
    uintptr_t pa = (uintptr_t)a->ptr, pb = (uintptr_t)b->ptr;
    return pa == pb ? 0 : (pa < pb ? 1 : -1);
  }
  if ((ka == VALUE_UNDEFINED && IsScalarOrStruct(kb)) || (kb == VALUE_UNDEFINED && IsScalarOrStruct(ka))) return -2;
  if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
  return ka == VALUE_REAL ? -1 : 1;
}

namespace {

constexpr size_t kJoinBuffer = 1024;  // joined strings are cut to one byte less

// "A string" and "a struct" of the cell operation: a string's whole kind word is 1.
bool IsPlainString(const RValue* v) { return v->kind == VALUE_STRING; }
bool IsStruct(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT; }

}  // namespace

bool DS_CombineValues(int32_t op, const RValue* cell, const RValue* value, RValue* result) {
  switch (op) {
    case DS_OP_SET: RValue_CopyShared(result, value); return true;
    case DS_OP_ADD:
      if (IsPlainString(cell) && IsPlainString(value)) {
        char joined[kJoinBuffer];
        const char* a = RValue_Text(cell);
        const char* b = RValue_Text(value);
        snprintf(joined, sizeof joined, "%s%s", a ? a : "", b ? b : "");
        RValue_InitString(result, joined);
      } else if (IsPlainString(cell) || IsStruct(cell) || IsPlainString(value) || IsStruct(value)) {
        RValue_CopyShared(result, value);
      } else {
        RValue_SetReal(result, RValue_AsReal(cell) + RValue_AsReal(value));
      }
      return true;
    case DS_OP_MULTIPLY: {
      if (IsPlainString(cell) || IsPlainString(value)) return false;
      double a = RValue_AsReal(cell);
      RValue_SetReal(result, a * RValue_AsReal(value));
      return true;
    }
    default: return false;
  }
}

uint64_t DsShape_Next() {
  static uint64_t s_LastShape = 0;  // main thread: the kinds that keep shapes are used there
  return ++s_LastShape;
}

bool DS_IdInTable(int32_t id, int32_t count) {
  if (id >= 0 && id < count) return true;
  VM_Error("%s", DS_BAD_ID);
  return false;
}

// --- the proxy -----------------------------------------------------------------------------

DS_GCProxy::DS_GCProxy(int32_t kind, void* container, DS_GCProxy** holder)
    : KXObjectBase(0, VALUE_UNSET), m_kind(kind), m_container(container), m_holder(holder) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  m_objectKind = OBJECT_KIND_CONTAINER;
  GlobalRoots_Add(this);
}

DS_GCProxy::~DS_GCProxy() {
  if (m_holder) *m_holder = nullptr;  // every object freed at once: the container forgets it
}

bool DS_GCProxy::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  if (m_kind == DS_KIND_MAP) {
    DsMutexHold hold;  // producers of other threads may be filling the map
    static_cast<const CDS_Map*>(m_container)->MarkValues();
  }
  switch (m_kind) {
    case DS_KIND_LIST: static_cast<const CDS_List*>(m_container)->MarkValues(); break;
    case DS_KIND_STACK: static_cast<const CDS_Stack*>(m_container)->MarkValues(); break;
    case DS_KIND_QUEUE: static_cast<const CDS_Queue*>(m_container)->MarkValues(); break;
    case DS_KIND_PRIORITY: static_cast<const CDS_Priority*>(m_container)->MarkValues(); break;
    case DS_KIND_GRID: static_cast<const CDS_Grid*>(m_container)->MarkValues(); break;
    default: break;
  }
  return true;
}

void DsProxy_Ensure(DS_GCProxy** proxy, int32_t kind, void* container) {
  if (!*proxy) *proxy = new DS_GCProxy(kind, container, proxy);
}

void DsProxy_LetGo(DS_GCProxy** proxy) {
  DS_GCProxy* p = *proxy;
  if (!p) return;
  p->m_kind = DS_KIND_RELEASED;
  p->m_container = nullptr;
  p->m_holder = nullptr;
  GlobalRoots_Remove(p);  // the collector frees it
  *proxy = nullptr;
}

void DsValue_StoreCollectable(RValue* cell, const RValue* value, DS_GCProxy* proxy) {
  OwnerStackScope owner(proxy);
  RValue_CopyShared(cell, value);
}

// --- storage and id tables -------------------------------------------------------------------

namespace {

constexpr int32_t kFirstStorage = 16;

}  // namespace

bool DsValues_Allowed(int64_t count, const char* what) {
  return VM_SizeAllowed(g_BuiltinCall->name, what, VM_BytesOf(count, sizeof(RValue)));
}

bool DsValues_Reserve(RValue** values, int32_t* storage, int64_t needed, const char* what) {
  if (needed <= *storage) return true;
  if (!DsValues_Allowed(needed, what)) return false;
  int64_t grown = std::max<int64_t>({needed, 2 * (int64_t)*storage, kFirstStorage});
  grown = std::min<int64_t>(grown, DS_MAX_VALUES);
  *values = (RValue*)MemoryManager::Realloc(*values, sizeof(RValue) * (uint64_t)grown, DS_CONTAINER_TAG, __LINE__);
  memset(*values + *storage, 0, sizeof(RValue) * (uint64_t)(grown - *storage));
  *storage = (int32_t)grown;
  return true;
}

// --- the clear cascade ---------------------------------------------------------------------

// A walk takes a stamp above every stamp of the containers alive, makes it both thresholds,
// so that every container reads as not visited, and stamps each container it reaches; at its
// end the thresholds move above that stamp again.
DsClearWalk::DsClearWalk(int32_t* stamp) {
  if (s_WalkDepth++ == 0) {
    int32_t walk = ++g_DsStamps.counter;
    g_DsStamps.listThreshold = g_DsStamps.mapThreshold = walk;
  }
  *stamp = g_DsStamps.counter;
}

DsClearWalk::~DsClearWalk() {
  if (--s_WalkDepth == 0) {
    int32_t after = ++g_DsStamps.counter;
    g_DsStamps.listThreshold = g_DsStamps.mapThreshold = after;
  }
}

bool DS_MarkedId(const RValue* value, int32_t* id) {
  // A marked struct or array names nothing: its conversion would run code of the game in the
  // middle of a clear.
  if (!(value->kind & DS_MARKS) || RValue_ConversionRunsCode(value)) return false;
  VMErrorQuietScope quiet;  // a marked value that is no number names nothing
  g_VMErrorSeen = false;
  *id = RValue_AsI32(value);
  return !g_VMErrorSeen;
}

namespace {

// Containers a cascade took from their tables and has still to destroy. Destroying one clears
// it, and its clear cascades into the containers it names: those wait here instead of being
// destroyed inside it, so a chain of any length a script builds costs no native stack.
struct PendingDestroy {
  CDS_Map* map;
  CDS_List* list;
};
std::vector<PendingDestroy> s_PendingDestroys;  // under DsMutex
bool s_Destroying = false;                     // a cascade is emptying the list

// Cleared now, the record freed once no built-in can hold it.
void DestroyTaken(const PendingDestroy& taken) {
  if (taken.map) taken.map->Clear();
  if (taken.list) taken.list->Clear();
  Builtin_DeferDelete(taken.map);
  Builtin_DeferDelete(taken.list);
}

}  // namespace

void DS_CascadeValue(const RValue* value) {
  uint32_t marks = value->kind & DS_MARKS;
  int32_t id;
  if (!DS_MarkedId(value, &id)) return;
  PendingDestroy taken{nullptr, nullptr};
  if (marks & DS_MARK_MAP) {
    CDS_Map* map = DsMap_GetById(id);
    if (map && map->m_stamp < g_DsStamps.mapThreshold) taken.map = DsMap_Take(id);
  } else {
    CDS_List* list = DsList_Get(id);
    if (list && list->m_stamp < g_DsStamps.listThreshold) taken.list = DsList_Take(id);
  }
  if (!taken.map && !taken.list) return;
  // The slot is empty from here on, so a ring that names it again finds nothing to destroy.
  if (s_Destroying) return s_PendingDestroys.push_back(taken);
  struct Destroying {
    Destroying() { s_Destroying = true; }
    ~Destroying() { s_Destroying = false; }
  } destroying;
  // All of it within the clear that began the walk: every container destroyed is stamped by
  // that walk, as when each was destroyed inside the clear that named it.
  DestroyTaken(taken);
  while (!s_PendingDestroys.empty()) {
    PendingDestroy next = s_PendingDestroys.back();
    s_PendingDestroys.pop_back();
    DestroyTaken(next);
  }
}

// --- built-ins and shutdown ------------------------------------------------------------------

namespace {

using Args = RValue*;

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int32_t, Args a) { g_DsPrecision = std::fabs(KXGR(a, 0)); }

void F_DsExists(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  DsMutexHold hold;
  int32_t id = KXGId(a, 0);
  int32_t kind = KXGI32(a, 1);
  bool exists = false;
  switch (kind) {
    case DS_KIND_MAP: exists = DsMap_GetById(id) != nullptr; break;
    case DS_KIND_LIST: exists = DsList_Get(id) != nullptr; break;
    case DS_KIND_STACK: exists = g_DsStacks.Get(id) != nullptr; break;
    case DS_KIND_QUEUE: exists = g_DsQueues.Get(id) != nullptr; break;
    case DS_KIND_PRIORITY: exists = g_DsPriorities.Get(id) != nullptr; break;
    case DS_KIND_GRID: exists = g_DsGrids.Get(id) != nullptr; break;
    default: break;
  }
  RValue_SetReal(&r, exists ? 1.0 : 0.0);
}

void* ResultList(int32_t id) { return DsList_GetChecked(id); }
void AddToResultList(void* list, const RValue* value) { static_cast<CDS_List*>(list)->Add(value); }

}  // namespace

void DS_FreeAll() {
  DsMutexHold hold;
  DsMap_FreeAll();
  DsList_FreeAll();
  g_DsStacks.FreeAll();
  g_DsQueues.FreeAll();
  g_DsPriorities.FreeAll();
  g_DsGrids.FreeAll();
  g_CurrentEvent.asyncLoad = -1;
}

void DS_RegisterBuiltins() {
  Game_SetResultListHooks({ResultList, AddToResultList});
  static const BuiltinRow kRows[] = {
      {"ds_set_precision", F_DsSetPrecision, 1},
      {"ds_exists", F_DsExists, 2},
  };
  BuiltinTable_AddRows(kRows);
  DsStack_RegisterBuiltins();
  DsQueue_RegisterBuiltins();
  DsList_RegisterBuiltins();
  DsMap_RegisterBuiltins();
  DsPriority_RegisterBuiltins();
  DsGrid_RegisterBuiltins();
}
