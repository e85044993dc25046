// VMBuffer: the bytecode holder of a code object, and what the interpreter prepares for it
// on first run: one handler per instruction, the pc-to-index map and the deepest the value
// stack can get. The bytecode usually points into the loaded game image and is then never
// freed here. Buffers over the same bytecode share one prepared set through the decode cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct VMExec;
// Instructions the pre-decoded loop runs without calling their handler: the int32 and real
// forms of the loop-counter pattern, and the shapes compiled code runs most (locals, script
// arguments, struct members, value operands). Each does exactly what its handler's fast path
// does; the fused forms stand for a short run of instructions no branch lands inside. The
// records from FAST_PUSH_LOCAL on hold only while their operands are plain numbers (a push of
// a local, an argument, a global, a self's variable, a member or an array element and a dup of
// a value also take a reference to a struct or function, a string, or an array that has its
// owner; an element write also stores such references; a local's or an element's write and a
// value add also take strings; a local's or a member's write also stores such references and
// owned arrays, an int32 or int64 stored into a variable also overwrites a string, a reference
// or an owned array, a store into self's named variable that self lacks adds it to a struct, and an
// equality of value operands also takes undefined, references and owned arrays; a test against
// a string constant takes a string value only, and popz also drops a string), an element
// lies inside its array (a write also at its length: an append) and a write needs no copy of
// the array: otherwise the loop runs the instruction's handler. The call and return records
// switch the code being run the way their handlers do, for the calls that need no error,
// preparation or stack growth.
enum VMFastOp : uint8_t {
  FAST_NONE = 0,
  FAST_PUSH4,        // push of a 4-byte value (k)
  FAST_PUSH8,        // push of an 8-byte operand (k2, k3: its bytes)
  FAST_DUP4,         // dup of one 4-byte entry
  FAST_DUP8,         // dup of one 8-byte entry
  FAST_ADD_II,
  FAST_SUB_II,
  FAST_ADD_DD,
  FAST_SUB_DD,
  FAST_CMP_II,       // an exact int32 comparison by mode
  FAST_B,
  FAST_BT,
  FAST_BF,
  FAST_ADDK_I,       // push.i k; add.i.i (sub: -k)
  FAST_CMPK_BT,      // push.i k; cmp.i.i; bt: the top is compared with k and popped
  FAST_CMPK_BF,
  FAST_DUP_CMPK_BT,  // dup.i; push.i k; cmp.i.i; bt: the same, the top stays
  FAST_DUP_CMPK_BF,
  FAST_PUSH_LOCAL,   // push of local k (no index)
  FAST_POP_LOCAL,    // pop of a value into local k (no index)
  FAST_PUSH_ARG,     // push of argument k of the running call as the built-in variable reads it
  FAST_PUSH_ARGV,    // push of argument k of the running frame (an arg.argumentN operand)
  FAST_ADD_V,        // add, sub and mul of .d, .i and .v operands in the typed mode (k: both types)
  FAST_SUB_V,
  FAST_MUL_V,
  FAST_CMP_V,        // a typed comparison of .d, .i and .v operands but two .i (k: both types)
  FAST_CMPV_BT,      // the same, then bt or bf
  FAST_CMPV_BF,
  FAST_LOCAL_CMPK_BT,  // push local k; push.i k2; cmp.i.v; bt|bf
  FAST_LOCAL_CMPK_BF,
  FAST_LOCAL_ARITHK,   // push local k; push.i k2; add|sub|mul.i.v (mode 0|1|2); pop local k3
  FAST_LOCALS_ARITH,   // push local k; push local k2; add|sub|mul.v.v (mode 0|1|2); pop local k3
  FAST_PUSH_GLOBAL,    // push of global k (no index)
  FAST_POP_GLOBAL,     // pop of a value into global k (no index)
  FAST_PUSH_SELF,      // push of self's named variable k (no index)
  FAST_POP_SELF,       // pop of a value into self's named variable k (no index)
  FAST_ADDK_D,         // push.d c; add.d.d (mode 0) or sub.d.d (mode 1); k2, k3: c's bytes
  FAST_DUP_CMPKD_BT,   // dup.d; push.d c; cmp.d.d; bt: the top compared with c stays; k2, k3: c's bytes
  FAST_DUP_CMPKD_BF,
  FAST_ARG_CMPK_BT,    // push argument k (k3: 0 the built-in variable, 1 the frame's); push.i k2; cmp.i.v; bt|bf
  FAST_ARG_CMPK_BF,
  FAST_ARG_ARITHK,     // push argument k (k3 as above); push.i k2; add|sub|mul.i.v (mode 0|1|2)
  FAST_MOD_V,          // mod of .d, .i and .v operands in the typed mode, divisor not zero (k: both types)
  FAST_POPZ,           // popz of a number entry, or of a value holding a plain number or a string (k: the entry's bytes)
  FAST_CALL_SCRIPT,    // call of script index k with k2 arguments, when it can run at once; the return
                       // goes on at position k3, record targetIndex
  FAST_RET,            // ret.v from a script call's frame
  FAST_EXIT,           // exit from a script call's frame: the caller receives undefined
  FAST_CONV_IV,        // conv.i.v of an int32 entry
  FAST_PUSH_MEMBER,    // push of member k of the struct on top (no index), which it replaces
  FAST_POP_MEMBER,     // pop of a value into member k of the struct on top (no index)
  FAST_PUSH_ELEM_GLOBAL,  // push of element [the int32 on top] of global k's array
  FAST_PUSH_ELEM_SELF,    // the same of self's named variable k
  FAST_PUSH_ELEM_LOCAL,   // the same of local k
  FAST_PUSH_ELEM_MEMBER,  // the same of member k of the struct under the index, which it replaces
  FAST_POP_ELEM_GLOBAL,   // pop of a value into element [the int32 on top] of global k's array
  FAST_POP_ELEM_SELF,     // the same for self's named variable k
  FAST_POP_ELEM_LOCAL,    // the same for local k
  FAST_POP_ELEM_MEMBER,   // the same for member k of the struct under the index
  FAST_CONV_VI,        // conv.v.i of a value holding a plain number
  FAST_CONV_DV,        // conv.d.v
  FAST_PUSHAF,         // pushaf: element [the int32 on top] of the array value or element reference under it
  FAST_PUSHAC,         // pushac: a reference to that element, which holds an array
  FAST_POPAF,          // popaf: the value under the reference written into its array's element
  FAST_CALL_BUILTIN,   // call of built-in k with k2 arguments, through the handler's routine; k3: its
                       // own index
  FAST_CALLV,          // callv of a script method with k arguments on a struct or instance self, or
                       // one a number names, or on the struct it is bound to, when it can run at
                       // once; the return goes on at position k3, record targetIndex
  FAST_PUSH_STR,       // push.s of string-table entry k: the constant's shared holder, counted
  FAST_CONV_SV,        // conv.s.v: the string entry's holder moves into a value
  FAST_PUSH_CONST,     // push of a built-in variable that is a constant, or push.i c; conv.i.v: kind
                       // k, payload in k2 and k3; mode 1: read through self, which must exist
  FAST_CONV_BV,        // conv.b.v
  FAST_CONV_VB,        // conv.v.b of a value holding a number, a struct or undefined
  FAST_DIV_V,          // div and rem of .d, .i and .v operands in the typed mode, as FAST_MOD_V
  FAST_REM_V,
  FAST_DUP_V,          // dup.v 0 of a value holding a plain number or reference, a string or an owned array
  FAST_CONV_IB,        // conv.i.b
  FAST_PUSH_LOCALS,    // push local k; push local k2: both read as FAST_PUSH_LOCAL reads one
  FAST_ARITHK_V,       // push.i k; add|sub|mul.i.v (mode 0|1|2) of a value holding a real
  FAST_POP_LOCAL_I,    // pop.v.i into local k (no index): the int32 on top stored as a real
  FAST_POP_SELF_I,     // the same into self's named variable k
  FAST_POP_GLOBAL_I,   // the same into global k
  FAST_POP_MEMBER_I,   // the same into member k of the struct on top, the int32 under it
  FAST_STOREK_LOCAL,   // push.i k; pop.v.i local k2
  FAST_ADD_SV,         // add.s.v of a value holding a string: the two texts joined
  FAST_AND_V,          // and, or, xor, shl and shr in the typed mode of .d, .i, .l and .v operands,
  FAST_OR_V,           // one of them a value (k: both types; shr's mode 1: the unsigned shift)
  FAST_XOR_V,
  FAST_SHL_V,
  FAST_SHR_V,
  FAST_NOT_V,          // the typed not and neg of a value holding a number, in place
  FAST_NEG_V,
  FAST_NOT_B,          // the typed not of a .b entry
  FAST_DUP_V_CMPK_BT,  // dup.v 0; push.i k; cmp.i.v; bt|bf: a switch's case test, the value stays
  FAST_DUP_V_CMPK_BF,
  FAST_CMPS_BT,        // push.s k; cmp.s.v, or push.s k; conv.s.v; cmp.v.v (eq or ne); bt|bf: the string
  FAST_CMPS_BF,        // value on top compared with string constant k and dropped
  FAST_DUP_V_CMPS_BT,  // dup.v 0, then the same: a switch's string case test, the value stays
  FAST_DUP_V_CMPS_BF,
  FAST_LOCAL_CMPS_BT,  // push local k2, then the same: the local's string compared where it lies
  FAST_LOCAL_CMPS_BF,
  FAST_POP_ELEM_GLOBAL_I,  // pop.v.i into element [the int32 on top] of global k's array: the int32
  FAST_POP_ELEM_SELF_I,    // under the index stored as a real; the same for self's named variable k,
  FAST_POP_ELEM_LOCAL_I,   // local k, and member k of the struct between the index and the int32
  FAST_POP_ELEM_MEMBER_I,
  FAST_POP_LOCAL_L,    // pop.v.l into local k (no index): the int64 on top stored as an int64
  FAST_CALL_DIRECT,    // FAST_CALL_BUILTIN of a built-in with a direct form (vm/builtin_direct.h), its
                       // entry in mode: that form, else the call
  FAST_PUSH_ELEM_AT_LOCAL,  // push local k2; conv.v.i; the element push of global (mode 0), self's
                            // named variable (1) or local (2) k: the index a real or int32 local
  FAST_POP_ELEM_AT_LOCAL,   // the same with the element pop
  FAST_END,            // the record past the last instruction: the code's end
  FAST_OP_COUNT,
};

struct VMFastInstr {
  uint8_t op;           // VMFastOp
  uint8_t mode;         // the comparison
  uint8_t count;        // instructions covered
  int32_t k;            // the constant
  int32_t k2, k3;       // the fused forms' second and third operands, or an 8-byte constant
  int32_t nextIndex;    // the record the run goes on with after the covered instructions: the
                        // branch's target when the instruction after them is a plain branch
  int32_t targetIndex;  // a branch's target; for a built-in call its call by count (VM_CallIndex)
};

static_assert(offsetof(VMFastInstr, k3) == offsetof(VMFastInstr, k2) + 4, "k2 and k3 hold an 8-byte constant");

// The 8-byte constant a record holds in k2 and k3.
template <typename T>
inline T VM_FastConstant(const VMFastInstr* f) {
  static_assert(sizeof(T) == 8, "8-byte constants");
  T v;
  memcpy(&v, &f->k2, sizeof v);
  return v;
}

using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);

struct VMStackFacts;  // the interpreter's answers of the stack check, kept (call.cpp)

struct VMBuffer {
  int32_t length = 0;  // bytes
  int32_t localsWord = 0;
  int32_t argsWord = 0;
  uint8_t* bytecode = nullptr;
  VMHandler* handlers = nullptr;  // one per instruction, with a null entry before and after
  int32_t* pcMap = nullptr;       // per word: instruction index, -1 inside an operand; the end's: the count
  VMFastInstr* fast = nullptr;    // per instruction and the end: what the run loop does inline (FAST_NONE: none)
  int32_t* positions = nullptr;   // per instruction and the end: its position
  int32_t maxStack = 0;           // bytes; -1 when the code cannot be run (see Prepare)
  const char* badCode = nullptr;  // why the code cannot be run
  bool reachesLocals = true;      // some instruction may read or keep the call's locals object
  bool ownsPrepared = false;      // the arrays are this buffer's own, not shared
  bool ownsBytecode = false;      // a memory-manager block of this buffer's, not part of an image
  VMStackFacts* stackFacts = nullptr;  // made at the first question the run time asks of the check

  ~VMBuffer();
  // Builds or shares the prepared arrays; a no-op once they exist.
  static void Prepare(VMBuffer* buffer) {
    if (!buffer->handlers) Build(buffer);
  }
  // Prepare's work when the buffer is not prepared yet.
  static void Build(VMBuffer* buffer);
  // Frees what the interpreter prepared for this buffer (when it owns it).
  static void ReleaseCached(VMBuffer* buffer);
};

// Frees the decode cache (process end, test teardown).
void VMBuffer_FreeCache();
// The loader's stack check could not prove the bytecode sound: the code loads, and a buffer
// of it is refused when it would run, with why. Marks hold until forgotten (the next load).
void VMBuffer_MarkUnproven(const uint8_t* bytecode, const char* why);
void VMBuffer_ForgetUnproven();
