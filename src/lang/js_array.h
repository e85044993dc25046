// Array objects of the script language: an "Array"-class object whose elements live in a
// separate element store (cell 1), with element-aware get and define hooks, a "length"
// accessor, the Array constructor and the Array.prototype members.
//
// Invariants: the store's slot array holds exactly m_slotCapacity cells; m_slotCount is the
// length (cells at and above it are absent); a cell of kind unset is an absent element.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

class KXObjectBase;

// A new Array with an empty element store of the capacity.
KXObjectBase* JS_NewArrayObject(RValue* out, uint32_t capacity);
// The Array's element store, null for an object that has none.
KXObjectBase* JS_ArrayStoreOf(KXObjectBase* array);
// Writes element index of the store (growing it); the cell's flags become 6.
void ArrayStore_Set(KXObjectBase* store, uint32_t index, const RValue* value);
// Whether object is of class "Array" (Array.prototype is not).
bool JS_IsArrayObject(const KXObjectBase* object);

void F_JS_NewArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_NewVLLArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

void JS_InitArrayObject(KXObjectBase* global);
// The members of Array.prototype (their own file).
void JS_InitArrayPrototype(KXObjectBase* prototype);
