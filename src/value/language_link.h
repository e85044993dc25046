// What values take from the script language above them: ToNumber with its object semantics
// (an argument or conversion of a struct or of numeric text), and the pieces a plain struct or
// shared prototype is made of. The language installs the record before main; a null
// ToNumber leaves its output untouched.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/object.h"

// toNumber's status when a script it ran threw.
constexpr int VALUE_LINK_THREW = 2;

struct ValueLanguageLink {
  // The language's ToNumber: a status, out written only when the value converts;
  // VALUE_LINK_THREW when a script it ran (a struct's valueOf) threw.
  int (*toNumber)(RValue* out, const RValue* value, bool int64Mode) = nullptr;
  // The value a script threw while it is on its way to a catch (a conversion's script threw and
  // returned to native code), else null.
  const RValue* (*pendingThrow)() = nullptr;
  GetOwnPropertyHook defaultGetOwnProperty = nullptr;
  void (*setDefaultHooks)(KXObjectBase* object) = nullptr;  // the default get, delete and define hooks
  KXObjectBase* (*newBuiltinFunction)(BuiltinRoutine routine, int32_t length, bool constructible) = nullptr;
  BuiltinRoutine structToString = nullptr;  // "{ name : value, ... }" of self's own properties
};
void Value_SetLanguageLink(const ValueLanguageLink& link);
// A conversion whose script threw (a struct's valueOf or toString) raises what it threw, as the
// exception that leaves a built-in, so that the built-in stops where it read the value; in quiet
// mode it notes an error and returns. Nothing when no throw is pending.
void Value_ThrowPending();
const ValueLanguageLink& Value_LanguageLink();
