// The built-in variable registry: the variables whose value lives in native state (x,
// speed, room, mouse_x, argument0 ...), each a name, a getter and, unless read-only, a
// setter. A built-in variable's id is its index in the table. The table reserves its rows
// in the order of builtin_var_list.h; the module that owns a variable's state binds the row's
// routines at start-up, so ids never depend on the order modules bind in.
//
// Invariants: ids below the first global index are instance variables, ids from it up to
// the count global ones; the table is written only by start-up and shutdown. Getters
// receive a result holding nothing to release; setters read their value and never change it.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

using BuiltinGetter = bool (*)(CInstance* self, int32_t index, RValue* result);
using BuiltinSetter = bool (*)(CInstance* self, int32_t index, RValue* value);

struct BuiltinVariableRecord {
  char* name;
  BuiltinGetter getter;
  BuiltinSetter setter;  // null for a read-only variable
  bool canSet;
};

constexpr int32_t kBuiltinVarCapacity = 500;

// A row a module binds: a variable of the list and the routines that read and write it.
struct BuiltinVarRow {
  const char* name;
  BuiltinGetter getter;
  BuiltinSetter setter;  // null for a read-only variable
};

// Reserves every row of the list; a row reads undefined and ignores writes until bound.
void BuiltinVar_Init();
void BuiltinVar_Shutdown();  // also frees the set-flag table of the named variables
void BuiltinVar_Register(const char* name, BuiltinGetter getter, BuiltinSetter setter);
void BuiltinVar_RegisterInstanceVars();
void BuiltinVar_RegisterGlobalVars();
// Gives a reserved row, and the rows the list makes its aliases, the row's routines.
void BuiltinVar_Bind(const BuiltinVarRow& row);
template <int N>
void BuiltinVar_BindRows(const BuiltinVarRow (&rows)[N]) {
  for (const BuiltinVarRow& row : rows) BuiltinVar_Bind(row);
}
// True when every row of the list has been bound.
bool BuiltinVar_AllBound();

// The registry index of the built-in variable with exactly that name, -1 when none.
int32_t BuiltinVar_Find(const char* name);
// The same by the name's hash as VariableId_Hash gives it (name not null).
int32_t BuiltinVar_FindHashed(const char* name, int32_t hash);
// The name of built-in variable id; "<unknown built-in variable>" when there is none.
const char* BuiltinVar_GetName(int32_t id);

int32_t BuiltinVar_Count();
int32_t BuiltinVar_FirstGlobalIndex();
const BuiltinVariableRecord* BuiltinVar_Get(int32_t id);  // null outside 0..count-1
