// The argument readers every built-in uses, and the temporary text arena behind KXGS.
//
// Each reader takes args[i] of the running call, accepts a fixed set of kinds, converts, and
// reports anything else through VM_Error with the running built-in's name, the position
// i + 1 and the kind found; in quiet mode it returns its fall-back. A reader never reads
// past the arguments of the running call: a missing argument reads as undefined.
// Texts from KXGS stay valid until TempString_Reset (after every built-in call and run).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "value/builtin_call.h"
#include "value/builtin_table.h"
#include "value/rvalue.h"
#include "value/variables.h"

int64_t KXGI64(RValue* args, int32_t i);
// A size or count: read as KXGI32 reads it but not wrapped to 32 bits, so that a size no
// built-in can hold stays too large (past the 64-bit range, the nearest end; NaN 0).
int64_t KXGSize(RValue* args, int32_t i);
// An index, position, offset or count within a container: read whole as a size is, so that
// one past 32 bits stays outside the container instead of wrapping onto another element
// (inline below, with the other readers).
bool KXGB(RValue* args, int32_t i);
void* KXGPtr(RValue* args, int32_t i);
int64_t KXGPtrOrInt(RValue* args, int32_t i);
// KXGR, KXGI32, KXGU32, KXGF, KXGIndex, KXGId and KXGS: inline, below the running call's record.

// KXGR of anything but a real the reader reads; KXGI32 and KXGU32 of anything but such a real
// within the int32 range; KXGS of anything but such a string with a text.
double KXGR_Other(RValue* args, int32_t i);
int32_t KXGI32_Other(RValue* args, int32_t i);
uint32_t KXGU32_Other(RValue* args, int32_t i);
float KXGF_Other(RValue* args, int32_t i);
int32_t KXGId_Other(RValue* args, int32_t i);
const char* KXGS_Other(RValue* args, int32_t i);
// Inline, as most built-ins read a real, an index or a text and little else.
inline bool BuiltinCall_Gave(const RValue* args, int32_t i) {
  const BuiltinCall* call = g_BuiltinCall;
  return args == call->args && (uint32_t)i < (uint32_t)call->count;
}
// Whether a reader reads args[i] itself: an argument the running call was given, or any value
// that is not the call's arguments (a built-in's own value, as a buffer's encoder hands one).
inline bool BuiltinCall_Reads(const RValue* args, int32_t i) {
  const BuiltinCall* call = g_BuiltinCall;
  if (args == call->args) [[likely]]
    return (uint32_t)i < (uint32_t)call->count;
  return i >= 0;
}
inline double KXGR(RValue* args, int32_t i) {
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL) return args[i].real;
  return KXGR_Other(args, i);
}
// d truncated, when that lies in the int32 range (NaN does not): one conversion and one compare
// where the range's two ends would take two.
[[gnu::always_inline]] inline bool Args_TruncatedInt32(double d, int32_t* out) {
  int64_t x = _mm_cvttsd_si64(_mm_set_sd(d));  // INT64_MIN for NaN and past the int64 range
  *out = (int32_t)x;
  return *out == x;
}
inline int32_t KXGI32(RValue* args, int32_t i) {
  int32_t n;  // truncated, as the wrap does
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL && Args_TruncatedInt32(args[i].real, &n)) return n;
  return KXGI32_Other(args, i);
}
// Within the int32 range the unsigned reader takes the same low 32 bits as KXGI32.
inline uint32_t KXGU32(RValue* args, int32_t i) {
  int32_t n;
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL && Args_TruncatedInt32(args[i].real, &n)) return (uint32_t)n;
  return KXGU32_Other(args, i);
}
inline float KXGF(RValue* args, int32_t i) {
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL) return (float)args[i].real;
  return KXGF_Other(args, i);
}
// KXGIndex, its common case inline: a real the reader reads.
inline int64_t KXGIndex(RValue* args, int32_t i) {
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL) {
    double d = args[i].real;
    if (d > -9223372036854775808.0 && d < 9223372036854775808.0) return (int64_t)d;  // truncated, as a size is
  }
  return KXGSize(args, i);
}
// KXGIndex for a routine taking 32 bits, over a container no larger than that: one past the
// int32 range reads as its nearest end, which lies outside the container as the whole does.
inline int32_t KXGIndex32(RValue* args, int32_t i) {
  int64_t index = KXGIndex(args, i);
  return index < INT32_MIN ? INT32_MIN : index > INT32_MAX ? INT32_MAX : (int32_t)index;
}
// An id of any kind (a container, buffer, asset, resource, handle): read whole, as an index is,
// so that one outside the int32 range (infinity too) names nothing instead of wrapping onto
// another id. It reads as kNoId, which no table holds and which, unlike the negative ids, no
// built-in takes for a keyword (none, self, all, the default font); NaN reads as 0, as KXGI32
// reads it.
constexpr int32_t kNoId = INT32_MAX;
inline int32_t KXGId(RValue* args, int32_t i) {
  int32_t n;
  if (BuiltinCall_Reads(args, i) && RValue_Kind(&args[i]) == VALUE_REAL && Args_TruncatedInt32(args[i].real, &n)) return n;
  return KXGId_Other(args, i);
}
inline const char* KXGS(RValue* args, int32_t i) {
  if (BuiltinCall_Gave(args, i))
    if (const char* text = RValue_Text(&args[i])) return text;
  return KXGS_Other(args, i);
}

// A resource freed while a built-in runs (by a script a conversion or a callback ran) may still
// be held by a built-in that looked it up. Every kind's look-up pins what it answers for the
// running call (Builtin_Pin), and every kind's destroy hands the object (and the storage it
// owns) to Builtin_DeferFree once its id names it no more: one no running call pins is freed
// at once; a pinned one when the last call pinning it returns, so a built-in holding it reaches
// a dead object, never freed memory nor the resource that took its id, and what waits is
// bounded by what the calls on the stack looked up.
using BuiltinFreeRoutine = void (*)(void* object);
void Builtin_DeferFree(void* object, BuiltinFreeRoutine routine);
template <class T>
void Builtin_DeferDelete(T* object) {
  if (object) Builtin_DeferFree(object, [](void* p) { delete static_cast<T*>(p); });
}
// What a running call looked up: the first object in its record's slot (BuiltinCall::pin), the
// others on one stack of pins, the oldest first, each tagged with the call that made it, so
// that a call's return tells by one compare whether the newest pin is its own. items[0] is a
// null tagged with no call, so the newest pin can be read without a test. Main thread only, as
// the look-ups are.
struct BuiltinPin {
  const void* object;
  const BuiltinCall* call;
};
struct BuiltinPins {
  BuiltinPin* top;   // the newest pin
  BuiltinPin* last;  // the last place the storage has
  BuiltinPin* items;
};
extern BuiltinPins g_BuiltinPins;
// Builtin_Pin past a call's first pin (and outside every call, where it pins nothing).
void Builtin_PinMore(const void* object);
// How many places the stack of pins takes, items[0] included (the calls' first pins aside).
inline int32_t Builtin_PinHeight() { return (int32_t)(g_BuiltinPins.top - g_BuiltinPins.items) + 1; }
// A built-in that looks a resource up by its id pins the object it found for the rest of its
// call (and of any call it runs inside, as that outlives it). The first pin of a call costs a
// test and a store, a loop looking the same one up two compares. Outside every call the record's
// slot holds a mark that is no object, so another thread's look-up (the debugger's) while none
// runs pins nothing.
inline void Builtin_Pin(const void* object) {
  BuiltinCall* call = g_BuiltinCall;
  if (!call->pin) {
    call->pin = object;
    return;
  }
  if (call->pin != object) Builtin_PinMore(object);
}
// How many freed objects wait for a call's return. A call an object waits for has a pin of its
// own on the stack (one is added if its slot held the object), so that its return, taking its
// pins off, frees what waited for it.
extern int32_t g_BuiltinWaiting;
void Builtin_FreeDue(const BuiltinCall* call);
// The most objects that waited at once since the last reset (the tests of the bound).
int64_t Builtin_WaitingPeak();
void Builtin_ResetWaitingPeak();


char* TempString_Alloc(int32_t n);
void TempString_Reset();
// Where the arena stands; TempString_Release frees what was taken since. A built-in releases
// to its own mark when it returns, so that one called from a script it runs (a toString, a
// callback) does not take the texts its caller still reads. Every call of a built-in marks
// and releases, so both are inline, and a built-in that took no text costs one compare.
struct TempStringMark {
  // The first free byte of the newest block (null before the first block). Live blocks never
  // overlap, so it names the block and the bytes taken from it at once.
  char* end;
};
struct TempStringTop {
  void* block;  // the newest block
  char* end;    // its first free byte
};
extern TempStringTop g_TempStringTop;
inline TempStringMark TempString_Mark() { return {g_TempStringTop.end}; }
void TempString_ReleaseTaken(TempStringMark mark);
inline void TempString_Release(TempStringMark mark) {
  if (mark.end != g_TempStringTop.end) TempString_ReleaseTaken(mark);
}

// The return of the running call that has more to give back than its record (its tidy): it
// is withdrawn, then its pins go, what waited for them, and its texts. It is found as the
// running call, so that its return passes nothing.
void BuiltinCall_Tidy();

// Publishes a built-in call for its lifetime; every call of a built-in, however it is made, is
// bracketed by one. At its end the call's own pins go (and what waited on them) and so do the
// texts it took.
class BuiltinCallScope {
 public:
  BuiltinCallScope(const char* name, int32_t argc, RValue* args) {
    // texts is left as it is: it is read only once the call took a text, which sets it
    m_call.name = name;
    m_call.args = args;
    m_call.count = argc;
    m_call.tidy = 0;
    m_call.owners = g_OwnerStack.count;
    m_call.outer = g_BuiltinCall;
    m_call.pin = nullptr;
    g_BuiltinCall = &m_call;
  }
  // Inline on every way out, an unwind's clean-up too, so that none keeps a register for it.
  [[gnu::always_inline]] ~BuiltinCallScope() {
    if (m_call.tidy) [[unlikely]]
      BuiltinCall_Tidy();
    else
      g_BuiltinCall = m_call.outer;
  }
  BuiltinCallScope(const BuiltinCallScope&) = delete;
  BuiltinCallScope& operator=(const BuiltinCallScope&) = delete;
  // Whether the return has more to do than withdraw the call, an unwind that may go on among
  // it (BUILTIN_CALL_UNWIND); read just before the end, it costs no test of its own.
  bool Tidies() const { return m_call.tidy != 0; }

 private:
  BuiltinCall m_call;
};
