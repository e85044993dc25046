// Operand reading, result shapes and operand consumption of the operator instructions.
#include "vm/operators.h"

#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "value/parse.h"
#include "vm/error.h"

namespace {

// The column follows the order of kinds in VMOperatorTexts: array 0, pointer 1, undefined 2, and
// any other kind 3, the malformed text. The row is the operand's side, 0 for the right.
void KindError(uint32_t kind, int side, const VMOperatorTexts& t, VMExec* exec) {
  int which = kind == VALUE_ARRAY ? 0 : kind == VALUE_PTR ? 1 : kind == VALUE_UNDEFINED ? 2 : 3;
  VM_ErrorWithState(exec, "%s", t.kinds[side][which]);
}

// A text that does not parse leaves the operand at its declared type (errors suppressed),
// which no operator has a case for.
void ParseOperand(VMOperand* o, const char* text, bool fromValue, int side, const VMOperatorTexts& t, VMExec* exec) {
  bool failed = false;
  double d = StringToReal(text, true, &failed);
  if (failed) {
    // The type goes back to a non-number before the report, so if the report returns,
    // VM_IsNumberEffective refuses the operand and its d of 0.0 is not used as a number.
    o->eff = fromValue ? EFF_V : EFF_S;
    // The separate right-hand text serves only a string inside a .v entry, and only for operators
    // that supply one; a .s entry gets stringType on either side.
    VM_ErrorWithState(exec, "%s", fromValue && side == 0 && t.stringTypeRight ? t.stringTypeRight : t.stringType);
    return;
  }
  o->d = d;
  o->eff = EFF_D;
}

}  // namespace

double VM_StandardNaN() {
  double d;
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  memcpy(&d, &bits, 8);
  return d;
}

VMOperand VM_ReadOperand(uint32_t type, const uint8_t* p, bool keepStrings, int side, const VMOperatorTexts& t,
                         VMExec* exec) {
  // The declared type can stand as the effective one because VMT_ and EFF_ share the numbers 0 to
  // 6. Only .v, parsed strings and types above 6 need eff changed below.
  VMOperand o = {type, 0.0, 0, nullptr};
  switch (type) {
    case VMT_REAL: o.d = VM_Get<double>(p); break;
    case VMT_FLOAT: o.d = VM_Get<float>(p); break;
    case VMT_INT:
    case VMT_BOOL: o.l = VM_Get<int32_t>(p); break;
    case VMT_LONG: o.l = VM_Get<int64_t>(p); break;
    case VMT_STRING:
      // The string is borrowed: no count is taken, and the stack entry keeps its holding until
      // VM_FinishBinary releases it.
      o.s = VM_Get<RefCountedString*>(p);
      if (!keepStrings) ParseOperand(&o, VM_StringText(o.s), false, side, t, exec);
      break;
    case VMT_VAR: {
      RValue item = VM_LoadValue(p);
      const RValue* v = &item;
      uint32_t kind = RValue_Kind(v);
      if (kind == VALUE_REAL || kind == VALUE_BOOL) o.eff = EFF_D, o.d = v->real;
      else if (kind == VALUE_INT32) o.eff = EFF_I, o.l = v->v32;
      else if (kind == VALUE_INT64) o.eff = EFF_L, o.l = v->v64;
      else if (kind == VALUE_STRING) {
        o.eff = EFF_S;
        o.s = v->str;
        if (!keepStrings) ParseOperand(&o, VM_StringText(o.s), true, side, t, exec);
      } else {
        // eff stays EFF_V here, which the number and bit rules answer with false.
        KindError(kind, side, t, exec);
      }
      break;
    }
    default: o.eff = EFF_NONE; break;
  }
  return o;
}

namespace {

// Takes the end of the freed operand space and writes downwards from it, since the stack grows
// towards lower addresses. The returned address is the new sp.
uint8_t* WriteResult(uint8_t* at, bool valueItem, const VMResult& r) {
  if (valueItem) {
    RValue item;
    RValue* v = &item;
    at -= 16;
    VMStoreOnExit store{at, v};
    VM_ResultToValue(r, v);
    return at;
  }
  switch (r.kind) {
    case RES_REAL: VM_Put(at -= 8, r.d); break;
    case RES_I32:
    case RES_BOOL: VM_Put(at -= 4, (int32_t)r.l); break;
    case RES_I64: VM_Put(at -= 8, r.l); break;
    case RES_STRING: VM_Put(at -= 8, r.s); break;
  }
  return at;
}

}  // namespace

// The right operand (type1) lies at sp with the left above it. For an .i right and a .d left, end
// is sp + 12, and a real result lands at sp + 4.
uint8_t* VM_FinishBinary(uint32_t word, uint8_t* sp, const VMResult& r) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  uint8_t* end = sp + VM_EntryBytes(t1) + VM_EntryBytes(t2);
  // Both entries must be released before the write, because the result overlaps their bytes. A
  // string in r therefore needs a holding of its own, not one borrowed from an operand.
  VM_ReleaseEntry(t1, sp);
  VM_ReleaseEntry(t2, sp + VM_EntryBytes(t1));
  return WriteResult(end, t1 == VMT_VAR || t2 == VMT_VAR, r);
}

uint8_t* VM_FinishBinaryValue(uint32_t word, uint8_t* sp, RValue* value) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  uint8_t* end = sp + VM_EntryBytes(t1) + VM_EntryBytes(t2);
  VM_ReleaseEntry(t1, sp);
  VM_ReleaseEntry(t2, sp + VM_EntryBytes(t1));
  // The bytes move without a count, so the caller's holding passes to the stack and value must not
  // be released afterwards. With two .i operands the item starts at sp - 8, below the old top.
  memcpy(end - 16, (void*)value, sizeof(RValue));
  return end - 16;
}

bool VM_ReadStandardOperands(uint32_t word, uint8_t* sp, RValue* left, RValue* right, const char* leftMissing,
                             const char* rightMissing) {
  uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  bool haveRight = VM_EntryToValue(t1, sp, right);
  bool haveLeft = VM_EntryToValue(t2, sp + VM_EntryBytes(t1), left);
  // Both operands are read before either is checked, so when both are missing only the left one is
  // reported.
  if (!haveLeft || RValue_Kind(left) == VALUE_UNSET) {
    JS_ThrowReferenceError(leftMissing);
    return false;
  }
  if (!haveRight || RValue_Kind(right) == VALUE_UNSET) {
    JS_ThrowReferenceError(rightMissing);
    return false;
  }
  return true;
}

bool VM_Converted(int status, const char* failedText) {
  if (status == JS_FAILED) JS_ThrowTypeError(failedText);
  return status == JS_OK;
}

// A left operand that fails ends the work before the right one is converted, so at most one error
// is raised. An int64 outcome is rounded to a double: 9007199254740993 becomes 9007199254740992.
bool VM_StandardNumbers(const RValue* left, const RValue* right, double* a, double* b, const char* leftFailed,
                        const char* rightFailed) {
  RValue n;
  RValue_SetReal(&n, VM_StandardNaN());
  if (!VM_Converted(JS_ToNumber(&n, left, false), leftFailed)) return false;
  *a = RValue_Kind(&n) == VALUE_INT64 ? (double)n.v64 : n.real;
  // Reset so that the left operand's number cannot carry over into the right one's.
  RValue_SetReal(&n, VM_StandardNaN());
  if (!VM_Converted(JS_ToNumber(&n, right, false), rightFailed)) return false;
  *b = RValue_Kind(&n) == VALUE_INT64 ? (double)n.v64 : n.real;
  return true;
}
