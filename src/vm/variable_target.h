// Variable access by id and by target: every read or write of a variable that is not a
// local of the running code ends here. Ids 0..9999 are built-in ids (instance built-ins
// below the first global index, global built-ins from it); every other id is a named
// variable kept in the object's cells. Also the holder's name for error texts.
//
// Invariants: g_CurrentHolder is set only for the length of one cell read; reads fall back
// to the prototype (one level) and to the running function's statics, writes never alter
// an inherited value, except through a prototype's "Property" object or a built-in-named
// member found in the prototype.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class KXObjectBase;

// Set when the last target read found no usable instance (the interpreter's failed-read
// report chooses its message by it).
extern bool g_VariableNoInstance;

constexpr int32_t VARID_BUILTIN_RANGE = 10000;  // ids below this are taken as built-in ids

// The object's own cell for id (its slot, or its map's entry), never created; null for none.
RValue* Variable_FindOwnCell(KXObjectBase* object, int32_t id);
// The cell a write of id stores into: the own cell, else the prototype's "Property" object
// (its setter then runs on the object), else a new own cell; null when none can be made.
RValue* Variable_FindCellForWrite(KXObjectBase* object, int32_t id);
bool Variable_GetById(KXObjectBase* object, int32_t id, int32_t index, RValue* result, bool makeArray, bool grow);
bool Variable_SetById(KXObjectBase* object, int32_t id, int32_t index, RValue* value);
// Targets: -3 every instance of the room, 0..99999 an object index, 100000 and above an
// instance id; any other target answers false.
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* result, bool makeArray, bool grow);
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, RValue* value);

// A readable name of what the target denotes, for the interpreter's error texts.
const char* Object_DescribeForError(CInstance* self, CInstance* other, int32_t target);
