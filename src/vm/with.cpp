// The with-statement: pushenv resolves its target, saves self and other on the value stack
// and enters the body with the first instance or skips it; popenv moves to the next
// instance or restores self and other.
//
// With state on the stack, 8-byte entries from the top down: {0, other, self} for one pass
// (or the last), {instance, 1, other, self} for two, {-1, end, start, other, self} for three
// or more, where [start, end) is an array holding 0 and then the first n - 1 instances; the
// body starts with the n-th and walks the array backwards to its 0 entry. The third entry
// from the bottom tells the state's size, so that a walk from below can step over it.
#include <cstdint>
#include <vector>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/instance_lists.h"
#include "platform/memory.h"
#include "value/conversions.h"
#include "vm/error.h"
#include "vm/vm_internal.h"

namespace {

const char* const kTag = "Files/Code/VM_Exec";
constexpr uint64_t kPassPending = 1;  // the third entry of a two-pass state: an instance lies above it

inline uint8_t* Push8(uint8_t* sp, uint64_t v) {
  sp -= 8;
  VM_Put(sp, v);
  return sp;
}
inline uint64_t Ptr(const void* p) { return (uint64_t)(uintptr_t)p; }

uint8_t* SaveSelfOther(uint8_t* sp, VMExec* e) {
  sp = Push8(sp, Ptr(e->self));
  return Push8(sp, Ptr(e->other));
}

// Enters the body with one instance as self (other := the previous self).
uint8_t* EnterOne(uint8_t* sp, VMExec* e, CInstance* self) {
  sp = SaveSelfOther(sp, e);
  sp = Push8(sp, 0);
  e->other = e->self;
  e->self = self;
  return sp;
}

uint8_t* Skip(uint8_t* sp, VMExec* e, uint32_t word) {
  sp = SaveSelfOther(sp, e);
  sp = Push8(sp, 0);
  int32_t target = e->instrPos + 4 * VM_BranchWords(word);
  e->pc = target;
  e->nextIndex = e->buffer->pcMap ? e->buffer->pcMap[target / 4] : 0;
  return sp;
}

// A computed -9 is no struct form: only the one the instruction before pushed as a constant
// has the value beneath it that the loader checked.
bool StructTargetPushed(const VMExec* e) {
  int32_t at = e->instrPos;
  for (int32_t back = 4; e->buffer->pcMap && back <= 12 && back <= at; back += 4)
    if (e->buffer->pcMap[(at - back) / 4] >= 0) return VM_PushesStructTarget(e->buffer->bytecode + at - back);
  return false;
}

bool Live(const CInstance* i) { return i && !(i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)); }

// The live instances a target names, each once: one that a pending array gives again moves to
// the end.
void Collect(VMExec* e, int32_t target, std::vector<CInstance*>* out) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, e->self, e->other);
  it.repeats = true;
  for (KXObjectBase* o; (o = InstanceIterator_Current(&it)) != nullptr;) {
    bool pending = it.mode == ITER_CHANGED_OBJECTS || it.mode == ITER_PENDING_ACTIVATION;
    InstanceIterator_Next(&it);
    CInstance* i = (CInstance*)o;
    if (!Live(i)) continue;
    if (pending) std::erase(*out, i);
    out->push_back(i);
  }
}

}  // namespace

VM_HANDLER(DoPushEnv) {
  CInstance* savedSelf = exec->self;
  CInstance* savedOther = exec->other;
  if (word & 0x00800000u) {  // struct form: the value's slot holds the saved pair
    RValue v = VM_LoadValue(sp);
    if (RValue_Kind(&v) != VALUE_OBJECT || !v.obj) {
      RValue_Release(&v);
      VM_ErrorWithState(exec, "FOo");
      return sp + 16;
    }
    VM_Put(sp + 8, Ptr(savedSelf));
    VM_Put(sp, Ptr(savedOther));
    sp = Push8(sp, 0);
    exec->other = savedSelf;
    exec->self = KXObjectBase_AsSelf(v.obj);
    return sp;
  }
  int32_t t = VM_Get<int32_t>(sp);
  sp += 4;
  if (t == VM_WITH_STRUCT_TARGET && StructTargetPushed(exec)) {
    RValue v = VM_LoadValue(sp);
    sp += 16;
    uint32_t k = RValue_Kind(&v);
    if (k == VALUE_REAL || k == VALUE_STRING || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
      t = RValue_AsI32(&v);
      RValue_Release(&v);
    } else {
      if (k != VALUE_OBJECT) VM_ErrorWithState(exec, "invalid with reference");
      return EnterOne(sp, exec, KXObjectBase_AsSelf(v.obj));
    }
  }
  switch (t) {
    case -1:
    case -6:
      return EnterOne(sp, exec, savedSelf);
    case -2:
      return EnterOne(sp, exec, savedOther);
    case -5:
      VM_ErrorWithState(exec, "Cannot use global in with statement");
      return Skip(sp, exec, word);
    case -7:
      VM_ErrorWithState(exec, "Cannot use local in with statement");
      return Skip(sp, exec, word);
    default:
      break;
  }
  if (t >= 100000) {
    CInstance* i = InstanceMap_Find(t);
    return Live(i) ? EnterOne(sp, exec, i) : Skip(sp, exec, word);
  }
  if (t != -3 && (t < 0 || t >= 100000)) return Skip(sp, exec, word);
  std::vector<CInstance*> found;
  Collect(exec, t, &found);
  size_t n = found.size();
  if (n == 0) return Skip(sp, exec, word);
  sp = SaveSelfOther(sp, exec);
  exec->other = savedSelf;
  if (n == 1) {
    sp = Push8(sp, 0);
    exec->self = found[0];
  } else if (n == 2) {
    sp = Push8(sp, kPassPending);
    sp = Push8(sp, Ptr(found[1]));
    exec->self = found[0];
  } else {
    CInstance** array = (CInstance**)MemoryManager::Alloc(sizeof(CInstance*) * n, kTag, __LINE__, true);
    for (size_t k = 0; k + 1 < n; ++k) array[k + 1] = found[k];
    exec->self = found[n - 1];
    sp = Push8(sp, Ptr(array));
    sp = Push8(sp, Ptr(array + n));
    sp = Push8(sp, UINT64_MAX);
  }
  return sp;
  (void)operand;
}

namespace {

// Restores other and self from the two entries at sp and drops them.
uint8_t* Restore(uint8_t* sp, VMExec* e) {
  e->other = VM_Get<CInstance*>(sp);
  e->self = VM_Get<CInstance*>(sp + 8);
  return sp + 16;
}

uint8_t* BranchBack(uint8_t* sp, VMExec* e, uint32_t word) {
  int32_t target = e->instrPos + 4 * VM_BranchWords(word);
  e->pc = target;
  e->nextIndex = e->buffer->pcMap ? e->buffer->pcMap[target / 4] : 0;
  return sp;
}

uint8_t* Leave(uint8_t* sp, VMExec* e) {
  uint64_t top = VM_Get<uint64_t>(sp);
  if (top == UINT64_MAX) {
    MemoryManager::Free(VM_Get<CInstance**>(sp + 16));
    return Restore(sp + 24, e);
  }
  return Restore(sp + (top == 0 ? 8 : 16), e);  // a pending instance lies above the pass entry
}

}  // namespace

VM_HANDLER(DoPopEnv) {
  if (((word >> 16) & 0xFF) == 0xF0) return Leave(sp, exec);
  uint64_t top = VM_Get<uint64_t>(sp);
  if (top == 0) return Restore(sp + 8, exec);
  if (top == UINT64_MAX) {
    CInstance** end = VM_Get<CInstance**>(sp + 8) - 1;
    VM_Put(sp + 8, Ptr(end));
    CInstance* next = *end;
    if (!next) {
      MemoryManager::Free(VM_Get<CInstance**>(sp + 16));
      return Restore(sp + 24, exec);
    }
    exec->self = next;
    return BranchBack(sp, exec, word);
  }
  exec->self = (CInstance*)(uintptr_t)top;
  VM_Put(sp + 8, (uint64_t)0);  // the last pass
  return BranchBack(sp + 8, exec, word);
  (void)operand;
}

int32_t VM_WithStateBytes(const uint8_t* bottom) {
  uint64_t pass = VM_Get<uint64_t>(bottom - 24);
  return pass == 0 ? 24 : pass == kPassPending ? 32 : 40;
}

void VM_DropWithState(uint8_t* bottom) {
  if (VM_WithStateBytes(bottom) == 40) MemoryManager::Free(VM_Get<CInstance**>(bottom - 24));
}
