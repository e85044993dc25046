// The value-stack check: an abstract run of the code over 4-byte stack slots, each marked with
// what it holds. States are kept at the places paths meet and compared there.
#include "vm/stack_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "value/builtin_table.h"
#include "vm/opcodes.h"

namespace {

// What a 4-byte slot holds. A string entry is two slots, a value entry four, numbers one slot
// per 4 bytes; a with state (24 to 40 bytes at run time) counts as ten, its largest, so that
// a state's slots bound its bytes, and nothing but popenv may look inside it. Part 0 of an
// entry lies at its lowest address, the stack's top.
enum Slot : uint8_t { SLOT_NUMBER = 1, SLOT_STRING = 2, SLOT_VALUE = 4, SLOT_WITH = 8 };
constexpr int kStringSlots = 2, kValueSlots = 4, kWithSlots = 10;
constexpr size_t kMaxSlots = (1u << 20) / 4;  // the interpreter's own bound on one code unit's stack

constexpr int32_t kStructTarget = -9;     // the with target or variable target is a value entry
constexpr int32_t kContainerTarget = -10;  // the variable lies in a container value, keyed by a value
constexpr uint32_t kVarNoIndex = 0x80000000u, kVarGrow = 0x90000000u, kVarTargetInWord = 0x20000000u,
                   kVarInstanceBias = 0x40000000u;
constexpr uint32_t kPushEnvStructForm = 0x00800000u;

// The state being run: its slots, deepest first, in the checker's block, which has room
// beyond the state for a whole entry (so that an entry is written and compared as one word).
// A plain record held in a local of the run, and taken only by functions inlined into it, so
// that it stays in registers: the slots written could otherwise be any of its fields.
struct Stack {
  uint8_t* slots;
  size_t count;
  // The fewest slots the stack held during the instruction a probe asks about: what lies
  // below was not touched by it. 0 for every other instruction.
  size_t low;
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  uint8_t* data() { return slots; }
  const uint8_t* data() const { return slots; }
  uint8_t back() const { return slots[count - 1]; }
  void resize(size_t n) { count = n; }  // growing leaves the new slots for the caller to write
};
constexpr size_t kStackSlack = 16;  // one instruction grows a state by at most 10 slots before it is bounded

[[gnu::always_inline]] inline void Shrink(Stack& s, size_t n) {
  s.resize(s.size() - n);
  if (s.size() < s.low) s.low = s.size();
}

// The built-in ids of the try hook and of the throw, looked up again only when the table changes.
struct HelperIds {
  int32_t tryHook = -1, raise = -1;
};
const HelperIds& Helpers() {
  static uint32_t s_generation = 0;
  static int32_t s_count = -1;
  static HelperIds s_ids;
  if (s_generation != BuiltinTable_Generation() || s_count != BuiltinTable_Count()) {
    s_generation = BuiltinTable_Generation(), s_count = BuiltinTable_Count(), s_ids = HelperIds();
    for (int32_t k = 0; k < s_count; ++k) {
      BuiltinRecord* record = nullptr;
      BuiltinTable_Get(k, &record, nullptr, nullptr);
      if (!record) continue;
      if (s_ids.tryHook < 0 && strcmp(record->name, "@@try_hook@@") == 0) s_ids.tryHook = k;
      if (s_ids.raise < 0 && strcmp(record->name, BUILTIN_THROW_NAME) == 0) s_ids.raise = k;
    }
  }
  return s_ids;
}

constexpr uint64_t kEachByte = 0x0101010101010101ull;  // bit 0 (WORD_START) of each of eight marks; bit 2 is WORD_SEEN

// One checker serves every load: its tables keep their room from one code unit to the next,
// as a game's thousands of small units would otherwise cost an allocation each.
class Checker {
 public:
  VMStackFault Run(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint8_t* words);
  // Run's analysis, noting the state before the instruction at pc and what lies below what
  // it takes.
  bool Probe(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
             std::vector<uint8_t>* at, std::vector<uint8_t>* below);

 private:
  const uint8_t* m_code = nullptr;
  uint32_t m_length = 0;
  // By word: what the word is (an instruction start, a place where paths meet and whose state
  // is kept, an instruction run), and the index of its kept state or -1. Instructions are
  // named by their first word. The marks are the caller's map or m_ownWords.
  enum : uint8_t { WORD_START = VM_WORD_START, WORD_MEETS = VM_WORD_MEETS, WORD_SEEN = 4 };
  uint8_t* m_words = nullptr;
  std::vector<uint8_t> m_ownWords;
  std::vector<int32_t> m_stateOf;    // a word's state where m_stateRun holds this run's number
  std::vector<uint32_t> m_stateRun;  // (a run of the check leaves the tables as they are)
  uint32_t m_run = 0;
  std::vector<uint32_t> m_stateAt;   // where each kept state begins in m_arena; it ends where the next begins
  std::vector<uint8_t> m_arena;      // the kept states, one after the other
  std::vector<uint8_t> m_block = std::vector<uint8_t>(kMaxSlots + kStackSlack);  // the state being run
  std::vector<int32_t> m_work;
  // What one exploration added, taken back when an unreached region fails as a catch.
  std::vector<int32_t> m_addedStates, m_addedSeen;
  // Where a try hook's catch lands, and the stack the hook leaves beneath it plus the thrown
  // value: the first state the unreached code there is tried with.
  struct CatchSeed {
    int32_t at;
    uint32_t from, end;  // in m_seedSlots
  };
  std::vector<CatchSeed> m_seeds;
  std::vector<uint8_t> m_seedSlots;
  int32_t m_tryHook = -1;  // the try hook's built-in id, -1 when none is registered
  int32_t m_throw = -1;    // the throw's, after whose call nothing runs on
  VMStackFault m_fault;
  size_t m_peak = 0;  // the most slots a state held
  uint32_t m_probe = UINT32_MAX;  // the instruction Probe asks about
  bool m_probed = false;
  std::vector<uint8_t> m_at, m_below;
  // What every path that leaves the code by its end holds there: a run that ends so releases it.
  bool m_endKnown = false;
  std::vector<uint8_t> m_end;

  bool Fail(uint32_t pc, const char* why) {
    m_fault = {pc, why};
    return false;
  }
  uint32_t Word(int32_t i) const { return VM_ReadWord(m_code + 4 * (size_t)i); }
  bool Meet(int32_t i, const uint8_t* slots, size_t n, uint32_t from);
  bool MeetTarget(uint32_t pc, uint32_t word, Stack s);
  bool MeetEnd(const Stack& s, uint32_t from);
  // Runs every path from start (an instruction's first word); with undoable, notes what it
  // marks as run so that a failed exploration can be taken back.
  bool Explore(int32_t start, const uint8_t* seed, size_t seedSize, bool undoable);
  // Explore's loop, made once per mode so that a load's runs (neither undoable nor probing)
  // test for neither on every instruction.
  template <bool kUndoable, bool kProbing>
  bool ExploreAs(int32_t start, const uint8_t* seed, size_t seedSize);
  // Applies instruction i to s, meeting its branch target on the way.
  enum Step { kStepFailed, kStepNext, kStepEnds /* no next instruction follows */ };
  [[gnu::always_inline]] Step Apply(Stack& s, int32_t i, uint32_t word, const uint8_t* operand);
  bool PushesStructTarget(int32_t i) const;
  int32_t Before(int32_t i) const;
  int32_t ConstantArgument(int32_t i) const;
  [[gnu::noinline, gnu::cold]] void SeedCatch(int32_t call, Stack s);
  bool FollowsThrow(int32_t i) const;
  // Tries the unreached code at w with each state it may start with; false with m_fault set
  // when none holds (what the tries noted is taken back).
  bool ExploreUnreached(int32_t w);
  // The first instruction at or after word w, before end, that no run has reached; end if none.
  int32_t NextUnreached(int32_t w, int32_t end) const;
};

// --- entries -------------------------------------------------------------------------------

// Numbers are slots alike (their bits are never misread); a string or value entry's slots
// carry their part number, so that a piece of one is never taken for a whole.
// An entry's slots as they lie on the stack, deepest part first (the load-time check runs
// these for every instruction of a game, so they compare and copy whole entries at once).
// An entry is 1, 2 or 4 slots, packed into a word (the first slot in the low byte); numbers
// of any size are the low n slots of four.
constexpr uint32_t PackSlots(uint8_t kind, int n) {
  uint32_t e = 0;
  for (int k = 0; k < n; ++k) e |= (uint32_t)(kind == SLOT_NUMBER ? kind : (uint8_t)(kind | ((n - 1 - k) << 4))) << (8 * k);
  return e;
}
constexpr uint32_t kNumberPack = PackSlots(SLOT_NUMBER, 4), kStringPack = PackSlots(SLOT_STRING, kStringSlots),
                   kValuePack = PackSlots(SLOT_VALUE, kValueSlots);
inline uint32_t SlotsOf(uint8_t kind) { return kind == SLOT_NUMBER ? kNumberPack : kind == SLOT_STRING ? kStringPack : kValuePack; }

[[gnu::always_inline]] inline void PushSlots(Stack& s, uint8_t kind, int n) {
  uint32_t e = SlotsOf(kind);
  size_t at = s.size();
  memcpy(s.data() + at, &e, 4);
  s.resize(at + (size_t)n);
}

// The low n slots of a packed entry.
constexpr uint32_t kLowSlots[5] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};

// The packed entry of n slots lies `depth` slots below the top (the block has room past the
// top for the whole word read).
[[gnu::always_inline]] inline bool TopIsPacked(const Stack& s, uint32_t pack, uint32_t n, size_t depth = 0) {
  if (s.size() < depth + n) return false;
  uint32_t v;
  memcpy(&v, s.data() + s.size() - depth - n, 4);
  return ((v ^ pack) & kLowSlots[n]) == 0;
}

// The entry of `kind` and n slots lies `depth` slots below the top.
[[gnu::always_inline]] inline bool TopIs(const Stack& s, uint8_t kind, int n, size_t depth = 0) {
  return TopIsPacked(s, SlotsOf(kind), (uint32_t)n, depth);
}

[[gnu::always_inline]] inline bool TakeNumbers(Stack& s, int n) {
  if (!TopIs(s, SLOT_NUMBER, n)) return false;
  Shrink(s, (size_t)n);
  return true;
}

[[gnu::always_inline]] inline bool TakeKind(Stack& s, uint8_t kind, int n) {
  if (kind == SLOT_NUMBER) return TakeNumbers(s, n);
  if (!TopIs(s, kind, n)) return false;
  Shrink(s, (size_t)n);
  return true;
}

// The entry an instruction type names: its kind and slots (none for the types of no size).
bool EntryOf(uint32_t type, uint8_t* kind, int* slots) {
  int bytes = kVMStackBytes[type & 15];
  *kind = type == VMT_VAR ? SLOT_VALUE : type == VMT_STRING ? SLOT_STRING : SLOT_NUMBER;
  *slots = bytes / 4;
  return bytes > 0;
}

// The same by type, packed, for the instructions that take and put entries by their types.
struct TypedEntry {
  uint32_t pack, slots;  // slots 0: the type has no entry
};
constexpr std::array<TypedEntry, 16> kTypedEntries = [] {
  std::array<TypedEntry, 16> table{};
  for (uint32_t t = 0; t < 16; ++t) {
    uint32_t slots = kVMStackBytes[t] / 4u;
    uint8_t kind = t == VMT_VAR ? SLOT_VALUE : t == VMT_STRING ? SLOT_STRING : SLOT_NUMBER;
    table[t] = {PackSlots(kind, (int)slots) & kLowSlots[slots], slots};
  }
  return table;
}();

[[gnu::always_inline]] inline bool Take(Stack& s, uint32_t type) {
  TypedEntry e = kTypedEntries[type & 15];
  if (e.slots == 0) return true;
  if (!TopIsPacked(s, e.pack, e.slots)) return false;
  Shrink(s, e.slots);
  return true;
}

[[gnu::always_inline]] inline void Put(Stack& s, uint32_t type) {
  TypedEntry e = kTypedEntries[type & 15];
  memcpy(s.data() + s.size(), &e.pack, 4);  // past the top when the type has no entry
  s.resize(s.size() + e.slots);
}

[[gnu::always_inline]] inline void PutValue(Stack& s) { PushSlots(s, SLOT_VALUE, kValueSlots); }
[[gnu::always_inline]] inline void PutNumber(Stack& s, int bytes) { PushSlots(s, SLOT_NUMBER, bytes / 4); }

// A region an instruction moves word by word may not hold a with state: its size at run time
// is not its one slot's.
bool HoldsWith(const std::vector<uint8_t>& region) { return std::find(region.begin(), region.end(), SLOT_WITH) != region.end(); }

// The top `slots` slots in address order (index 0 = the top).
[[gnu::always_inline]] inline std::vector<uint8_t> TopRegion(const Stack& s, size_t slots) {
  std::vector<uint8_t> region(slots);
  for (size_t a = 0; a < slots; ++a) region[a] = s.data()[s.size() - 1 - a];
  return region;
}
[[gnu::always_inline]] inline void SetTopRegion(Stack& s, const std::vector<uint8_t>& region) {
  if (s.size() - region.size() < s.low) s.low = s.size() - region.size();
  for (size_t a = 0; a < region.size(); ++a) s.data()[s.size() - 1 - a] = region[a];
}

// --- the instructions ----------------------------------------------------------------------

// The entries a variable reference takes: the index and instance target when they are on the
// stack, then the value entries of the stack targets.
[[gnu::always_inline]] inline bool TakeReference(Stack& s, uint32_t word, const uint8_t* operand, bool forPush) {
  int32_t target = VM_Immediate(word);
  if (word & VM_WORD_HAS_OPERAND) {
    uint32_t op = VM_ReadWord(operand);
    bool index = !(op & kVarNoIndex) || (forPush && (op & kVarGrow) == kVarGrow);
    if (index && !TakeNumbers(s, 1)) return false;
    if (!(op & kVarTargetInWord)) return TakeNumbers(s, 1);  // a target from the stack is never a stack form
    if (op & kVarInstanceBias) return true;
  }
  int values = target == kStructTarget ? 1 : target == kContainerTarget ? 2 : 0;
  for (int k = 0; k < values; ++k)
    if (!TakeKind(s, SLOT_VALUE, kValueSlots)) return false;
  return true;
}

// A stored value's entry: the types a store can take.
bool StoredType(uint32_t t) { return t == VMT_REAL || t == VMT_INT || t == VMT_LONG || t == VMT_BOOL || t == VMT_VAR || t == VMT_STRING; }

// Whether the operator runs its script-standard form (value result) in this mode.
bool StandardMode(uint32_t slot, uint32_t mode) {
  switch (slot) {
    case 12: return mode == 1 || mode == 2;            // add
    case 8: case 9: case 11: case 13: return mode == 1;  // mul, div, mod, sub
    case 10: return false;                               // rem
    default: return mode != 0;                           // and, or, xor, shl, shr
  }
}

[[gnu::always_inline]] inline void PutBinaryResult(Stack& s, uint32_t slot, uint32_t t1, uint32_t t2, uint32_t mode) {
  if (t1 == VMT_VAR || t2 == VMT_VAR || StandardMode(slot, mode)) return PutValue(s);
  // t1 is the right operand (on top), t2 the left
  bool joins = slot == 12 && t1 == VMT_STRING && t2 == VMT_STRING;
  bool repeats = slot == 8 && t1 == VMT_STRING && (t2 == VMT_REAL || t2 == VMT_INT);
  if (joins || repeats) return PushSlots(s, SLOT_STRING, kStringSlots);
  bool small1 = t1 == VMT_INT || t1 == VMT_BOOL, small2 = t2 == VMT_INT || t2 == VMT_BOOL;
  bool four = (small1 && small2) || (slot == 12 && t1 == VMT_STRING && t2 == VMT_INT);
  PutNumber(s, four ? 4 : 8);
}

[[gnu::always_inline]] inline bool Dup(Stack& s, uint32_t word) {
  uint32_t t = (word >> 16) & 0xFF;
  if (t > VMT_STRING) return true;  // no operation
  uint8_t kind;
  int slots;
  EntryOf(t, &kind, &slots);
  if (!(word & 0x8000)) {
    size_t k = (word & 0x7FFF) + 1, region = k * (size_t)slots;
    if (s.size() < region) return false;
    for (size_t e = 0; e < k; ++e)
      if (!TopIs(s, kind, slots, e * (size_t)slots)) return false;
    if (s.size() + region > kMaxSlots) return false;
    size_t from = s.size() - region;
    memcpy(s.data() + from + region, s.data() + from, region);
    s.resize(s.size() + region);
    return true;
  }
  if (t != VMT_INT && t != VMT_VAR) return false;  // the interpreter refuses other swaps
  // the top n entries move below the m entries under them
  size_t n = (word & 0x7FF) * (size_t)slots, m = ((word >> 11) & 0xF) * (size_t)slots;
  if (s.size() < n + m) return false;
  std::vector<uint8_t> a = TopRegion(s, n + m), b(n + m);
  if (HoldsWith(a)) return false;
  for (size_t i = 0; i < m; ++i) b[i] = a[n + i];
  for (size_t i = 0; i < n; ++i) b[m + i] = a[i];
  SetTopRegion(s, b);
  return true;
}

// pop.e: the top entry of type2 moves under the n words beneath it, then m words are dropped.
[[gnu::always_inline]] inline bool Shuffle(Stack& s, uint32_t word) {
  uint32_t t2 = VM_Type2(word);
  int32_t size = t2 <= VMT_STRING ? kVMStackBytes[t2] / 4 : 0;
  int32_t n = (int8_t)(word & 0xFF), m = (int8_t)((word >> 8) & 0xFF);
  if (n < size || m < 0) return false;
  size_t touched = (size_t)(2 * n > n + size ? 2 * n : n + size);
  if (touched < (size_t)m) touched = (size_t)m;
  if (s.size() < touched) return false;
  std::vector<uint8_t> a = TopRegion(s, touched), b = a;
  if (HoldsWith(a)) return false;
  for (int32_t i = 0; i < n; ++i) b[(size_t)(n - size + i)] = a[(size_t)(n + i)];
  for (int32_t i = 0; i < size; ++i) b[(size_t)(n + i)] = a[(size_t)i];
  SetTopRegion(s, b);
  Shrink(s, (size_t)m);
  return true;
}

[[gnu::always_inline]] inline bool Store(Stack& s, uint32_t word, const uint8_t* operand) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  if (t1 == VMT_ERROR) return Shuffle(s, word);
  if (t1 == VMT_INT) return StoredType(t2) && Take(s, t2) && TakeReference(s, word, operand, false);
  if (t1 != VMT_VAR || !TakeReference(s, word, operand, false)) return false;
  if (t2 == VMT_UNDEF) return true;
  if (t2 == VMT_DELETE) return PutValue(s), true;
  return StoredType(t2) && Take(s, t2);
}

[[gnu::always_inline]] inline bool Push(Stack& s, uint32_t word, const uint8_t* operand) {
  uint32_t t = VM_Type1(word);
  if (!(word & VM_WORD_HAS_OPERAND) && t != VMT_VAR && t != VMT_ERROR) return false;  // it would read past the word
  switch (t) {
    case VMT_VAR:
      if (!TakeReference(s, word, operand, true)) return false;
      PutValue(s);
      return true;
    case VMT_ERROR: PutNumber(s, 4); return true;
    case VMT_DSTRING: PushSlots(s, SLOT_STRING, kStringSlots); return true;
    default: Put(s, t); return true;
  }
}

[[gnu::always_inline]] inline bool Conv(Stack& s, uint32_t word) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word), mode = VM_Mode(word);
  if (mode & 1) return Take(s, t1) && (PutNumber(s, 4), true);
  if (mode & 2) return Take(s, t1) && (PutValue(s), true);
  if (t1 > VMT_STRING || t2 > VMT_STRING || !Take(s, t1)) return false;
  Put(s, t2);
  return true;
}

[[gnu::always_inline]] inline bool Unary(Stack& s, uint32_t word, bool isNot) {
  uint32_t t = VM_Type1(word), mode = VM_Mode(word);
  if (mode == 1 || mode == 2) {
    if (!Take(s, t)) return false;
    if (isNot && mode == 1) PutNumber(s, 4); else PutValue(s);
    return true;
  }
  if (t > VMT_STRING) return true;  // no operation
  if (!Take(s, t)) return false;
  if (t == VMT_STRING) PutValue(s); else Put(s, t);
  return true;
}

[[gnu::always_inline]] inline bool Extended(Stack& s, uint32_t word) {
  switch (VM_Immediate(word)) {
    case -1: return TopIs(s, SLOT_NUMBER, 1);  // chkindex reads the index in place
    case -2: case -4:                           // pushaf, pushac
      return TakeNumbers(s, 1) && TakeKind(s, SLOT_VALUE, kValueSlots) && (PutValue(s), true);
    case -3:  // popaf
      return TakeNumbers(s, 1) && TakeKind(s, SLOT_VALUE, kValueSlots) && TakeKind(s, SLOT_VALUE, kValueSlots);
    case -5: return TakeNumbers(s, 1);  // setowner
    case -6: PutNumber(s, 4); return true;  // isstaticok
    default: return true;
  }
}

bool IsLeaveForm(uint32_t word) { return VM_Opcode(word) == OP_POPENV && ((word >> 16) & 0xFF) == 0xF0; }

bool Checker::PushesStructTarget(int32_t i) const {
  for (int32_t w = i - 1; w >= 0 && w >= i - 3; --w)
    if (m_words[(size_t)w] & WORD_START) return VM_PushesStructTarget(m_code + 4 * (size_t)w);
  return false;
}

// The instruction before instruction i in code order, or -1.
int32_t Checker::Before(int32_t i) const {
  for (int32_t w = i - 1; w >= 0 && w >= i - 3; --w)
    if (m_words[(size_t)w] & WORD_START) return w;
  return -1;
}

// Whether instruction i comes straight after a call of the throw: nothing falls through to it.
bool Checker::FollowsThrow(int32_t i) const {
  int32_t call = Before(i);
  if (call < 0 || m_throw < 0) return false;
  uint32_t word = Word(call);
  return VM_Slot(word) == 25 && VM_Type1(word) == VMT_INT && (word & VM_WORD_HAS_OPERAND) &&
         (int32_t)Word(call + 1) == m_throw;
}

// The constant an argument ends with when instruction i is its conv.i.v of a push.i or
// pushi; -2 otherwise (no code position, and not the -1 of "none").
int32_t Checker::ConstantArgument(int32_t i) const {
  int32_t push = i >= 0 && (Word(i) & 0xFFFFFF00u) == 0x07520000u ? Before(i) : -1;
  if (push < 0) return -2;
  uint32_t word = Word(push);
  if (VM_Opcode(word) == OP_PUSHI && VM_Type1(word) == VMT_INT) return VM_Immediate(word);
  if (VM_Opcode(word) == OP_PUSH && VM_Type1(word) == VMT_INT) return (int32_t)Word(push + 1);
  return -2;
}

// A try hook's catch (or, without one, its finally) runs with the stack the hook found under
// its arguments and the thrown value on it; the run time checks the same before it lands.
void Checker::SeedCatch(int32_t call, Stack s) {
  int32_t catchArg = Before(call), finallyArg = catchArg >= 0 ? Before(Before(catchArg)) : -1;
  int32_t position = ConstantArgument(catchArg);
  if (position == -1) position = ConstantArgument(finallyArg);
  if (position < 0 || position % 4 || (uint32_t)position >= m_length || !(m_words[(size_t)position / 4] & WORD_START)) return;
  uint32_t from = (uint32_t)m_seedSlots.size();
  m_seedSlots.insert(m_seedSlots.end(), s.data(), s.data() + s.size());
  const uint8_t* thrown = (const uint8_t*)&kValuePack;
  m_seedSlots.insert(m_seedSlots.end(), thrown, thrown + kValueSlots);
  m_seeds.push_back({position / 4, from, (uint32_t)m_seedSlots.size()});
}

// Apply dispatches on the run loops' five-bit slot, and on kBreakCase for the extended
// instructions (any other opcode whose slot is 31 runs as a binary operator).
constexpr uint32_t kBreakCase = 32;

inline Checker::Step Checker::Apply(Stack& s, int32_t i, uint32_t word, const uint8_t* operand) {
  uint32_t pc = 4 * (uint32_t)i;
  bool ok = true;
  Step step = kStepNext;
  uint32_t slot = VM_Opcode(word) == OP_BREAK ? kBreakCase : VM_Slot(word);
  // The commonest instructions go first, by branches of their own: a branch learns its own
  // pattern, where the table's one jump serves every instruction and is harder to foresee.
  if (slot == 30) {
    ok = Take(s, VM_Type1(word));
  } else if (slot == 0) {
    ok = Push(s, word, operand);
  } else switch (slot) {
    case kBreakCase: ok = Extended(s, word); break;
    case 1: case 2: case 3: PutValue(s); break;
    case 4: PutNumber(s, 4); break;
    case 5: ok = Store(s, word, operand); break;
    case 6: ok = Dup(s, word); break;
    case 7: ok = Conv(s, word); break;
    case 17: case 18: ok = Unary(s, word, VM_Slot(word) == 18); break;
    case 21: ok = Take(s, VM_Type1(word)) && Take(s, VM_Type2(word)) && (PutNumber(s, 4), true); break;
    case 22: return MeetTarget(pc, word, s) ? kStepEnds : kStepFailed;
    case 23: case 24:
      ok = TakeNumbers(s, 1);
      if (!ok) break;
      return MeetTarget(pc, word, s) ? kStepNext : kStepFailed;
    case 25: {
      uint32_t given = word & 0xFFFF, t = VM_Type1(word);
      if (t == VMT_VAR) given += 2;  // the callee and its self
      else if (t != VMT_INT || !(word & VM_WORD_HAS_OPERAND)) return Fail(pc, "a call of no known form"), kStepFailed;
      for (uint32_t k = 0; k < given && ok; ++k) ok = TakeKind(s, SLOT_VALUE, kValueSlots);
      if (!ok) break;
      if (given == 2 && t == VMT_INT && (int32_t)VM_ReadWord(operand) == m_tryHook) SeedCatch(i, s);
      PutValue(s);
      // A throw never returns: the code after it runs only where a branch or a catch lands.
      if (t == VMT_INT && m_throw >= 0 && (int32_t)VM_ReadWord(operand) == m_throw) step = kStepEnds;
      break;
    }
    case 26:
      if (word & kPushEnvStructForm) ok = TakeKind(s, SLOT_VALUE, kValueSlots);
      else ok = TakeNumbers(s, 1) && (!PushesStructTarget(i) || TakeKind(s, SLOT_VALUE, kValueSlots));
      if (!ok) break;
      if (s.size() + kWithSlots > kMaxSlots) return Fail(pc, "the value stack grows without bound"), kStepFailed;
      memset(s.data() + s.size(), SLOT_WITH, kWithSlots);
      s.resize(s.size() + kWithSlots);
      return MeetTarget(pc, word, s) ? kStepNext : kStepFailed;
    case 27:
      if (s.empty() || s.back() != SLOT_WITH) return Fail(pc, "popenv finds no with state"), kStepFailed;
      if (!IsLeaveForm(word) && !MeetTarget(pc, word, s)) return kStepFailed;  // the next pass keeps the state
      Shrink(s, kWithSlots);
      return kStepNext;
    case 28: ok = Take(s, VM_Type1(word)), step = kStepEnds; break;
    case 29: return kStepEnds;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 19: case 20: case 31: {
      uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);  // the binary operators
      ok = Take(s, t1) && Take(s, t2);
      if (ok) PutBinaryResult(s, VM_Slot(word), t1, t2, VM_Mode(word));
      break;
    }
    default: __builtin_unreachable();
  }
  if (!ok) return Fail(pc, "the instruction takes entries the stack does not hold there"), kStepFailed;
  return step;
}

// A branch's target sees s; a target at the code's end leaves the code.
bool Checker::MeetTarget(uint32_t pc, uint32_t word, Stack s) {
  int64_t target = (int64_t)pc + 4 * (int64_t)VM_BranchWords(word);
  if (target == m_length) return MeetEnd(s, pc);
  if (target < 0 || target > m_length || !(m_words[(size_t)target / 4] & WORD_START))
    return Fail(pc, "a branch leads between instructions");  // the walk refuses these first
  return Meet((int32_t)(target / 4), s.data(), s.size(), pc);
}

bool Checker::MeetEnd(const Stack& s, uint32_t from) {
  if (!m_endKnown) {
    m_end.assign(s.data(), s.data() + s.size());
    m_endKnown = true;
    return true;
  }
  bool same = m_end.size() == s.size() && (s.size() == 0 || memcmp(m_end.data(), s.data(), s.size()) == 0);
  return same || Fail(from, "paths bring different stacks to the code's end");
}

// Where paths meet: the first state seen is kept and queued, any later one must equal it.
bool Checker::Meet(int32_t i, const uint8_t* slots, size_t n, uint32_t from) {
  int32_t k = m_stateRun[(size_t)i] == m_run ? m_stateOf[(size_t)i] : -1;
  if (k >= 0) {
    uint32_t at = m_stateAt[(size_t)k], end = m_stateAt[(size_t)k + 1];
    bool same = end - at == n && (n == 0 || memcmp(m_arena.data() + at, slots, n) == 0);
    return same || Fail(from, "paths bring different stacks to one place");
  }
  m_stateOf[(size_t)i] = (int32_t)m_stateAt.size() - 1;
  m_stateRun[(size_t)i] = m_run;
  if (n) m_arena.insert(m_arena.end(), slots, slots + n);
  m_stateAt.push_back((uint32_t)m_arena.size());
  m_addedStates.push_back(i);
  m_work.push_back(i);
  return true;
}

bool Checker::Explore(int32_t start, const uint8_t* seed, size_t seedSize, bool undoable) {
  bool probing = m_probe != UINT32_MAX && !m_probed;
  if (undoable) return probing ? ExploreAs<true, true>(start, seed, seedSize) : ExploreAs<true, false>(start, seed, seedSize);
  return probing ? ExploreAs<false, true>(start, seed, seedSize) : ExploreAs<false, false>(start, seed, seedSize);
}

template <bool kUndoable, bool kProbing>
bool Checker::ExploreAs(int32_t start, const uint8_t* seed, size_t seedSize) {
  m_addedStates.clear();
  m_addedSeen.clear();
  m_work.clear();
  m_words[(size_t)start] |= WORD_MEETS;
  if (seedSize > m_peak) m_peak = seedSize;
  if (!Meet(start, seed, seedSize, 4 * (uint32_t)start)) return false;
  // held in locals: the slots the instructions write could otherwise be any of these
  const int32_t words = (int32_t)(m_length / 4);
  uint8_t* const marks = m_words;
  const uint8_t* const code = m_code;
  size_t peak = m_peak;
  Stack s{m_block.data(), 0, 0};
  bool sound = true;
  while (sound && !m_work.empty()) {
    int32_t i = m_work.back();
    m_work.pop_back();
    int32_t k = m_stateOf[(size_t)i];
    s.count = m_stateAt[(size_t)k + 1] - m_stateAt[(size_t)k];
    if (s.count) memcpy(s.slots, m_arena.data() + m_stateAt[(size_t)k], s.count);
    uint8_t flags = marks[(size_t)i];
    for (;;) {
      if (kUndoable && !(flags & WORD_SEEN)) m_addedSeen.push_back(i);
      marks[(size_t)i] = flags | WORD_SEEN;
      uint32_t pc = 4 * (uint32_t)i, word = VM_ReadWord(code + pc);
      const uint8_t* operand = code + pc + 4;
      int32_t next = i + (int32_t)VM_InstructionWords(word);
      bool probed = kProbing && pc == m_probe && !m_probed;
      if (probed) m_at.assign(s.data(), s.data() + s.size()), s.low = s.size();
      Step step = Apply(s, i, word, operand);
      if (step == kStepFailed) {
        sound = false;
        break;
      }
      if (s.size() > peak) {  // a stack only outgrows its bound by growing past its peak
        if (s.size() > kMaxSlots) {
          sound = Fail(pc, "the value stack grows without bound");
          break;
        }
        peak = s.size();
      }
      if (probed) m_probed = true, m_below.assign(m_at.begin(), m_at.begin() + (std::ptrdiff_t)s.low), s.low = 0;
      i = next;
      if (step == kStepEnds) break;
      if (i >= words) {  // running off the end leaves the code
        sound = MeetEnd(s, pc);
        break;
      }
      flags = marks[(size_t)i];
      if (flags & WORD_MEETS) {
        sound = Meet(i, s.data(), s.size(), pc);
        break;
      }
    }
  }
  m_peak = peak;
  return sound;
}

VMStackFault Checker::Run(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint8_t* words) {
  m_code = code, m_length = length;
  m_arena.clear();
  m_stateAt.assign(1, 0);
  m_seeds.clear();
  m_seedSlots.clear();
  m_peak = 0;
  m_endKnown = false;
  m_end.clear();
  const HelperIds& helpers = Helpers();
  m_tryHook = helpers.tryHook, m_throw = helpers.raise;
  if (m_length == 0 || m_length % 4) return {};
  const uint32_t wordCount = m_length / 4;
  if (m_stateOf.size() < wordCount) m_stateOf.resize(wordCount), m_stateRun.resize(wordCount, 0);
  if (++m_run == 0) std::fill(m_stateRun.begin(), m_stateRun.end(), 0u), m_run = 1;
  m_words = words;
  if (!m_words) {
    m_ownWords.assign(wordCount, 0);
    m_words = m_ownWords.data();
    for (uint32_t pc = 0; pc < m_length;) {
      uint32_t word = VM_ReadWord(m_code + pc), opcode = VM_Opcode(word);
      m_words[pc / 4] |= WORD_START;
      if (opcode >= OP_B && opcode <= OP_POPENV && opcode != 0xB9 && !IsLeaveForm(word)) {
        int64_t target = (int64_t)pc + 4 * (int64_t)VM_BranchWords(word);
        if (target >= 0 && target < m_length) m_words[(size_t)target / 4] |= WORD_MEETS;
      }
      pc += VM_InstructionLength(word);
    }
  }
  bool ranFromZero = false;  // the usual case: 0 is among the starts, and need not run again
  for (uint32_t k = 0; k <= startCount && !(k == startCount && ranFromZero); ++k) {
    uint32_t start = k < startCount ? starts[k] : 0;
    if (start % 4 || start >= m_length || !(m_words[start / 4] & WORD_START)) continue;
    if (!Explore((int32_t)(start / 4), nullptr, 0, false)) return m_fault;
    ranFromZero |= start == 0;
  }
  // What no start reaches runs only where a catch lands: with what a hook naming it leaves
  // there, else the thrown value alone, else (code nothing runs) an empty stack. The places
  // hooks name go first, so that code falling into a landing meets the state the catch brings.
  for (size_t c = 0; c < m_seeds.size(); ++c) {
    int32_t w = m_seeds[c].at;
    if ((m_words[(size_t)w] & (WORD_START | WORD_SEEN)) == WORD_START) ExploreUnreached(w);  // a failure is found again below
  }
  const int32_t end = (int32_t)wordCount;
  for (int32_t w = NextUnreached(0, end); w < end; w = NextUnreached(w + 1, end)) {
    if (ExploreUnreached(w)) continue;
    // Code right after a throw that holds under no state is left unchecked, up to the next
    // place a branch names or the end of its straight run: nothing falls or branches into
    // it, a catch landing there is refused when it lands (VM_CatchLands finds no state for
    // it), and the code after it is checked from its own places.
    if (!FollowsThrow(w)) return m_fault;
    for (;;) {
      uint32_t word = Word(w);
      uint32_t slot = VM_Opcode(word) == OP_BREAK ? 0 : VM_Slot(word);
      int32_t next = w + (int32_t)(VM_InstructionLength(word) / 4);
      if (slot == 22 || slot == 28 || slot == 29 || next >= (int32_t)wordCount ||
          (m_words[(size_t)next] & (WORD_SEEN | WORD_MEETS)))
        break;
      w = next;
    }
  }
  return {0, nullptr, (int32_t)(4 * m_peak)};
}

int32_t Checker::NextUnreached(int32_t w, int32_t end) const {
  auto unreached = [&](int32_t k) { return (m_words[(size_t)k] & (WORD_START | WORD_SEEN)) == WORD_START; };
  for (; w % 8 && w < end; ++w)
    if (unreached(w)) return w;
  for (uint64_t eight; w + 8 <= end; w += 8)  // eight marks at once: most code was run
    if (memcpy(&eight, m_words + w, 8), eight & ~(eight >> 2) & kEachByte) break;
  for (; w < end; ++w)
    if (unreached(w)) return w;
  return end;
}

bool Checker::ExploreUnreached(int32_t w) {
  static const uint32_t thrown = kValuePack;
  const uint8_t* seed[3] = {nullptr, (const uint8_t*)&thrown, nullptr};
  size_t seedSize[3] = {0, kValueSlots, 0};
  for (const CatchSeed& c : m_seeds)
    if (c.at == w) {
      seed[0] = m_seedSlots.data() + c.from, seedSize[0] = c.end - c.from;
      break;
    }
  VMStackFault asCatch{};
  bool probed = m_probed, endKnown = m_endKnown;
  std::vector<uint8_t> end = m_end;
  for (int k = seed[0] ? 0 : 1; k < 3; ++k) {
    size_t seeds = m_seeds.size();
    if (Explore(w, seed[k], seedSize[k], true)) return true;
    m_endKnown = endKnown, m_end = end;
    if (!asCatch.why) asCatch = m_fault;
    for (int32_t j : m_addedSeen) m_words[(size_t)j] &= (uint8_t)~WORD_SEEN;
    for (int32_t j : m_addedStates) m_stateRun[(size_t)j] = 0;
    m_seeds.resize(seeds);
    m_probed = probed;  // what the failed exploration noted does not hold
  }
  m_fault = asCatch;
  return false;
}

bool Checker::Probe(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
                    std::vector<uint8_t>* at, std::vector<uint8_t>* below) {
  m_probe = pc, m_probed = false;
  VMStackFault fault = Run(code, length, starts, startCount, nullptr);
  m_probe = UINT32_MAX;
  if (pc == length && m_endKnown) m_at = m_below = m_end, m_probed = true;  // the end takes nothing
  if (fault.why || !m_probed) return false;
  if (at) *at = m_at;
  if (below) *below = m_below;
  return true;
}

Checker s_Checker;

}  // namespace

bool VM_NeverReturns(int32_t builtinId) { return builtinId >= 0 && builtinId == Helpers().raise; }

VMStackFault VM_CheckStack(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount,
                           uint8_t* words) {
  return s_Checker.Run(code, length, starts, startCount, words);
}

namespace {

// Slots as entries, deepest first: a string or value shows its last part first.
void EntriesOf(const std::vector<uint8_t>& slots, std::vector<VMStackEntry>* entries) {
  entries->clear();
  for (size_t k = 0; k < slots.size();) {
    uint8_t kind = slots[k] & 15;
    if (kind == SLOT_NUMBER) entries->push_back(VM_ENTRY_NUMBER4), k += 1;
    else if (kind == SLOT_STRING) entries->push_back(VM_ENTRY_STRING), k += kStringSlots;
    else if (kind == SLOT_VALUE) entries->push_back(VM_ENTRY_VALUE), k += kValueSlots;
    else entries->push_back(VM_ENTRY_WITH), k += kWithSlots;
  }
}

}  // namespace

bool VM_StackBelow(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
                   std::vector<VMStackEntry>* entries) {
  std::vector<uint8_t> below;
  if (!s_Checker.Probe(code, length, starts, startCount, pc, nullptr, &below)) return false;
  EntriesOf(below, entries);
  return true;
}

bool VM_StackAt(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t pc,
                std::vector<VMStackEntry>* entries) {
  std::vector<uint8_t> at;
  if (!s_Checker.Probe(code, length, starts, startCount, pc, &at, nullptr)) return false;
  EntriesOf(at, entries);
  return true;
}

bool VM_CatchLands(const uint8_t* code, uint32_t length, const uint32_t* starts, uint32_t startCount, uint32_t hookPc,
                   uint32_t pc, std::vector<VMStackEntry>* kept) {
  std::vector<uint8_t> hook, at;
  if (!s_Checker.Probe(code, length, starts, startCount, hookPc, nullptr, &hook) ||
      !s_Checker.Probe(code, length, starts, startCount, pc, &at, nullptr))
    return false;
  if (at.size() != hook.size() + kValueSlots || (!hook.empty() && memcmp(at.data(), hook.data(), hook.size()) != 0) ||
      memcmp(at.data() + hook.size(), &kValuePack, kValueSlots) != 0)
    return false;
  EntriesOf(hook, kept);
  return true;
}
