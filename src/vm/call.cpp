// Calls, returns and script call frames.
//
// A script call keeps its frame on the caller's value stack: the arguments (padded to the
// callee's declared count, argument 0 lowest) lie just below the caller's stack top, the
// frame record lies below them at an 8-byte boundary, and the callee's stack grows down
// from the frame. A return pops the frame and leaves one value where the caller's
// deepest argument was, so the caller sees its arguments replaced by the result.
// Arguments are moved, never copied, in and out of frames; a frame owns its arguments and
// its try records, and the locals object when the call made it (locals-given 0).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "instance/instance.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/threads.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/profiler.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/call_frame.h"
#include "vm/code_object.h"
#include "vm/debug_info.h"
#include "vm/error.h"
#include "vm/exec.h"
#include "vm/script.h"
#include "vm/stack_check.h"
#include "platform/strings.h"
#include "vm/variable_access.h"
#include "vm/vm_internal.h"

namespace {

[[noreturn]] void CorruptFrame() {
  g_pReleaseConsole->Output("FATAL: script call frame is corrupt\n");
  fflush(stdout);
  abort();
}

inline VMCallFrame* FrameAt(VMExec* e, int32_t distance) { return distance < 0 ? nullptr : (VMCallFrame*)e->At(distance); }

// The guard of an interpreter helper that changes the run's state by design (a try hook reads
// the call top) and of a call from native code: publishes the call (BuiltinCallScope, which
// also frees the texts it took) and on every way out gives back the owner token and the run's
// call top. kRunMayBeNone: for a call from native code, which may come outside every run (e
// null), where there is no call top to keep; it also makes the run current again, which the
// interpreter's call leaves to the runs the routine starts, as a plain call does (debug builds
// check).
template <bool kRunMayBeNone = false>
class BuiltinGuardOf {
 public:
  BuiltinGuardOf(VMExec* e, const char* name, int32_t argc, RValue* args, uint8_t* top)
      : m_exec(e), m_scope(name, argc, args), m_owner(CurrentOwnerToken),
        m_top(kRunMayBeNone && !e ? nullptr : e->callTop) {
    if (!kRunMayBeNone || e) e->callTop = top;
  }
  ~BuiltinGuardOf() {
    CurrentOwnerToken = m_owner;
    if (!kRunMayBeNone || m_exec) m_exec->callTop = m_top;
    if constexpr (kRunMayBeNone) {
      g_VMCurrent = m_exec;
      JS_SetCurrentRun(m_exec);
    }
    RUNNER_ASSERT(kRunMayBeNone || (g_VMCurrent == m_exec && JS_CurrentRun() == m_exec));
  }
  BuiltinGuardOf(const BuiltinGuardOf&) = delete;
  BuiltinGuardOf& operator=(const BuiltinGuardOf&) = delete;
  bool Tidies() const { return m_scope.Tidies(); }

 private:
  VMExec* m_exec;
  BuiltinCallScope m_scope;
  int64_t m_owner;
  uint8_t* m_top;
};
using BuiltinGuard = BuiltinGuardOf<>;

// The guard of every other built-in: it publishes the call and nothing more. Such a built-in
// leaves the run's state as it found it: any script it reaches (a callback, an event, a
// struct's conversion) runs in a nested run, which gives that state back on every way out;
// debug builds check.
class PlainBuiltinGuard {
 public:
  PlainBuiltinGuard(VMExec* e, const char* name, int32_t argc, RValue* args, uint8_t*)
      : m_scope(name, argc, args) {
#if RUNNER_ASSERTS
    m_exec = e;
    m_owner = CurrentOwnerToken;
    m_top = e->callTop;
    m_self = e->self;
    m_other = e->other;
    m_frame = e->frame;
    m_owners = OwnerStack_Height();
#else
    (void)e;
#endif
  }
#if RUNNER_ASSERTS
  ~PlainBuiltinGuard() {
    RUNNER_ASSERT(OwnerStack_Height() == m_owners);
    RUNNER_ASSERT(g_VMCurrent == m_exec && JS_CurrentRun() == m_exec);
    // a throw from a script the routine ran pops this run's frames on its way to a handler
    if (!JS_Unwinding && std::uncaught_exceptions() == 0) {
      RUNNER_ASSERT(CurrentOwnerToken == m_owner && m_exec->callTop == m_top && m_exec->frame == m_frame);
      RUNNER_ASSERT(m_exec->self == m_self && m_exec->other == m_other);
    }
  }
#else
  [[gnu::always_inline]] ~PlainBuiltinGuard() {}  // an unwind's clean-up too: no register kept for it
#endif
  PlainBuiltinGuard(const PlainBuiltinGuard&) = delete;
  PlainBuiltinGuard& operator=(const PlainBuiltinGuard&) = delete;
  bool Tidies() const { return m_scope.Tidies(); }

 private:
  BuiltinCallScope m_scope;
#if RUNNER_ASSERTS
  VMExec* m_exec;
  int64_t m_owner;
  uint8_t* m_top;
  CInstance* m_self;
  CInstance* m_other;
  VMCallFrame* m_frame;
  int32_t m_owners;
#endif
};

// Releases the value entries from p up to end. A call's arguments (and a callv's callee and
// self) are taken by the instruction, so no unwind or error clean-up releases them: a call
// refused with an error drops them first.
void DropEntries(uint8_t* p, const uint8_t* end) {
  for (; p < end; p += sizeof(RValue)) {
    RValue v = VM_LoadValue(p);
    RValue_Release(&v);
  }
}

// The c arguments at sp at an 8-byte boundary (moved down by 4 bytes when they are not).
RValue* AlignedArgs(uint8_t* sp, int32_t c) {
  if (!((uintptr_t)sp & 7)) return (RValue*)sp;
  memmove(sp - 4, sp, (size_t)c * sizeof(RValue));
  return (RValue*)(sp - 4);
}

// Puts result where the deepest of the c arguments at argEnd was, after releasing them.
uint8_t* Finish(RValue* args, int32_t c, uint8_t* argEnd, const RValue& result) {
  VM_DropArgs(args, c);
  uint8_t* slot = argEnd - sizeof(RValue);
  VM_StoreValue(slot, result);
  return slot;
}

// A routine may index the arguments it declares without asking the count: when fewer were
// given, the *c at *sp move down and undefined entries take the places of the missing ones,
// instead of what the caller's stack holds past them; *sp and *c then name all declared. A
// frame keeps VM_STACK_SLACK free below its deepest entry, far more than a declared count
// needs: false (the entries dropped, the error raised) only for damaged state.
bool PadArguments(VMExec* e, uint8_t** sp, int32_t* c, int32_t declared) {
  uint8_t* argEnd = *sp + (size_t)*c * sizeof(RValue);
  if (argEnd - e->stackBlock < (int64_t)declared * (int64_t)sizeof(RValue) + 8) {
    DropEntries(*sp, argEnd);
    VM_ErrorWithState(e, "DoCall :: Execution Engine type error");
    return false;
  }
  uint8_t* base = argEnd - (size_t)declared * sizeof(RValue);
  VM_PadArguments(base, *sp, *c, declared);
  *sp = base;
  *c = declared;
  return true;
}

// The call of a routine itself, which every way of calling a built-in makes (the interpreter's
// call, a function value's, script_execute's, a callback's): the guard publishes it, told given
// arguments at args and named name, and gives back on every way out what the routine changed of
// the run's state. other is read once the call is published, as the routine reads it.
// Answers false when no unwind began inside the call (BuiltinCallScope::Tidies).
template <class Guard>
[[gnu::always_inline]] inline bool RunRoutine(VMExec* e, BuiltinRoutine routine, const char* name, RValue& result,
                                              CInstance* self, CInstance* const& other, int32_t given, RValue* args,
                                              uint8_t* top) {
  Guard guard(e, name, given, args, top);
  routine(result, self, other, given, args);
  return guard.Tidies();
}

// A call left by an error or an unwind: its arguments and what the routine had set as its
// result go. Out of line, so that the call holds nothing in registers for it.
[[gnu::noinline]] void ReleaseCall(RValue* args, int32_t c, RValue* result) {
  VM_ReleaseArgs(args, c);
  RValue_Release(result);
}

// neverReturns: the load check took the code after this call as never reached from it, so a
// call that returns without an unwind (no handler took a throw and no error was raised) ends
// the run there instead, as an unwind to an older run would. Inline in its callers: the
// call of a built-in from script pays no second frame.
// given: the count the routine is told, when fewer than the c entries (padding) were passed.
template <class Guard = BuiltinGuard>
[[gnu::always_inline]] inline uint8_t* CallRoutine(VMExec* e, uint8_t* sp, BuiltinRoutine routine, const char* name,
                                                   int32_t c, CInstance* self, bool neverReturns = false,
                                                   int32_t given = -1) {
  // a call made while an unwind goes on would not see it at its return (BUILTIN_CALL_UNWIND)
  RUNNER_ASSERT(!JS_Unwinding);
  RValue* args = AlignedArgs(sp, c);
  RValue result;
  RValue_SetUndefined(&result);
  if (given < 0) given = c;
  bool tidied;
  try {
    tidied = RunRoutine<Guard>(e, routine, name, result, self, e->other, given, args, sp + (size_t)c * sizeof(RValue));
  } catch (...) {
    // a runtime error, an uncaught throw, a spent step budget: the arguments are left on a
    // stack nobody releases, so they go with it, and so does what the routine had set as its
    // result before it raised
    ReleaseCall(args, c, &result);
    throw;
  }
  // the arguments and the result are left behind by the unwind: they would leak
  if (tidied && JS_Unwinding) [[unlikely]] {
    ReleaseCall(args, c, &result);
    return VM_ApplyUnwind(g_VMCurrent, sp);  // e, as every run the routine started gave it back
  }
  if (neverReturns) {
    ReleaseCall(args, c, &result);
    VM_ReleaseLooseEntries(e);
    e->abandoned = true;
    e->pc = e->length;
    e->nextIndex = 0;
    return sp;
  }
  return Finish(args, c, sp + (size_t)c * sizeof(RValue), result);
}

bool IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL; }

bool IsValidFunction(int32_t k) {
  if (k >= 0 && k < BuiltinTable_Count()) return true;
  return k >= FUNCID_SCRIPT_BASE && Script_GetByIndex(k - FUNCID_SCRIPT_BASE) != nullptr;
}

// A number callee becomes a method object for that function; false (after the error) when
// it names none.
bool NumberToMethod(RValue* callee) {
  int32_t k = RValue_AsI32(callee);
  if (!IsValidFunction(k)) {
    VM_Error("attempting to call invalid function with script index %d", k);
    return false;
  }
  *callee = JS_ObjectValue(Method_ForFunction(k));
  return true;
}

int32_t s_BoundArgsId = -1;

void CallTooDeep(VMExec* e, int32_t calls, const char* name) {
  VM_ErrorWithState(e, "Script call depth exceeded: more than %d nested script calls (endless recursion in %s?)", calls,
                    name ? name : "<unknown>");
}

// What a run leaves of its thread's C stack: between two nested runs lie the frames of a built-in
// (several times larger in a sanitized build), and raising the error takes some more.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackKept = 2u << 20;
#else
constexpr size_t kStackKept = 512u << 10;
#endif

}  // namespace

bool VM_StackAllowsRun(VMExec* e, uintptr_t here, uintptr_t* floor) {
  if (*floor == UINTPTR_MAX) {  // the thread's first run
    uintptr_t low = 0;
    size_t size = 0;
    *floor = ThreadStackBounds(&low, &size) ? low + std::min(kStackKept, size / 2) : 0;
    if (here >= *floor) return true;
  }
  CallTooDeep(e, VM_FrameCount(), VM_CodeName(e->code));
  return false;
}

// --- frames ----------------------------------------------------------------------------------

uint8_t* VM_CallScript(CScript* script, int32_t c, uint8_t* sp, VMExec* e, KXObjectBase* arguments) {
  uint8_t* argEnd = sp + (size_t)c * sizeof(RValue);
  if (!script) {
    DropEntries(sp, argEnd);
    VM_ErrorWithState(e, "call to non-existent script\n");
    return sp;
  }
  CCode* code = script->GetCode();
  VMBuffer* buffer = code ? code->m_code : nullptr;
  if (!buffer) {
    RValue undefinedValue;
    RValue_SetUndefined(&undefinedValue);
    return Finish(AlignedArgs(sp, c), c, argEnd, undefinedValue);
  }
  if (g_CmdOptions.trace) g_pReleaseConsole->Output("script call = %s\n", script->m_name ? script->m_name : "");
  VMBuffer::Prepare(buffer);
  if (buffer->maxStack < 0) {
    DropEntries(sp, argEnd);
    VM_ErrorWithState(e, "code %s cannot run: %s", code->m_name ? code->m_name : "<unknown>", buffer->badCode);
    return sp;
  }
  if (e->depth >= VM_MAX_CALL_DEPTH) {
    DropEntries(sp, argEnd);
    CallTooDeep(e, VM_MAX_CALL_DEPTH, script->m_name);
    return sp;
  }
  if (sp - e->stackBlock < VM_CallRoom(code, c)) {
    int32_t top = e->Distance(sp);
    if (!VM_GrowStack(e, VM_CallRoom(code, c))) return sp;
    sp = e->At(top);
  }
  int32_t returnIndex = (uint32_t)e->pc <= (uint32_t)e->length ? e->buffer->pcMap[(uint32_t)e->pc / 4] : -1;
  uint8_t* top = VM_PushFrame(e, code, c, sp, e->pc, returnIndex, arguments, true);
  if (e->profiled) Profiler_Begin(&g_Profiler, PROFILE_CODE, code->m_index);  // VM_PopFrame ends it
  return top;
}

void VM_FreeTryRecords(VMCallFrame* f) {
  for (JS_TryRecord* t = f->tryRecord; t;) {
    JS_TryRecord* outer = t->previous;
    delete t;
    t = outer;
  }
  f->tryRecord = nullptr;
}

uint8_t* VM_PopFrame(VMExec* e) {
  VMCallFrame* f = e->frame;
  RUNNER_ASSERT(f != nullptr);  // every caller pops only while the depth says a frame exists
  // code that pops below its own stack can overwrite the record: refused in every build
  if (f->marker != VM_FRAME_MARKER) CorruptFrame();
  if (!f->callerCode) {
    --e->depth;
    return (uint8_t*)(f + 1);
  }
  if (e->profiled) Profiler_End(&g_Profiler);
  return VM_PopCallFrame(e, f, true);
}

namespace {

// Where the call instruction before a return position starts.
int32_t CallBefore(const VMBuffer* b, int32_t returnPc) {
  int32_t word = returnPc / 4 - 1;
  while (word > 0 && b->pcMap[word] < 0) --word;
  return word * 4;
}

}  // namespace

// Each answer walks the whole code, so a code keeps what it was asked: by position, what the
// code holds below what the instruction there takes, and all it holds there; by try hook and
// catch position, what a catch landing there keeps beneath the thrown value. None: the check
// cannot tell (or refuses).
struct VMStackFacts {
  using Entries = std::optional<std::vector<VMStackEntry>>;
  std::unordered_map<int32_t, Entries> below, at;
  std::unordered_map<int64_t, Entries> catches;
};

void VM_FreeStackFacts(VMStackFacts* facts) { delete facts; }

namespace {

VMStackFacts& FactsOf(VMBuffer* b) {
  if (!b->stackFacts) b->stackFacts = new VMStackFacts;
  return *b->stackFacts;
}

// whole: with what the instruction at pc takes, for a run stopped before it ran.
const std::vector<VMStackEntry>* EntriesBelow(CCode* code, int32_t pc, bool whole) {
  VMBuffer* b = code->m_code;
  auto [it, added] = (whole ? FactsOf(b).at : FactsOf(b).below).try_emplace(pc);
  if (added) {
    uint32_t start = code->m_startOffset >= 0 ? (uint32_t)code->m_startOffset : 0;
    std::vector<VMStackEntry> entries;
    auto probe = whole ? VM_StackAt : VM_StackBelow;
    if (probe(b->bytecode, (uint32_t)b->length, &start, 1, (uint32_t)pc, &entries)) it->second = std::move(entries);
  }
  return it->second ? &*it->second : nullptr;
}

// A for-in loop left by a throw or an error holds its record in its stack entry: the record
// goes with the entry.
void DropValueEntry(uint8_t* p) {
  RValue v = VM_LoadValue(p);
  if (RValue_Kind(&v) == VALUE_ITERATOR) JS_DropForInRecord(v.ptr);
  VM_ReleaseEntry(VMT_VAR, p);
}

// Releases the entries below what the instruction at pc takes (whole: those too), which lie
// below top, those lying wholly below keep only (an unwind keeps what lies under its resume
// position). kept, when given, receives the entries left, deepest first; the answer is
// whether they end exactly at keep.
bool ReleaseBelow(CCode* code, int32_t pc, uint8_t* top, const uint8_t* keep, std::vector<VMStackEntry>* kept = nullptr,
                  bool whole = false) {
  VMBuffer* b = code->m_code;
  const std::vector<VMStackEntry>* entries = b && pc >= 0 ? EntriesBelow(code, pc, whole) : nullptr;
  if (!entries) return top == keep;
  const uint8_t* keptEnd = top;
  for (VMStackEntry entry : *entries) {
    int32_t size = entry == VM_ENTRY_WITH ? VM_WithStateBytes(top) : entry == VM_ENTRY_VALUE ? 16 : entry == VM_ENTRY_STRING ? 8 : 4;
    uint8_t* bottom = top;
    top -= size;
    if (bottom > keep) {
      if (kept) kept->push_back(entry);
      keptEnd = top;
      continue;
    }
    if (entry == VM_ENTRY_WITH) VM_DropWithState(bottom);
    if (entry == VM_ENTRY_STRING) VM_ReleaseString(VM_Get<RefCountedString*>(top)), VM_Put(top, (RefCountedString*)nullptr);
    if (entry == VM_ENTRY_VALUE) DropValueEntry(top);
  }
  return keptEnd == keep;
}

}  // namespace

// An unwind pops the frame: what its code had pushed goes with it, and the caller's running
// instruction is its call, so that an unwind that goes on can release the caller's entries.
void VMExec::PopFrame() {
  ReleaseBelow(code, instrPos, (uint8_t*)frame, (uint8_t*)frame);
  VMCallFrame* f = frame;
  VM_PopFrame(this);
  if (f->callerCode) instrPos = CallBefore(buffer, pc);
}

void VM_ReleaseFrameEntries(VMExec* e, int32_t pc) { ReleaseBelow(e->code, pc, (uint8_t*)e->frame, (uint8_t*)e->frame); }

void VM_ReleaseLooseEntries(VMExec* e) {
  VMCallFrame* f = e->frame;
  CCode* code = e->code;
  int32_t pc = e->instrPos;
  bool whole = e->stoppedBefore;
  for (int32_t depth = e->depth; f && code && f->marker == VM_FRAME_MARKER; --depth) {
    ReleaseBelow(code, pc, (uint8_t*)f, (uint8_t*)f, nullptr, whole);
    whole = false;
    if (depth <= 0 || !f->callerCode || !f->callerCode->m_code) return;
    VMBuffer::Prepare(f->callerCode->m_code);
    code = f->callerCode;
    pc = CallBefore(code->m_code, f->returnPc);
    f = FrameAt(e, f->callerFrameDistance);
  }
}

namespace {

// The catch code was checked as running with what its try's hook left beneath it and the
// thrown value on that: held, what the stack holds under the resume position, must be it.
bool CatchLands(VMExec* e, const std::vector<VMStackEntry>& held) {
  VMBuffer* b = e->code->m_code;
  if (!b || JS_ResumeHookPosition < 0) return false;
  int64_t key = (int64_t)JS_ResumeHookPosition << 32 | (uint32_t)e->pc;
  auto [it, added] = FactsOf(b).catches.try_emplace(key);
  if (added) {
    uint32_t start = e->code->m_startOffset >= 0 ? (uint32_t)e->code->m_startOffset : 0;
    std::vector<VMStackEntry> kept;
    if (VM_CatchLands(b->bytecode, (uint32_t)b->length, &start, 1, (uint32_t)JS_ResumeHookPosition, (uint32_t)e->pc, &kept))
      it->second = std::move(kept);
  }
  return it->second && *it->second == held;
}

}  // namespace

// A catch position is a value the code pushed: one that is no instruction start ends the code
// instead of running from the middle of an instruction or outside it.
void VMExec::JumpTo(int32_t position) {
  const int32_t* pcMap = buffer ? buffer->pcMap : nullptr;
  bool start = pcMap && position >= 0 && position < length && position % 4 == 0 && pcMap[position / 4] >= 0;
  pc = start ? position : length;
  nextIndex = start ? pcMap[position / 4] : 0;
}

uint8_t* VM_ApplyUnwind(VMExec* e, uint8_t* sp) {
  if (JS_CatchingRun != e) {  // the unwind has popped every frame of this run it could
    VM_ReleaseLooseEntries(e);
    e->abandoned = true;
    e->pc = e->length;
    e->nextIndex = 0;
    return sp;
  }
  JS_Unwinding = false;
  e->nextIndex = -1;  // frames may have been popped: the run loop reloads the code
  uint8_t* resume = e->At(JS_ResumeStackPosition);
  std::vector<VMStackEntry> held;
  bool aligned = e->code && ReleaseBelow(e->code, e->instrPos, (uint8_t*)e->frame, resume, &held);
  if (e->pc < e->length && (!aligned || !CatchLands(e, held))) e->pc = e->length;
  if (e->pc >= e->length) return resume;  // no catch code runs to take the value
  uint8_t* top = e->At(JS_ResumeStackPosition) - sizeof(RValue);
  RValue v;
  RValue_CopyShared(&v, &JS_PendingException);
  VM_StoreValue(top, v);
  e->argCount = JS_ResumeArgCount;
  e->args = (RValue*)e->At(JS_ResumeArgBase);
  g_CurrentArgs = e->args;
  g_CurrentArgCount = e->argCount;
  return top;
}

bool VM_HandlerExists() {
  for (VMExec* e = g_VMCurrent; e; e = e->older) {
    VMCallFrame* f = e->frame;
    int32_t depth = e->depth;
    while (f && depth >= 1 && !f->tryRecord) {
      if (f->marker != VM_FRAME_MARKER) CorruptFrame();
      f = FrameAt(e, f->callerFrameDistance);
      --depth;
    }
    if (f && f->tryRecord && (f->tryRecord->catchPosition != -1 || f->tryRecord->finallyPosition != -1)) return true;
  }
  return false;
}

[[gnu::noinline]] void VM_DropArgsFrom(const uint8_t* p, int32_t n) {
  for (const uint8_t* end = p + (size_t)n * sizeof(RValue); p != end; p += sizeof(RValue)) {
    RValue v = VM_LoadValue(p);
    RValue_Release(&v);
  }
}

[[gnu::noinline]] void VM_DropArgsPastText(const uint8_t* p, int32_t n) {
  RefCountedString_Free(VM_Get<RefCountedString*>(p + offsetof(RValue, str)));
  VM_DropArgsFrom(p + sizeof(RValue), n - 1);
}

// --- the call instruction --------------------------------------------------------------------

// No routine, the profiler on, the throw helper, fewer arguments than declared; record is id's
// (null for none).
[[gnu::noinline]] uint8_t* VM_CallBuiltinOther(VMExec* e, uint8_t* sp, int32_t id, int32_t c, const BuiltinRecord* record) {
  BuiltinRoutine routine = record ? record->routine : nullptr;
  if (!routine) {
    DropEntries(sp, sp + (size_t)c * sizeof(RValue));
    VM_ErrorWithState(e, "DoCall :: Execution Engine type error");
    return sp;
  }
  int32_t given = c;
  if (c < record->argCount && !PadArguments(e, &sp, &c, record->argCount)) return sp;
  ProfileScope profile(PROFILE_BUILTIN, id);
  // Only the interpreter's helpers, named "@@...@@", can be the throw that never returns.
  return CallRoutine(e, sp, routine, record->name, c, e->self, record->name[0] == '@' && VM_NeverReturns(id), given);
}

namespace {

constexpr int32_t kAnyCount = -1;

// The call of a routine that is not the throw helper with the profiler off, under Guard (a
// plain built-in's or a helper's that changes the run's state), of N arguments (kAnyCount: of
// c): it keeps nothing of the other cases, and with the count known the arguments' release is
// unrolled, so it holds fewer registers and makes fewer tests. A call of a known count is given
// all the built-in declares (VM_CallIndex).
template <class Guard, int32_t N>
[[gnu::noinline]] uint8_t* CallOf(VMExec* e, uint8_t* sp, const BuiltinRecord* record, int32_t c) {
  const int32_t count = N == kAnyCount ? c : N;
  RUNNER_ASSERT(N == kAnyCount || count >= record->argCount);
  // arguments that lie off the 8-byte boundary (below a 4-byte entry) move first, which the
  // other call does
  if ((N == kAnyCount && count < record->argCount) || ((uintptr_t)sp & 7)) [[unlikely]]
    return VM_CallBuiltinOther(e, sp, (int32_t)(record - g_BuiltinTable.records), c, record);
  return CallRoutine<Guard>(e, sp, record->routine, record->name, count, e->self);
}

// A row without a routine and the throw helper take the other call at every count.
uint8_t* SpecialCall(VMExec* e, uint8_t* sp, const BuiltinRecord* record, int32_t c) {
  return VM_CallBuiltinOther(e, sp, (int32_t)(record - g_BuiltinTable.records), c, record);
}

}  // namespace

static_assert(BUILTIN_PLAIN == 1 && BUILTIN_SPECIAL == 2, "the rows of the calls by flags");
const VMBuiltinCall g_VMBuiltinCalls[BUILTIN_SPECIAL + 1][VM_CALL_COUNTS + 1] = {
    {CallOf<BuiltinGuard, 0>, CallOf<BuiltinGuard, 1>, CallOf<BuiltinGuard, 2>, CallOf<BuiltinGuard, 3>,
     CallOf<BuiltinGuard, kAnyCount>},
    {CallOf<PlainBuiltinGuard, 0>, CallOf<PlainBuiltinGuard, 1>, CallOf<PlainBuiltinGuard, 2>,
     CallOf<PlainBuiltinGuard, 3>, CallOf<PlainBuiltinGuard, kAnyCount>},
    {SpecialCall, SpecialCall, SpecialCall, SpecialCall, SpecialCall},
};

namespace {

uint8_t* CallExtension(VMExec* e, uint8_t* sp, int32_t index, int32_t c) {
  uint8_t* argEnd = sp + (size_t)c * sizeof(RValue);
  RValue* args = AlignedArgs(sp, c);
  RValue result;
  RValue_SetUndefined(&result);
  FunctionId_CallExtension(index, c, args, &result);
  g_VMCurrent = e;
  JS_SetCurrentRun(e);
  return Finish(args, c, argEnd, result);
}

// Damaged code can name more arguments than the running frame has entries above its record;
// taking them would read and release the record itself as values.
bool EntriesOnStack(VMExec* e, const uint8_t* sp, int32_t entries) {
  if (!e->frame || sp + (size_t)entries * sizeof(RValue) <= (const uint8_t*)e->frame) return true;
  VM_ErrorWithState(e, "call with %d arguments, more than the stack holds", entries);
  return false;
}

}  // namespace

VM_HANDLER(DoCallBuiltin) {
  int32_t c = (int32_t)(word & 0xFFFF);
  if (!EntriesOnStack(exec, sp, c)) return sp;
  return VM_CallBuiltin(exec, sp, VM_Get<int32_t>(operand), c);
}

VM_HANDLER(DoCallScript) {
  int32_t id = VM_Get<int32_t>(operand), c = (int32_t)(word & 0xFFFF);
  if (!EntriesOnStack(exec, sp, c)) return sp;
  return VM_CallScript(Script_GetByIndex(id - FUNCID_SCRIPT_BASE), c, sp, exec, nullptr);
}

namespace {

uint8_t* CallValue(VMExec* e, uint8_t* sp, int32_t c);

}  // namespace

VM_HANDLER(DoCall) {
  int32_t given = (int32_t)(word & 0xFFFF);
  // callv also takes the callee and its self below the arguments
  if (!EntriesOnStack(exec, sp, VM_Type1(word) == VMT_VAR ? given + 2 : given)) return sp;
  if (VM_Type1(word) == VMT_VAR) return CallValue(exec, sp, given);
  if (VM_Type1(word) != VMT_INT || !(word & VM_WORD_HAS_OPERAND)) {
    VM_ErrorWithState(exec, "DoCall :: Execution Engine type error");
    return sp;
  }
  int32_t id = VM_Get<int32_t>(operand);
  int32_t c = given;
  if (id < FUNCID_SCRIPT_BASE) return VM_CallBuiltin(exec, sp, id, c);
  if (id < FUNCID_EXTENSION_BASE) {
    if (id == FUNCID_EXTENSION_BASE - 1) {  // the script is named by the top entry
      if (c < 1) {
        VM_ErrorWithState(exec, "DoCall :: Execution Engine type error");
        return sp;
      }
      RValue top = VM_LoadValue(sp);
      id = RValue_AsI32(&top);
      RValue_Release(&top);
      sp += sizeof(RValue);
      --c;
    }
    return VM_CallScript(Script_GetByIndex(id - FUNCID_SCRIPT_BASE), c, sp, exec, nullptr);
  }
  return CallExtension(exec, sp, id - FUNCID_EXTENSION_BASE, c);
}

namespace {

// A callv that calls nothing drops its entries from sp to argEnd and leaves undefined as the
// result, or goes on with the unwind its failure started.
uint8_t* NothingCalled(VMExec* e, uint8_t* sp, uint8_t* argEnd) {
  DropEntries(sp, argEnd);
  if (JS_Unwinding) return VM_ApplyUnwind(e, sp);
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  uint8_t* slot = argEnd - sizeof(RValue);
  VM_StoreValue(slot, undefinedValue);
  return slot;
}

// The self of a method call: the bound struct, else the self entry as an object or target.
CInstance* MethodSelf(VMExec* e, CScriptRef* function, const RValue& selfValue) {
  if (RValue_Kind(&function->m_boundThis) == VALUE_OBJECT && function->m_boundThis.obj)
    return KXObjectBase_AsSelf(function->m_boundThis.obj);
  uint32_t k = RValue_Kind(&selfValue);
  if (k == VALUE_OBJECT) return KXObjectBase_AsSelf(selfValue.obj);
  if (k == VALUE_PTR) return (CInstance*)selfValue.ptr;
  int32_t target = RValue_AsI32(&selfValue);
  CInstance* found = Target_FirstInstance(e->self, e->other, target);
  if (!found) VM_Error("Unable to get object for index %d\n", target);
  return found;
}

// The function's bound arguments (an "Array" object whose elements holder keeps them in its
// slots), copied in front of the c arguments at args; the first two take the places of the
// callee and self entries, more go below them, the stack growing when it must. Answers the
// new lowest argument; the count and the arguments' end follow.
// The cell of the function's bound arguments, null when it has none.
RValue* BoundArgsCell(const CScriptRef* function) {
  if (!function->m_map) return nullptr;
  if (s_BoundArgsId < 0) s_BoundArgsId = VariableId_FindOrAdd(nullptr, "[[BoundArgs]]");
  return KXObjectBase_FindSlot(const_cast<CScriptRef*>(function), s_BoundArgsId);
}

uint8_t* PrependBoundArgs(VMExec* e, CScriptRef* function, uint8_t* args, uint8_t** argEnd, int32_t* c) {
  RValue* cell = BoundArgsCell(function);
  if (!cell || RValue_Kind(cell) != VALUE_OBJECT || !cell->obj) return args;
  RValue* elements = KXObjectBase_FindSlot(cell->obj, JS_ELEMENTS_CELL);
  if (!elements || RValue_Kind(elements) != VALUE_OBJECT || !elements->obj) return args;
  KXObjectBase* holder = elements->obj;
  int32_t b = (int32_t)holder->m_slotCount;
  if (b <= 0) return args;
  int64_t below = (int64_t)b * (int64_t)sizeof(RValue) - 2 * (int64_t)sizeof(RValue);
  if (below > 0 && args - 2 * sizeof(RValue) - e->stackBlock < below + VM_STACK_SLACK) {
    int32_t argsAt = e->Distance(args), endAt = e->Distance(*argEnd);
    if (!VM_GrowStack(e, (int32_t)below + VM_STACK_SLACK)) return args;
    args = e->At(argsAt);
    *argEnd = e->At(endAt);
  }
  uint8_t* base = args - (size_t)b * sizeof(RValue);
  for (int32_t i = 0; i < b; ++i) {
    RValue copy;
    RValue_SetUndefined(&copy);
    if (RValue* bound = KXObjectBase_GetCell(holder, i)) RValue_CopyShared(&copy, bound);
    VM_StoreValue(base + (size_t)i * sizeof(RValue), copy);
  }
  *c += b;
  return base;
}

// The function a callv's callee entry names (the entry then holds it) and its self; null, after
// raising the error, when the callee is no function.
CScriptRef* CalledFunction(VMExec* e, uint8_t* sp, CInstance** self) {
  RValue callee = VM_LoadValue(sp);
  if (IsNumberKind(RValue_Kind(&callee)) && !NumberToMethod(&callee)) return nullptr;
  VM_StoreValue(sp, callee);
  if (RValue_Kind(&callee) != VALUE_OBJECT || !callee.obj || !JS_IsFunctionObject(callee.obj)) {
    if (RValue_Kind(&callee) == VALUE_UNSET)
      JS_ThrowReferenceError("Invalid callv target");
    else if (!g_VMBadReferenceMode)
      JS_ThrowTypeError("Invalid callv target #2");
    return nullptr;
  }
  CScriptRef* function = (CScriptRef*)callee.obj;
  *self = MethodSelf(e, function, VM_LoadValue(sp + 16));
  if (!function->m_script && !function->m_nativeRoutine) {
    JS_ThrowTypeError("Invalid callv target #1");
    return nullptr;
  }
  return function;
}

}  // namespace

bool VM_HasBoundArgs(const CScriptRef* function) { return BoundArgsCell(function) != nullptr; }

void VM_BindMethodScope(VMExec* e, const CScriptRef* function) {
  if (RValue_Kind(&function->m_boundScope) == VALUE_OBJECT && function->m_boundScope.obj) {
    e->locals->m_secondLink = function->m_boundScope.obj;
    GC_WriteBarrier(e->locals, e->locals->m_secondLink);
  }
  if (e->code->m_flags & CODE_KEEPS_LOCALS) e->KeepLocals();
}

namespace {

uint8_t* CallValue(VMExec* e, uint8_t* sp, int32_t c) {
  uint8_t* args = sp + 32;
  uint8_t* argEnd = args + (size_t)c * sizeof(RValue);
  CInstance* self = nullptr;
  CScriptRef* function;
  try {
    function = CalledFunction(e, sp, &self);
  } catch (...) {  // a raised runtime error
    DropEntries(sp, argEnd);
    throw;
  }
  if (!function) return NothingCalled(e, sp, argEnd);
  RValue callee = VM_LoadValue(sp);
  RValue selfValue = VM_LoadValue(sp + 16);
  RValue_Release(&selfValue);
  bool bound = RValue_Kind(&function->m_boundThis) == VALUE_OBJECT && function->m_boundThis.obj;
  if (bound) args = PrependBoundArgs(e, function, args, &argEnd, &c);
  if (!function->m_script) {
    int32_t given = c;
    if (c < function->m_nativeArgCount && !PadArguments(e, &args, &c, function->m_nativeArgCount)) {
      RValue_Release(&callee);
      return args;
    }
    // the callee entry keeps the function reachable until the call is done
    uint8_t* top = CallRoutine(e, args, function->m_nativeRoutine, VM_FunctionCallee(function).name, c, self, false, given);
    if (top == argEnd - sizeof(RValue)) RValue_Release(&callee);
    return top;
  }
  CCode* code = function->m_script->GetCode();
  uint32_t flags = code ? code->m_flags : 0;
  KXObjectBase* argumentsObject = nullptr;
  if (flags & CODE_USES_ARGUMENTS) {
    RValue a;
    RValue_SetUndefined(&a);
    RValue* aligned = AlignedArgs(args, c);
    JS_NewArgumentsObject(&a, function, c, aligned, false);
    args = (uint8_t*)aligned;
    argumentsObject = RValue_Kind(&a) == VALUE_OBJECT ? a.obj : nullptr;
  }
  RValue_Release(&callee);
  // the frame keeps the callee's arguments up to the caller's stack top above the entries
  int32_t depth = e->depth;
  uint8_t* top = VM_CallScript(function->m_script, (int32_t)((argEnd - args) / (int32_t)sizeof(RValue)), args, e, argumentsObject);
  if (e->depth > depth && e->locals) VM_BindMethodScope(e, function);  // the callee's frame and locals are made
  e->self = self;
  VM_PublishCall(e);
  return top;
}

}  // namespace

// --- returns ---------------------------------------------------------------------------------

namespace {

// A return or exit from the run's base frame: the stack is left empty, and the run ends.
inline uint8_t* EndAtBase(VMExec* e) {
  e->pc = e->length;
  e->nextIndex = e->buffer->pcMap ? e->buffer->pcMap[e->length / 4] : 0;
  return (uint8_t*)e->frame;
}

}  // namespace

VM_HANDLER(DoRet) {
  uint32_t t = VM_Type1(word);
  if (sp + kVMStackBytes[t] != (uint8_t*)exec->frame) VM_ReleaseFrameEntries(exec, exec->instrPos);
  RValue v;
  if (t == VMT_VAR) {
    v = VM_LoadValue(sp);  // the entry's value moves to the caller
  } else if (t == VMT_ERROR) {
    RValue_SetUndefined(&v);
  } else if (!VM_EntryToValue(t, sp, &v)) {
    RValue_SetUndefined(&v);
  } else if (t == VMT_STRING) {
    RValue shared;
    RValue_CopyShared(&shared, &v);  // the entry's reference is dropped with the entry below
    VM_ReleaseString(VM_Get<RefCountedString*>(sp));
    v = shared;
  }
  if (exec->depth == 0) {
    if (exec->result) *exec->result = v;
    else RValue_Release(&v);
    return EndAtBase(exec);
  }
  uint8_t* top = VM_PopFrame(exec) - sizeof(RValue);
  VM_StoreValue(top, v);
  return top;
  (void)operand;
}

VM_HANDLER(DoExit) {
  if (sp != (uint8_t*)exec->frame) VM_ReleaseFrameEntries(exec, exec->instrPos);
  if (exec->depth == 0) return EndAtBase(exec);
  uint8_t* top = VM_PopFrame(exec) - sizeof(RValue);
  RValue u;
  RValue_SetUndefined(&u);
  VM_StoreValue(top, u);
  return top;
  (void)word, (void)operand;
}

// --- calls from native code ------------------------------------------------------------------

VMNativeCallee VM_BuiltinCallee(int32_t id) {
  VMNativeCallee callee;
  if (const BuiltinRecord* record = BuiltinTable_Record(id)) {
    callee.routine = record->routine;
    callee.declared = record->argCount;
    callee.name = record->name;
    callee.id = id;
  }
  return callee;
}

VMNativeCallee VM_FunctionCallee(const CScriptRef* function) {
  VMNativeCallee callee;
  callee.routine = function->m_nativeRoutine;
  callee.declared = function->m_nativeArgCount;
  // a built-in's value is named as the built-in, while its row still holds its routine
  const BuiltinRecord* record = BuiltinTable_Record(function->m_builtinId);
  if (record && record->routine == function->m_nativeRoutine) {
    callee.name = record->name;
    callee.id = function->m_builtinId;
  } else if (function->m_name) {
    callee.name = function->m_name;
  }
  return callee;
}

void VM_CallNative(const VMNativeCallee& callee, RValue* result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  if (!callee.routine) return VM_Error("DoCall :: Execution Engine type error");
  if (argc < 0) argc = 0;
  // Fewer than declared: the routine reads copies with undefined after, as on the stack.
  constexpr int32_t kInPlace = 8;
  RValue inPlace[kInPlace];
  std::vector<RValue> heap;
  RValue* given = args;
  if (argc < callee.declared) {
    if (callee.declared > kInPlace) heap.resize((size_t)callee.declared);
    given = callee.declared > kInPlace ? heap.data() : inPlace;
    VM_PadArguments((uint8_t*)given, argc ? (uint8_t*)args : (uint8_t*)given, argc, callee.declared);
  }
  std::optional<ProfileScope> profile;
  if (callee.id >= 0) profile.emplace(PROFILE_BUILTIN, callee.id);
  VMExec* e = g_VMCurrent;  // the run that called the built-in calling this one, if any
  try {
    RunRoutine<BuiltinGuardOf<true>>(e, callee.routine, callee.name, *result, self, other, argc, given,
                                     e ? e->callTop : nullptr);
  } catch (...) {
    // what the routine had set as its result before it raised goes, as on the interpreter's call
    RValue_Release(result);
    RValue_SetUndefined(result);
    throw;
  }
}

bool Method_Prepare(MethodCall* call, CInstance* self, CInstance* other, const RValue* callee) {
  RValue function = *callee;
  if (IsNumberKind(RValue_Kind(&function)) && !NumberToMethod(&function)) return false;
  if (RValue_Kind(&function) != VALUE_OBJECT || !function.obj || !JS_IsFunctionObject(function.obj)) {
    VM_Error("argument is not a method, unable to call");
    return false;
  }
  CScriptRef* f = (CScriptRef*)function.obj;
  call->native = f->m_nativeRoutine ? VM_FunctionCallee(f) : VMNativeCallee{};
  call->self = self;
  call->other = other;
  if (f->m_nativeRoutine) {
    if (RValue_Kind(&f->m_boundThis) == VALUE_OBJECT && f->m_boundThis.obj) call->self = KXObjectBase_AsSelf(f->m_boundThis.obj);
  } else {
    JS_PrepareCall(&call->script, (KXObjectBase*)self, (KXObjectBase*)other, f);
  }
  return true;
}

void Method_CallPrepared(const MethodCall& call, RValue* result, int32_t argc, RValue* args) {
  RValue_Release(result);
  RValue_SetUndefined(result);
  if (call.native.routine) return VM_CallNative(call.native, result, call.self, call.other, argc, args);
  // The callee's argument area owns its values (a store over one releases it): it gets
  // counted copies, released after the call however it ends.
  constexpr int32_t kArgsInPlace = 4;
  RValue inPlace[kArgsInPlace];
  RValue* copies = argc <= kArgsInPlace ? inPlace
                                        : (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)argc, "Files/Code/VM_Exec", __LINE__, true);
  for (int32_t i = 0; i < argc; ++i) RValue_CopyShared(&copies[i], &args[i]);
  struct Release {
    RValue* v;
    int32_t n;
    bool heap;
    ~Release() {
      for (int32_t i = 0; i < n; ++i) RValue_Release(&v[i]);
      if (heap) MemoryManager::Free(v);
    }
  } release{copies, argc, copies != inPlace};
  JS_CallPrepared(call.script, result, argc, copies);
}

void Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* callee, RValue* args) {
  MethodCall call;
  if (Method_Prepare(&call, self, other, callee)) Method_CallPrepared(call, result, argc, args);
}

// --- the call stack --------------------------------------------------------------------------

namespace {

int32_t LineOf(CCode* code, int32_t position) {
  if (!code || !code->m_debugInfo) return -1;
  const DebugInfoEntry* entry = DebugInfo_FindEntry(code->m_debugInfo, position);
  return DebugInfo_GetLine(entry, CCode_GetSource(code), nullptr);
}

// Visits every level, newest first: each run's running code, then each of its script frames.
template <typename Visit>
void WalkStack(Visit visit) {
  for (VMExec* e = g_VMCurrent; e; e = e->older) {
    visit(e->code, VM_CodeName(e->code), e->instrPos);
    VMCallFrame* f = e->frame;
    for (int32_t d = e->depth; f && d > 0; --d) {
      if (f->marker != VM_FRAME_MARKER) CorruptFrame();
      visit(f->callerCode, VM_CodeName(f->callerCode), f->returnPc - 1);
      f = FrameAt(e, f->callerFrameDistance);
    }
  }
}

}  // namespace

int32_t VM_FrameCount() {
  int32_t n = 0;
  for (VMExec* e = g_VMCurrent; e; e = e->older) n += e->depth + 1;
  return n;
}

char* VM_GetCallStackText() {
  if (!g_VMCurrent) return String_Duplicate("allocated_outside_vm:-1");
  std::string text;
  WalkStack([&](CCode* code, const char* name, int32_t position) {
    char line[64];
    snprintf(line, sizeof line, ":%d\n", LineOf(code, position));
    text += name ? name : "";
    text += line;
  });
  return String_Duplicate(text.c_str());
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t maxDepth = argc > 0 ? KXGI32(args, 0) : 100;
  int32_t total = VM_FrameCount();
  int32_t n = maxDepth < total ? maxDepth : total;
  if (n < 0) n = 0;
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, n + 1);
  int32_t i = 0;
  WalkStack([&](CCode* code, const char* name, int32_t position) {
    if (i >= n) return;
    char text[1024];
    bool lines = code && code->m_debugInfo;
    if (lines)
      snprintf(text, sizeof text, "%s:%d", name ? name : "", LineOf(code, position));
    else
      snprintf(text, sizeof text, "%s", name ? name : "");
    RValue_InitString(&array->m_items[i++], text);
  });
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}
