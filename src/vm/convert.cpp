// The conversion instruction: the typed table between the stack types, the conversion to
// bool (mode bit 0) and to number (mode bit 1), and the pre-decoded int-to-value case.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/parse.h"
#include "vm/error.h"
#include "vm/operators.h"

namespace {

// DoConv replaces the top stack entry with the same value in another type, and the mode bits
// choose between Standard, which follows the script rules for bool and number, and Typed, which
// goes by the two type fields. Typed first has Normalise unpack the entry into a Source, then
// computes the new value with an As function, releases the old entry and writes the result so that
// it ends where the old entry ended. That order matters because the two overlap on the stack. A
// string that stays a string is moved, keeping its one reference.
struct Source {
  uint32_t type;  // normalised: .d .f .i .l .b .s, or EFF_NONE after an error
  double d;
  float f;
  int64_t l;
  RefCountedString* s;
};

// Texts for a .s target go through a 64-byte buffer, as the table says.
RefCountedString* Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefCountedString* Text(const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the full text would have had: for 70 characters it returns 70
  // while the buffer holds 63, so the count is cut to what is there.
  if (n >= (int)sizeof buffer) n = (int)sizeof buffer - 1;
  return VM_NewString(buffer, n);
}

// Fills src without taking a reference, so the entry still owns its string. The target matters
// only for undefined and null, which may become a bool but nothing else.
bool Normalise(uint32_t type, const uint8_t* p, uint32_t target, Source* src, VMExec* exec, bool* unset) {
  *src = {type, 0, 0, 0, nullptr};
  *unset = false;
  switch (type) {
    case VMT_REAL: src->d = VM_Get<double>(p); return true;
    case VMT_FLOAT: src->f = VM_Get<float>(p); return true;
    case VMT_INT:
    case VMT_BOOL: src->l = VM_Get<int32_t>(p); return true;
    case VMT_LONG: src->l = VM_Get<int64_t>(p); return true;
    case VMT_STRING: src->s = VM_Get<RefCountedString*>(p); return true;
    case VMT_VAR: break;
    default: return false;
  }
  RValue item = VM_LoadValue(p);
  const RValue* v = &item;
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    // A bool inside a value is treated as a real from here on, so its text is "1" or "0", while a
    // VMT_BOOL entry gives "true" or "false".
    case VALUE_BOOL: src->type = VMT_REAL, src->d = v->real; return true;
    case VALUE_INT32: src->type = VMT_INT, src->l = v->v32; return true;
    case VALUE_INT64: src->type = VMT_LONG, src->l = v->v64; return true;
    case VALUE_OBJECT: src->type = VMT_LONG, src->l = v->v64; return true;
    case VALUE_STRING: src->type = VMT_STRING, src->s = v->str; return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
      if (target == VMT_BOOL) {
        src->type = VMT_BOOL, src->l = 0;
        return true;
      }
      VM_ErrorWithState(exec, "DoConv :1: illegal undefined/null use");
      break;
    case VALUE_ARRAY: VM_ErrorWithState(exec, "DoConv :1: illegal array use"); break;
    case VALUE_PTR: VM_ErrorWithState(exec, "DoConv :1: illegal pointer use"); break;
    case VALUE_UNSET:
      *unset = true;
      VM_ErrorWithState(exec, "DoConv :1: Could not find variable");
      break;
    default: VM_ErrorWithState(exec, "DoConv :1: Malformed variable"); break;
  }
  // If the error call returns, EFF_NONE with its zeroed fields makes the conversions yield 0,
  // false or an empty text, so a result of the target type is still pushed.
  src->type = EFF_NONE;
  return true;
}

// The number a source holds, as a real (strings parsed by strtod).
double AsReal(const Source& s) {
  bool failed;
  switch (s.type) {
    case VMT_REAL: return s.d;
    case VMT_FLOAT: return s.f;
    case VMT_INT: return (double)(int32_t)s.l;
    case VMT_LONG: return (double)s.l;
    case VMT_BOOL: return s.l ? 1.0 : 0.0;
    // The parser is told to report bad text; its failed flag is not looked at, and the number it
    // returned is used.
    case VMT_STRING: return StringToReal(VM_StringText(s.s), true, &failed);
    default: return 0;
  }
}

int64_t AsInteger(const Source& s) {
  bool failed;
  switch (s.type) {
    case VMT_REAL: return VM_RealToI64(s.d);
    case VMT_FLOAT: return VM_RealToI64(s.f);
    case VMT_BOOL: return s.l ? 1 : 0;
    case VMT_STRING: return StringToInt64(VM_StringText(s.s), true, &failed);
    // Ints and longs are already in l, and after an error l is 0.
    default: return s.l;
  }
}

// Truth here means above one half for reals and above zero for integers: 0.5 and -1 are both
// false, 0.6 and 1 are true. Only a VMT_BOOL entry counts any nonzero value as true.
int32_t AsBool(const Source& s) {
  bool failed;
  switch (s.type) {
    case VMT_REAL: return s.d > 0.5;
    case VMT_FLOAT: return s.f > 0.5f;
    case VMT_INT: return (int32_t)s.l > 0;
    case VMT_LONG: return s.l > 0;
    case VMT_BOOL: return s.l != 0;
    case VMT_STRING: return StringToBool(VM_StringText(s.s), true, &failed);
    default: return 0;
  }
}

RefCountedString* AsText(const Source& s) {
  switch (s.type) {
    // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
    case VMT_REAL: return Text("%g", s.d);
    case VMT_FLOAT: return Text("%g", (double)s.f);
    case VMT_INT: return Text("%d", (int32_t)s.l);
    case VMT_LONG: return Text("%" PRId64, s.l);
    case VMT_BOOL: return Text("%s", s.l ? "true" : "false");
    case VMT_STRING: return s.s;  // the reference moves into the result
    default: return VM_NewString(nullptr, 0);
  }
}

void WriteValue(uint8_t* at, const Source& s) {
  RValue item;
  RValue* v = &item;
  // The finished item is stored at the stack address when this goes out of scope, so every case
  // only has to fill v.
  VMStoreOnExit store{at, v};
  switch (s.type) {
    case VMT_REAL: RValue_SetReal(v, s.d); break;
    case VMT_FLOAT: RValue_SetReal(v, s.f); break;
    // An int32 becomes a real inside a value, while a long keeps its 64-bit integer kind.
    case VMT_INT: RValue_SetReal(v, (double)(int32_t)s.l); break;
    case VMT_LONG: RValue_SetInt64(v, s.l); break;
    case VMT_BOOL: RValue_SetBool(v, s.l != 0); break;
    // The fields are set directly because the string's reference moves in from the old entry;
    // taking another would leave one too many.
    case VMT_STRING: v->str = s.s, v->flags = 0, v->kind = VALUE_STRING; break;
    default: RValue_SetReal(v, 0); break;
  }
}

uint8_t* Typed(uint32_t word, uint8_t* sp, VMExec* exec) {
  uint32_t from = VM_Type1(word), to = VM_Type2(word);
  if (from > VMT_STRING || to > VMT_STRING) {
    VM_ErrorWithState(exec, "DoConv :: Execution Error");
    return sp;
  }
  Source s;
  bool unset;
  Normalise(from, sp, to, &s, exec, &unset);
  // An unset variable leaves the stack as it was, with neither a release nor a result.
  if (unset) return sp;
  // This tests the normalised type, so a string held in a value moves just like a VMT_STRING
  // entry. The release below is then skipped, as the result owns the reference.
  bool stringMoves = s.type == VMT_STRING && (to == VMT_STRING || to == VMT_VAR);
  uint8_t* end = sp + VM_EntryBytes(from);
  // The end of the entry stays fixed and its start moves: an int32 turned into a real has end at
  // sp + 4 and starts at sp - 4.
  uint8_t* at = end - VM_EntryBytes(to);
  // compute before the source bytes are overwritten or released
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
    RefCountedString* s;
  } out = {0};
  switch (to) {
    case VMT_REAL: out.d = AsReal(s); break;
    case VMT_FLOAT: out.f = (float)AsReal(s); break;
    case VMT_INT:
      out.i = s.type == VMT_REAL ? VM_RealToI32(s.d)
              : s.type == VMT_FLOAT ? VM_RealToI32(s.f)
                                    : (int32_t)(uint32_t)(uint64_t)AsInteger(s);
      break;
    case VMT_LONG: out.l = AsInteger(s); break;
    case VMT_BOOL: out.i = AsBool(s); break;
    case VMT_STRING: out.s = AsText(s); break;
    default: break;
  }
  Source keep = s;
  if (!stringMoves) {
    // The release goes by the entry's own type: a string inside a value belongs to that value and
    // is released with it.
    if (from == VMT_VAR) VM_ReleaseEntry(VMT_VAR, sp);
    else if (from == VMT_STRING) VM_ReleaseString(s.s);
  }
  switch (to) {
    case VMT_REAL: VM_Put(at, out.d); break;
    case VMT_FLOAT: VM_Put(at, out.f); break;
    case VMT_INT:
    case VMT_BOOL: VM_Put(at, out.i); break;
    case VMT_LONG: VM_Put(at, out.l); break;
    case VMT_STRING: VM_Put(at, out.s); break;
    case VMT_VAR: WriteValue(at, keep); break;
  }
  return at;
}

uint8_t* Standard(uint32_t word, uint8_t* sp, bool toBool) {
  uint32_t from = VM_Type1(word);
  RValue v;
  bool found = VM_EntryToValue(from, sp, &v);
  uint8_t* end = sp + VM_EntryBytes(from);
  bool missing = !found || RValue_Kind(&v) == VALUE_UNSET;
  if (missing) JS_ThrowReferenceError("could not find lhs variable on conv");
  if (toBool) {
    // A missing variable converts to false once the ReferenceError has been raised.
    bool b = !missing && JS_ToBoolean(&v);
    VM_ReleaseEntry(from, sp);
    VM_Put<int32_t>(end - 4, b ? 1 : 0);
    return end - 4;
  }
  RValue n;
  // NaN is the answer that stays when the variable is missing and JS_ToNumber is not called.
  RValue_SetReal(&n, VM_StandardNaN());
  if (!missing && JS_ToNumber(&n, &v, false) != JS_OK) JS_ThrowTypeError("DoConv - could not convert expr to a number");
  // A 64-bit integer result is pushed as a real, which is exact only up to 2^53.
  if (RValue_Kind(&n) == VALUE_INT64) RValue_SetReal(&n, (double)n.v64);
  VM_ReleaseEntry(from, sp);
  // The result is a whole 16-byte value, so an int32 entry grows: end is sp + 4 and the new top is
  // sp - 12.
  memcpy(end - 16, (void*)&n, sizeof n);
  return end - 16;
}

}  // namespace

VM_HANDLER(DoConv) {
  return VM_Guarded(word, sp, true, [&]() -> uint8_t* {
    uint32_t mode = VM_Mode(word);
    // Bit 0 is tested first, so a mode with both bits set converts to bool.
    if (mode & 1) return Standard(word, sp, true);
    if (mode & 2) return Standard(word, sp, false);
    return Typed(word, sp, exec);
  });
  (void)operand;
}

// The operand is already known to be an int32, so neither the mode nor the type fields of the word
// are looked at.
VM_HANDLER(DoConvIntToValue) {
  return VM_IntEntryToValue(sp);
  (void)word, (void)operand, (void)exec;
}
