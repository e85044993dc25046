// Argument readers: one table of kinds per reader, one message routine.
#include "value/args.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/language_link.h"

namespace {

const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};

// The running built-in's name, as a message gives it.
const char* BuiltinName() { return g_BuiltinCall->name ? g_BuiltinCall->name : ""; }

// The argument, or undefined when the running call was not given it.
const RValue* Arg(RValue* args, int32_t i) {
  if (i < 0 || (args == g_BuiltinCall->args && i >= g_BuiltinCall->count)) return &kUndefined;
  return &args[i];
}

void WrongKind(const RValue* v, int32_t i, const char* expecting) {
  VM_Error("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), i + 1, RValue_KindName(v), expecting);
}

bool StartsWithDigit(const char* text) { return text && text[0] >= '0' && text[0] <= '9'; }

// Numeric text and structs go through the script language's ToNumber.
bool NeedsToNumber(const RValue* v, bool minusToo) {
  uint32_t k = RValue_Kind(v);
  if (k == VALUE_OBJECT) return true;
  if (k != VALUE_STRING) return false;
  const char* text = RValue_Text(v);
  if (StartsWithDigit(text)) return true;
  return minusToo && text && text[0] == '-' && StartsWithDigit(text + 1);
}

// A struct that gives no primitive reads as NaN.
RValue ToNumber(const RValue* v, bool int64Mode) {
  RValue n;
  RValue_SetReal(&n, JS_GlobalNaN());
  int status = 0;
  if (auto toNumber = Value_LanguageLink().toNumber) status = toNumber(&n, v, int64Mode);
  if (status == VALUE_LINK_THREW) {
    Value_ThrowPending();
    RValue_SetReal(&n, JS_GlobalNaN());
  }
  return n;
}

// Truncated toward zero to 64 bits; NaN and values outside the range give 0.
int64_t TruncWrap(double d) {
  if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0)) return 0;
  return (int64_t)d;
}

double Real(const RValue* v, int32_t i) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->real;
    case VALUE_INT32:
      return (double)v->v32;
    case VALUE_INT64:
      return (double)v->v64;
    default:
      if (NeedsToNumber(v, false)) {
        RValue n = ToNumber(v, false);
        return Real(&n, i);
      }
      WrongKind(v, i, "Number (KXGR)");
      return 0.0;
  }
}

// The whole number the 32-bit reader takes its low 32 bits of; a real past the 64-bit range
// gives 0 when wrap is set (that reader's rule), else the nearest end.
int64_t Whole(const RValue* v, int32_t i, bool wrap) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      if (!wrap && std::fabs(v->real) >= 9223372036854775808.0) return v->real < 0 ? INT64_MIN : INT64_MAX;
      return TruncWrap(v->real);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return v->v64;
    default:
      if (NeedsToNumber(v, false)) {
        RValue n = ToNumber(v, false);
        if (JS_IsGlobalNaN(&n)) {
          const char* name = BuiltinName();
          if (RValue_Kind(v) == VALUE_STRING)
            VM_Error("%s argument %d unable to convert to integer from provided string (%s), result is nan", name, i + 1,
                     RValue_Text(v));
          else
            VM_Error("%s argument %d unable to convert to integer, result is nan", name, i + 1);
        }
        return Whole(&n, i, wrap);
      }
      WrongKind(v, i, "Number (KXGI32)");
      return 0;
  }
}

int32_t Int32(const RValue* v, int32_t i) { return (int32_t)(uint32_t)(uint64_t)Whole(v, i, true); }

uint32_t UInt32(const RValue* v, int32_t i) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      if (v->real < 0) return v->real <= -2147483648.0 ? 0x80000000u : (uint32_t)(int32_t)v->real;
      return (uint32_t)(uint64_t)TruncWrap(v->real);
    case VALUE_INT32:
      return (uint32_t)v->v32;
    case VALUE_INT64:
      return (uint32_t)(uint64_t)v->v64;
    default:
      if (NeedsToNumber(v, false)) {
        RValue n = ToNumber(v, false);
        return UInt32(&n, i);
      }
      WrongKind(v, i, "Number (KXGU32)");
      return 0;
  }
}

int64_t Int64(const RValue* v, int32_t i) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      if (!(v->real >= -9223372036854775808.0 && v->real < 9223372036854775808.0)) return INT64_MIN;
      return (int64_t)v->real;
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return v->v64;
    default:
      if (NeedsToNumber(v, false)) {
        RValue n = ToNumber(v, true);
        return Int64(&n, i);
      }
      WrongKind(v, i, "Number");
      return 0;
  }
}

float Float(const RValue* v, int32_t i) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return (float)v->real;
    case VALUE_INT32:
      return (float)v->v32;
    case VALUE_INT64:
      return (float)v->v64;
    default:
      if (NeedsToNumber(v, true)) {
        RValue n = ToNumber(v, false);
        return Float(&n, i);
      }
      WrongKind(v, i, "Number (KXGF)");
      return 0.0f;
  }
}

// The text form of v in the temporary arena.
const char* TextForm(const RValue* v) {
  char* base = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 16;
  try {
    RValueToString(&cursor, &base, &capacity, v);
  } catch (...) {
    MemoryManager::Free(base);  // a nested value raised an error
    throw;
  }
  int32_t length = (int32_t)(cursor - base);
  char* text = TempString_Alloc(length + 1);
  memcpy(text, base, (size_t)length + 1);
  MemoryManager::Free(base);
  return text;
}

}  // namespace

BuiltinCall g_NoBuiltinCall = {"", nullptr, 0, 0, 0, nullptr, &g_NoBuiltinCall, nullptr};  // its slot is full
BuiltinCall* g_BuiltinCall = &g_NoBuiltinCall;

namespace {
constexpr int32_t kFirstPins = 256;
BuiltinPin s_FirstPins[kFirstPins] = {{nullptr, nullptr}};
}  // namespace

BuiltinPins g_BuiltinPins = {s_FirstPins, s_FirstPins + kFirstPins - 1, s_FirstPins};
int32_t g_BuiltinWaiting = 0;

namespace {

void GrowPins() {
  BuiltinPins& pins = g_BuiltinPins;
  const int32_t height = Builtin_PinHeight();
  const int32_t capacity = height * 2;
  auto* items = (BuiltinPin*)MemoryManager::Alloc(sizeof(BuiltinPin) * (uint64_t)capacity, "Files/Code/Code_Function",
                                                  __LINE__, false);
  memcpy(items, pins.items, sizeof(BuiltinPin) * (size_t)height);
  if (pins.items != s_FirstPins) MemoryManager::Free(pins.items);
  pins.items = items;
  pins.top = items + height - 1;
  pins.last = items + capacity - 1;
}

}  // namespace

void Builtin_PinMore(const void* object) {
  BuiltinCall* call = g_BuiltinCall;
  if (call == &g_NoBuiltinCall) return;
  BuiltinPin* top = g_BuiltinPins.top;
  if (top->object == object) return;  // a loop looking the same one up
  if (top == g_BuiltinPins.last) [[unlikely]] {
    GrowPins();
    top = g_BuiltinPins.top;
  }
  top[1] = {object, call};
  g_BuiltinPins.top = top + 1;
  call->tidy |= BUILTIN_CALL_PINS;
}

namespace {
struct DeferredFree {
  void* object;
  BuiltinFreeRoutine routine;
  const BuiltinCall* until;  // the oldest running call that pins it: freed at its return
};
std::vector<DeferredFree> s_DeferredFrees;
int64_t s_WaitingPeak = 0;
const std::thread::id s_MainThread = std::this_thread::get_id();  // made before main

// The oldest running call that pins the object, by its slot or on the stack; none when no call
// does. The calls pinning on the stack are running ones: a call's pins go at its return.
BuiltinCall* OldestPinner(const void* object) {
  const BuiltinPins& pins = g_BuiltinPins;
  const int32_t height = Builtin_PinHeight();
  BuiltinCall* oldest = nullptr;
  for (BuiltinCall* call = g_BuiltinCall; call && call != &g_NoBuiltinCall; call = call->outer) {
    bool pinsIt = call->pin == object;
    for (int32_t i = 1; i < height && !pinsIt; ++i) pinsIt = pins.items[i].object == object && pins.items[i].call == call;
    if (pinsIt) oldest = call;
  }
  return oldest;
}
}  // namespace

void Builtin_DeferFree(void* object, BuiltinFreeRoutine routine) {
  if (!object) return;
  // built-ins run on the main thread only
  if (g_BuiltinCall == &g_NoBuiltinCall || std::this_thread::get_id() != s_MainThread) return routine(object);
  BuiltinCall* until = OldestPinner(object);
  if (!until) return routine(object);
  s_DeferredFrees.push_back({object, routine, until});
  g_BuiltinWaiting = (int32_t)s_DeferredFrees.size();
  // The call's return must see a pin of its own on top, which tells it to look at what waits:
  // one more goes at the end of its pins, below those of the calls it runs inside.
  BuiltinPins& pins = g_BuiltinPins;
  if (pins.top == pins.last) GrowPins();
  BuiltinPin* at = pins.top + 1;
  for (const BuiltinCall* call = g_BuiltinCall; call != until; call = call->outer)
    while (at[-1].call == call) --at;
  memmove(at + 1, at, sizeof(BuiltinPin) * (size_t)(pins.top + 1 - at));
  *at = {object, until};
  ++pins.top;
  until->tidy |= BUILTIN_CALL_PINS;
  if ((int64_t)s_DeferredFrees.size() > s_WaitingPeak) s_WaitingPeak = (int64_t)s_DeferredFrees.size();
}

// What waited for the call is taken out first, then freed: a free may run a built-in that
// defers (and frees) its own.
void Builtin_FreeDue(const BuiltinCall* call) {
  std::vector<DeferredFree> due;
  size_t kept = 0;
  for (const DeferredFree& item : s_DeferredFrees) {
    if (item.until == call) due.push_back(item);
    else s_DeferredFrees[kept++] = item;
  }
  s_DeferredFrees.resize(kept);
  g_BuiltinWaiting = (int32_t)kept;
  for (const DeferredFree& item : due) {
    try {
      item.routine(item.object);
    } catch (...) {  // runs in a call's clean-up, perhaps on an unwind: nothing can answer a throw
    }
  }
}

void BuiltinCall_MarkUnwinding() {
  for (BuiltinCall* call = g_BuiltinCall; call != &g_NoBuiltinCall; call = call->outer) call->tidy |= BUILTIN_CALL_UNWIND;
}

void BuiltinCall_Tidy() {
  BuiltinCall* call = g_BuiltinCall;
  g_BuiltinCall = call->outer;
  BuiltinPin* top = g_BuiltinPins.top;
  if (top->call == call) {  // the newest pins are its own: they go, and what waited for it
    do --top;
    while (top->call == call);
    g_BuiltinPins.top = top;
    if (g_BuiltinWaiting) Builtin_FreeDue(call);
  }
  if (call->tidy & BUILTIN_CALL_TEXTS) TempString_Release({call->texts});
}

int64_t Builtin_WaitingPeak() { return s_WaitingPeak; }
void Builtin_ResetWaitingPeak() { s_WaitingPeak = (int64_t)s_DeferredFrees.size(); }

double KXGR_Other(RValue* args, int32_t i) { return Real(Arg(args, i), i); }
int32_t KXGI32_Other(RValue* args, int32_t i) { return Int32(Arg(args, i), i); }
int32_t KXGId_Other(RValue* args, int32_t i) {
  int64_t id = Whole(Arg(args, i), i, false);
  return id < INT32_MIN || id > INT32_MAX ? kNoId : (int32_t)id;
}
uint32_t KXGU32_Other(RValue* args, int32_t i) { return UInt32(Arg(args, i), i); }
int64_t KXGI64(RValue* args, int32_t i) { return Int64(Arg(args, i), i); }
int64_t KXGSize(RValue* args, int32_t i) { return Whole(Arg(args, i), i, false); }
float KXGF_Other(RValue* args, int32_t i) { return Float(Arg(args, i), i); }

bool KXGB(RValue* args, int32_t i) {
  const RValue* v = Arg(args, i);
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return v->real > 0.5;
    case VALUE_BOOL:
      return v->real != 0.0;
    case VALUE_INT32:
      return v->v32 > 0;
    case VALUE_INT64:
      return v->v64 > 0;
    case VALUE_OBJECT:
      return v->obj != nullptr;
    case VALUE_UNDEFINED:
      return false;
    default:
      WrongKind(v, i, "Boolean (KXGB)");
      return false;
  }
}

void* KXGPtr(RValue* args, int32_t i) {
  const RValue* v = Arg(args, i);
  if (RValue_Kind(v) == VALUE_PTR) return v->ptr;
  WrongKind(v, i, "Pointer");
  return nullptr;
}

int64_t KXGPtrOrInt(RValue* args, int32_t i) {
  const RValue* v = Arg(args, i);
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      if (!(v->real >= -9223372036854775808.0 && v->real < 9223372036854775808.0)) return INT64_MIN;
      return (int64_t)v->real;
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
    case VALUE_PTR:
      return v->v64;
    default:
      WrongKind(v, i, "Number or Pointer");
      return -1;
  }
}

const char* KXGS_Other(RValue* args, int32_t i) {
  const RValue* v = Arg(args, i);
  switch (RValue_Kind(v)) {
    case VALUE_STRING: {
      const char* text = RValue_Text(v);
      return text ? text : "";
    }
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT:
      return TextForm(v);
    default:
      WrongKind(v, i, "String (KXGS)");
      return "";
  }
}

// ---- Temporary text arena ----------------------------------------------------------------
// Blocks are chained, the newest first; a full block stays valid until the reset, which keeps
// only the newest. g_TempStringTop names the newest block and its first free byte.

TempStringTop g_TempStringTop = {nullptr, nullptr};

namespace {

struct ArenaBlock {
  ArenaBlock* previous;
  int32_t capacity;
  char bytes[1];
};

ArenaBlock* Newest() { return (ArenaBlock*)g_TempStringTop.block; }

ArenaBlock* NewBlock(int32_t capacity, ArenaBlock* previous) {
  ArenaBlock* b = (ArenaBlock*)MemoryManager::Alloc(sizeof(ArenaBlock) + (uint64_t)capacity, "Files/Code/Code_Function", __LINE__, false);
  b->previous = previous;
  b->capacity = capacity;
  return b;
}

bool Holds(const ArenaBlock* b, const char* p) { return p >= b->bytes && p <= b->bytes + b->capacity; }

}  // namespace

char* TempString_Alloc(int32_t n) {
  if (n < 0) n = 0;
  // the running call marks where its texts begin when it takes its first
  BuiltinCall* call = g_BuiltinCall;
  if (!(call->tidy & BUILTIN_CALL_TEXTS)) {
    call->tidy |= BUILTIN_CALL_TEXTS;
    call->texts = g_TempStringTop.end;
  }
  ArenaBlock* newest = Newest();
  if (!newest || (int64_t)n > newest->bytes + newest->capacity - g_TempStringTop.end) {
    int64_t grown = newest ? (int64_t)newest->capacity * 3 / 2 : 0;
    int64_t capacity = grown < n ? (int64_t)n * 3 / 2 + 1 : grown;
    if (capacity < 256) capacity = 256;
    ArenaBlock* b = NewBlock((int32_t)capacity, newest);
    g_TempStringTop = {b, b->bytes};
  }
  char* p = g_TempStringTop.end;
  g_TempStringTop.end += n;
  return p;
}

void TempString_ReleaseTaken(TempStringMark mark) {
  if (!mark.end) return TempString_Reset();
  while (Newest() && !Holds(Newest(), mark.end)) {
    ArenaBlock* older = Newest()->previous;
    MemoryManager::Free(Newest());
    g_TempStringTop.block = older;
  }
  g_TempStringTop.end = Newest() ? mark.end : nullptr;
}

void TempString_Reset() {
  ArenaBlock* newest = Newest();
  if (!newest) return;
  ArenaBlock* older = newest->previous;
  while (older) {
    ArenaBlock* next = older->previous;
    MemoryManager::Free(older);
    older = next;
  }
  newest->previous = nullptr;
  g_TempStringTop.end = newest->bytes;
}
