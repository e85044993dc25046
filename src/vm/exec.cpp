// The execution engine: value stacks from the pool, the run state, the two run loops, the
// branch and dup instructions and the handler table.
//
// Stack layout of a run: the arguments end 16 bytes below the high end of the block, the
// base frame record lies directly below them, and the value stack grows down from the
// frame record. Room for the code's deepest stack (computed when it is prepared) is
// ensured before the first instruction, so handlers never check for space.
#include "vm/exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "instance/instance.h"
#include "linux/command_line.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/game_header.h"
#include "value/array.h"
#include "value/code.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/error.h"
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
constexpr int32_t kPoolBlockBytes = 1081360;
constexpr int32_t kPoolPageBytes = 1048576;
constexpr int32_t kChunksPerBlock = 31;
constexpr int32_t kStackSlack = 1024;  // kept free below the deepest stack

bool s_DebugLoop = false;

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
  memset(block + 16, 'x', kPoolBlockBytes - 16);
  VM_Put(block, s_Pool.blocks);
  s_Pool.blocks = block;
  uintptr_t first = ((uintptr_t)block + 16 + kChunkBytes - 1) & ~(uintptr_t)(kChunkBytes - 1);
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

bool Pool_Owns(const uint8_t* p) {
  for (uint8_t* b = s_Pool.blocks; b; b = Link(b))
    if (p >= b + 16 && p < b + 16 + kPoolPageBytes) return true;
  return false;
}

void Pool_Give(uint8_t* chunk) {
  if (!Pool_Owns(chunk)) {
    MemoryManager::Free(chunk);
    return;
  }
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

KXObjectBase* NewLocals(CCode* code) {
  int32_t count = g_GameData.localVariableCount;
  if (code->m_localCount > count) count = code->m_localCount;
  KXObjectBase* locals = KXObjectBase_Alloc((uint32_t)count, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  locals->m_className = "Locals";
  return locals;
}

void FreeLocals(KXObjectBase* locals) {
  if (GC_IsEnabled()) GC_RemoveFromRememberedSets(locals);
  KXObjectBase_Free(locals, false);
}

void SetArgumentsObject(KXObjectBase* locals, KXObjectBase* arguments) {
  if (!VM_ObjectSemantics() || !locals->m_slotCount) return;
  OwnerStack_Push(locals);
  RValue* cell = KXObjectBase_GetCell(locals, 0);
  if (cell) {
    RValue_Release(cell);
    cell->obj = arguments;
    cell->flags = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE;
    cell->kind = VALUE_OBJECT;
    GC_WriteBarrier(OwnerStack_Top(), arguments);
  }
  OwnerStack_Pop(1);
}

// Ends a run: the stack goes back, and a locals object the run made is freed.
void FinishRun(VMExec* e, uint8_t* sp, RValue* result) {
  if (result && sp < (uint8_t*)e->frame) memcpy((void*)result, sp, sizeof(RValue));
  if (e->stackSize == kRunStackBytes)
    Pool_Give(e->stackBlock);
  else
    MemoryManager::Free(e->stackBlock);
  e->stackBlock = nullptr;
}

// Releases whatever entries remain between sp and the frame record is not possible: the
// stack is untyped. Entries left by an error keep their references until the collector
// sweeps the objects; strings left there are the only loss, and only on an error path.

}  // namespace

KXObjectBase* VM_RunningStatics() { return g_RunningCode ? g_RunningCode->m_methodPrototype : nullptr; }

void VM_SetDebugLoop(bool on) { s_DebugLoop = on; }
bool VM_DebugLoopActive() { return s_DebugLoop; }

bool VM_ObjectSemantics() { return (g_GameHeader.flags & kHeaderFlagObjectSemantics) != 0; }

void VM_ErrorWithState(VMExec* exec, const char* format, ...) {
  g_VMErrorSeen = true;
  if (g_VMErrorQuiet) {
    if (exec) {
      exec->pc = exec->length;
      exec->depth = 0;
    }
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  VM_ReportError(message);
}

// --- shared helpers --------------------------------------------------------------------------

int64_t VM_RealToI64(double d) {
  if (d != d) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}

int32_t VM_RealToI32(double d) {
  if (d != d) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

RefCountedString* VM_NewString(const char* text, int32_t length) {
  RefCountedString* s = (RefCountedString*)MemoryManager::Alloc(sizeof(RefCountedString), kTag, __LINE__, true);
  s->refCount = 1;
  s->length = length;
  s->text = (char*)MemoryManager::Alloc((uint64_t)length + 1, kTag, __LINE__, false);
  if (length) memcpy(s->text, text, (size_t)length);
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
  e->nextIndex = e->pcMap ? e->pcMap[target / 4] : 0;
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

// --- what the next step brings: calls, with, returns, extended instructions ------------------

VM_HANDLER(DoCall) {
  VM_ErrorWithState(exec, "DoCall :: calls are not available");
  return sp;
  (void)word, (void)operand;
}

VM_HANDLER(DoPushEnv) {
  VM_ErrorWithState(exec, "DoPushEnv :: with-statements are not available");
  return sp;
  (void)word, (void)operand;
}

VM_HANDLER(DoPopEnv) {
  VM_ErrorWithState(exec, "DoPopEnv :: with-statements are not available");
  return sp;
  (void)word, (void)operand;
}

// At the base frame a return leaves its value on top of the stack for the caller's result.
VM_HANDLER(DoRet) {
  exec->pc = exec->length;
  return sp;
  (void)word, (void)operand;
}

VM_HANDLER(DoExit) {
  exec->pc = exec->length;
  return sp;
  (void)word, (void)operand;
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
  RunScope(VMExec* exec) : e(exec), previous(g_VMCurrent), previousCode(g_RunningCode) {
    g_VMCurrent = exec;
    g_RunningCode = exec->code;
  }
  ~RunScope() {
    g_VMCurrent = previous;
    g_RunningCode = previousCode;
  }
};

}  // namespace

void VM_RunFast(VMExec* e, RValue* result) {
  uint8_t* sp = (uint8_t*)e->frame;
  RunScope scope(e);
  const uint8_t* bytes = e->bytes;
  VMHandler* handlers = e->handlers;
  int32_t length = e->length;
  if (e->pc < length) {
    e->nextIndex = e->pcMap[e->pc / 4] + 1;
    VMHandler h = handlers[e->nextIndex - 1];
    while (e->pc < length) {
      int32_t pc = e->pc;
      e->instrPos = pc;
      uint32_t word = VM_ReadWord(bytes + pc);
      e->pc = pc + (int32_t)VM_InstructionLength(word);
      sp = h(word, sp, bytes + pc + 4, e);
      h = handlers[e->nextIndex++];
    }
  }
  FinishRun(e, sp, result);
}

void VM_RunDebug(VMExec* e, RValue* result, bool releaseLocals) {
  uint8_t* sp = (uint8_t*)e->frame;
  RunScope scope(e);
  e->pcMap = nullptr;
  while (e->pc < e->length) {
    int32_t pc = e->pc;
    e->instrPos = pc;
    uint32_t word = VM_ReadWord(e->bytes + pc);
    e->pc = pc + (int32_t)VM_InstructionLength(word);
    sp = kVMHandlers[VM_Slot(word)](word, sp, e->bytes + pc + 4, e);
    g_VMCurrent = e;
  }
  FinishRun(e, sp, result);
  if (releaseLocals && e->localsGiven > 0 && e->locals) e->locals = nullptr;
}

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
                RValue* args, int32_t flag, KXObjectBase* arguments) {
  if (g_VMExecuteStandIn) {  // a test's stand-in takes the call
    g_VMExecuteStandIn(code, self, other, result, locals, argc, args, flag, arguments);
    return;
  }
  VMBuffer* buffer = code ? code->m_code : nullptr;
  if (!buffer) return;
  if (g_CmdOptions.trace) g_pReleaseConsole->Output("script = %s\n", code->m_name ? code->m_name : "");
  VMBuffer::Prepare(buffer);
  if (buffer->maxStack < 0) {
    VM_Error("code %s cannot run: %s", code->m_name ? code->m_name : "<unknown>", buffer->badCode);
    return;
  }
  if (argc < 0) argc = 0;
  int32_t n = argc > code->m_argCount ? argc : code->m_argCount;
  int32_t needed = 16 + n * (int32_t)sizeof(RValue) + (int32_t)sizeof(VMCallFrame) + buffer->maxStack + kStackSlack;

  VMExec e = {};
  e.stackBlock = Stack_Take(needed, &e.stackSize);
  uint8_t* high = e.stackBlock + e.stackSize;
  RValue* argArea = (RValue*)(high - 16) - n;
  if (argc > 0 && args) memcpy((void*)argArea, args, sizeof(RValue) * (size_t)argc);
  for (int32_t i = (args ? argc : 0); i < n; ++i) RValue_SetUndefined(&argArea[i]);
  VMCallFrame* frame = (VMCallFrame*)((uint8_t*)argArea - sizeof(VMCallFrame));
  *frame = VMCallFrame{VM_FRAME_MARKER, n, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

  int32_t savedArgCount = g_CurrentArgCount;
  RValue* savedArgs = g_CurrentArgs;
  int64_t savedOwner = CurrentOwnerToken;
  g_CurrentArgCount = n;
  g_CurrentArgs = argArea;
  CurrentOwnerToken = (int64_t)(intptr_t)self;
  e.self = self;
  e.other = other;
  e.code = code;
  e.bytes = buffer->bytecode;
  e.length = buffer->length;
  e.name = code->m_name;
  e.frame = frame;
  e.buffer = buffer;
  e.args = argArea;
  e.argCount = n;
  e.pc = code->m_startOffset >= 0 && code->m_startOffset <= buffer->length ? code->m_startOffset : 0;
  e.handlers = buffer->handlers;
  e.pcMap = buffer->pcMap;
  if (e.pc % 4 || buffer->pcMap[e.pc / 4] < 0) e.pc = 0;
  e.older = g_VMCurrent;
  if (e.older) e.older->newer = &e;
  e.localsGiven = locals ? 1 : 0;
  e.locals = locals ? locals : NewLocals(code);
  SetArgumentsObject(e.locals, arguments);

  auto unlink = [&](bool copyBack) {
    if (e.older) e.older->newer = nullptr;
    if (copyBack && argc > 0 && args) memcpy((void*)args, argArea, sizeof(RValue) * (size_t)argc);
    g_CurrentArgCount = savedArgCount;
    g_CurrentArgs = savedArgs;
    CurrentOwnerToken = savedOwner;
    if (!e.localsGiven && e.locals) FreeLocals(e.locals);
    e.locals = nullptr;
  };
  try {
    if (s_DebugLoop)
      VM_RunDebug(&e, result, false);
    else
      VM_RunFast(&e, result);
  } catch (...) {
    if (e.stackBlock) FinishRun(&e, (uint8_t*)e.frame, nullptr);
    unlink(false);
    throw;
  }
  unlink(true);
}

void VM_Shutdown() {
  Pool_Free();
  VMBuffer_FreeCache();
}
