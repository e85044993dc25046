// The built-in function table: one record per built-in, indexed by function id in
// registration order. Function ids: 0..count-1 built-ins, 100000 + i scripts, 500000 + i
// extension functions. Records are never removed; the table is freed whole at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CInstance;

using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A routine may read every argument it declares without asking the count: given fewer than
// declared, it reads a copy of the argc values with undefined after, the count staying argc.
// Native code calls a built-in through the interpreter's VM_CallNative; this bare call serves
// only the value layer when no language is linked to run method values.
void Builtin_CallPadded(BuiltinRoutine routine, int32_t declared, RValue& result, CInstance* self, CInstance* other,
                        int32_t argc, RValue* args);
inline void Builtin_Call(BuiltinRoutine routine, int32_t declared, RValue& result, CInstance* self, CInstance* other,
                         int32_t argc, RValue* args) {
  if (argc < declared) return Builtin_CallPadded(routine, declared, result, self, other, argc, args);
  routine(result, self, other, argc, args);
}

constexpr int32_t FUNCID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCID_EXTENSION_BASE = 500000;
// Wide enough for every registered name (the longest is 64 characters) and its zero.
constexpr int32_t BUILTIN_NAME_SIZE = 128;

// Every built-in but the interpreter's helpers that change its state by design is plain: it
// leaves that state as it found it (self, other, the owner token, the running call, the try
// hooks), as any script it reaches runs in a nested run of its own, so its call saves and
// restores none of it; debug builds check that nothing changed. The helpers that do are the
// try hooks', the catch's and finally's ends (which the unwind reads) and the owner token's
// (the table names them). The table decides it once for all built-ins.
constexpr int32_t BUILTIN_PLAIN = 1;
// Set by the table on a row without a routine and on the throw helper, the one call that may
// never return: a call of either takes the way that handles them, chosen by one test with the
// others. The other helpers that change the run's state take the call that saves that state.
constexpr int32_t BUILTIN_SPECIAL = 2;
inline constexpr const char* BUILTIN_THROW_NAME = "@@throw@@";

struct BuiltinRecord {
  char name[BUILTIN_NAME_SIZE];
  BuiltinRoutine routine;
  int32_t argCount;  // -1: any number
  int32_t flags;     // BUILTIN_PLAIN, BUILTIN_SPECIAL
};

// The fourth argument is ignored. A name that does not fit is refused with a log line.
void BuiltinTable_Add(const char* name, BuiltinRoutine routine, int32_t argCount, bool = false);
void BuiltinTable_Replace(const char* name, BuiltinRoutine routine);
// The table; its records are read inline by every call of a built-in.
struct BuiltinTable {
  BuiltinRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  uint32_t generation = 1;
};
extern BuiltinTable g_BuiltinTable;
// The record of id; null outside 0 <= id < count.
inline BuiltinRecord* BuiltinTable_Record(int32_t id) {
  return (uint32_t)id < (uint32_t)g_BuiltinTable.count ? &g_BuiltinTable.records[id] : nullptr;  // a negative id too
}
// Fills the outputs when 0 <= id < count; otherwise leaves them untouched.
void BuiltinTable_Get(int32_t id, BuiltinRecord** record, BuiltinRoutine* routine, int32_t* argCount);
int32_t BuiltinTable_Count();
uint32_t BuiltinTable_Generation();  // changes each time the table is freed
void BuiltinTable_Free();

// One row of a family's registration list.
struct BuiltinRow {
  const char* name;
  BuiltinRoutine routine;
  int32_t argCount;
};
void BuiltinTable_AddRows(const BuiltinRow* rows, int32_t count);
template <size_t N>
void BuiltinTable_AddRows(const BuiltinRow (&rows)[N]) {
  BuiltinTable_AddRows(rows, (int32_t)N);
}

// Routines of rows entered before their owners exist: they answer as for a missing resource
// (-1 or 0) or do nothing, so every later row keeps its id.
void Builtin_AnswerMinusOne(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_AnswerZero(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_DoNothing(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A name is a script's, else an extension function's, else a built-in's. The interpreter and
// the extension module install the look-ups of their names at start-up.
bool FunctionId_FromName(const char* name, int32_t* id);
int32_t FunctionId_ArgCount(int32_t id);
void FunctionId_SetScriptSource(int32_t (*indexByName)(const char* name));
// Extension functions are named, counted and called by their index (the id less
// FUNCID_EXTENSION_BASE); the call answers false, leaving the result as it was, for an index
// without a function.
using ExtensionCallRoutine = bool (*)(int32_t index, int32_t argc, RValue* args, RValue* result);
void FunctionId_SetExtensionSource(int32_t (*indexByName)(const char* name), int32_t (*argCount)(int32_t index),
                                   ExtensionCallRoutine call);
bool FunctionId_CallExtension(int32_t index, int32_t argc, RValue* args, RValue* result);
// Whether the interpreter's, and all three of the extension module's, routines are in place.
bool FunctionId_ScriptSourceInstalled();
bool FunctionId_ExtensionSourceInstalled();
