// Pushing and popping a script call's frame: the one body that the call and return handlers
// and the pre-decoded loop's own call and return records share (see call.cpp for the layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "instance/instance.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/vm_internal.h"

// Code whose flags carry this bit never reaches a locals object.
constexpr uint32_t VM_CODE_NO_LOCALS = 4;

// The stack a call of code with c arguments needs below them: the padding to the callee's
// declared count, the record, the callee's deepest stack and the slack.
[[gnu::always_inline]] inline int32_t VM_CallRoom(const CCode* code, int32_t c) {
  int32_t padding = code->m_argCount > c ? code->m_argCount - c : 0;
  return (int32_t)sizeof(VMCallFrame) + 16 + padding * (int32_t)sizeof(RValue) + code->m_code->maxStack + VM_STACK_SLACK;
}

// Moves the c argument entries at sp to base (usually in place already) and fills the places
// from c up to n with undefined entries: a callee may read every argument it declares.
[[gnu::always_inline]] inline void VM_PadArguments(uint8_t* base, uint8_t* sp, int32_t c, int32_t n) {
  if (base != sp) memmove(base, sp, (size_t)c * sizeof(RValue));
  for (int32_t i = c; i < n; ++i) {
    RValue u;
    RValue_SetUndefined(&u);
    VM_StoreValue(base + (size_t)i * sizeof(RValue), u);
  }
}

// The frame of a call that can run: code's buffer is prepared and sound, the depth allows one
// more frame and the stack has VM_CallRoom below sp. The c arguments at sp are padded to the
// callee's count, the record is written below them, and the run state switches to the
// callee (a new locals object, holding the arguments object when given, when the code may
// reach one). returnPc is where the caller goes on, returnIndex its instruction index in the
// caller's prepared buffer (-1 past its end). publish: the globals that native code
// reads follow the switch (the pre-decoded loop publishes them only before native code can
// run). Answers the callee's stack top.
[[gnu::always_inline]] inline uint8_t* VM_PushFrame(VMExec* e, CCode* code, int32_t c, uint8_t* sp, int32_t returnPc,
                                                    int32_t returnIndex, KXObjectBase* arguments, bool publish) {
  VMBuffer* buffer = code->m_code;
  int32_t n = c > code->m_argCount ? c : code->m_argCount;
  uint8_t* argEnd = sp + (size_t)c * sizeof(RValue);
  uint8_t* base = (uint8_t*)((uintptr_t)(argEnd - (size_t)n * sizeof(RValue)) & ~(uintptr_t)7);
  VM_PadArguments(base, sp, c, n);
  VMCallFrame* frame = (VMCallFrame*)((uintptr_t)(base - sizeof(VMCallFrame)) & ~(uintptr_t)7);
  // The caller's state is read before the record is written: stores through the record could
  // alias the run state and force the compiler to read every field again.
  uint8_t* high = e->High();
  CInstance* self = e->self;
  VMCallFrame caller;
  caller.marker = VM_FRAME_MARKER;
  caller.returnPc = returnPc;
  caller.callerArgCount = e->argCount;
  caller.callerFrameDistance = (int32_t)(high - (uint8_t*)e->frame);  // running code has a frame
  caller.callerLocalsGiven = e->localsGiven;
  caller.callerArgBaseDistance = (int32_t)(high - (uint8_t*)e->args);
  caller.argTopDistance = (int32_t)(high - argEnd);
  caller.returnIndex = returnIndex;
  caller.callerSelf = self;
  caller.callerOther = e->other;
  caller.callerCode = e->code;
  caller.tryRecord = nullptr;
  caller.callerLocals = e->locals;
  caller.callerPrototype = nullptr;
  uint32_t flags = code->m_flags;
  if ((flags & CODE_FLAG_CONSTRUCTOR) && self) {
    caller.callerPrototype = self->m_prototype;
    self->m_prototype = code->m_methodPrototype;
  }
  memcpy((void*)frame, &caller, sizeof caller);

  int32_t length = buffer->length;
  int32_t* pcMap = buffer->pcMap;
  int32_t start = code->m_startOffset;
  // a start off the code's instructions is its top
  if (start != 0 && ((uint32_t)start > (uint32_t)length || (start & 3) || (start < length && pcMap[start / 4] < 0)))
    start = 0;
  e->code = code;
  e->buffer = buffer;
  e->length = length;
  e->frame = frame;
  e->args = (RValue*)base;
  e->argCount = n;
  e->pc = start;
  e->nextIndex = pcMap[(uint32_t)start / 4];
  if (publish) VM_PublishCall(e);

  if ((flags & VM_CODE_NO_LOCALS) || VM_RunsWithoutLocals(code, arguments)) {
    e->locals = nullptr;
    e->localsGiven = 1;
  } else {
    e->locals = VM_NewLocalsFor(code);
    e->localsGiven = 0;
    VM_SetArgumentsObject(e->locals, arguments);
  }
  ++e->depth;
  return (uint8_t*)frame;
}

// Releases what the entries of a frame's arguments own, writing undefined back.
[[gnu::always_inline]] inline void VM_ReleaseArgs(RValue* args, int32_t n) {
  static_assert(VALUE_STRING + 1 == VALUE_ARRAY && VALUE_ARRAY + 1 == VALUE_PTR, "the kinds that own are one range");
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = (const uint8_t*)&args[i];
    uint32_t k = VM_Get<uint32_t>(p + offsetof(RValue, kind)) & KIND_MASK;
    if (k - VALUE_STRING > VALUE_PTR - VALUE_STRING) continue;  // owns nothing
    RValue v = VM_LoadValue(p);
    RValue_Release(&v);
    RValue_SetUndefined(&v);
    VM_StoreValue((uint8_t*)&args[i], v);
  }
}

// Drops a built-in's arguments, which its call takes: nothing is written back. A text
// argument, nearly always held by a variable too, only loses a reference; the first that
// needs more hands the rest to VM_DropArgsFrom (a text it took the last reference of, to
// VM_DropArgsPastText), so that the common call keeps nothing in registers for a release it
// does not make.
void VM_DropArgsFrom(const uint8_t* p, int32_t n);  // the n entries from p
void VM_DropArgsPastText(const uint8_t* p, int32_t n);  // the same, p a text its last reference left
[[gnu::always_inline]] inline void VM_DropArgs(RValue* args, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = (const uint8_t*)&args[i];
    uint32_t k = VM_Get<uint32_t>(p + offsetof(RValue, kind)) & KIND_MASK;
    if (k == VALUE_REAL) continue;  // the common argument, in one test
    if (k == VALUE_STRING) {
      RefCountedString* s = VM_Get<RefCountedString*>(p + offsetof(RValue, str));
      if (!s || --s->refCount != 0) continue;
      return VM_DropArgsPastText(p, n - i);  // the last holder
    } else if (k - VALUE_STRING > VALUE_PTR - VALUE_STRING) {
      continue;  // owns nothing, as in VM_ReleaseArgs
    }
    return VM_DropArgsFrom(p, n - i);
  }
}

// Pops the top frame, a script call's (not a run's base frame, whose record names no caller),
// and gives the run state back to the caller (publish as for VM_PushFrame); answers the
// stack top just above the callee's arguments.
[[gnu::always_inline]] inline uint8_t* VM_PopCallFrame(VMExec* e, VMCallFrame* f, bool publish) {
  --e->depth;
  if ((e->code->m_flags & CODE_FLAG_CONSTRUCTOR) && e->self) e->self->m_prototype = f->callerPrototype;
  if (!e->localsGiven && e->locals) VM_FreeLocals(e->locals);
  RValue* calleeArgs = e->args;
  int32_t calleeArgCount = e->argCount;
  uint8_t* high = e->High();
  // the record is read before the run state is written (see VM_PushFrame)
  CCode* code = f->callerCode;
  CInstance* self = f->callerSelf;
  CInstance* other = f->callerOther;
  KXObjectBase* locals = f->callerLocals;
  JS_TryRecord* tries = f->tryRecord;
  int32_t pc = f->returnPc, index = f->returnIndex, localsGiven = f->callerLocalsGiven, argCount = f->callerArgCount;
  VMCallFrame* frame = (VMCallFrame*)(high - f->callerFrameDistance);  // a call's caller has a frame
  RValue* args = (RValue*)(high - f->callerArgBaseDistance);
  uint8_t* top = high - f->argTopDistance;
  VMBuffer* buffer = code->m_code;
  VMBuffer::Prepare(buffer);
  e->self = self;
  e->other = other;
  e->code = code;
  e->pc = pc;
  e->buffer = buffer;
  e->frame = frame;
  e->length = buffer->length;
  e->locals = locals;
  e->localsGiven = localsGiven;
  e->nextIndex = index;
  e->args = args;
  e->argCount = argCount;
  if (tries) VM_FreeTryRecords(f);
  VM_ReleaseArgs(calleeArgs, calleeArgCount);
  if (publish) VM_PublishCall(e);
  return top;
}
