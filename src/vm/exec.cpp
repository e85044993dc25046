// The execution engine: value stacks from the pool, the run state, the two run loops, the
// branch and dup instructions and the handler table.
//
// Stack layout of a run: the arguments end 16 bytes below the high end of the block, the
// base frame record lies directly below them, and the value stack grows down from the
// frame record. Room for the code's deepest stack (computed when it is prepared) is
// ensured before the first instruction, so handlers never check for space.
#include "vm/exec.h"

#include <algorithm>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "lang/js_call.h"
#include "lang/js_operators.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/game_data.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/profiler.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/breakpoints.h"
#include "vm/builtin_direct.h"
#include "vm/call.h"
#include "vm/call_frame.h"
#include "vm/code_object.h"
#include "vm/debug_link.h"
#include "vm/disasm.h"
#include "vm/error.h"
#include "vm/operators.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/variable_target.h"
#include "vm/vm_internal.h"

int32_t g_CurrentArgCount = 0;
RValue* g_CurrentArgs = nullptr;
VMExecuteStandIn g_VMExecuteStandIn = nullptr;
CCode* g_RunningCode = nullptr;
VMExec* g_VMCurrent = nullptr;

namespace {

const char* const kTag = "Files/Code/VM_Exec";
constexpr int32_t kChunkBytes = 32768;
constexpr int32_t kRunStackBytes = 16384;
constexpr int32_t kPoolPageBytes = 1048576;
constexpr int32_t kPoolBlockLink = 16;  // a block's first bytes link the next block
// The link, a page of chunks, and one chunk of room for aligning the first chunk.
constexpr int32_t kPoolBlockBytes = kPoolBlockLink + kPoolPageBytes + kChunkBytes;
constexpr int32_t kChunksPerBlock = 31;
constexpr int32_t kStackSlack = VM_STACK_SLACK;

bool s_DebugLoop = false;
int64_t s_StepsLeft = INT64_MAX;  // what the budget leaves; no budget never runs out

#if RUNNER_STEP_BUDGET
constexpr bool kCountsSteps = true;
#else
constexpr bool kCountsSteps = false;
#endif

// pc is the instruction about to run: the run loop releases what the stack holds there, what
// that instruction would have taken too, on the way out.
inline void CountStep(VMExec* e, int32_t pc) {
  if (kCountsSteps && --s_StepsLeft < 0) {
    s_StepsLeft = 0;  // every instruction from here on throws too
    e->instrPos = pc;
    e->stoppedBefore = true;
    throw VMStepBudgetSpent{};
  }
}

// --- the value-stack pool --------------------------------------------------------------------

struct {
  uint8_t* freeList = nullptr;  // first word of a free chunk links the next
  uint8_t* blocks = nullptr;    // first word of a block links the next
  int32_t freeCount = 0;
  int32_t usedCount = 0;
} s_Pool;

uint8_t* Link(uint8_t* p) { return VM_Get<uint8_t*>(p); }

void Pool_Refill() {
  MemoryPageHook(kPoolPageBytes, kChunkBytes);
  uint8_t* block = (uint8_t*)MemoryManager::Alloc(kPoolBlockBytes, kTag, __LINE__, true);
  memset(block + kPoolBlockLink, 'x', kPoolBlockBytes - kPoolBlockLink);
  VM_Put(block, s_Pool.blocks);
  s_Pool.blocks = block;
  uintptr_t first = ((uintptr_t)block + kPoolBlockLink + kChunkBytes - 1) & ~(uintptr_t)(kChunkBytes - 1);
  for (int32_t i = 0; i < kChunksPerBlock; ++i) {
    uint8_t* chunk = (uint8_t*)(first + (uintptr_t)i * kChunkBytes);
    VM_Put(chunk, s_Pool.freeList);
    s_Pool.freeList = chunk;
    ++s_Pool.freeCount;
  }
}

uint8_t* Pool_Take() {
  if (!s_Pool.freeList) Pool_Refill();
  uint8_t* chunk = s_Pool.freeList;
  s_Pool.freeList = Link(chunk);
  --s_Pool.freeCount;
  ++s_Pool.usedCount;
  return chunk;
}

[[maybe_unused]] bool Pool_Owns(const uint8_t* p) {
  for (uint8_t* b = s_Pool.blocks; b; b = Link(b))
    if (p >= b + 16 && p < b + 16 + kPoolPageBytes) return true;
  return false;
}

// Only a block of the run size is a chunk: larger stacks come from the heap.
void Pool_Give(uint8_t* chunk) {
  RUNNER_ASSERT(Pool_Owns(chunk));
  VM_Put(chunk, s_Pool.freeList);
  s_Pool.freeList = chunk;
  ++s_Pool.freeCount;
  --s_Pool.usedCount;
}

void Pool_Free() {
  for (uint8_t* b = s_Pool.blocks; b;) {
    uint8_t* next = Link(b);
    MemoryManager::Free(b);
    b = next;
  }
  s_Pool.blocks = s_Pool.freeList = nullptr;
  s_Pool.freeCount = s_Pool.usedCount = 0;
}

// A block for a run that needs `bytes` of stack, frame and arguments.
uint8_t* Stack_Take(int32_t bytes, int32_t* size) {
  if (bytes <= kRunStackBytes) {
    *size = kRunStackBytes;
    return Pool_Take();
  }
  *size = (bytes + kRunStackBytes - 1) / kRunStackBytes * kRunStackBytes;
  return (uint8_t*)MemoryManager::Alloc((uint64_t)*size, kTag, __LINE__, true);
}

// --- run-state setup -------------------------------------------------------------------------

}  // namespace

// --- locals objects --------------------------------------------------------------------------
//
// A call's locals object stays out of the object table while only its frame reaches it: the
// collector never steps while a script runs, and its barrier takes an object outside the
// table for one the collection will not scan again, so what a call stores there during marking
// is queued. A locals object that outlives its frame (a closure keeps it) enters the table
// then (VM_KeepLocals) and is the collector's from there on: when it dies it joins the plain
// objects' free list, which new locals objects draw on too. Locals objects their frame frees
// are emptied and kept for the next calls, so that a call allocates nothing.

VMKeptLocals g_VMKeptLocals;

KXObjectBase* VM_MakeLocals() {
  KXObjectBase* locals = ObjectPools_Take(OBJECT_KIND_PLAIN);
  if (locals)
    locals->m_newCellKind = VALUE_UNSET;
  else
    locals = new KXObjectBase(0, VALUE_UNSET);
  locals->m_className = "Locals";
  return locals;
}

void VM_KeepLocals(KXObjectBase* locals) {
  // generation 0: its cells were stored through the barrier as a new object's
  if (locals && locals->m_tableIndex < 0) KXObjectBase_Enlist(locals, 0);
}

namespace {

void FreeKeptLocals() {
  while (g_VMKeptLocals.count > 0) delete g_VMKeptLocals.objects[--g_VMKeptLocals.count];
}

}  // namespace

void VM_SetArgumentsObject(KXObjectBase* locals, KXObjectBase* arguments) {
  if (!arguments || !VM_ObjectSemantics() || !locals->m_slotCount) return;
  OwnerStack_Push(locals);
  RValue* cell = VM_LocalCell(locals, 0);
  if (cell) {
    RValue_Release(cell);
    cell->obj = arguments;
    cell->flags = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE;
    cell->kind = VALUE_OBJECT;
    GC_WriteBarrier(OwnerStack_Top(), arguments);
  }
  OwnerStack_Pop(1);
}

namespace {

// The end of a run: a return from the base frame has given the result already; code that left
// by its end with entries on its stack (which no compiler makes) has them released as the
// stack check knows them.
void FinishRun(VMExec* e, uint8_t* sp) {
  if (!e->abandoned && sp != (uint8_t*)e->frame) VM_ReleaseFrameEntries(e, e->length);
}

// The stack goes back to the pool (or the heap).
void FreeStack(VMExec* e) {
  if (!e->stackBlock) return;
  if (e->stackSize == kRunStackBytes)
    Pool_Give(e->stackBlock);
  else
    MemoryManager::Free(e->stackBlock);
  e->stackBlock = nullptr;
}

// Entries an error leaves between sp and the frame records are released by their kinds,
// which the loader's stack check knows (VM_ReleaseLooseEntries), when the error ends the run.

}  // namespace

bool VM_GrowStack(VMExec* e, int32_t needed) {
  uint8_t* oldHigh = e->High();
  uint8_t* oldLow = e->stackBlock;
  int64_t want = (int64_t)e->stackSize + needed;
  int64_t rounded = (want + kRunStackBytes - 1) / kRunStackBytes * kRunStackBytes;
  int64_t size = std::max<int64_t>((int64_t)e->stackSize * 2, rounded);
  if (want > INT32_MAX) {
    VM_ErrorWithState(e, "the value stack cannot grow past %d bytes", INT32_MAX);
    return false;
  }
  if (size > INT32_MAX) size = want;
  uint8_t* block = (uint8_t*)MemoryManager::Alloc((uint64_t)size, kTag, __LINE__, true);
  // everything that lives on the stack lies between its low end and the high end
  memcpy(block + size - e->stackSize, oldLow, (size_t)e->stackSize);
  auto move = [&](auto* p) -> decltype(p) {
    uint8_t* b = (uint8_t*)p;
    if (b < oldLow || b > oldHigh) return p;
    return (decltype(p))(block + size - (oldHigh - b));
  };
  e->frame = move(e->frame);
  e->args = move(e->args);
  if (e->callTop) e->callTop = move(e->callTop);
  if (g_CurrentArgs) g_CurrentArgs = move(g_CurrentArgs);
  if (e->stackSize == kRunStackBytes)
    Pool_Give(oldLow);
  else
    MemoryManager::Free(oldLow);
  e->stackBlock = block;
  e->stackSize = (int32_t)size;
  return true;
}

KXObjectBase* VM_RunningStatics() { return g_RunningCode ? g_RunningCode->m_methodPrototype : nullptr; }

void VM_SetDebugLoop(bool on) { s_DebugLoop = on; }
void VM_SetStepBudget(int64_t steps) { s_StepsLeft = steps > 0 ? steps : INT64_MAX; }
bool VM_CountsSteps() { return kCountsSteps; }

bool VM_ObjectSemantics() { return (g_GameHeader.flags & kHeaderFlagObjectSemantics) != 0; }

void VM_ErrorWithState(VMExec* exec, const char* format, ...) {
  if (g_VMErrorQuiet) {
    g_VMErrorSeen = true;
    if (exec) {  // the run ends where it stands, its stack unread
      exec->pc = exec->length;
      exec->depth = 0;
      exec->abandoned = true;
    }
    return;
  }
  va_list args;
  va_start(args, format);
  VM_ErrorV(format, args);
  va_end(args);
}

// --- shared helpers --------------------------------------------------------------------------

RefCountedString* VM_NewString(const char* text, int32_t length) {
  RefCountedString* s = (RefCountedString*)MemoryManager::Alloc(sizeof(RefCountedString), kTag, __LINE__, true);
  s->refCount = 1;
  s->length = length;
  s->text = (char*)MemoryManager::Alloc((uint64_t)length + 1, kTag, __LINE__, false);
  if (length && text) memcpy(s->text, text, (size_t)length);
  s->text[length] = 0;
  return s;
}

bool VM_EntryToValue(uint32_t type, const uint8_t* p, RValue* out) {
  switch (type) {
    case VMT_REAL: RValue_SetReal(out, VM_Get<double>(p)); return true;
    case VMT_FLOAT: RValue_SetReal(out, VM_Get<float>(p)); return true;
    case VMT_INT: RValue_SetReal(out, VM_Get<int32_t>(p)); return true;
    case VMT_LONG: RValue_SetReal(out, (double)VM_Get<int64_t>(p)); return true;
    case VMT_BOOL: RValue_SetBool(out, VM_Get<int32_t>(p) != 0); return true;
    case VMT_VAR: memcpy((void*)out, p, sizeof(RValue)); return true;
    case VMT_STRING:
      out->str = VM_Get<RefCountedString*>(p);
      out->flags = 0;
      out->kind = VALUE_STRING;
      return true;
    case VMT_UNDEF: RValue_SetUndefined(out); return true;
    default: RValue_SetUnset(out); return false;
  }
}

void VM_ReleaseEntry(uint32_t type, uint8_t* p) {
  if (type == VMT_VAR) {
    RValue v = VM_LoadValue(p);
    RValue_Release(&v);
    VM_StoreValue(p, v);
  }
  else if (type == VMT_STRING) VM_ReleaseString(VM_Get<RefCountedString*>(p));
}

// --- branches and dup ------------------------------------------------------------------------

namespace {

inline void Jump(VMExec* e, uint32_t word) {
  int32_t target = e->instrPos + 4 * VM_BranchWords(word);
  e->pc = target;
  e->nextIndex = e->buffer->pcMap ? e->buffer->pcMap[target / 4] : 0;
}

}  // namespace

VM_HANDLER(DoBranch) {
  Jump(exec, word);
  return sp;
  (void)operand;
}

VM_HANDLER(DoBranchTrue) {
  if (VM_Get<int32_t>(sp)) Jump(exec, word);
  return sp + 4;
  (void)operand;
}

VM_HANDLER(DoBranchFalse) {
  if (!VM_Get<int32_t>(sp)) Jump(exec, word);
  return sp + 4;
  (void)operand;
}

namespace {

void CopyEntry(uint32_t t, uint8_t* dst, const uint8_t* src) {
  if (t == VMT_VAR) {
    RValue from = VM_LoadValue(src), to;
    RValue_CopyShared(&to, &from);
    VM_StoreValue(dst, to);
  } else if (t == VMT_STRING) {
    RefCountedString* s = VM_Get<RefCountedString*>(src);
    VM_Put(dst, s ? VM_NewString(s->text ? s->text : "", s->text ? s->length : 0) : (RefCountedString*)nullptr);
  } else {
    memcpy(dst, src, kVMStackBytes[t]);
  }
}

}  // namespace

VM_HANDLER(DoDup) {
  if ((word & 0x00FFFFFFu) == 0x00020000u) {  // one int32
    VM_Put(sp - 4, VM_Get<int32_t>(sp));
    return sp - 4;
  }
  uint32_t t = (word >> 16) & 0xFF;
  if (t > 6) return sp;
  int32_t size = kVMStackBytes[t];
  if (!(word & 0x8000)) {
    int32_t k = (int32_t)(word & 0x7FFF) + 1;
    uint8_t* dst = sp - k * size;
    for (int32_t i = 0; i < k; ++i) CopyEntry(t, dst + i * size, sp + i * size);
    return dst;
  }
  if (t != VMT_INT && t != VMT_VAR) {
    VM_ErrorWithState(exec, "Argument type %d currently unhandled by DoDup swap mode", (int)t);
    return sp;
  }
  int32_t n = (int32_t)(word & 0x7FF), m = (int32_t)((word >> 11) & 0xF);
  uint8_t saved[0x7FF * 16];
  memcpy(saved, sp, (size_t)(n * size));
  memmove(sp, sp + n * size, (size_t)(m * size));
  memcpy(sp + m * size, saved, (size_t)(n * size));
  return sp;
  (void)operand;
}

const VMHandler kVMHandlers[32] = {
    DoPush,      DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI,       DoPop,          DoDup,     DoConv,
    DoMul,       DoDiv,       DoRem,        DoMod,         DoAdd,         DoSub,          DoAnd,     DoOr,
    DoXor,       DoNeg,       DoNot,        DoShl,         DoShr,         DoSet,          DoBranch,  DoBranchTrue,
    DoBranchFalse, DoCall,    DoPushEnv,    DoPopEnv,      DoRet,         DoExit,         DoPopNull, DoPopNull,
};

// --- the run loops ---------------------------------------------------------------------------

namespace {

// What both loops restore when a run ends, normally or by an exception.
struct RunScope {
  VMExec* e;
  VMExec* previous;
  CCode* previousCode;
  IScriptRun* previousRun;
  RunScope(VMExec* exec) : e(exec), previous(g_VMCurrent), previousCode(g_RunningCode), previousRun(JS_CurrentRun()) {
    g_VMCurrent = exec;
    g_RunningCode = exec->code;
    JS_SetCurrentRun(exec);
  }
  ~RunScope() {
    g_VMCurrent = previous;
    g_RunningCode = previousCode;
    JS_SetCurrentRun(previousRun);
  }
};

// An exact int32 comparison by the compare mode (1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 >).
inline int32_t CompareI32(int32_t a, int32_t b, uint32_t mode) {
  switch (mode) {
    case 1: return a < b;
    case 2: return a <= b;
    case 3: return a == b;
    case 4: return a != b;
    case 5: return a >= b;
    default: return a > b;
  }
}

// The run loop's helpers are always inlined: FastSteps is large enough that the compiler
// would otherwise call them.

// A value that owns nothing and is no accessor: copied and overwritten without releases. An
// int64 (a bitboard) is tested before an int32, which is read from buffers more than stored.
[[gnu::always_inline]] inline bool IsPlainNumber(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_REAL || k == VALUE_INT64 || k == VALUE_INT32 || k == VALUE_BOOL || k == VALUE_UNDEFINED;
}

// A cell a number result may overwrite: it holds nothing to release.
[[gnu::always_inline]] inline bool Overwritable(const RValue* cell) {
  return cell && (IsPlainNumber(cell) || RValue_Kind(cell) == VALUE_UNSET);
}

// The running locals' slots (none when the run has no locals or they have no slots).
[[gnu::always_inline]] inline VMLocalSlots RunLocals(const VMExec* e) {
  KXObjectBase* locals = e->locals;
  return locals && locals->m_slotCount ? VM_LocalSlotsOf(locals) : VMLocalSlots{nullptr, 0};
}

// A reference the value stack may hold as a plain copy: a struct or function the collector
// owns (no count to take, and an entry is no holder a barrier records), read as itself (no
// accessor or native property, whose read runs code).
[[gnu::always_inline]] inline bool IsPlainReference(const RValue* v) {
  if (RValue_Kind(v) != VALUE_OBJECT || !v->obj) return false;
  int32_t kind = v->obj->m_objectKind;
  return kind != OBJECT_KIND_ACCESSOR && kind != OBJECT_KIND_PROPERTY;
}

// A plain number or a plain reference: what a push of a local, an argument or a member
// copies inline.
[[gnu::always_inline]] inline bool IsPlainCopy(const RValue* v) { return IsPlainNumber(v) || IsPlainReference(v); }

// An array the value stack may hold a counted copy of: one that has its owner (a copy gives
// an array without one the copier's token).
[[gnu::always_inline]] inline bool IsOwnedArray(const RValue* v) {
  return RValue_Kind(v) == VALUE_ARRAY && v->arr && v->arr->m_owner;
}

// What a read may copy inline (with CopyToEntry): a plain copy, a string or an owned array.
[[gnu::always_inline]] inline bool IsCopyable(const RValue* v) {
  return IsPlainCopy(v) || RValue_Kind(v) == VALUE_STRING || IsOwnedArray(v);
}

// Counts one more holder of the string v holds (strings are immutable: holders share the text).
[[gnu::always_inline]] inline void ShareString(const RValue* v) {
  if (v->str) ++v->str->refCount;
}

// Copies v, a plain copy, a string or an owned array, into the value entry at p; a string or
// an array counts the entry as one more holder, as the sharing copy does.
[[gnu::always_inline]] inline void CopyToEntry(uint8_t* p, const RValue* v) {
  if (RValue_Kind(v) == VALUE_ARRAY) ++v->arr->m_refCount;
  else if (RValue_Kind(v) == VALUE_STRING) ShareString(v);
  memcpy(p, (const void*)v, sizeof(RValue));
}

// Pushes a copy of cell when it holds a plain number or reference, a string or an owned array
// (either counts the entry); false leaves the stack alone. A real, the common case, is tested
// first, then a struct, a text (a built-in's argument), then the other numbers (an int64
// bitboard's reads).
[[gnu::always_inline]] inline bool PushCopy(const RValue* cell, uint8_t** sp) {
  if (!cell) return false;
  if (RValue_Kind(cell) != VALUE_REAL) {
    if (RValue_Kind(cell) == VALUE_OBJECT) {
      if (!IsPlainReference(cell)) return false;
    } else if (RValue_Kind(cell) == VALUE_STRING) {
      ShareString(cell);
    } else if (IsPlainNumber(cell)) {  // an int32 or int64 (a bitboard), a bool, undefined
    } else if (IsOwnedArray(cell)) {
      ++cell->arr->m_refCount;
    } else {
      return false;
    }
  }
  *sp -= sizeof(RValue);
  memcpy(*sp, (const void*)cell, sizeof(RValue));
  return true;
}

// Takes back the copy PushCopy pushed last: the cell it came from still holds the string or
// the array, so its count stays above zero.
[[gnu::always_inline]] inline void UnpushCopy(uint8_t** sp) {
  const RValue* v = (const RValue*)*sp;
  if (RValue_Kind(v) == VALUE_STRING && v->str) --v->str->refCount;
  else if (RValue_Kind(v) == VALUE_ARRAY) --v->arr->m_refCount;
  *sp += sizeof(RValue);
}

// The typed add, sub or mul of two number operands (types in k) as a value item; answers the
// new stack top, null when an operand is no number. The out-of-line forms take the stack top
// by value: one whose address escaped would keep the loop's stack top in memory.
template <typename Rule>
[[gnu::noinline]] uint8_t* NumberArithmeticSlow(int32_t k, uint8_t* sp) {
  uint32_t t1 = (uint32_t)k & 0xFF, t2 = (uint32_t)k >> 8;
  VMOperand a, b;
  VMResult r;
  if (!VM_NumberOperand(t1, sp, &b) || !VM_NumberOperand(t2, sp + kVMStackBytes[t1], &a) ||
      !VM_NumericRule<Rule>(a, b, &r))
    return nullptr;
  uint8_t* end = sp + kVMStackBytes[t1] + kVMStackBytes[t2];
  RValue v;
  VM_ResultToValue(r, &v);
  VM_StoreValue(end - sizeof(RValue), v);
  return end - sizeof(RValue);
}

// The kind of the value entry at p.
[[gnu::always_inline]] inline uint32_t EntryKind(const uint8_t* p) { return VM_Get<uint32_t>(p + offsetof(RValue, kind)) & KIND_MASK; }

// An int32 value with an int32 or real value (either side), or with an int32 constant, as the
// rule gives it: int32, wrapped, for two int32s, real otherwise. False, changing nothing, for
// any other kinds. A built-in's int32 answer (a buffer's byte) lands here.
template <typename Rule>
[[gnu::always_inline]] inline bool Int32Arithmetic(int32_t k, uint8_t** sp) {
  uint8_t* p = *sp;
  uint32_t right;
  uint8_t* left;
  if (k == (int32_t)(VMT_VAR | VMT_VAR << 8)) {
    right = EntryKind(p);
    left = p + sizeof(RValue);
  } else if (k == (int32_t)(VMT_INT | VMT_VAR << 8)) {
    right = VALUE_INT32;  // the constant, read where a value keeps its int32
    left = p + sizeof(int32_t);
  } else {
    return false;
  }
  uint32_t leftKind = EntryKind(left);
  RValue v;
  if (leftKind == VALUE_INT32 && right == VALUE_INT32) {
    RValue_SetInt32(&v, (int32_t)(uint32_t)Rule::Int(VM_Get<int32_t>(left), VM_Get<int32_t>(p)));
  } else if ((leftKind == VALUE_INT32 || leftKind == VALUE_REAL) && (right == VALUE_INT32 || right == VALUE_REAL) &&
             (leftKind == VALUE_INT32 || right == VALUE_INT32)) {
    double x = leftKind == VALUE_REAL ? VM_Get<double>(left) : (double)VM_Get<int32_t>(left);
    double y = right == VALUE_REAL ? VM_Get<double>(p) : (double)VM_Get<int32_t>(p);
    RValue_SetReal(&v, Rule::Real(x, y));
  } else {
    return false;
  }
  VM_StoreValue(left, v);
  *sp = left;
  return true;
}

// Two real values, and a real value with an int32 or real constant, are the common cases
// (compiled code keeps numbers in values): done here, then int32 values, the rest out of line.
template <typename Rule>
[[gnu::always_inline]] inline bool NumberArithmetic(int32_t k, uint8_t** sp) {
  uint8_t* p = *sp;
  if (k == (int32_t)(VMT_VAR | VMT_VAR << 8) && EntryKind(p) == VALUE_REAL && EntryKind(p + sizeof(RValue)) == VALUE_REAL) {
    RValue v;
    RValue_SetReal(&v, Rule::Real(VM_Get<double>(p + sizeof(RValue)), VM_Get<double>(p)));
    *sp = p + sizeof(RValue);
    VM_StoreValue(*sp, v);
    return true;
  }
  if (k == (int32_t)(VMT_INT | VMT_VAR << 8) && EntryKind(p + sizeof(int32_t)) == VALUE_REAL) {  // x + 1, i * 2
    RValue v;
    RValue_SetReal(&v, Rule::Real(VM_Get<double>(p + sizeof(int32_t)), (double)VM_Get<int32_t>(p)));
    *sp = p + sizeof(int32_t);
    VM_StoreValue(*sp, v);
    return true;
  }
  if (k == (int32_t)(VMT_VAR | VMT_INT << 8) && EntryKind(p) == VALUE_REAL) {  // 2 * i: the constant on the left
    RValue v;
    RValue_SetReal(&v, Rule::Real((double)VM_Get<int32_t>(p + sizeof(RValue)), VM_Get<double>(p)));
    *sp = p + sizeof(int32_t);
    VM_StoreValue(*sp, v);
    return true;
  }
  if (k == (int32_t)(VMT_REAL | VMT_VAR << 8) && EntryKind(p + sizeof(double)) == VALUE_REAL) {  // x + 0.5
    RValue v;
    RValue_SetReal(&v, Rule::Real(VM_Get<double>(p + sizeof(double)), VM_Get<double>(p)));
    *sp = p + sizeof(double);
    VM_StoreValue(*sp, v);
    return true;
  }
  if (Int32Arithmetic<Rule>(k, sp)) return true;
  uint8_t* top = NumberArithmeticSlow<Rule>(k, p);
  if (!top) return false;
  *sp = top;
  return true;
}

// The typed add of a string value and the string entry above it (a value, or a string entry
// of rightBytes): a new string of the left's text and the right's, both entries dropped (as the
// handler's concatenation); answers the new stack top.
[[gnu::noinline]] uint8_t* JoinStringValues(uint8_t* sp, size_t rightBytes) {
  RefCountedString* right = VM_Get<RefCountedString*>(sp + offsetof(RValue, str));
  RValue left = VM_LoadValue(sp + rightBytes), joined;
  joined.str = VM_ConcatStrings(left.str, right);
  joined.flags = 0;
  joined.kind = VALUE_STRING;
  VM_ReleaseString(left.str);
  VM_ReleaseString(right);
  sp += rightBytes;
  VM_StoreValue(sp, joined);
  return sp;
}

// The add of a value entry holding a string and the string above it, a value's or a string
// entry's of rightBytes; false leaves the stack alone, as for a join past the size limit, whose
// error the handler raises.
[[gnu::always_inline]] inline bool JoinStringEntries(uint8_t** sp, size_t rightBytes) {
  if (EntryKind(*sp + rightBytes) != VALUE_STRING) return false;
  if (VM_ConcatBytes(VM_LoadValue(*sp + rightBytes).str, VM_Get<RefCountedString*>(*sp + offsetof(RValue, str))) > VM_MAX_SIZE_BYTES)
    return false;
  *sp = JoinStringValues(*sp, rightBytes);
  return true;
}

// The add of two value entries holding strings (types in k), as JoinStringEntries.
[[gnu::always_inline]] inline bool JoinStrings(int32_t k, uint8_t** sp) {
  if (k != (int32_t)(VMT_VAR | VMT_VAR << 8) || EntryKind(*sp) != VALUE_STRING) return false;
  return JoinStringEntries(sp, sizeof(RValue));
}

// The div, rem and mod rules with the divisor each raises on (the handler's error).
// Operands by value: the loop's operands then stay in registers.
struct DivOp {
  [[gnu::always_inline]] static bool ByZero(VMOperand a, VMOperand b) { return VM_DivByZero(a, b); }
  [[gnu::always_inline]] static bool Apply(VMOperand a, VMOperand b, VMResult* r) { return VM_DivRule(a, b, r); }
};
struct RemOp {
  [[gnu::always_inline]] static bool ByZero(VMOperand, VMOperand b) { return VM_RemByZero(b); }
  [[gnu::always_inline]] static bool Apply(VMOperand a, VMOperand b, VMResult* r) { return VM_RemRule(a, b, r); }
};
struct ModOp {
  [[gnu::always_inline]] static bool ByZero(VMOperand, VMOperand b) { return VM_ModByZero(b); }
  [[gnu::always_inline]] static bool Apply(VMOperand a, VMOperand b, VMResult* r) { return VM_ModRule(a, b, r); }
};

// The result of a by b as a value item at top, the new stack top; false when the rule raises
// (the handler's error) or an operand is not a number.
template <typename Rule>
[[gnu::always_inline]] inline bool DivideInto(VMOperand a, VMOperand b, uint8_t* top, uint8_t** sp) {
  VMResult r;
  if (__builtin_expect(Rule::ByZero(a, b) || !Rule::Apply(a, b, &r), 0)) return false;
  RValue v;
  VM_ResultToValue(r, &v);
  VM_StoreValue(top, v);
  *sp = top;
  return true;
}

// The typed div, rem or mod of two number operands (types in k) as a value item; null when
// one is not a number or the handler raises, else the new stack top.
template <typename Rule>
[[gnu::noinline]] uint8_t* NumberDivisionSlow(int32_t k, uint8_t* sp) {
  uint32_t t1 = (uint32_t)k & 0xFF, t2 = (uint32_t)k >> 8;
  VMOperand a, b;
  if (!VM_NumberOperand(t1, sp, &b) || !VM_NumberOperand(t2, sp + kVMStackBytes[t1], &a)) return nullptr;
  uint8_t* top = sp + kVMStackBytes[t1] + kVMStackBytes[t2] - sizeof(RValue);
  return DivideInto<Rule>(a, b, top, &sp) ? sp : nullptr;
}

// A real value by an int32 constant or by a real value, the common cases, are done here.
template <typename Rule>
[[gnu::always_inline]] inline bool NumberDivision(int32_t k, uint8_t** sp) {
  uint8_t* p = *sp;
  if (k == (int32_t)(VMT_INT | VMT_VAR << 8) && EntryKind(p + sizeof(int32_t)) == VALUE_REAL) {  // (i - 1) div 2
    VMOperand a = {EFF_D, VM_Get<double>(p + sizeof(int32_t)), 0, nullptr}, b = {EFF_I, 0.0, VM_Get<int32_t>(p), nullptr};
    return DivideInto<Rule>(a, b, p + sizeof(int32_t), sp);
  }
  if (k == (int32_t)(VMT_VAR | VMT_VAR << 8) && EntryKind(p) == VALUE_REAL && EntryKind(p + sizeof(RValue)) == VALUE_REAL) {
    VMOperand a = {EFF_D, VM_Get<double>(p + sizeof(RValue)), 0, nullptr}, b = {EFF_D, VM_Get<double>(p), 0, nullptr};
    return DivideInto<Rule>(a, b, p + sizeof(RValue), sp);
  }
  uint8_t* top = NumberDivisionSlow<Rule>(k, p);
  if (!top) return false;
  *sp = top;
  return true;
}

// The typed and, or, xor, shl or shr (op) of two number operands (types in k) as a value item;
// answers the new stack top, null when an operand is no number (a string, which the handler
// parses, or a kind it raises on).
[[gnu::noinline]] uint8_t* BitwiseSlow(uint32_t op, int32_t k, uint8_t* sp) {
  uint32_t t1 = (uint32_t)k & 0xFF, t2 = (uint32_t)k >> 8;
  VMOperand a, b;
  VMResult r;
  if (!VM_NumberOperand(t1, sp, &b) || !VM_NumberOperand(t2, sp + kVMStackBytes[t1], &a) || !VM_BitRule(op, a, b, &r))
    return nullptr;
  uint8_t* end = sp + kVMStackBytes[t1] + kVMStackBytes[t2];
  RValue v;
  VM_ResultToValue(r, &v);
  VM_StoreValue(end - sizeof(RValue), v);
  return end - sizeof(RValue);
}

// The value entry at p when it holds an int32 (sign-extended) or an int64 (wide).
[[gnu::always_inline]] inline bool IntegerEntry(const uint8_t* p, int64_t* v, bool* wide) {
  uint32_t kind = EntryKind(p);
  if (kind == VALUE_INT64) return *v = VM_Get<int64_t>(p), *wide = true, true;
  if (kind == VALUE_INT32) return *v = VM_Get<int32_t>(p), *wide = false, true;
  return false;
}

// The typed bit instruction (op) of two integers: an int32 or int64 value with an int32 or
// int64 constant or with another such value (a buffer's byte, a bitboard). Answers the new
// stack top, null for other operands.
[[gnu::always_inline]] inline uint8_t* IntegerBitwise(uint32_t op, int32_t k, uint8_t* p) {
  int64_t x, y;
  bool xWide, yWide;
  uint8_t* left;
  if (k == (int32_t)(VMT_INT | VMT_VAR << 8)) {
    y = VM_Get<int32_t>(p), yWide = false, left = p + sizeof(int32_t);
  } else if (k == (int32_t)(VMT_LONG | VMT_VAR << 8)) {
    y = VM_Get<int64_t>(p), yWide = true, left = p + sizeof(int64_t);
  } else if (k == (int32_t)(VMT_VAR | VMT_VAR << 8) && IntegerEntry(p, &y, &yWide)) {
    left = p + sizeof(RValue);
  } else {
    return nullptr;
  }
  if (!IntegerEntry(left, &x, &xWide)) return nullptr;
  bool narrow = !xWide && !yWide;
  int64_t r = VM_IntegerBits(op, x, y, narrow);
  RValue v;
  if (narrow)
    RValue_SetInt32(&v, (int32_t)r);
  else
    RValue_SetInt64(&v, r);
  VM_StoreValue(left, v);
  return left;
}

// A real value with an int32 or int64 constant (x & 255, x << 13) and two real values, the
// common cases, are done here (a real on either side gives a real), then integers, the rest
// out of line.
[[gnu::always_inline]] inline bool Bitwise(uint32_t op, int32_t k, uint8_t** sp) {
  uint8_t* p = *sp;
  VMResult r = {RES_REAL, 0.0, 0, nullptr};
  if (k == (int32_t)(VMT_INT | VMT_VAR << 8) && EntryKind(p + sizeof(int32_t)) == VALUE_REAL) {
    VMOperand a = {EFF_D, VM_Get<double>(p + sizeof(int32_t)), 0, nullptr}, b = {EFF_I, 0.0, VM_Get<int32_t>(p), nullptr};
    VM_BitRule(op, a, b, &r);
    p += sizeof(int32_t);
  } else if (k == (int32_t)(VMT_LONG | VMT_VAR << 8) && EntryKind(p + sizeof(int64_t)) == VALUE_REAL) {  // x & 0xFFFFFFFF
    VMOperand a = {EFF_D, VM_Get<double>(p + sizeof(int64_t)), 0, nullptr}, b = {EFF_L, 0.0, VM_Get<int64_t>(p), nullptr};
    VM_BitRule(op, a, b, &r);
    p += sizeof(int64_t);
  } else if (k == (int32_t)(VMT_VAR | VMT_VAR << 8) && EntryKind(p) == VALUE_REAL && EntryKind(p + sizeof(RValue)) == VALUE_REAL) {
    VMOperand a = {EFF_D, VM_Get<double>(p + sizeof(RValue)), 0, nullptr}, b = {EFF_D, VM_Get<double>(p), 0, nullptr};
    VM_BitRule(op, a, b, &r);
    p += sizeof(RValue);
  } else {
    uint8_t* top = IntegerBitwise(op, k, p);
    if (!top) top = BitwiseSlow(op, k, p);
    if (!top) return false;
    *sp = top;
    return true;
  }
  RValue v;
  RValue_SetReal(&v, r.d);
  VM_StoreValue(p, v);
  *sp = p;
  return true;
}

// The difference, as the comparison takes it, of the two value entries at p (types in k) when
// both hold reals or both int32s (a buffer's reads, exact as a real); false for other kinds.
[[gnu::always_inline]] inline bool ValueDifference(int32_t k, const uint8_t* p, double* d) {
  if (k != (int32_t)(VMT_VAR | VMT_VAR << 8)) return false;
  uint32_t right = EntryKind(p), left = EntryKind(p + sizeof(RValue));
  if (right == VALUE_REAL && left == VALUE_REAL) {
    *d = VM_RealDifference(VM_Get<double>(p + sizeof(RValue)), VM_Get<double>(p));
    return true;
  }
  if (right == VALUE_INT32 && left == VALUE_INT32) {
    *d = (double)((int64_t)VM_Get<int32_t>(p + sizeof(RValue)) - VM_Get<int32_t>(p));
    return true;
  }
  return false;
}

// The typed comparison of two number operands (types in k); -1 when one is not a number.
// The entries, numbers, are dropped without releases.
[[gnu::always_inline]] inline int32_t NumberCompare(int32_t k, uint32_t mode, uint8_t** sp) {
  if (k == (int32_t)(VMT_REAL | VMT_REAL << 8)) {  // two .d entries: a real loop's counter test
    double d = VM_RealDifference(VM_Get<double>(*sp + sizeof(double)), VM_Get<double>(*sp));
    *sp += 2 * sizeof(double);
    return VM_CompareDifference(d, (int)mode) ? 1 : 0;
  }
  if (double d; ValueDifference(k, *sp, &d)) {
    *sp += 2 * sizeof(RValue);
    return VM_CompareDifference(d, (int)mode) ? 1 : 0;
  }
  uint32_t t1 = (uint32_t)k & 0xFF, t2 = (uint32_t)k >> 8;
  VMCompareSide a, b;
  double d;
  if (!VM_CompareNumber(t1, *sp, &b) || !VM_CompareNumber(t2, *sp + kVMStackBytes[t1], &a) || !VM_CompareNumbers(a, b, &d))
    return -1;
  *sp += kVMStackBytes[t1] + kVMStackBytes[t2];
  return VM_CompareDifference(d, (int)mode) ? 1 : 0;
}

// The object's own cell for id when it exists, else null (a missing cell takes the handler).
[[gnu::always_inline]] inline RValue* OwnCell(KXObjectBase* object, int32_t id) {
  if (object->m_slots) return (uint32_t)id < object->m_slotCapacity ? &object->m_slots[id] : nullptr;
  if (!object->m_map) return nullptr;
  RValue** cell = object->m_map->FindValue(id);  // KXObjectBase_FindSlot's look-up, inline
  return cell ? *cell : nullptr;
}

[[gnu::always_inline]] inline RValue* GlobalCell(int32_t id) {
  KXObjectBase* globals = GlobalObject;
  return globals && globals->m_slotCount ? OwnCell(globals, id) : nullptr;
}

// Self's own cell for a named (not built-in) variable id, as the variable reads find it first.
[[gnu::always_inline]] inline RValue* SelfCell(const VMExec* e, int32_t id) {
  return e->self && id >= VARID_BUILTIN_RANGE ? OwnCell(e->self, id) : nullptr;
}

// Gives the run state what a handler reads of it for the instruction of record index: its
// position, the next instruction's and its index (where the run goes on), and the published
// globals of the running call.
[[gnu::always_inline]] inline void SyncForHandler(VMExec* e, int32_t index, bool& published) {
  const int32_t* positions = e->buffer->positions;
  e->instrPos = positions[index];
  e->pc = positions[index + 1];
  e->nextIndex = index + 1;
  if (!published) {
    VM_PublishCall(e);
    published = true;
  }
}

// A throw that found a try returns into the handler that raised it, which goes on and returns
// as usual; the try's stack and catch position then take the place of what it returns. (A
// call that unwound has delivered it already, or left this run abandoned to an older one.)
[[gnu::always_inline]] inline uint8_t* DeliverThrow(VMExec* e, uint8_t* sp) {
  return JS_Unwinding && !e->abandoned ? VM_ApplyUnwind(e, sp) : sp;
}

// Whether a call of code with the c arguments at args can switch to it inline; the handler
// takes what needs an error, a first preparation, the trace or a larger stack.
[[gnu::always_inline]] inline bool EntersInline(const VMExec* e, const CCode* code, int32_t c, const uint8_t* args) {
  const VMBuffer* buffer = code ? code->m_code : nullptr;
  return buffer && buffer->handlers && buffer->maxStack >= 0 && e->depth < VM_MAX_CALL_DEPTH && !g_CmdOptions.trace &&
         args + (size_t)c * sizeof(RValue) <= (const uint8_t*)e->frame && args - e->stackBlock >= VM_CallRoom(code, c);
}

// The self a callv's self entry at p gives a method with no bound self, as the handler finds
// it: a struct or instance is itself, a number names the first live instance of that target
// (the caller's self for -1). Null when the handler is to decide: no instance, whose error it
// raises, or another kind of value.
[[gnu::always_inline]] inline CInstance* CallvSelf(const VMExec* e, const uint8_t* p) {
  RValue v = VM_LoadValue(p);
  if (RValue_Kind(&v) == VALUE_OBJECT) return v.obj ? KXObjectBase_AsSelf(v.obj) : nullptr;  // p.f(): tested first
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:  // -1, as compiled calls pass the caller's self, needs no conversion
      return Target_FirstInstance(e->self, e->other, v.real == TARGET_SELF ? TARGET_SELF : RValue_AsI32(&v));
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return Target_FirstInstance(e->self, e->other, RValue_AsI32(&v));
    default: return nullptr;
  }
}

// The function object a callv's callee entry at sp holds when the loop calls it as the handler
// would, and through self the self it runs on: one with a script, whose code wants neither an
// arguments object nor a constructor's prototype, on the self entry's struct, instance or
// target (CallvSelf), or when bound to a struct without bound arguments, on that struct (the
// self entry, which owns nothing then, unread); else null.
[[gnu::always_inline]] inline const CScriptRef* InlineMethod(const VMExec* e, const uint8_t* sp, CInstance** self) {
  if (EntryKind(sp) != VALUE_OBJECT) return nullptr;
  const KXObjectBase* object = VM_Get<KXObjectBase*>(sp + offsetof(RValue, obj));
  if (!object || object->m_objectKind != OBJECT_KIND_SCRIPTREF) return nullptr;
  const CScriptRef* function = static_cast<const CScriptRef*>(object);
  const CCode* code = function->m_script ? function->m_script->GetCode() : nullptr;
  if (!code || (code->m_flags & (CODE_USES_ARGUMENTS | CODE_FLAG_CONSTRUCTOR))) return nullptr;
  const uint8_t* selfEntry = sp + sizeof(RValue);
  if (RValue_Kind(&function->m_boundThis) != VALUE_OBJECT || !function->m_boundThis.obj) {
    *self = CallvSelf(e, selfEntry);
    return function;
  }
  uint32_t k = EntryKind(selfEntry);
  if (VM_HasBoundArgs(function) || !(k == VALUE_OBJECT || k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 ||
                                     k == VALUE_BOOL || k == VALUE_UNDEFINED))
    return nullptr;
  *self = KXObjectBase_AsSelf(function->m_boundThis.obj);
  return function;
}

// Runs the direct form of the built-in call f (its mode: the entry) in place of the call, when the
// row still has the routine the form belongs to and the profiler, which counts calls, is off:
// the arguments, which own nothing then, give way to the result; answers the new stack top, or
// null having changed nothing.
[[gnu::always_inline]] inline uint8_t* CallDirect(const VMExec* e, const VMFastInstr* f, uint8_t* sp) {
  const VMDirectBuiltinEntry& entry = g_VMDirectBuiltins[f->mode];
  const BuiltinRecord* record = BuiltinTable_Record(f->k);
  if (sp + (size_t)f->k2 * sizeof(RValue) > (const uint8_t*)e->frame || ((uintptr_t)sp & 7) || g_ProfilerActive || !record ||
      record->routine != entry.routine)
    return nullptr;  // a stack short of the arguments: the call raises its error
  RValue result;
  RValue_SetUndefined(&result);
  if (!entry.direct(&result, (RValue*)sp, f->k2)) return nullptr;
  sp += ((ptrdiff_t)f->k2 - 1) * (ptrdiff_t)sizeof(RValue);
  VM_StoreValue(sp, result);
  return sp;
}

// The frame of the running script call when a return can pop it inline, else null (the
// base frame, or a record the handler reports as corrupt).
[[gnu::always_inline]] inline VMCallFrame* InlineReturnFrame(const VMExec* e) {
  VMCallFrame* frame = e->frame;
  return e->depth == 0 || frame->marker != VM_FRAME_MARKER || !frame->callerCode ? nullptr : frame;
}

// The own cell for named id (the record's) of the struct the value entry at p holds, as the
// member reads and writes find it first; null when the entry holds no struct.
[[gnu::always_inline]] inline RValue* MemberCell(const uint8_t* p, int32_t id) {
  if (EntryKind(p) != VALUE_OBJECT) return nullptr;
  KXObjectBase* object = VM_Get<KXObjectBase*>(p + offsetof(RValue, obj));
  return object ? OwnCell(object, id) : nullptr;
}

// Writes a plain number over a cell holding one, keeping the cell's flags as a store into a
// variable that is set does.
[[gnu::always_inline]] inline bool StorePlainOver(RValue* cell, uint8_t** sp) {
  RValue value = VM_LoadValue(*sp);
  if (!cell || !IsPlainNumber(&value) || !IsPlainNumber(cell)) return false;
  uint32_t flags = cell->flags;
  *cell = value;
  cell->flags = flags;
  *sp += sizeof(RValue);
  return true;
}

// Moves value, a plain number or a string, into a local's cell holding a plain number, a
// string or nothing, when one of the two is a string (the loop does two numbers itself); the
// cell's old string is dropped after the store. False changes nothing.
[[gnu::always_inline]] inline bool StoreWithString(RValue* cell, const RValue& value) {
  if (!cell) return false;
  bool stringCell = RValue_Kind(cell) == VALUE_STRING;
  if (!(RValue_Kind(&value) == VALUE_STRING || IsPlainNumber(&value)) || !(stringCell || Overwritable(cell))) return false;
  RValue old = *cell;
  *cell = value;
  if (stringCell) VM_ReleaseString(old.str);
  return true;
}

// Moves value, a plain number, a plain reference or an owned array, into cell, which holds a
// plain number, a plain reference, a string, an owned array or (unless the cell is a member's)
// nothing, giving the cell flags; as the handler's assignment, a reference passes the write
// barrier with holder, an array's count moves from the entry to the cell, and the cell's old
// string or array loses its count after the store. False changes nothing.
[[gnu::always_inline]] inline bool StoreReference(KXObjectBase* holder, RValue* cell, const RValue& value, uint32_t flags) {
  if (!cell || (!IsPlainCopy(&value) && !IsOwnedArray(&value))) return false;
  uint32_t old = RValue_Kind(cell);
  if (!Overwritable(cell) && !IsPlainReference(cell) && old != VALUE_STRING && !IsOwnedArray(cell)) return false;
  RValue previous = *cell;
  *cell = value;
  cell->flags = flags;
  if (RValue_Kind(&value) == VALUE_OBJECT) GC_WriteBarrierInline(holder, value.obj);
  else if (RValue_Kind(&value) == VALUE_ARRAY) GC_WriteBarrierInline(holder, value.arr);
  if (old == VALUE_STRING) VM_ReleaseString(previous.str);
  else if (old == VALUE_ARRAY) --previous.arr->m_refCount;
  return true;
}

// Stores the value entry under the struct entry at *sp into the struct's member cell (its
// MemberCell), as a set member's store does (the cell keeps its flags), and drops both entries;
// false changes nothing.
[[gnu::always_inline]] inline bool StoreMember(uint8_t** sp, RValue* cell) {
  if (!cell || RValue_Kind(cell) == VALUE_UNSET) return false;  // an inherited setter may take it
  KXObjectBase* holder = VM_Get<KXObjectBase*>(*sp + offsetof(RValue, obj));
  if (!StoreReference(holder, cell, VM_LoadValue(*sp + sizeof(RValue)), cell->flags)) return false;
  *sp += 2 * sizeof(RValue);
  return true;
}

// Stores the number v (a new value's, without flags) into cell as StoreReference stores a
// number: a local's cell may be unset and takes the value's flags (none), any other keeps its
// own, as a store into a variable that is set does. False changes nothing.
[[gnu::always_inline]] inline bool StoreNumber(KXObjectBase* holder, RValue* cell, const RValue& v, bool local) {
  if (!cell || (!local && RValue_Kind(cell) == VALUE_UNSET)) return false;
  return StoreReference(holder, cell, v, local ? 0 : cell->flags);
}

// StoreNumber of the int32 k, as the real a store makes of it.
[[gnu::always_inline]] inline bool StoreInt(KXObjectBase* holder, RValue* cell, int32_t k, bool local) {
  RValue v;
  RValue_SetReal(&v, (double)k);
  return StoreNumber(holder, cell, v, local);
}

// Stores value (a plain copy or a string, whose count moves into the cell) into named variable
// id of self when self lacks it or holds it unset, as the handler's store does: into the cell
// Variable_FindCellForWrite makes or finds, by Variable_WriteCell. False, having stored nothing,
// when the store would go elsewhere (a built-in variable, an inherited setter, no cell to make)
// or over something set.
[[gnu::noinline]] bool AddSelfMember(CInstance* self, int32_t id, RValue value) {
  if (!self || id < VARID_BUILTIN_RANGE || self->m_newCellKind != VALUE_UNSET ||
      (!IsPlainCopy(&value) && RValue_Kind(&value) != VALUE_STRING))
    return false;
  RValue* cell = Variable_FindCellForWrite(self, id);
  if (!cell || RValue_Kind(cell) != VALUE_UNSET) return false;
  Variable_WriteCell(self, cell, &value, ARRAY_NO_INDEX);
  if (RValue_Kind(&value) == VALUE_STRING) VM_ReleaseString(value.str);  // the cell holds its own count
  return true;
}

// AddSelfMember of what the self store f takes from the stack at p (a value, or an int32 stored
// as a real), read out of the loop's way; answers the stack top past it, or null.
[[gnu::noinline]] uint8_t* AddSelfMemberFrom(CInstance* self, const VMFastInstr* f, uint8_t* p) {
  RValue v;
  if (f->op == FAST_POP_SELF_I)
    RValue_SetReal(&v, (double)VM_Get<int32_t>(p));
  else
    v = VM_LoadValue(p);
  if (!AddSelfMember(self, f->k, v)) return nullptr;
  return p + (f->op == FAST_POP_SELF_I ? sizeof(int32_t) : sizeof(RValue));
}

// The equality (mode 3) or inequality (4) of the two value entries at sp when their kinds
// decide it as the typed comparison does: undefined, a reference, an owned array or a number on
// either side; -1 for any other. The caller drops the entries: an array's count goes here.
[[gnu::always_inline]] inline int32_t KindEquality(uint8_t* sp, uint32_t mode) {
  if (mode != 3 && mode != 4) return -1;
  // undefined or a struct on each side, a link's test, is decided by the kinds and pointers
  uint32_t right = EntryKind(sp), left = EntryKind(sp + sizeof(RValue));
  if ((right == VALUE_UNDEFINED || right == VALUE_OBJECT) && (left == VALUE_UNDEFINED || left == VALUE_OBJECT)) {
    bool same = right == left && (right == VALUE_UNDEFINED || VM_Get<KXObjectBase*>(sp + offsetof(RValue, obj)) ==
                                                                  VM_Get<KXObjectBase*>(sp + sizeof(RValue) + offsetof(RValue, obj)));
    return same == (mode == 3);
  }
  VMCompareSide sides[2];
  for (int32_t i = 0; i < 2; ++i) {  // 0 the right operand, on top
    const uint8_t* p = sp + i * sizeof(RValue);
    RValue v = VM_LoadValue(p);
    if (RValue_Kind(&v) == VALUE_UNDEFINED)
      sides[i] = {C_UNDEFINED, 0, 0, nullptr};
    else if (RValue_Kind(&v) == VALUE_OBJECT || IsOwnedArray(&v))
      sides[i] = {C_LONG, 0, v.v64, nullptr};
    else if (!VM_CompareNumber(VMT_VAR, p, &sides[i]))
      return -1;
  }
  bool equal;
  double d;
  if (sides[0].c == C_UNDEFINED || sides[1].c == C_UNDEFINED)
    equal = sides[0].c == sides[1].c;
  else
    equal = VM_CompareNumbers(sides[1], sides[0], &d) && VM_CompareDifference(d, 3);
  for (int32_t i = 0; i < 2; ++i)
    if (EntryKind(sp + i * sizeof(RValue)) == VALUE_ARRAY) --VM_Get<RefDynamicArrayOfRValue*>(sp + i * sizeof(RValue))->m_refCount;
  return equal == (mode == 3);
}

// A comparison of two value entries: by number, else by kind; -1 leaves the stack alone.
[[gnu::always_inline]] inline int32_t ValueCompare(int32_t k, uint32_t mode, uint8_t** sp) {
  int32_t result = NumberCompare(k, mode, sp);
  if (result >= 0 || k != (int32_t)(VMT_VAR | VMT_VAR << 8)) return result;
  result = KindEquality(*sp, mode);
  if (result >= 0) *sp += 2 * sizeof(RValue);
  return result;
}

// conv.v.b of a value entry holding a number, a struct or undefined, as the typed conversion
// gives it; false leaves the stack alone.
[[gnu::always_inline]] inline bool ConvertToBool(uint8_t** sp) {
  RValue v = VM_LoadValue(*sp);
  int32_t b;
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL: b = v.real > 0.5; break;
    case VALUE_INT32: b = v.v32 > 0; break;
    case VALUE_INT64:
    case VALUE_OBJECT: b = v.v64 > 0; break;
    case VALUE_UNDEFINED: b = 0; break;
    default: return false;
  }
  *sp += sizeof(RValue) - sizeof(int32_t);
  VM_Put(*sp, b);
  return true;
}

// The array element at index of the array cell holds, when a read may copy it inline (with
// CopyToEntry): a plain copy, a string or an owned array inside the bounds of an array that
// has its owner (a read gives an array without one the reader's); else null.
[[gnu::always_inline]] inline const RValue* ReadableElement(const RValue* cell, int32_t index) {
  if (!cell || RValue_Kind(cell) != VALUE_ARRAY || !cell->arr) return nullptr;
  const RefDynamicArrayOfRValue* array = cell->arr;
  if ((uint32_t)index >= (uint32_t)array->m_length || !array->m_owner) return nullptr;
  const RValue* item = &array->m_items[index];
  return IsCopyable(item) ? item : nullptr;
}

// Replaces the int32 index entry at *sp with a copy of the element it names of the array cell
// holds; false leaves the stack alone.
[[gnu::always_inline]] inline bool PushElement(const RValue* cell, uint8_t** sp) {
  const RValue* item = ReadableElement(cell, VM_Get<int32_t>(*sp));
  if (!item) return false;
  *sp -= sizeof(RValue) - sizeof(int32_t);
  CopyToEntry(*sp, item);
  return true;
}

// The index conv.v.i makes of a local holding a real or an int32 (false for any other kind,
// which the push and the conversion's handlers take).
[[gnu::always_inline]] inline bool LocalIndex(const RValue* cell, int32_t* index) {
  if (cell && RValue_Kind(cell) == VALUE_REAL)
    *index = VM_RealToI32(cell->real);
  else if (cell && RValue_Kind(cell) == VALUE_INT32)
    *index = cell->v32;
  else
    return false;
  return true;
}

// The array cell of an element record indexed by a local: global (mode 0), self's named
// variable (1) or local (2) k.
[[gnu::always_inline]] inline RValue* IndexedArrayCell(const VMExec* e, const VMLocalSlots& locals, const VMFastInstr* f) {
  return f->mode == 0 ? GlobalCell(f->k) : f->mode == 1 ? SelfCell(e, f->k) : locals.At(f->k);
}

// The container of pushaf, pushac and popaf in the value entry v: the cell an element
// reference points at, else v itself.
[[gnu::always_inline]] inline RValue* ElementContainer(RValue* v) {
  return RValue_Kind(v) == VALUE_PTR && v->ptr ? (RValue*)v->ptr : v;
}

// The element at index of the array cell holds when pushac may refer to it inline: inside the
// bounds of an array that has its owner, holding an array already (pushac makes one of any
// other element, and grows the array for an index past its end); else null.
[[gnu::always_inline]] inline RValue* NestedArrayElement(RValue* cell, int32_t index) {
  if (RValue_Kind(cell) != VALUE_ARRAY || !cell->arr) return nullptr;
  RefDynamicArrayOfRValue* array = cell->arr;
  if ((uint32_t)index >= (uint32_t)array->m_length || !array->m_owner) return nullptr;
  RValue* item = &array->m_items[index];
  return RValue_Kind(item) == VALUE_ARRAY ? item : nullptr;
}

// The array owner token a handler would see here: the running self's, once a call or return
// run inline has been published.
[[gnu::always_inline]] inline int64_t OwnerToken(const VMExec* e, bool published) {
  return published ? CurrentOwnerToken : (int64_t)(intptr_t)e->self;
}

// The array element at index of the array cell holds, when a plain number may overwrite it
// inline: inside the bounds of a mutable array that is written in place (held once, or
// already owner's: no copy), holding no setter and nothing to release but a string (which the
// write drops); else null. An index at the length appends: the array grows by one as the
// handler's write grows it (amortised), but not to the most items an array holds, whose error
// the handler raises.
[[gnu::always_inline]] inline RValue* WritableElement(RValue* cell, int32_t index, int64_t owner) {
  if (!cell || RValue_Kind(cell) != VALUE_ARRAY || !cell->arr) return nullptr;
  RefDynamicArrayOfRValue* array = cell->arr;
  if ((uint32_t)index > (uint32_t)array->m_length || !array->m_owner || (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) ||
      (array->m_owner != owner && array->m_refCount != 1))
    return nullptr;
  if (index == array->m_length && (index == ARRAY_MAX_LENGTH || !RefArray_GrowToHold(array, index))) return nullptr;
  RValue* item = &array->m_items[index];
  return Overwritable(item) || IsPlainReference(item) || RValue_Kind(item) == VALUE_STRING ? item : nullptr;
}

// Stores the value under the int32 index entry at *sp into the element it names of the array
// cell holds, and drops both entries; false leaves the stack alone. The value is a plain number,
// a string, a plain reference or an owned array, whose count moves from the entry to the element;
// a reference passes the write barrier with the array as its holder, as the element's
// assignment does. `under` is what lies between the index and the value (a struct entry, or an
// element reference: neither owns anything).
[[gnu::always_inline]] inline bool StoreElement(RValue* cell, int64_t owner, uint8_t** sp, size_t under = 0) {
  uint8_t* valueEntry = *sp + sizeof(int32_t) + under;
  RValue value = VM_LoadValue(valueEntry);
  bool reference = !IsPlainNumber(&value) && RValue_Kind(&value) != VALUE_STRING;
  if (reference && !IsPlainReference(&value) && !IsOwnedArray(&value)) return false;
  RValue* item = WritableElement(cell, VM_Get<int32_t>(*sp), owner);
  if (!item) return false;
  RValue old = *item;
  *item = value;
  if (reference) GC_WriteBarrierInline(cell->arr, RValue_Kind(&value) == VALUE_ARRAY ? value.arr : value.obj);
  if (RValue_Kind(&old) == VALUE_STRING) VM_ReleaseString(old.str);
  *sp = valueEntry + sizeof(RValue);
  return true;
}

// Stores the int32 under the index entry at *sp, as the real a store makes of it, into the
// element the index names of the array cell holds, as StoreElement stores a number, and drops
// both entries; false leaves the stack alone. `under` as for StoreElement.
[[gnu::always_inline]] inline bool StoreIntElement(RValue* cell, int64_t owner, uint8_t** sp, size_t under = 0) {
  uint8_t* valueEntry = *sp + sizeof(int32_t) + under;
  RValue* item = WritableElement(cell, VM_Get<int32_t>(*sp), owner);
  if (!item) return false;
  RValue old = *item;
  RValue_SetReal(item, (double)VM_Get<int32_t>(valueEntry));
  if (RValue_Kind(&old) == VALUE_STRING) VM_ReleaseString(old.str);
  *sp = valueEntry + sizeof(int32_t);
  return true;
}

// Drops one holder of string s (a value entry's), freeing it with the last.
[[gnu::always_inline]] inline void DropString(RefCountedString* s) {
  if (s && s->refCount > 1)
    --s->refCount;
  else
    VM_ReleaseString(s);
}

// Whether the texts of two strings are equal as the typed comparison finds them (strcmp, a
// missing holder or text reading as empty): one holder, or first bytes that differ, decide
// without the call.
[[gnu::always_inline]] inline bool SameText(const RefCountedString* a, const RefCountedString* b) {
  if (a == b) return true;
  const char* x = a && a->text ? a->text : "";
  const char* y = b && b->text ? b->text : "";
  return x[0] == y[0] && (x[0] == 0 || strcmp(x + 1, y + 1) == 0);
}

// The value entry at p against string constant k by the typed equality (mode 3) or inequality
// (4), when the value holds a string: 1 or 0. -1 for any other kind (the handler parses the
// constant by a number's class, or raises) or a constant it cannot read.
[[gnu::always_inline]] inline int32_t StringConstantEquality(const uint8_t* p, int32_t k, uint32_t mode) {
  if (EntryKind(p) != VALUE_STRING) return -1;
  const RefCountedString* constant = VM_ConstantString((uint32_t)k);
  if (!constant) return -1;
  return SameText(VM_Get<RefCountedString*>(p + offsetof(RValue, str)), constant) == (mode == 3);
}

// conv.v.i of a value entry holding a plain number (real, bool, int32 or int64), as the
// typed conversion gives it; false leaves the stack alone.
[[gnu::always_inline]] inline bool ConvertToInt32(uint8_t** sp) {
  RValue v = VM_LoadValue(*sp);
  int32_t i;
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL: i = VM_RealToI32(v.real); break;
    case VALUE_INT32: i = v.v32; break;
    case VALUE_INT64: i = (int32_t)(uint32_t)(uint64_t)v.v64; break;
    default: return false;
  }
  *sp += sizeof(RValue) - sizeof(int32_t);
  VM_Put(*sp, i);
  return true;
}

// Local id's plain number as an operand (false: no slot, or not a plain number).
[[gnu::always_inline]] inline bool LocalNumber(const VMLocalSlots& locals, int32_t id, VMOperand* o) {
  const RValue* cell = locals.At(id);
  return cell && VM_NumberOperand(VMT_VAR, (const uint8_t*)cell, o);
}

// Argument k of the running call, read as the built-in variable does or from the running
// frame (the same: while the run's code runs, the built-in variables' array is its frame's, as
// every call, return and unwind publishes it before native code can look); null outside the
// argument count.
[[gnu::always_inline]] inline const RValue* ArgumentCell(const VMExec* e, int32_t k) {
  return k < e->argCount ? &e->args[k] : nullptr;
}

// Stores a result into local id when its slot holds nothing to release.
[[gnu::always_inline]] inline bool StoreLocalNumber(const VMLocalSlots& locals, int32_t id, const VMResult& r) {
  RValue* cell = locals.At(id);
  if (!Overwritable(cell)) return false;
  VM_ResultToValue(r, cell);
  return true;
}

// The add, sub or mul (mode 0, 1, 2) of two reals, as the rule gives it for two real operands.
[[gnu::always_inline]] inline double RealArithmetic(uint32_t mode, double x, double y) {
  return mode == 0 ? VMAddRule::Real(x, y) : mode == 1 ? VMSubRule::Real(x, y) : VMMulRule::Real(x, y);
}

// The same of two integers, wrapped to 64 bits.
[[gnu::always_inline]] inline int64_t IntegerArithmetic(uint32_t mode, int64_t x, int64_t y) {
  return mode == 0 ? VMAddRule::Int(x, y) : mode == 1 ? VMSubRule::Int(x, y) : VMMulRule::Int(x, y);
}

// The add, sub or mul (mode 0, 1, 2) of an int32 or int64 value entry at p and the int32 k, in
// place as the rule gives it (wrapped, an int32 for an int32): a buffer's u16 times 16, a
// bitboard less one. False, changing nothing, for an entry of another kind. Out of line: inline, the record's kind test would keep the kind
// in a register, an instruction more for every real.
[[gnu::noinline]] bool IntArithmeticConstant(uint32_t mode, int32_t k, uint8_t* p) {
  int64_t x;
  bool wide;
  if (!IntegerEntry(p, &x, &wide)) return false;
  int64_t r = IntegerArithmetic(mode, x, k);
  RValue v;
  if (wide)
    RValue_SetInt64(&v, r);
  else
    RValue_SetInt32(&v, (int32_t)(uint32_t)r);
  VM_StoreValue(p, v);
  return true;
}

// The add, sub or mul (mode 0, 1, 2) of two number operands.
[[gnu::always_inline]] inline bool Arithmetic(uint32_t mode, const VMOperand& a, const VMOperand& b, VMResult* r) {
  if (mode == 0) return VM_NumericRule<VMAddRule>(a, b, r);
  if (mode == 1) return VM_NumericRule<VMSubRule>(a, b, r);
  return VM_NumericRule<VMMulRule>(a, b, r);
}

// The general forms of the fused records, out of line so that the loop keeps only their
// real-valued fast paths: each answers false, changing nothing, when an operand is no number.

// cell - k as the comparison takes it.
[[gnu::noinline]] bool CellMinusConstant(const RValue* cell, int32_t k, double* d) {
  VMCompareSide x, y = {C_INT, 0, k, nullptr};
  return cell && VM_CompareNumber(VMT_VAR, (const uint8_t*)cell, &x) && VM_CompareNumbers(x, y, d);
}

// cell (mode) k as a value.
[[gnu::noinline]] bool CellArithmeticConstant(const RValue* cell, uint32_t mode, int32_t k, RValue* v) {
  VMOperand x, y = {EFF_I, 0.0, k, nullptr};
  VMResult r;
  if (!cell || !VM_NumberOperand(VMT_VAR, (const uint8_t*)cell, &x) || !Arithmetic(mode, x, y, &r)) return false;
  VM_ResultToValue(r, v);
  return true;
}

// local k3 = local k (mode) k2.
[[gnu::noinline]] bool LocalArithmeticConstant(const VMLocalSlots& locals, const VMFastInstr* f) {
  VMOperand x, y = {EFF_I, 0.0, f->k2, nullptr};
  VMResult r;
  return LocalNumber(locals, f->k, &x) && Arithmetic(f->mode, x, y, &r) && StoreLocalNumber(locals, f->k3, r);
}

// local k3 = local k (mode) local k2.
[[gnu::noinline]] bool LocalsArithmetic(const VMLocalSlots& locals, const VMFastInstr* f) {
  VMOperand x, y;
  VMResult r;
  return LocalNumber(locals, f->k, &x) && LocalNumber(locals, f->k2, &y) && Arithmetic(f->mode, x, y, &r) &&
         StoreLocalNumber(locals, f->k3, r);
}

// GCC's straight-line vectoriser packs the loop's paired loads (a record's next position and
// index) into vector moves that cost more than they save on every dispatch; its cross-jumping
// merges the records' dispatches back into shared ones, a jump more on a record's way out.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_RUN_LOOP_ATTRIBUTES [[gnu::optimize("no-tree-slp-vectorize", "no-crossjumping")]]
#else
#define VM_RUN_LOOP_ATTRIBUTES
#endif

// Runs instructions until the code being run ends (its end, a return at the base frame, an
// error in quiet mode or an exception delivered elsewhere). The record being run and the stack
// pointer live in locals; the run state gets the record's index and position (the buffer's
// positions) back before any handler runs and when the code ends. The instructions with an
// inline record never raise, so they run here; the call and return records switch the code
// being run as their handlers would, the built-in call record calls the handler's routine
// with the run state a handler would have, and a record whose operands are not plain numbers
// (or a call that needs more than the common case) sends its instruction to the handler. After
// a handler, a call or a return the loop reloads the code's arrays from the run state (see
// `entered`). Each record ends in its own dispatch (computed goto), so the processor predicts
// each one's successor.
// The operand stack lives between the block's start and the current frame record, below which
// it grows: the load-time check bounds every code's depth, so leaving that range is our fault.
[[gnu::always_inline]] inline void AssertStackInBlock(const VMExec* e, const uint8_t* sp) {
  RUNNER_ASSERT(sp >= e->stackBlock && sp <= (const uint8_t*)e->frame);
  (void)e, (void)sp;
}

VM_RUN_LOOP_ATTRIBUTES uint8_t* FastSteps(VMExec* e, uint8_t* sp) {
  static void* const kLabels[] = {
      &&none,        &&push4,         &&push8,         &&dup4,          &&dup8,        &&add_ii,
      &&sub_ii,      &&add_dd,        &&sub_dd,        &&cmp_ii,        &&b,           &&bt,
      &&bf,          &&addk_i,        &&cmpk_bt,       &&cmpk_bf,       &&dup_cmpk_bt, &&dup_cmpk_bf,
      &&push_local,  &&pop_local,     &&push_arg,      &&push_argv,     &&add_v,       &&sub_v,
      &&mul_v,       &&cmp_v,         &&cmpv_bt,       &&cmpv_bf,       &&local_cmpk_bt, &&local_cmpk_bf,
      &&local_arithk, &&locals_arith, &&push_global, &&pop_global, &&push_self, &&pop_self,
      &&addk_d,      &&dup_cmpkd_bt,  &&dup_cmpkd_bf,  &&arg_cmpk_bt,   &&arg_cmpk_bf, &&arg_arithk,
      &&mod_v,       &&popz,          &&call_script,   &&ret,           &&exit_call,   &&conv_iv,
      &&push_member, &&pop_member,    &&push_elem_global, &&push_elem_self, &&push_elem_local, &&push_elem_member,
      &&pop_elem_global, &&pop_elem_self, &&pop_elem_local, &&pop_elem_member, &&conv_vi, &&conv_dv,
      &&pushaf,      &&pushac,        &&popaf,
      &&call_builtin, &&callv, &&push_str, &&conv_sv, &&push_const, &&conv_bv, &&conv_vb,
      &&div_v,       &&rem_v,         &&dup_v,         &&conv_ib,       &&push_locals,   &&arithk_v,
      &&pop_local_i, &&pop_self_i,    &&pop_global_i,  &&pop_member_i,  &&storek_local, &&add_sv,
      &&and_v,       &&or_v,          &&xor_v,         &&shl_v,         &&shr_v,         &&not_v,
      &&neg_v,       &&not_b,         &&dup_v_cmpk_bt, &&dup_v_cmpk_bf,
      &&cmps_bt,     &&cmps_bf,       &&dup_v_cmps_bt, &&dup_v_cmps_bf, &&local_cmps_bt, &&local_cmps_bf,
      &&pop_elem_global_i, &&pop_elem_self_i, &&pop_elem_local_i, &&pop_elem_member_i, &&pop_local_l,
      &&call_direct, &&push_elem_at_local, &&pop_elem_at_local, &&end,
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] == FAST_OP_COUNT, "one label per inline record");
  // The calls and returns run here leave the globals of the running call (VM_PublishCall)
  // behind until native code could read them: a handler, or the loop's end.
  bool published = true;
  while (e->pc < e->length) {
    const VMFastInstr* fast = e->buffer->fast;
    VMLocalSlots locals = RunLocals(e);
    int32_t index = e->buffer->pcMap[e->pc / 4];
    const VMFastInstr* f;

// Runs the record at index i. A record's successors are instructions or the end record, so
// only the entry from the run state checks the position.
#define VM_RUN_RECORD(i)                                                                 \
  do {                                                                                   \
    AssertStackInBlock(e, sp);                                                           \
    f = &fast[i];                                                                        \
    if (kCountsSteps && f->op != FAST_END) CountStep(e, e->buffer->positions[f - fast]); \
    goto* kLabels[f->op];                                                                \
  } while (0)
// Falls through to the record after the instructions this one covers.
#define VM_NEXT() VM_RUN_RECORD(f->nextIndex)
// Goes to the branch target when taken, else falls through.
#define VM_BRANCH(taken)                          \
  do {                                            \
    if (taken) VM_RUN_RECORD(f->targetIndex);     \
    VM_NEXT();                                    \
  } while (0)
// The same for a difference's test: each case passes its kind as a constant, so the test
// folds to one compare; the record's own op picks the sense outside the cases.
#define VM_BRANCH_DIFF_CASES(d, taken_if)                                   \
  do {                                                                      \
    const double d_ = (d);                                                  \
    switch (f->mode) {                                                      \
      case 1: VM_BRANCH(VM_CompareDifference(d_, 1) == (taken_if));         \
      case 2: VM_BRANCH(VM_CompareDifference(d_, 2) == (taken_if));         \
      case 3: VM_BRANCH(VM_CompareDifference(d_, 3) == (taken_if));         \
      case 4: VM_BRANCH(VM_CompareDifference(d_, 4) == (taken_if));         \
      case 5: VM_BRANCH(VM_CompareDifference(d_, 5) == (taken_if));         \
      case 6: VM_BRANCH(VM_CompareDifference(d_, 6) == (taken_if));         \
      default: VM_BRANCH(VM_CompareDifference(d_, 0) == (taken_if));        \
    }                                                                       \
  } while (0)
#define VM_BRANCH_DIFF(d, bt_op)                                            \
  do {                                                                      \
    if (f->op == (bt_op)) VM_BRANCH_DIFF_CASES(d, true);                    \
    VM_BRANCH_DIFF_CASES(d, false);                                         \
  } while (0)
// Branches on an int32 test from inside each mode's case (the mode a constant there), so the
// compare feeds the jump and no truth value is made and tested again.
#define VM_BRANCH_I32(a, b, taken_if)                        \
  do {                                                       \
    const int32_t x_ = (a), y_ = (b);                        \
    switch (f->mode) {                                       \
      case 1: VM_BRANCH(CompareI32(x_, y_, 1) == (taken_if)); \
      case 2: VM_BRANCH(CompareI32(x_, y_, 2) == (taken_if)); \
      case 3: VM_BRANCH(CompareI32(x_, y_, 3) == (taken_if)); \
      case 4: VM_BRANCH(CompareI32(x_, y_, 4) == (taken_if)); \
      case 5: VM_BRANCH(CompareI32(x_, y_, 5) == (taken_if)); \
      default: VM_BRANCH(CompareI32(x_, y_, 6) == (taken_if)); \
    }                                                        \
  } while (0)

    VM_RUN_RECORD(index);
  push4:
    sp -= 4;
    VM_Put<int32_t>(sp, f->k);
    VM_NEXT();
  push8:
    sp -= 8;
    VM_Put(sp, VM_FastConstant<uint64_t>(f));
    VM_NEXT();
  dup4:
    memcpy(sp - 4, sp, 4);
    sp -= 4;
    VM_NEXT();
  dup8:
    memcpy(sp - 8, sp, 8);
    sp -= 8;
    VM_NEXT();
  add_ii:
    VM_Put(sp + 4, (int32_t)((uint32_t)VM_Get<int32_t>(sp + 4) + (uint32_t)VM_Get<int32_t>(sp)));
    sp += 4;
    VM_NEXT();
  sub_ii:
    VM_Put(sp + 4, (int32_t)((uint32_t)VM_Get<int32_t>(sp + 4) - (uint32_t)VM_Get<int32_t>(sp)));
    sp += 4;
    VM_NEXT();
  add_dd:
    VM_Put(sp + 8, VM_Get<double>(sp + 8) + VM_Get<double>(sp));
    sp += 8;
    VM_NEXT();
  sub_dd:
    VM_Put(sp + 8, VM_Get<double>(sp + 8) - VM_Get<double>(sp));
    sp += 8;
    VM_NEXT();
  cmp_ii:
    VM_Put<int32_t>(sp + 4, CompareI32(VM_Get<int32_t>(sp + 4), VM_Get<int32_t>(sp), f->mode));
    sp += 4;
    VM_NEXT();
  b:
    VM_BRANCH(true);
  bt:
    sp += 4;
    VM_BRANCH(VM_Get<int32_t>(sp - 4) != 0);
  bf:
    sp += 4;
    VM_BRANCH(VM_Get<int32_t>(sp - 4) == 0);
  addk_i:
    VM_Put(sp, (int32_t)((uint32_t)VM_Get<int32_t>(sp) + (uint32_t)f->k));
    VM_NEXT();
  cmpk_bt:
    sp += 4;
    VM_BRANCH_I32(VM_Get<int32_t>(sp - 4), f->k, true);
  cmpk_bf:
    sp += 4;
    VM_BRANCH_I32(VM_Get<int32_t>(sp - 4), f->k, false);
  dup_cmpk_bt:
    VM_BRANCH_I32(VM_Get<int32_t>(sp), f->k, true);
  dup_cmpk_bf:
    VM_BRANCH_I32(VM_Get<int32_t>(sp), f->k, false);
  addk_d: {
    double c = VM_FastConstant<double>(f);
    VM_Put(sp, f->mode == 0 ? VM_Get<double>(sp) + c : VM_Get<double>(sp) - c);
    VM_NEXT();
  }
  dup_cmpkd_bt:
  dup_cmpkd_bf: {
    double d = VM_RealDifference(VM_Get<double>(sp), VM_FastConstant<double>(f));
    VM_BRANCH_DIFF(d, FAST_DUP_CMPKD_BT);
  }
  push_local:
    if (!PushCopy(locals.At(f->k), &sp)) goto general;
    VM_NEXT();
  pop_local: {
    RValue* cell = locals.At(f->k);
    RValue value = VM_LoadValue(sp);
    if (IsPlainNumber(&value) && Overwritable(cell))
      *cell = value;
    else if (!StoreWithString(cell, value) && !StoreReference(e->locals, cell, value, value.flags))
      goto general;
    sp += sizeof(RValue);
    VM_NEXT();
  }
  push_arg:
    if (!PushCopy(ArgumentCell(e, f->k), &sp)) goto general;
    VM_NEXT();
  push_argv:
    if (!PushCopy(ArgumentCell(e, f->k), &sp)) goto general;
    VM_NEXT();
  add_v:
    if (!NumberArithmetic<VMAddRule>(f->k, &sp) && !JoinStrings(f->k, &sp)) goto general;
    VM_NEXT();
  sub_v:
    if (!NumberArithmetic<VMSubRule>(f->k, &sp)) goto general;
    VM_NEXT();
  mul_v:
    if (!NumberArithmetic<VMMulRule>(f->k, &sp)) goto general;
    VM_NEXT();
  div_v:
    if (!NumberDivision<DivOp>(f->k, &sp)) goto general;
    VM_NEXT();
  rem_v:
    if (!NumberDivision<RemOp>(f->k, &sp)) goto general;
    VM_NEXT();
  mod_v:
    if (!NumberDivision<ModOp>(f->k, &sp)) goto general;
    VM_NEXT();
  popz:
    if (f->k == (int32_t)sizeof(RValue) && !IsPlainNumber((const RValue*)sp)) {  // it owns something
      if (EntryKind(sp) != VALUE_STRING) goto general;
      DropString(VM_Get<RefCountedString*>(sp + offsetof(RValue, str)));  // a switch's value, most often
    }
    sp += f->k;
    VM_NEXT();
  cmp_v: {
    int32_t result = ValueCompare(f->k, f->mode, &sp);
    if (result < 0) goto general;
    sp -= 4;
    VM_Put<int32_t>(sp, result);
    VM_NEXT();
  }
  cmpv_bt: {  // two reals or two int32s: the difference feeds the jump
    if (double d; ValueDifference(f->k, sp, &d)) {
      sp += 2 * sizeof(RValue);
      VM_BRANCH_DIFF_CASES(d, true);
    }
    int32_t result = ValueCompare(f->k, f->mode, &sp);
    if (result < 0) goto general;
    VM_BRANCH(result != 0);
  }
  cmpv_bf: {
    if (double d; ValueDifference(f->k, sp, &d)) {
      sp += 2 * sizeof(RValue);
      VM_BRANCH_DIFF_CASES(d, false);
    }
    int32_t result = ValueCompare(f->k, f->mode, &sp);
    if (result < 0) goto general;
    VM_BRANCH(result == 0);
  }
  local_cmpk_bt:
  local_cmpk_bf: {
    const RValue* cell = locals.At(f->k);
    double d;
    if (cell && RValue_Kind(cell) == VALUE_REAL)  // a real against the integer: the common loop test
      d = cell->real - (double)f->k2;
    else if (cell && RValue_Kind(cell) == VALUE_INT64)  // a bitboard against 0
      d = VM_LongDifference(cell->v64, f->k2);
    else if (double slow; CellMinusConstant(cell, f->k2, &slow))  // d stays in a register
      d = slow;
    else
      goto general;
    VM_BRANCH_DIFF(d, FAST_LOCAL_CMPK_BT);
  }
  local_arithk: {
    const RValue* from = locals.At(f->k);
    RValue* to = locals.At(f->k3);
    if (from && RValue_Kind(from) == VALUE_REAL && Overwritable(to))
      RValue_SetReal(to, RealArithmetic(f->mode, from->real, (double)f->k2));
    else if (!LocalArithmeticConstant(locals, f))
      goto general;
    VM_NEXT();
  }
  locals_arith: {
    const RValue *left = locals.At(f->k), *right = locals.At(f->k2);
    RValue* to = locals.At(f->k3);
    if (left && right && RValue_Kind(left) == VALUE_REAL && RValue_Kind(right) == VALUE_REAL && Overwritable(to))
      RValue_SetReal(to, RealArithmetic(f->mode, left->real, right->real));
    else if (!LocalsArithmetic(locals, f))
      goto general;
    VM_NEXT();
  }
  arg_cmpk_bt:
  arg_cmpk_bf: {
    const RValue* cell = ArgumentCell(e, f->k);
    double d;
    if (cell && RValue_Kind(cell) == VALUE_REAL)
      d = cell->real - (double)f->k2;
    else if (double slow; CellMinusConstant(cell, f->k2, &slow))  // d stays in a register
      d = slow;
    else
      goto general;
    VM_BRANCH_DIFF(d, FAST_ARG_CMPK_BT);
  }
  arg_arithk: {
    const RValue* cell = ArgumentCell(e, f->k);
    RValue v;
    if (cell && RValue_Kind(cell) == VALUE_REAL)
      RValue_SetReal(&v, RealArithmetic(f->mode, cell->real, (double)f->k2));
    else if (!CellArithmeticConstant(cell, f->mode, f->k2, &v))
      goto general;
    sp -= sizeof(RValue);
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  push_global:
    if (!PushCopy(GlobalCell(f->k), &sp)) goto general;
    VM_NEXT();
  pop_global:
    if (!StorePlainOver(GlobalCell(f->k), &sp)) goto general;
    VM_NEXT();
  push_self:
    if (!PushCopy(SelfCell(e, f->k), &sp)) goto general;
    VM_NEXT();
  pop_self:
    if (!StorePlainOver(SelfCell(e, f->k), &sp)) goto general;
    VM_NEXT();
  conv_iv:
    sp = VM_IntEntryToValue(sp);
    VM_NEXT();
  push_member: {  // the struct's entry, which owns nothing, is overwritten
    const RValue* cell = MemberCell(sp, f->k);
    if (!cell || !IsCopyable(cell)) goto general;
    CopyToEntry(sp, cell);
    VM_NEXT();
  }
  pop_member: {
    RValue* cell = MemberCell(sp, f->k);
    uint8_t* value = sp + sizeof(RValue);
    if (StorePlainOver(cell, &value))
      sp = value;
    else if (!StoreMember(&sp, cell))
      goto general;
    VM_NEXT();
  }
  push_elem_global:
    if (!PushElement(GlobalCell(f->k), &sp)) goto general;
    VM_NEXT();
  push_elem_self:
    if (!PushElement(SelfCell(e, f->k), &sp)) goto general;
    VM_NEXT();
  push_elem_local:
    if (!PushElement(locals.At(f->k), &sp)) goto general;
    VM_NEXT();
  push_elem_member: {  // the index and the struct's entry, which owns nothing, give way to the element
    const RValue* item = ReadableElement(MemberCell(sp + sizeof(int32_t), f->k), VM_Get<int32_t>(sp));
    if (!item) goto general;
    sp += sizeof(int32_t);
    CopyToEntry(sp, item);
    VM_NEXT();
  }
  pop_elem_global:
    if (!StoreElement(GlobalCell(f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_self:
    if (!StoreElement(SelfCell(e, f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_local:
    if (!StoreElement(locals.At(f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_member:
    if (!StoreElement(MemberCell(sp + sizeof(int32_t), f->k), OwnerToken(e, published), &sp, sizeof(RValue))) goto general;
    VM_NEXT();
  conv_vi:
    if (!ConvertToInt32(&sp)) goto general;
    VM_NEXT();
  conv_dv: {
    RValue v;
    RValue_SetReal(&v, VM_Get<double>(sp));
    sp -= sizeof(RValue) - sizeof(double);
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  pushaf: {  // the container entry gives way to the element; a row's count goes with it
    RValue container = VM_LoadValue(sp + sizeof(int32_t));
    const RValue* item = ReadableElement(ElementContainer(&container), VM_Get<int32_t>(sp));
    if (!item) goto general;
    if (RValue_Kind(&container) == VALUE_ARRAY) --container.arr->m_refCount;
    sp += sizeof(int32_t);
    CopyToEntry(sp, item);
    VM_NEXT();
  }
  pushac: {  // as pushaf, giving a reference to the element instead
    RValue container = VM_LoadValue(sp + sizeof(int32_t));
    RValue* outer = ElementContainer(&container);
    RValue* item = NestedArrayElement(outer, VM_Get<int32_t>(sp));
    if (!item) goto general;
    g_VMElementHolder = outer->arr;
    if (RValue_Kind(&container) == VALUE_ARRAY) --container.arr->m_refCount;
    RValue reference;
    RValue_SetPtr(&reference, item);
    sp += sizeof(int32_t);
    VM_StoreValue(sp, reference);
    VM_NEXT();
  }
  popaf: {  // an element store into the array cell the reference points at
    RValue reference = VM_LoadValue(sp + sizeof(int32_t));
    if (RValue_Kind(&reference) != VALUE_PTR || !reference.ptr) goto general;
    if (!StoreElement((RValue*)reference.ptr, OwnerToken(e, published), &sp, sizeof(RValue))) goto general;
    g_VMElementHolder = nullptr;
    VM_NEXT();
  }
  call_builtin: {  // as the handler, without its decoding
    if (sp + (size_t)f->k2 * sizeof(RValue) > (uint8_t*)e->frame) goto general;  // the handler's error
    index = f->k3;
    SyncForHandler(e, index, published);
    int32_t next = e->pc;
    sp = VM_CallBuiltin(e, sp, f->k, f->k2, (uint32_t)f->targetIndex);
    // a built-in leaves the code, its frames and its locals as they were unless it ended the
    // run or an exception unwound it, which moves the position on
    if (e->pc != next || e->nextIndex != index + 1) goto entered;
    VM_NEXT();
  }
  call_direct:
    if (uint8_t* top = CallDirect(e, f, sp)) {
      sp = top;
      VM_NEXT();
    }
    goto call_builtin;
  call_script: {
    CScript* script = Script_GetByIndex(f->k);
    CCode* code = script ? script->GetCode() : nullptr;
    if (!EntersInline(e, code, f->k2, sp)) goto general;
    sp = VM_PushFrame(e, code, f->k2, sp, f->k3, f->targetIndex, nullptr, false);
    published = false;
    goto entered;
  }
  callv: {  // the callee, an object the collector owns, and its self, a number or such an object,
            // are dropped without releases
    CInstance* self = nullptr;
    const CScriptRef* function = InlineMethod(e, sp, &self);
    uint8_t* args = sp + 2 * sizeof(RValue);
    CCode* code = function ? function->m_script->GetCode() : nullptr;
    if (!self || !EntersInline(e, code, f->k, args)) goto general;
    sp = VM_PushFrame(e, code, f->k, args, f->k3, f->targetIndex, nullptr, false);
    if (e->locals) VM_BindMethodScope(e, function);
    e->self = self;
    published = false;
    goto entered;
  }
  ret: {
    VMCallFrame* frame = InlineReturnFrame(e);
    if (!frame || sp + sizeof(RValue) != (uint8_t*)frame) goto general;
    RValue v = VM_LoadValue(sp);  // the entry's value moves to the caller
    sp = VM_PopCallFrame(e, frame, false) - sizeof(RValue);
    VM_StoreValue(sp, v);
    published = false;
    goto entered;
  }
  exit_call: {  // as ret, with undefined for the caller
    VMCallFrame* frame = InlineReturnFrame(e);
    if (!frame || sp != (uint8_t*)frame) goto general;
    sp = VM_PopCallFrame(e, frame, false) - sizeof(RValue);
    RValue u;
    RValue_SetUndefined(&u);
    VM_StoreValue(sp, u);
    published = false;
    goto entered;
  }
  push_str: {
    RefCountedString* s = VM_ConstantString((uint32_t)f->k);
    if (!s) goto general;
    ++s->refCount;
    sp -= sizeof s;
    VM_Put(sp, s);
    VM_NEXT();
  }
  conv_sv: {
    RValue v;
    v.str = VM_Get<RefCountedString*>(sp);
    v.flags = 0;
    v.kind = VALUE_STRING;
    sp -= sizeof(RValue) - sizeof v.str;
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  push_const: {
    if (f->mode && !e->self) goto general;  // the handler's failed read
    RValue v;
    v.v64 = VM_FastConstant<int64_t>(f);
    v.flags = 0;
    v.kind = (uint32_t)f->k;
    sp -= sizeof(RValue);
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  conv_bv: {
    RValue v;
    RValue_SetBool(&v, VM_Get<int32_t>(sp) != 0);
    sp -= sizeof(RValue) - sizeof(int32_t);
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  conv_vb:
    if (!ConvertToBool(&sp)) goto general;
    VM_NEXT();
  conv_ib:
    VM_Put<int32_t>(sp, VM_Get<int32_t>(sp) > 0);
    VM_NEXT();
  arithk_v:  // the value entry takes the result in place (an int32's an int32), with a new value's flags
    if (__builtin_expect(EntryKind(sp) != VALUE_REAL, 0)) {
      if (EntryKind(sp) == VALUE_INT64) {  // a bitboard less one: its kind stays
        VM_Put(sp, IntegerArithmetic(f->mode, VM_Get<int64_t>(sp), f->k));
        VM_Put<uint32_t>(sp + offsetof(RValue, flags), 0);
      } else if (!IntArithmeticConstant(f->mode, f->k, sp)) {
        goto general;
      }
      VM_NEXT();
    }
    VM_Put(sp, RealArithmetic(f->mode, VM_Get<double>(sp), (double)f->k));
    VM_Put<uint32_t>(sp + offsetof(RValue, flags), 0);
    VM_NEXT();
  push_locals:
    if (!PushCopy(locals.At(f->k), &sp)) goto general;
    if (!PushCopy(locals.At(f->k2), &sp)) {
      UnpushCopy(&sp);  // the first's handler runs both
      goto general;
    }
    VM_NEXT();
  pop_local_i:
    if (!StoreInt(e->locals, locals.At(f->k), VM_Get<int32_t>(sp), true)) goto general;
    sp += sizeof(int32_t);
    VM_NEXT();
  pop_local_l: {
    RValue v;
    RValue_SetInt64(&v, VM_Get<int64_t>(sp));
    if (!StoreNumber(e->locals, locals.At(f->k), v, true)) goto general;
    sp += sizeof(int64_t);
    VM_NEXT();
  }
  pop_self_i:
    if (!StoreInt(e->self, SelfCell(e, f->k), VM_Get<int32_t>(sp), false)) goto general;
    sp += sizeof(int32_t);
    VM_NEXT();
  pop_global_i:
    if (!StoreInt(GlobalObject, GlobalCell(f->k), VM_Get<int32_t>(sp), false)) goto general;
    sp += sizeof(int32_t);
    VM_NEXT();
  pop_member_i:  // the struct's entry, which owns nothing, and the int32 under it
    if (!StoreInt(VM_Get<KXObjectBase*>(sp + offsetof(RValue, obj)), MemberCell(sp, f->k), VM_Get<int32_t>(sp + sizeof(RValue)), false))
      goto general;
    sp += sizeof(RValue) + sizeof(int32_t);
    VM_NEXT();
  storek_local:
    if (!StoreInt(e->locals, locals.At(f->k2), f->k, true)) goto general;
    VM_NEXT();
  add_sv:  // string(x) + ","
    if (!JoinStringEntries(&sp, sizeof(RefCountedString*))) goto general;
    VM_NEXT();
  dup_v: {  // the copy counts one more holder of a string or an array, as the sharing copy does
    RValue v = VM_LoadValue(sp);
    if (!IsCopyable(&v)) goto general;
    sp -= sizeof(RValue);
    CopyToEntry(sp, &v);
    VM_NEXT();
  }
  and_v:
    if (!Bitwise(VM_BIT_AND, f->k, &sp)) goto general;
    VM_NEXT();
  or_v:
    if (!Bitwise(VM_BIT_OR, f->k, &sp)) goto general;
    VM_NEXT();
  xor_v:
    if (!Bitwise(VM_BIT_XOR, f->k, &sp)) goto general;
    VM_NEXT();
  shl_v:
    if (!Bitwise(VM_BIT_SHL, f->k, &sp)) goto general;
    VM_NEXT();
  shr_v:
    if (!Bitwise(f->mode ? VM_BIT_SHR_UNSIGNED : VM_BIT_SHR, f->k, &sp)) goto general;
    VM_NEXT();
  not_v: {
    RValue v = VM_LoadValue(sp);
    if (!VM_NotNumberValue(&v)) goto general;
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  neg_v: {
    RValue v = VM_LoadValue(sp);
    if (!VM_NegNumberValue(&v)) goto general;
    VM_StoreValue(sp, v);
    VM_NEXT();
  }
  not_b:
    VM_Put<int32_t>(sp, VM_Get<int32_t>(sp) == 0);
    VM_NEXT();
  dup_v_cmpk_bt:
  dup_v_cmpk_bf: {  // the value is compared as cmp.i.v compares its copy
    double d;
    if (EntryKind(sp) == VALUE_REAL)
      d = VM_Get<double>(sp) - (double)f->k;
    else if (double slow; CellMinusConstant((const RValue*)sp, f->k, &slow))  // d stays in a register
      d = slow;
    else
      goto general;
    VM_BRANCH_DIFF(d, FAST_DUP_V_CMPK_BT);
  }
  cmps_bt:
  cmps_bf: {  // the string on top is dropped
    int32_t result = StringConstantEquality(sp, f->k, f->mode);
    if (result < 0) goto general;
    DropString(VM_Get<RefCountedString*>(sp + offsetof(RValue, str)));
    sp += sizeof(RValue);
    VM_BRANCH((result != 0) == (f->op == FAST_CMPS_BT));
  }
  dup_v_cmps_bt:
  dup_v_cmps_bf: {  // the value is compared as the test compares its copy
    int32_t result = StringConstantEquality(sp, f->k, f->mode);
    if (result < 0) goto general;
    VM_BRANCH((result != 0) == (f->op == FAST_DUP_V_CMPS_BT));
  }
  local_cmps_bt:
  local_cmps_bf: {  // the local is compared as the test compares the copy its push makes
    const RValue* cell = locals.At(f->k2);
    int32_t result = cell ? StringConstantEquality((const uint8_t*)cell, f->k, f->mode) : -1;
    if (result < 0) goto general;
    VM_BRANCH((result != 0) == (f->op == FAST_LOCAL_CMPS_BT));
  }
  pop_elem_global_i:
    if (!StoreIntElement(GlobalCell(f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_self_i:
    if (!StoreIntElement(SelfCell(e, f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_local_i:
    if (!StoreIntElement(locals.At(f->k), OwnerToken(e, published), &sp)) goto general;
    VM_NEXT();
  pop_elem_member_i:
    if (!StoreIntElement(MemberCell(sp + sizeof(int32_t), f->k), OwnerToken(e, published), &sp, sizeof(RValue))) goto general;
    VM_NEXT();
  push_elem_at_local: {  // the index never reaches the stack
    int32_t at;
    const RValue* item = LocalIndex(locals.At(f->k2), &at) ? ReadableElement(IndexedArrayCell(e, locals, f), at) : nullptr;
    if (!item) goto general;
    sp -= sizeof(RValue);
    CopyToEntry(sp, item);
    VM_NEXT();
  }
  pop_elem_at_local: {  // the index is put where its entry would lie, under the stack top
    int32_t at;
    if (!LocalIndex(locals.At(f->k2), &at)) goto general;
    uint8_t* top = sp - sizeof(int32_t);
    VM_Put(top, at);
    if (!StoreElement(IndexedArrayCell(e, locals, f), OwnerToken(e, published), &top)) goto general;
    sp = top;
    VM_NEXT();
  }
  end:  // what ran inline last needs no position: nothing reads it once the code has ended
    index = (int32_t)(f - fast);
    e->pc = e->buffer->positions[index];
    e->nextIndex = index;
    goto leave;
  general:
    // a store that adds a member self lacks: tried here, as a call inside the self stores made
    // the loop dearer
    if (f->op == FAST_POP_SELF || f->op == FAST_POP_SELF_I) {
      if (uint8_t* top = AddSelfMemberFrom(e->self, f, sp)) {
        sp = top;
        VM_NEXT();
      }
    }
  none: {
    index = (int32_t)(f - fast);
    SyncForHandler(e, index, published);
    const uint8_t* at = e->buffer->bytecode + e->instrPos;
    sp = DeliverThrow(e, e->buffer->handlers[index](VM_ReadWord(at), sp, at + 4, e));
    goto entered;
  }
  entered:
    // the handler, call or return has set the run state; one that switched the code gives the
    // index of its position, or -1 when it cannot tell (an unwind), which sends the loop back
    // to find it from the position
    index = e->nextIndex;
    if (index < 0) goto leave;
    fast = e->buffer->fast;
    locals = RunLocals(e);
    if (e->pc >= e->length) goto leave;
    VM_RUN_RECORD(index);
  leave:
    if (!published) {
      VM_PublishCall(e);
      published = true;
    }
#undef VM_BRANCH_I32
#undef VM_BRANCH_DIFF
#undef VM_BRANCH_DIFF_CASES
#undef VM_BRANCH
#undef VM_NEXT
#undef VM_RUN_RECORD
  }
  return sp;
}

uint8_t* DebugSteps(VMExec* e, uint8_t* sp) {
  while (e->pc < e->length) {
    AssertStackInBlock(e, sp);
    int32_t pc = e->pc;
    CountStep(e, pc);
    e->instrPos = pc;
    const uint8_t* bytes = e->buffer->bytecode;
    uint32_t word = VM_ReadWord(bytes + pc);
    // The step word pauses in the break handler, which then runs the instruction at pc.
    if (g_VMStep.mode != VM_STEP_NONE && VM_StepStopsAt(e, pc)) word = VM_STEP_WORD;
    e->pc = pc + (int32_t)VM_InstructionLength(word);
    sp = DeliverThrow(e, kVMHandlers[VM_Slot(word)](word, sp, bytes + pc + 4, e));
    g_VMCurrent = e;
  }
  return sp;
}

// A called script that ran off its end: its frame goes and the caller receives the real 0.
uint8_t* ReturnFromRunOff(VMExec* e, uint8_t* sp) {
  if (sp != (uint8_t*)e->frame) VM_ReleaseFrameEntries(e, e->length);
  uint8_t* top = VM_PopFrame(e) - sizeof(RValue);
  RValue zero;
  RValue_SetReal(&zero, 0.0);
  VM_StoreValue(top, zero);
  return top;
}

// A runtime error raised in this run: delivered to the nearest try when one exists anywhere.
bool CatchInRun(VMExec* e, const RValue& thrown, uint8_t** sp) {
  g_VMCurrent = e;
  JS_SetCurrentRun(e);
  if (!VM_HandlerExists()) {  // the error ends this run: nothing else would release its entries
    VM_ReleaseLooseEntries(e);
    return false;
  }
  RValue value;
  RValue_CopyShared(&value, &thrown);
  JS_ThrowValue(&value);
  RValue_Release(&value);
  if (!JS_Unwinding) return false;
  *sp = VM_ApplyUnwind(e, *sp);
  return true;
}

// Below this address of its thread's C stack no run starts: every nested run (a built-in that
// runs a script, an accessor, a text form, an event) passes here, however it was reached.
thread_local uintptr_t t_RunFloor = UINTPTR_MAX;

template <bool kDebug>
void RunLoop(VMExec* e, RValue* result) {
  const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  if (here < t_RunFloor && !VM_StackAllowsRun(e, here, &t_RunFloor)) return;
  uint8_t* sp = (uint8_t*)e->frame;
  e->result = result;
  RunScope scope(e);
  for (;;) {
    try {
      sp = kDebug ? DebugSteps(e, sp) : FastSteps(e, sp);
    } catch (const KXVLLException& thrown) {
      if (!CatchInRun(e, thrown.Value(), &sp)) throw;
      continue;
    } catch (const VMStepBudgetSpent&) {
      VM_ReleaseLooseEntries(e);
      throw;
    }
    if (e->depth <= 0 || e->abandoned) break;
    sp = ReturnFromRunOff(e, sp);
  }
  while (e->depth > 0 && e->frame) VM_PopFrame(e);
  FinishRun(e, sp);
}

// Gives a run's caller back its state on every way out of VM_Execute: the frames an error
// left, the newest-run link, the argument globals, the running code, the owner token, the
// locals and the stack. A run that completed also copies its arguments back to the caller's
// array.
class RunRestore {
 public:
  RunRestore(VMExec& e, RValue* args, int32_t argc, int32_t n)
      : m_e(e), m_args(args), m_argc(argc), m_n(n), m_argCount(g_CurrentArgCount), m_argArea(g_CurrentArgs),
        m_code(g_RunningCode), m_owner(CurrentOwnerToken) {}
  ~RunRestore() {
    if (!m_completed)
      while (m_e.depth > 0 && m_e.frame) VM_PopFrame(&m_e);
    if (m_e.frame && m_e.frame->tryRecord) VM_FreeTryRecords(m_e.frame);  // the base frame's, which no return pops
    if (m_e.older) m_e.older->newer = nullptr;
    if (m_completed && m_argc > 0 && m_args && m_e.stackBlock)
      memcpy((void*)m_args, (RValue*)(m_e.High() - 16) - m_n, sizeof(RValue) * (size_t)m_argc);
    g_CurrentArgCount = m_argCount;
    g_CurrentArgs = m_argArea;
    g_RunningCode = m_code;  // popping the frames an error left published their code
    CurrentOwnerToken = m_owner;
    if (!m_e.localsGiven && m_e.locals) VM_FreeLocals(m_e.locals);
    m_e.locals = nullptr;
    FreeStack(&m_e);
  }
  RunRestore(const RunRestore&) = delete;
  RunRestore& operator=(const RunRestore&) = delete;
  void Completed() { m_completed = true; }

 private:
  VMExec& m_e;
  RValue* m_args;
  int32_t m_argc, m_n;
  int32_t m_argCount;
  RValue* m_argArea;
  CCode* m_code;
  int64_t m_owner;
  bool m_completed = false;
};

}  // namespace

void VM_RunFast(VMExec* e, RValue* result) { RunLoop<false>(e, result); }

void VM_RunDebug(VMExec* e, RValue* result, bool releaseLocals) {
  RunLoop<true>(e, result);
  if (releaseLocals && e->localsGiven > 0 && e->locals) e->locals = nullptr;
}

namespace {

// What a run prints before it starts, in the trace and code-listing modes.
void AnnounceRun(const CCode* code, VMBuffer* buffer) {
  if (g_CmdOptions.trace) g_pReleaseConsole->Output("script = %s\n", code->m_name ? code->m_name : "");
  if (g_VMListCode) VM_ListCode(code->m_name, buffer, g_pReleaseConsole);
}

// Planning and one run by the plan, inlined into both entries: VM_Execute pays no more for
// being the two in turn.
[[gnu::always_inline]] inline bool PlanRun(CCode* code, VMBuffer* buffer, int32_t argc, VMRunPlan* plan) {
  VMBuffer::Prepare(buffer);
  if (buffer->maxStack < 0) return false;
  if (argc < 0) argc = 0;
  plan->code = code;
  plan->buffer = buffer;
  plan->argSlots = argc > code->m_argCount ? argc : code->m_argCount;
  plan->stackBytes = 16 + plan->argSlots * (int32_t)sizeof(RValue) + (int32_t)sizeof(VMCallFrame) + buffer->maxStack + kStackSlack;
  return true;
}

[[gnu::always_inline]] inline void RunPlanned(const VMRunPlan& plan, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
                RValue* args, KXObjectBase* arguments) {
  CCode* code = plan.code;
  ProfileScope profile(PROFILE_CODE, code->m_index);
  int32_t n = plan.argSlots;

  VMExec e;
  // what RunRestore reads on every way out is set before it exists
  e.newer = e.older = nullptr;
  e.frame = nullptr;
  e.depth = 0;
  e.locals = nullptr;
  e.localsGiven = 1;
  e.nextIndex = e.instrPos = 0;
  e.callTop = nullptr;
  e.result = nullptr;
  e.abandoned = false;
  e.stoppedBefore = false;
  e.profiled = g_ProfilerActive;
  e.stackBlock = Stack_Take(plan.stackBytes, &e.stackSize);
  uint8_t* high = e.stackBlock + e.stackSize;
  RValue* argArea = (RValue*)(high - 16) - n;
  if (argc > 0 && args) memcpy((void*)argArea, args, sizeof(RValue) * (size_t)argc);
  for (int32_t i = (args ? argc : 0); i < n; ++i) RValue_SetUndefined(&argArea[i]);
  VMCallFrame* frame = (VMCallFrame*)((uint8_t*)argArea - sizeof(VMCallFrame));
  frame->marker = VM_FRAME_MARKER;
  frame->returnPc = 0;
  frame->returnIndex = 0;
  frame->callerArgCount = 0;
  frame->callerFrameDistance = -1;
  frame->callerLocalsGiven = 0;
  frame->callerArgBaseDistance = 0;
  frame->argTopDistance = 16;
  frame->callerSelf = frame->callerOther = nullptr;
  frame->callerCode = nullptr;  // the base frame: a return here ends the run
  frame->tryRecord = nullptr;
  frame->callerLocals = frame->callerPrototype = nullptr;

  RunRestore restore(e, args, argc, n);
  g_CurrentArgCount = n;
  g_CurrentArgs = argArea;
  CurrentOwnerToken = (int64_t)(intptr_t)self;
  e.self = self;
  e.other = other;
  e.code = code;
  e.length = plan.buffer->length;
  e.frame = frame;
  e.buffer = plan.buffer;
  e.args = argArea;
  e.argCount = n;
  int32_t start = code->m_startOffset;
  if (start != 0 && (start < 0 || start > e.length || start % 4 || plan.buffer->pcMap[start / 4] < 0)) start = 0;
  e.pc = start;
  e.older = g_VMCurrent;
  if (e.older) e.older->newer = &e;
  if (locals || !VM_RunsWithoutLocals(code, arguments)) {
    e.localsGiven = locals ? 1 : 0;
    e.locals = locals ? locals : VM_NewLocalsFor(code);
    VM_SetArgumentsObject(e.locals, arguments);
  }

  if (s_DebugLoop || e.profiled)
    VM_RunDebug(&e, result, false);
  else
    VM_RunFast(&e, result);
  restore.Completed();
}

}  // namespace

bool VM_PlanRun(CCode* code, int32_t argc, VMRunPlan* plan) {
  VMBuffer* buffer = code ? code->m_code : nullptr;
  return buffer && PlanRun(code, buffer, argc, plan);
}

void VM_ExecutePlanned(const VMRunPlan& plan, CInstance* self, CInstance* other, RValue* result) {
  if (g_VMExecuteStandIn) {
    g_VMExecuteStandIn(plan.code, self, other, result, nullptr, 0, nullptr, 0, nullptr);
    return;
  }
  AnnounceRun(plan.code, plan.buffer);
  RunPlanned(plan, self, other, result, nullptr, 0, nullptr, nullptr);
}

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
                RValue* args, int32_t flag, KXObjectBase* arguments) {
  if (g_VMExecuteStandIn) {  // a test's stand-in takes the call
    g_VMExecuteStandIn(code, self, other, result, locals, argc, args, flag, arguments);
    return;
  }
  VMBuffer* buffer = code ? code->m_code : nullptr;
  if (!buffer) return;
  AnnounceRun(code, buffer);
  VMRunPlan plan;
  if (!PlanRun(code, buffer, argc, &plan)) {
    VM_Error("code %s cannot run: %s", code->m_name ? code->m_name : "<unknown>", buffer->badCode);
    return;
  }
  if (argc < 0) argc = 0;
  RunPlanned(plan, self, other, result, locals, argc, args, arguments);
}

void VM_Shutdown() {
  Pool_Free();
  FreeKeptLocals();
  VMBuffer_FreeCache();
  VM_ForgetConstantStrings();
}
