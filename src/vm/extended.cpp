// Extended instructions (opcode 0xFF, selected by the signed low 16 bits): nested array
// reads and writes through element references, the array owner token, index checks, the
// one-time initialisation marker of static variables, and the debugger's breakpoint word.
//
// An element reference is a value entry of kind ptr pointing at one cell of an array; the
// array that holds it is the current element holder until popaf writes through it.
#include <cstring>
#include <optional>

#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/debug_link.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/variable_access.h"
#include "vm/vm_internal.h"

RefDynamicArrayOfRValue* g_VMElementHolder = nullptr;

namespace {

constexpr int32_t kStaticMarkerId = 99999;
constexpr int32_t kMaxIndex = 32000;

RefDynamicArrayOfRValue* s_SavedHolder = nullptr;

// The container of an element instruction: the cell an element reference points at, else
// the entry itself (copied into *local).
RValue* Container(uint8_t* entry, RValue* local) {
  *local = VM_LoadValue(entry);
  if (RValue_Kind(local) == VALUE_PTR && local->ptr) return (RValue*)local->ptr;
  return local;
}

uint8_t* ChkIndex(uint8_t* sp, VMExec* e) {
  int32_t index = VM_Get<int32_t>(sp);
  if (index < 0)
    VM_ErrorWithState(e, "Array index must be positive");
  else if (index >= kMaxIndex)
    VM_ErrorWithState(e, "Array index must be < %d", kMaxIndex);
  return sp;
}

uint8_t* PushAF(uint8_t* sp) {
  int32_t index = VM_Get<int32_t>(sp);
  RValue local;
  RValue* container = Container(sp + 4, &local);
  RValue copy;
  RValue_CopyShared(&copy, container);
  RValue element;
  RValue_SetUndefined(&element);
  g_ArrayIndexError.flag = 0;
  bool ok = RValue_ReadElement(&element, &copy, nullptr, index, false, false);
  RValue_Release(&copy);
  if (container == &local) RValue_Release(&local);
  VM_StoreValue(sp + 4, element);
  if (!ok && g_ArrayIndexError.flag)
    VM_Error("Variable Index [%d] out of range [%d]", g_ArrayIndexError.index, g_ArrayIndexError.length);
  return sp + 4;
}

uint8_t* PushAC(uint8_t* sp) {
  int32_t index = VM_Get<int32_t>(sp);
  RValue local;
  RValue* container = Container(sp + 4, &local);
  if (RValue_Kind(container) != VALUE_ARRAY) {
    VM_Error("variable is not an array");
    return sp + 4;
  }
  RefDynamicArrayOfRValue* array = container->arr;
  if (array && array->m_owner == 0) array->m_owner = CurrentOwnerToken;
  if (index < 0 || !array) {
    VM_Error("Variable Index [%d] out of range [%d]", index, array ? array->m_length : 0);
    return sp + 4;
  }
  if (!RefArray_GrowToHold(array, index)) return sp + 4;
  RValue* cell = &array->m_items[index];
  if (RValue_Kind(cell) != VALUE_ARRAY) {
    RValue_Release(cell);
    RefDynamicArrayOfRValue* inner = RefArray_New();
    RValue_SetArray(cell, inner);
    GC_WriteBarrier(array, inner);
  }
  g_VMElementHolder = array;
  if (container == &local) RValue_Release(&local);  // the reference replaces the entry's own
  RValue ref;
  RValue_SetPtr(&ref, cell);
  VM_StoreValue(sp + 4, ref);
  return sp + 4;
}

uint8_t* PopAF(uint8_t* sp) {
  int32_t index = VM_Get<int32_t>(sp);
  RValue ref = VM_LoadValue(sp + 4);
  if (RValue_Kind(&ref) != VALUE_PTR || !ref.ptr) {
    VM_Error("Array setup incorrect");
    return sp + 36;
  }
  RValue value = VM_LoadValue(sp + 20);
  {
    std::optional<OwnerStackScope> owner;
    if (g_VMElementHolder) owner.emplace(g_VMElementHolder);
    g_VMElementHolder = nullptr;
    g_ArrayIndexError.flag = 0;
    RValue_WriteElement((RValue*)ref.ptr, &value, nullptr, index);
  }
  RValue_Release(&value);
  if (g_ArrayIndexError.flag)
    VM_Error("Variable Index [%d] out of range [%d]", g_ArrayIndexError.index, g_ArrayIndexError.length);
  return sp + 36;
}

RValue* StaticMarker(bool add) {
  if (!g_RunningCode) return nullptr;
  KXObjectBase* statics = VM_StaticsOf(g_RunningCode);
  return add ? KXObjectBase_FindOrAddSlot(statics, kStaticMarkerId) : KXObjectBase_FindSlot(statics, kStaticMarkerId);
}

// A break word (a breakpoint, or the step word the debug loop dispatched): pause when it
// stops the game, then run the instruction the word stands for with every word restored.
uint8_t* Breakpoint(uint8_t* sp, VMExec* e) {
  e->pc = e->instrPos;  // back to the word the loop dispatched
  uint8_t* word = (uint8_t*)e->buffer->bytecode + e->pc;
  struct Repatch {  // on every way out, the replaced instruction's errors included
    bool patched = Breakpoints_Patched();
    ~Repatch() {
      if (patched) Breakpoints_PatchAll();
    }
  } repatch;
  if (Breakpoint_Hit(word)) {
    const VMDebuggerLink& link = VM_GetDebuggerLink();
    VM_ClearStep();
    if (link.pause) link.pause();
    Breakpoints_RestoreAll();
    if (link.waitWhilePaused) link.waitWhilePaused();
  } else {
    Breakpoints_RestoreAll();
  }
  uint32_t replaced = VM_ReadWord(word);
  uint8_t* top = sp;
  if (VM_Opcode(replaced) == OP_BREAK && (replaced & 0xFFFF) == 0) {  // no slot gave the word back: a no-op
    // of the length the load's walk and stack check gave it, whatever words follow it
    e->pc += (int32_t)VM_InstructionLength(replaced);
  } else {
    e->instrPos = e->pc;
    e->pc += (int32_t)VM_InstructionLength(replaced);
    g_VMCurrent = e;
    top = kVMHandlers[VM_Slot(replaced)](replaced, sp, word + 4, e);
  }
  return top;
}

}  // namespace

VM_HANDLER(DoExtended) {
  switch (VM_Immediate(word)) {
    case -1: return ChkIndex(sp, exec);
    case VM_EXT_PUSHAF: return PushAF(sp);
    case VM_EXT_POPAF: return PopAF(sp);
    case VM_EXT_PUSHAC: return PushAC(sp);
    case -5:
      CurrentOwnerToken = (int64_t)VM_Get<int32_t>(sp);
      return sp + 4;
    case -6: {
      RValue* marker = g_RunningCode ? StaticMarker(false) : nullptr;
      VM_Put<int32_t>(sp - 4, marker && RValue_Kind(marker) != VALUE_UNSET ? 1 : 0);
      return sp - 4;
    }
    case -7:
      if (RValue* marker = StaticMarker(true)) {
        RValue_Release(marker);
        RValue_SetReal(marker, 1.0);
      }
      return sp;
    case -8:
      s_SavedHolder = g_VMElementHolder;
      return sp;
    case -9:
      g_VMElementHolder = s_SavedHolder;
      s_SavedHolder = nullptr;
      return sp;
    case 0: return Breakpoint(sp, exec);
    default:
      VM_ErrorWithState(exec, "Unhandled break instruction %08x", word & 0xFFFF);
      return sp;
  }
  (void)operand;
}
