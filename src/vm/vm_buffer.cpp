// Preparing bytecode for the pre-decoded run loop: the handler per instruction, the
// pc-to-index map, and the bound on the value stack that the stack check finds, shared
// through the decode cache.
//
// Invariants: a prepared buffer whose maxStack is >= 0 has every instruction inside the
// code and every branch landing on an instruction start or the end; no path through the
// code holds more than maxStack bytes on the value stack. Code that breaks either keeps
// maxStack -1 and the reason in badCode, and is refused at run start.
#include "vm/vm_buffer.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/hash_map.h"
#include "platform/memory.h"
#include "lang/js_call.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/constant_vars.h"
#include "vm/breakpoints.h"
#include "vm/builtin_direct.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/stack_check.h"
#include "vm/variable_access.h"
#include "vm/variable_target.h"
#include "vm/vm_internal.h"

namespace {

const char* const kTag = "Files/Code/VMBuffer";

// Code pointers: (pointer + 1) truncated to 31 bits, 0 reserved for empty.
struct CodeKeyTraits {
  static int32_t Hash(const void* key) {
    int32_t h = (int32_t)(((uint32_t)(uintptr_t)key + 1u) & 0x7FFFFFFFu);
    return h ? h : 1;
  }
  static bool Equal(const void* a, const void* b) { return a == b; }
};
using DecodeCache = CRobinHoodMap<const void*, VMBuffer*, CodeKeyTraits>;
DecodeCache* s_Cache = nullptr;

DecodeCache& Cache() {
  if (!s_Cache) s_Cache = new DecodeCache(8);
  return *s_Cache;
}

VMHandler HandlerFor(uint32_t word, const uint8_t* operand) {
  uint32_t slot = VM_Slot(word);
  if (slot == 5 && (word & 0x00FFFFFFu) == 0x0055FFF9u && (word & VM_WORD_HAS_OPERAND)) return DoPopLocal;
  if (slot == 7 && (word & 0x00FF0F00u) == 0x00520000u) return DoConvIntToValue;
  if (VM_Opcode(word) == OP_BREAK) return DoExtended;
  if (VM_Opcode(word) == OP_CALL && (word & VM_WORD_HAS_OPERAND) && VM_Type1(word) == VMT_INT) {
    int32_t id = (int32_t)VM_ReadWord(operand);
    if (id >= 0 && id < 100000) return DoCallBuiltin;
    if (id >= 100000 && id < 499999) return DoCallScript;
  }
  return kVMHandlers[slot];
}

constexpr uint32_t kVarNoIndex = 0x80000000u;      // operand: no index entry
constexpr uint32_t kVarTargetInWord = 0x20000000u;  // operand: the target is the word's immediate
constexpr uint32_t kVarFlagBits = 0xF8000000u;
constexpr int32_t kLocalTarget = -7;
constexpr int32_t kSelfOrLocalTarget = -8;
constexpr int32_t kEnclosingTarget = -12;
constexpr int32_t kArgumentScopeTarget = -13;
constexpr int32_t kGlobalTarget = -5;
constexpr int32_t kSelfTarget = -1;
constexpr int32_t kArgumentTarget = -15;
constexpr int32_t kStackTopTarget = -9;  // the struct the entry on top holds
constexpr int32_t kNamedArguments = 16;  // argument0 .. argument15

// The argument a built-in variable id names (argument0 .. argument15), or -1.
int32_t ArgumentOf(int32_t id) {
  int32_t n = id - VM_Argument0Id();
  if (VM_Argument0Id() < 0 || n < 0 || n >= kNamedArguments || id >= BuiltinVar_Count()) return -1;
  const BuiltinVariableRecord* record = BuiltinVar_Get(id);
  char name[16];
  snprintf(name, sizeof name, "argument%d", n);
  return record && record->name && strcmp(record->name, name) == 0 ? n : -1;
}

// The value of built-in variable id when it is a constant (a value without flags), else false.
bool ConstantBuiltin(int32_t id, RValue* out) {
  const BuiltinVariableRecord* record = id >= 0 && id < BuiltinVar_Count() ? BuiltinVar_Get(id) : nullptr;
  if (!record || !ConstantVars_IsGetter(record->getter)) return false;
  RValue_SetUnset(out);
  record->getter(nullptr, ARRAY_NO_INDEX, out);
  return out->flags == 0 && RValue_Kind(out) != VALUE_UNSET;
}

// A struct member's id: built-in ids take the built-in variables' rules.
bool IsMemberId(int32_t id) { return id >= VARID_BUILTIN_RANGE; }

// An element push or pop: the index on the stack, the target in the word, and no other flag
// (a push that would make the variable an array takes its handler).
bool IsElementOperand(uint32_t op) { return (op & kVarFlagBits) == kVarTargetInWord; }

// The element push of target -1, -5, -7 or -9, or FAST_NONE.
VMFastOp ElementPushFor(int32_t target, int32_t id) {
  if (target == kGlobalTarget) return FAST_PUSH_ELEM_GLOBAL;
  if (target == kSelfTarget) return IsMemberId(id) ? FAST_PUSH_ELEM_SELF : FAST_NONE;
  if (target == kLocalTarget) return FAST_PUSH_ELEM_LOCAL;
  if (target == kStackTopTarget) return IsMemberId(id) ? FAST_PUSH_ELEM_MEMBER : FAST_NONE;
  return FAST_NONE;
}

// A plain variable push (no index, the target in the word) of target -1, -5, -7, -9 or -15,
// or an element push.
VMFastOp VariablePushFor(uint32_t word, const uint8_t* operand, int32_t* k) {
  uint32_t op = VM_ReadWord(operand);
  *k = (int32_t)(op & 0x07FFFFFF);
  if (IsElementOperand(op)) return ElementPushFor(VM_Immediate(word), *k);
  if ((op & kVarFlagBits) != (kVarNoIndex | kVarTargetInWord)) return FAST_NONE;
  if (VM_Immediate(word) == kLocalTarget) return FAST_PUSH_LOCAL;
  if (VM_Immediate(word) == kStackTopTarget) return IsMemberId(*k) ? FAST_PUSH_MEMBER : FAST_NONE;
  if (VM_Immediate(word) == kGlobalTarget) return FAST_PUSH_GLOBAL;
  RValue constant;
  if (VM_Immediate(word) == kSelfTarget) return ConstantBuiltin(*k, &constant) ? FAST_PUSH_CONST : FAST_PUSH_SELF;
  if (VM_Immediate(word) == kArgumentTarget) {
    *k -= VM_Argument0Id();
    return VM_Argument0Id() >= 0 && *k >= 0 ? FAST_PUSH_ARGV : FAST_NONE;
  }
  return FAST_NONE;
}

// Whether the instruction may reach the running call's locals object: the local forms,
// variable targets naming locals or taken from the stack (a pushed target may name them), and
// the built-in making a closure, which keeps the locals as its scope.
bool ReachesLocals(VMHandler h, uint32_t word, const uint8_t* operand) {
  if (h == DoPushLocal || h == DoPopLocal) return true;
  if (h == DoCallBuiltin) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t declared = 0;
    BuiltinTable_Get((int32_t)VM_ReadWord(operand), &record, &routine, &declared);
    return routine == F_JS_ScriptRef;
  }
  uint32_t t1 = VM_Type1(word);
  bool variable = (h == DoPush && t1 == VMT_VAR) || (h == DoPop && (t1 == VMT_VAR || t1 == VMT_INT));
  if (!variable) return false;
  int32_t target = VM_Immediate(word);
  if (word & VM_WORD_HAS_OPERAND) {
    uint32_t op = VM_ReadWord(operand);
    if (!(op & kVarTargetInWord)) return true;
    if (op & 0x40000000u) target += 100000;
  }
  return target == kLocalTarget || target == kSelfOrLocalTarget || target == kEnclosingTarget || target == kArgumentScopeTarget;
}

bool IsNumberEntry(uint32_t t) { return t == VMT_REAL || t == VMT_INT || t == VMT_VAR; }

// The bit record of a typed and, or, xor, shl or shr of number entries, one of them a value
// (its result is a value item), or FAST_NONE.
VMFastOp BitOpFor(VMHandler h, uint32_t word) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  auto number = [](uint32_t t) { return IsNumberEntry(t) || t == VMT_LONG; };
  if (VM_Mode(word) != 0 || !number(t1) || !number(t2) || (t1 != VMT_VAR && t2 != VMT_VAR)) return FAST_NONE;
  return h == DoAnd ? FAST_AND_V : h == DoOr ? FAST_OR_V : h == DoXor ? FAST_XOR_V : h == DoShl ? FAST_SHL_V
       : h == DoShr ? FAST_SHR_V : FAST_NONE;
}

// The inline form of an instruction whose handler is h, or FAST_NONE; k receives its
// constant. Only shapes whose length is certain are taken, so the loop can step over them
// without the length table.
VMFastOp FastOpFor(VMHandler h, uint32_t word, const uint8_t* operand, int32_t* k) {
  bool hasOperand = (word & VM_WORD_HAS_OPERAND) != 0;
  uint32_t types = word & 0x00FF0F00u;  // both types and the mode
  if (h == DoPush && hasOperand) {
    uint32_t t = VM_Type1(word);
    if (t == VMT_INT || t == VMT_FLOAT || t == VMT_BOOL) return FAST_PUSH4;
    if (t == VMT_REAL || t == VMT_LONG) return FAST_PUSH8;
    if (t == VMT_STRING) return *k = (int32_t)VM_ReadWord(operand), FAST_PUSH_STR;
    if (t == VMT_VAR) return VariablePushFor(word, operand, k);
    return FAST_NONE;
  }
  if (h == DoPushGlobal) return *k = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF), FAST_PUSH_GLOBAL;
  if (h == DoPop && hasOperand && VM_Type1(word) == VMT_VAR && VM_Type2(word) == VMT_VAR) {
    uint32_t op = VM_ReadWord(operand);
    *k = (int32_t)(op & 0x07FFFFFF);
    bool member = IsMemberId(*k);
    if ((op & kVarFlagBits) == (kVarNoIndex | kVarTargetInWord)) {
      if (VM_Immediate(word) == kGlobalTarget) return FAST_POP_GLOBAL;
      if (VM_Immediate(word) == kSelfTarget) return FAST_POP_SELF;
      if (VM_Immediate(word) == kStackTopTarget && member) return FAST_POP_MEMBER;
    } else if (IsElementOperand(op)) {
      if (VM_Immediate(word) == kGlobalTarget) return FAST_POP_ELEM_GLOBAL;
      if (VM_Immediate(word) == kSelfTarget && member) return FAST_POP_ELEM_SELF;
      if (VM_Immediate(word) == kStackTopTarget && member) return FAST_POP_ELEM_MEMBER;
    }
  }
  if (h == DoPop && hasOperand && VM_Type1(word) == VMT_VAR && VM_Type2(word) == VMT_INT) {  // x = 0
    uint32_t op = VM_ReadWord(operand);
    *k = (int32_t)(op & 0x07FFFFFF);
    if (IsElementOperand(op)) {  // arr[i] = 0
      if (VM_Immediate(word) == kGlobalTarget) return FAST_POP_ELEM_GLOBAL_I;
      if (VM_Immediate(word) == kSelfTarget && IsMemberId(*k)) return FAST_POP_ELEM_SELF_I;
      if (VM_Immediate(word) == kLocalTarget) return FAST_POP_ELEM_LOCAL_I;
      if (VM_Immediate(word) == kStackTopTarget && IsMemberId(*k)) return FAST_POP_ELEM_MEMBER_I;
      return FAST_NONE;
    }
    if ((op & kVarFlagBits) != (kVarNoIndex | kVarTargetInWord)) return FAST_NONE;
    if (VM_Immediate(word) == kLocalTarget) return FAST_POP_LOCAL_I;
    if (VM_Immediate(word) == kGlobalTarget) return FAST_POP_GLOBAL_I;
    if (VM_Immediate(word) == kSelfTarget) return FAST_POP_SELF_I;
    if (VM_Immediate(word) == kStackTopTarget && IsMemberId(*k)) return FAST_POP_MEMBER_I;
    return FAST_NONE;
  }
  if (h == DoPop && hasOperand && VM_Type1(word) == VMT_VAR && VM_Type2(word) == VMT_LONG) {  // x = 0L
    uint32_t op = VM_ReadWord(operand);
    *k = (int32_t)(op & 0x07FFFFFF);
    bool plain = (op & kVarFlagBits) == (kVarNoIndex | kVarTargetInWord);
    return plain && VM_Immediate(word) == kLocalTarget ? FAST_POP_LOCAL_L : FAST_NONE;
  }
  if (h == DoPushLocal) return *k = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF), FAST_PUSH_LOCAL;
  if (h == DoPushBuiltin) {
    int32_t id = (int32_t)(VM_ReadWord(operand) & 0x07FFFFFF);
    RValue constant;
    if (ConstantBuiltin(id, &constant)) return *k = id, FAST_PUSH_CONST;
    *k = ArgumentOf(id);
    return *k >= 0 ? FAST_PUSH_ARG : FAST_NONE;
  }
  if (h == DoPopLocal) {  // its handler takes neither a made array nor the +100000 target
    uint32_t op = VM_ReadWord(operand);
    *k = (int32_t)(op & 0x07FFFFFF);
    if (!(op & kVarTargetInWord)) return FAST_NONE;
    return op & kVarNoIndex ? FAST_POP_LOCAL : FAST_POP_ELEM_LOCAL;
  }
  if (h == DoCallScript) return *k = (int32_t)VM_ReadWord(operand) - FUNCID_SCRIPT_BASE, FAST_CALL_SCRIPT;
  if (h == DoCallBuiltin) return *k = (int32_t)VM_ReadWord(operand), FAST_CALL_BUILTIN;
  if (h == DoExtended && VM_InstructionLength(word) == 4) {  // the operand bit is the opcode's own
    if (VM_Immediate(word) == VM_EXT_PUSHAF) return FAST_PUSHAF;
    if (VM_Immediate(word) == VM_EXT_PUSHAC) return FAST_PUSHAC;
    if (VM_Immediate(word) == VM_EXT_POPAF) return FAST_POPAF;
  }
  if (hasOperand) return FAST_NONE;
  if (h == DoRet && VM_Type1(word) == VMT_VAR) return FAST_RET;
  if (h == DoCall && VM_Type1(word) == VMT_VAR) return *k = (int32_t)(word & 0xFFFF), FAST_CALLV;
  if (h == DoExit) return FAST_EXIT;
  if (h == DoConvIntToValue) return FAST_CONV_IV;
  if (h == DoConv && types == 0x00250000u) return FAST_CONV_VI;
  if (h == DoConv && types == 0x00500000u) return FAST_CONV_DV;
  if (h == DoConv && types == 0x00560000u) return FAST_CONV_SV;
  if (h == DoConv && types == 0x00540000u) return FAST_CONV_BV;
  if (h == DoConv && types == 0x00450000u) return FAST_CONV_VB;
  if (h == DoConv && types == 0x00420000u) return FAST_CONV_IB;
  if (h == DoPopNull && VM_Opcode(word) == OP_POPZ) {
    uint32_t t = VM_Type1(word);
    if (t == VMT_INT || t == VMT_FLOAT || t == VMT_BOOL) return *k = 4, FAST_POPZ;
    if (t == VMT_REAL || t == VMT_LONG) return *k = 8, FAST_POPZ;
    if (t == VMT_VAR) return *k = (int32_t)sizeof(RValue), FAST_POPZ;
    return FAST_NONE;
  }
  if (VMFastOp bits = BitOpFor(h, word)) return *k = (int32_t)(VM_Type1(word) | VM_Type2(word) << 8), bits;
  if ((h == DoNot || h == DoNeg) && VM_Mode(word) == 0 && VM_Type1(word) == VMT_VAR) return h == DoNot ? FAST_NOT_V : FAST_NEG_V;
  if (h == DoNot && VM_Mode(word) == 0 && VM_Type1(word) == VMT_BOOL) return FAST_NOT_B;
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  if (IsNumberEntry(t1) && IsNumberEntry(t2)) {
    VMFastOp op = FAST_NONE;
    bool value = t1 == VMT_VAR || t2 == VMT_VAR;  // the result is a value item
    if (value && VM_Mode(word) == 0)
      op = h == DoAdd ? FAST_ADD_V : h == DoSub ? FAST_SUB_V : h == DoMul ? FAST_MUL_V : h == DoMod ? FAST_MOD_V
         : h == DoDiv ? FAST_DIV_V : h == DoRem ? FAST_REM_V : FAST_NONE;
    bool int32s = t1 == VMT_INT && t2 == VMT_INT;  // FAST_CMP_II's
    if (!int32s && h == DoSet && VM_Mode(word) >= 1 && VM_Mode(word) <= 6) op = FAST_CMP_V;
    if (op != FAST_NONE) return *k = (int32_t)(t1 | t2 << 8), op;
  }
  if (h == DoPushI) return FAST_PUSH4;
  if (h == DoBranch) return FAST_B;
  if (h == DoBranchTrue) return FAST_BT;
  if (h == DoBranchFalse) return FAST_BF;
  if (h == DoDup && (word & 0x00FFFFFFu) == 0x00020000u) return FAST_DUP4;
  if (h == DoDup && (word & 0x00FFFFFFu) == 0x00000000u) return FAST_DUP8;  // one real
  if (h == DoDup && (word & 0x00FFFFFFu) == 0x00050000u) return FAST_DUP_V;  // one value
  if (h == DoAdd && types == 0x00560000u) return FAST_ADD_SV;
  if (h == DoAdd && types == 0x00220000u) return FAST_ADD_II;
  if (h == DoAdd && types == 0x00000000u) return FAST_ADD_DD;
  if (h == DoSub && types == 0x00220000u) return FAST_SUB_II;
  if (h == DoSub && types == 0x00000000u) return FAST_SUB_DD;
  if (h == DoSet && (word & 0x00FF0000u) == 0x00220000u && VM_Mode(word) >= 1 && VM_Mode(word) <= 6) return FAST_CMP_II;
  return FAST_NONE;
}

// The single-instruction record of instruction i.
void FillFast(VMBuffer* b, int32_t i, const int32_t* pcs) {
  int32_t pc = pcs[i];
  uint32_t word = VM_ReadWord(b->bytecode + pc);
  VMFastInstr& f = b->fast[i];
  int32_t k = VM_Immediate(word);
  f.op = FastOpFor(b->handlers[i], word, b->bytecode + pc + 4, &k);
  f.mode = (uint8_t)VM_Mode(word);
  f.count = 1;
  int32_t next = pc + (int32_t)VM_InstructionLength(word);
  f.k = f.op == FAST_PUSH4 && (word & VM_WORD_HAS_OPERAND) ? (int32_t)VM_ReadWord(b->bytecode + pc + 4) : k;
  if (f.op == FAST_PUSH8) memcpy(&f.k2, b->bytecode + pc + 4, 8);
  RValue constant;
  if (f.op == FAST_PUSH_CONST && ConstantBuiltin(k, &constant)) {  // push.v reads it through self
    f.k = (int32_t)RValue_Kind(&constant);
    memcpy(&f.k2, &constant.v64, 8);
    f.mode = b->handlers[i] == DoPush;
  }
  if (f.op == FAST_CALL_BUILTIN) {
    f.k2 = (int32_t)(word & 0xFFFF), f.k3 = i;
    const BuiltinRecord* record = BuiltinTable_Record(f.k);  // a plain one's call, or its direct form
    f.targetIndex = (int32_t)VM_CallIndex(record, f.k2);
    int32_t direct = record && (record->flags & BUILTIN_PLAIN) ? VM_DirectBuiltinIndex(record->routine) : 0;
    if (direct) f.op = FAST_CALL_DIRECT, f.mode = (uint8_t)direct;
  }
  if (f.op == FAST_CALL_SCRIPT || f.op == FAST_CALLV) {  // where the return goes on, as VM_CallScript finds it
    f.k2 = (int32_t)(word & 0xFFFF), f.k3 = next;
    f.targetIndex = next <= b->length ? b->pcMap[next / 4] : -1;
  }
  if (f.op == FAST_SHR_V) f.mode = (word & VM_WORD_UNSIGNED_SHIFT) != 0;
  if (f.op == FAST_B || f.op == FAST_BT || f.op == FAST_BF) f.targetIndex = b->pcMap[(pc + 4 * VM_BranchWords(word)) / 4];
}

// An int32 constant push: pushi, or push.i of an operand.
bool IsIntConstant(const VMBuffer* b, int32_t i, const int32_t* pcs) {
  return b->fast[i].op == FAST_PUSH4 && (b->handlers[i] == DoPushI || VM_Type1(VM_ReadWord(b->bytecode + pcs[i])) == VMT_INT);
}

// A real constant push: push.d of an operand.
bool IsRealConstant(const VMBuffer* b, int32_t i, const int32_t* pcs) {
  return b->fast[i].op == FAST_PUSH8 && VM_Type1(VM_ReadWord(b->bytecode + pcs[i])) == VMT_REAL;
}

// The instructions of a test of the value on top against a string constant at i, push.s k;
// cmp.s.v, or push.s k; conv.s.v; cmp.v.v, either eq or ne, then bt or bf; 0 when there is
// none. Its comparison's mode goes to mode.
int32_t StringTestAt(const VMBuffer* b, int32_t i, int32_t count, const int32_t* pcs, uint8_t* mode) {
  const VMFastInstr* f = b->fast;
  if (f[i].op != FAST_PUSH_STR) return 0;
  int32_t at = i + 1;
  uint32_t right = VMT_STRING;  // cmp.s.v's
  if (at < count && f[at].op == FAST_CONV_SV) ++at, right = VMT_VAR;
  if (at + 1 >= count || b->handlers[at] != DoSet || (f[at + 1].op != FAST_BT && f[at + 1].op != FAST_BF)) return 0;
  uint32_t word = VM_ReadWord(b->bytecode + pcs[at]);
  if (VM_Type1(word) != right || VM_Type2(word) != VMT_VAR || (VM_Mode(word) != 3 && VM_Mode(word) != 4)) return 0;
  *mode = (uint8_t)VM_Mode(word);
  return at + 2 - i;
}

// 0, 1, 2 for the add, sub and mul records of value operands; -1 for any other.
int ArithmeticOf(const VMFastInstr& f) {
  return f.op == FAST_ADD_V ? 0 : f.op == FAST_SUB_V ? 1 : f.op == FAST_MUL_V ? 2 : -1;
}

// Fuses the counter patterns and the local-variable statements starting at i. Every
// instruction keeps its own record, so a branch or a catch landing inside a fused run still
// runs from where it lands, and a fused record whose operands are not plain numbers runs its
// first instruction's handler and goes on with the next record.
void FuseFast(VMBuffer* b, int32_t i, int32_t count, const int32_t* pcs) {
  VMFastInstr* f = b->fast;
  auto fits = [&](int32_t from, int32_t n) { return from + n <= count; };
  auto cmpBranch = [&](int32_t at) {  // push.i k; cmp.i.i; bt|bf at `at`
    return IsIntConstant(b, at, pcs) && f[at + 1].op == FAST_CMP_II && (f[at + 2].op == FAST_BT || f[at + 2].op == FAST_BF);
  };
  auto realCmpBranch = [&](int32_t at) {  // push.d c; cmp.d.d; bt|bf at `at`
    return IsRealConstant(b, at, pcs) && f[at + 1].op == FAST_CMP_V && f[at + 1].k == (int32_t)(VMT_REAL | VMT_REAL << 8) &&
           (f[at + 2].op == FAST_BT || f[at + 2].op == FAST_BF);
  };
  auto localConstantRun = [&](int32_t at) {  // push local; push.i k; cmp.i.v; bt|bf, or arith.i.v; pop local
    if (!fits(at, 4) || !IsIntConstant(b, at + 1, pcs) || f[at + 2].k != (int32_t)(VMT_INT | VMT_VAR << 8)) return false;
    return (f[at + 2].op == FAST_CMP_V && (f[at + 3].op == FAST_BT || f[at + 3].op == FAST_BF)) ||
           (ArithmeticOf(f[at + 2]) >= 0 && f[at + 3].op == FAST_POP_LOCAL);
  };
  auto indexedElement = [&](int32_t at) {  // push local; conv.v.i; an element push or pop at `at`
    if (!fits(at, 3) || f[at].op != FAST_PUSH_LOCAL || f[at + 1].op != FAST_CONV_VI) return -1;
    switch (f[at + 2].op) {
      case FAST_PUSH_ELEM_GLOBAL: case FAST_POP_ELEM_GLOBAL: return 0;
      case FAST_PUSH_ELEM_SELF: case FAST_POP_ELEM_SELF: return 1;
      case FAST_PUSH_ELEM_LOCAL: case FAST_POP_ELEM_LOCAL: return 2;
      default: return -1;
    }
  };
  VMFastInstr& head = f[i];
  if (int32_t scope = indexedElement(i); scope >= 0) {  // a[i]: the array read or written at a local index
    bool push = f[i + 2].op == FAST_PUSH_ELEM_GLOBAL || f[i + 2].op == FAST_PUSH_ELEM_SELF || f[i + 2].op == FAST_PUSH_ELEM_LOCAL;
    head.op = push ? FAST_PUSH_ELEM_AT_LOCAL : FAST_POP_ELEM_AT_LOCAL;
    head.k2 = f[i].k, head.k = f[i + 2].k, head.mode = (uint8_t)scope, head.count = 3;
    return;
  }
  // a test against a string constant: of the value on top, of its copy, or of a local
  int32_t prefix = f[i].op == FAST_DUP_V || f[i].op == FAST_PUSH_LOCAL ? 1 : 0;
  uint8_t stringMode = 0;
  if (int32_t test = fits(i, prefix + 3) ? StringTestAt(b, i + prefix, count, pcs, &stringMode) : 0) {
    const VMFastInstr& branch = f[i + prefix + test - 1];
    bool onTrue = branch.op == FAST_BT;
    head.k2 = f[i].k;  // the local's id
    head.k = f[i + prefix].k;
    head.op = f[i].op == FAST_DUP_V         ? (onTrue ? FAST_DUP_V_CMPS_BT : FAST_DUP_V_CMPS_BF)
              : f[i].op == FAST_PUSH_LOCAL ? (onTrue ? FAST_LOCAL_CMPS_BT : FAST_LOCAL_CMPS_BF)
                                           : (onTrue ? FAST_CMPS_BT : FAST_CMPS_BF);
    head.mode = stringMode, head.count = (uint8_t)(prefix + test);
    head.targetIndex = branch.targetIndex;
    return;
  }
  bool argument = f[i].op == FAST_PUSH_ARG || f[i].op == FAST_PUSH_ARGV;
  if (argument && fits(i, 4) && IsIntConstant(b, i + 1, pcs) && f[i + 2].op == FAST_CMP_V &&
      f[i + 2].k == (int32_t)(VMT_INT | VMT_VAR << 8) && (f[i + 3].op == FAST_BT || f[i + 3].op == FAST_BF)) {
    head.k3 = f[i].op == FAST_PUSH_ARGV;
    head.op = f[i + 3].op == FAST_BT ? FAST_ARG_CMPK_BT : FAST_ARG_CMPK_BF;
    head.k2 = f[i + 1].k, head.mode = f[i + 2].mode, head.count = 4;
    head.targetIndex = f[i + 3].targetIndex;
  } else if (argument && fits(i, 3) && IsIntConstant(b, i + 1, pcs) && ArithmeticOf(f[i + 2]) >= 0 &&
             f[i + 2].k == (int32_t)(VMT_INT | VMT_VAR << 8)) {
    head.k3 = f[i].op == FAST_PUSH_ARGV;
    head.op = FAST_ARG_ARITHK;
    head.mode = (uint8_t)ArithmeticOf(f[i + 2]);
    head.k2 = f[i + 1].k, head.count = 3;
  } else if (f[i].op == FAST_DUP8 && fits(i, 4) && realCmpBranch(i + 1)) {
    head.op = f[i + 3].op == FAST_BT ? FAST_DUP_CMPKD_BT : FAST_DUP_CMPKD_BF;
    head.k2 = f[i + 1].k2, head.k3 = f[i + 1].k3;  // the constant's bytes
    head.mode = f[i + 2].mode, head.count = 4;
    head.targetIndex = f[i + 3].targetIndex;
  } else if (fits(i, 2) && IsRealConstant(b, i, pcs) && (f[i + 1].op == FAST_ADD_DD || f[i + 1].op == FAST_SUB_DD)) {
    head.op = FAST_ADDK_D;  // the push's record holds the constant already
    head.mode = f[i + 1].op == FAST_SUB_DD ? 1 : 0, head.count = 2;
  } else if (f[i].op == FAST_DUP4 && fits(i, 4) && cmpBranch(i + 1)) {
    head.op = f[i + 3].op == FAST_BT ? FAST_DUP_CMPK_BT : FAST_DUP_CMPK_BF;
    head.k = f[i + 1].k, head.mode = f[i + 2].mode, head.count = 4;
    head.targetIndex = f[i + 3].targetIndex;
  } else if (fits(i, 3) && cmpBranch(i)) {
    head.op = f[i + 2].op == FAST_BT ? FAST_CMPK_BT : FAST_CMPK_BF;
    head.mode = f[i + 1].mode, head.count = 3;
    head.targetIndex = f[i + 2].targetIndex;
  } else if (f[i].op == FAST_PUSH_LOCAL && fits(i, 4) && IsIntConstant(b, i + 1, pcs) && f[i + 2].op == FAST_CMP_V &&
             f[i + 2].k == (int32_t)(VMT_INT | VMT_VAR << 8) && (f[i + 3].op == FAST_BT || f[i + 3].op == FAST_BF)) {
    head.op = f[i + 3].op == FAST_BT ? FAST_LOCAL_CMPK_BT : FAST_LOCAL_CMPK_BF;
    head.k2 = f[i + 1].k, head.mode = f[i + 2].mode, head.count = 4;
    head.targetIndex = f[i + 3].targetIndex;
  } else if (f[i].op == FAST_PUSH_LOCAL && fits(i, 4) && IsIntConstant(b, i + 1, pcs) && ArithmeticOf(f[i + 2]) >= 0 &&
             f[i + 2].k == (int32_t)(VMT_INT | VMT_VAR << 8) && f[i + 3].op == FAST_POP_LOCAL) {
    head.op = FAST_LOCAL_ARITHK;
    head.mode = (uint8_t)ArithmeticOf(f[i + 2]);
    head.k2 = f[i + 1].k, head.k3 = f[i + 3].k, head.count = 4;
  } else if (f[i].op == FAST_PUSH_LOCAL && fits(i, 4) && f[i + 1].op == FAST_PUSH_LOCAL && ArithmeticOf(f[i + 2]) >= 0 &&
             f[i + 2].k == (int32_t)(VMT_VAR | VMT_VAR << 8) && f[i + 3].op == FAST_POP_LOCAL) {
    head.op = FAST_LOCALS_ARITH;
    head.mode = (uint8_t)ArithmeticOf(f[i + 2]);
    head.k2 = f[i + 1].k, head.k3 = f[i + 3].k, head.count = 4;
  } else if (f[i].op == FAST_CMP_V && fits(i, 2) && (f[i + 1].op == FAST_BT || f[i + 1].op == FAST_BF)) {
    head.op = f[i + 1].op == FAST_BT ? FAST_CMPV_BT : FAST_CMPV_BF;
    head.count = 2;
    head.targetIndex = f[i + 1].targetIndex;
  } else if (fits(i, 2) && IsIntConstant(b, i, pcs) && (f[i + 1].op == FAST_ADD_II || f[i + 1].op == FAST_SUB_II)) {
    head.op = FAST_ADDK_I;
    if (f[i + 1].op == FAST_SUB_II) head.k = (int32_t)(0u - (uint32_t)head.k);
    head.count = 2;
  } else if (fits(i, 2) && IsIntConstant(b, i, pcs) && ArithmeticOf(f[i + 1]) >= 0 &&
             f[i + 1].k == (int32_t)(VMT_INT | VMT_VAR << 8)) {
    head.op = FAST_ARITHK_V;  // the push's record holds the constant already
    head.mode = (uint8_t)ArithmeticOf(f[i + 1]), head.count = 2;
  } else if (fits(i, 2) && IsIntConstant(b, i, pcs) && f[i + 1].op == FAST_POP_LOCAL_I) {
    head.op = FAST_STOREK_LOCAL;  // the push's record holds the constant already
    head.k2 = f[i + 1].k, head.count = 2;
  } else if (f[i].op == FAST_PUSH_LOCAL && fits(i, 2) && f[i + 1].op == FAST_PUSH_LOCAL && f[i + 2].op != FAST_PUSH_LOCAL &&
             !localConstantRun(i + 1) && indexedElement(i + 1) < 0) {
    // two reads, the arguments of a call or the operands of x & (x - 1) most often; the second
    // is left alone when it heads a fused run of its own (it is followed by a third read, or
    // by a constant it is compared with or that makes the local's new value, or it indexes an
    // array)
    head.op = FAST_PUSH_LOCALS;
    head.k2 = f[i + 1].k, head.count = 2;
  } else if (f[i].op == FAST_DUP_V && fits(i, 4) && IsIntConstant(b, i + 1, pcs) && f[i + 2].op == FAST_CMP_V &&
             f[i + 2].k == (int32_t)(VMT_INT | VMT_VAR << 8) && (f[i + 3].op == FAST_BT || f[i + 3].op == FAST_BF)) {
    head.op = f[i + 3].op == FAST_BT ? FAST_DUP_V_CMPK_BT : FAST_DUP_V_CMPK_BF;
    head.k = f[i + 1].k, head.mode = f[i + 2].mode, head.count = 4;
    head.targetIndex = f[i + 3].targetIndex;
  } else if (fits(i, 2) && f[i + 1].op == FAST_CONV_IV && IsIntConstant(b, i, pcs)) {
    double real = head.k;  // the real value conv.i.v makes, made once: a built-in's argument most often
    head.op = FAST_PUSH_CONST;
    head.k = VALUE_REAL, head.mode = 0, head.count = 2;
    memcpy(&head.k2, &real, 8);
  }
}

// The inline records of runnable code: single instructions first, then the fused runs, then
// the fall-throughs onto a plain branch sent straight to its target (a loop's back edge costs
// no dispatch of its own; the branch keeps its record for code that lands on it).
void BuildFast(VMBuffer* b, int32_t count, const int32_t* pcs) {
  VMFastInstr* f = b->fast;
  for (int32_t i = 0; i < count; ++i) FillFast(b, i, pcs);
  f[count].op = FAST_END;
  // front to back, a head reads only records not yet fused: its successors come later
  for (int32_t i = 0; i < count; ++i) FuseFast(b, i, count, pcs);
  for (int32_t i = 0; i < count; ++i) {
    f[i].nextIndex = i + f[i].count;
    const VMFastInstr& after = f[f[i].nextIndex];  // the record past the end is FAST_END
    if (f[i].op != FAST_NONE && f[i].op != FAST_B && after.op == FAST_B && f[i].nextIndex < count) {
      f[i].nextIndex = after.targetIndex;
    }
  }
}

// Bytecode the loader's check could not prove sound from the places its entries start, and
// why; the reasons are kept for the process, as prepared buffers point at them.
std::unordered_map<const uint8_t*, const char*> s_Unproven;
std::set<std::string> s_UnprovenReasons;

void BuildPrepared(VMBuffer* b) {
  int32_t length = b->length > 0 ? b->length & ~3 : 0;
  int32_t count = 0;
  int32_t pc = 0;
  while (pc < length) {
    pc += (int32_t)VM_InstructionLength(VM_ReadWord(b->bytecode + pc));
    ++count;
  }
  // a null entry on either side: index -1 and index count stop the pre-decoded loop
  b->handlers = (VMHandler*)MemoryManager::Alloc(sizeof(VMHandler) * (uint64_t)(count + 2), kTag, 156, true) + 1;
  b->pcMap = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)(length / 4 + 1), kTag, 157, false);
  b->fast = (VMFastInstr*)MemoryManager::Alloc(sizeof(VMFastInstr) * (uint64_t)(count + 1), kTag, __LINE__, true);
  int32_t* pcs = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)(count + 1), kTag, __LINE__, false);
  for (int32_t w = 0; w < length / 4; ++w) b->pcMap[w] = -1;
  b->pcMap[length / 4] = count;  // the end is the end record's
  pc = 0;
  bool reachesLocals = false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t word = VM_ReadWord(b->bytecode + pc);
    b->pcMap[pc / 4] = i;
    pcs[i] = pc;
    b->handlers[i] = HandlerFor(word, b->bytecode + pc + 4);
    if (ReachesLocals(b->handlers[i], word, b->bytecode + pc + 4)) reachesLocals = true;
    pc += (int32_t)VM_InstructionLength(word);
  }
  pcs[count] = pc;
  const char* bad = pc != length || b->length != length ? "the last instruction runs past the code" : nullptr;
  int32_t maxStack = 0;
  if (!bad) {  // the load check's walk, from the start and through all code no start reaches
    VMStackFault check = VM_CheckStack(b->bytecode, (uint32_t)length, nullptr, 0);
    bad = check.why, maxStack = check.deepest;
  }
  if (!bad && !s_Unproven.empty()) {
    auto unproven = s_Unproven.find(b->bytecode);
    if (unproven != s_Unproven.end()) bad = unproven->second;
  }
  if (!bad) BuildFast(b, count, pcs);
  b->positions = pcs;
  b->maxStack = bad ? -1 : maxStack;
  b->badCode = bad;
  b->reachesLocals = reachesLocals;
}

}  // namespace

void VMBuffer::Build(VMBuffer* b) {
  DecodeCache::Element* e = Cache().Find(b->bytecode);
  // an empty code unit may start where the next one starts: share only equal lengths
  if (e && e->value->length == b->length) {
    VMBuffer* owner = e->value;
    b->handlers = owner->handlers;
    b->pcMap = owner->pcMap;
    b->fast = owner->fast;
    b->positions = owner->positions;
    b->maxStack = owner->maxStack;
    b->badCode = owner->badCode;
    b->reachesLocals = owner->reachesLocals;
    return;
  }
  {
    BreakpointsRestoredScope restored;  // the checks must read the game's own words
    BuildPrepared(b);
  }
  b->ownsPrepared = true;
  if (!e) Cache().Insert(b->bytecode, b);
}

VMBuffer::~VMBuffer() {
  ReleaseCached(this);
  // Ownership is recorded, never inferred from the address: an image already freed would
  // make its bytecode look like a block of ours.
  if (ownsBytecode) MemoryManager::Free(bytecode);
}

void VMBuffer::ReleaseCached(VMBuffer* b) {
  VM_FreeStackFacts(b->stackFacts);
  b->stackFacts = nullptr;
  if (!b->handlers) return;
  if (b->ownsPrepared) {
    DecodeCache::Element* e = s_Cache ? s_Cache->Find(b->bytecode) : nullptr;
    if (e && e->value == b) s_Cache->Remove(b->bytecode);
    MemoryManager::Free(b->handlers - 1);
    MemoryManager::Free(b->pcMap);
    MemoryManager::Free(b->fast);
    MemoryManager::Free(b->positions);
  }
  b->handlers = nullptr;
  b->pcMap = nullptr;
  b->fast = nullptr;
  b->positions = nullptr;
  b->ownsPrepared = false;
}

void VMBuffer_MarkUnproven(const uint8_t* bytecode, const char* why) {
  s_Unproven[bytecode] = s_UnprovenReasons.insert(why ? why : "").first->c_str();
}

void VMBuffer_ForgetUnproven() { s_Unproven.clear(); }

void VMBuffer_FreeCache() {
  delete s_Cache;
  s_Cache = nullptr;
}
