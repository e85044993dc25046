// The support built-ins that compiled code calls for the object semantics: typeof, new,
// delete, instanceof, object literals, struct construction and static variables, the
// self/other/global targets, for-in with its property iterator, and the test built-ins.
//
// Invariants: a property iterator enumerates its own object's map cells in table order,
// then array-like elements, then (when asked) a sub-iterator over the next prototype that
// skips names shadowed nearer the origin.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

class KXObjectBase;
class CScript;

// A struct as an object literal makes it.
KXObjectBase* JS_NewLiteralStruct();
// Makes a new struct one of the constructor's, as `new` does before the constructor runs: the
// constructor's statics as its prototype, the script's name as its class.
void JS_SetStructConstructor(KXObjectBase* object, CScript* constructor);

struct JS_PropertyIterator {
  KXObjectBase* object;
  int32_t state;  // 0 property map, 1 elements, 2 finished with this object
  int32_t index;
  int32_t requiredFlags;
  uint8_t walkPrototypes;
  uint8_t includeInternal;
  KXObjectBase* origin;
  JS_PropertyIterator* prototypeIterator;
  int32_t tablePosition;  // next map entry to look at in state 0
};

JS_PropertyIterator* JS_PropertyIterator_New(KXObjectBase* object, int32_t requiredFlags, bool walkPrototypes,
                                             bool includeInternal);
void JS_PropertyIterator_Delete(JS_PropertyIterator* iterator);
// out name: a new string the caller releases.
bool JS_PropertyIterator_Next(JS_PropertyIterator* iterator, RValue* outName);
bool JS_PropertyIterator_Step(JS_PropertyIterator* iterator, RValue* outName, RValue* outValue);

int JS_DefaultHasInstance(KXObjectBase* function, const RValue* value);
CInstance* Target_FirstInstance(CInstance* self, CInstance* other, int32_t target);
void JS_CopyStatics(KXObjectBase* self, KXObjectBase* holder, KXObjectBase* templateObject);

void F_JS_TypeOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_New(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_Delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_InstanceOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_NewObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_NewVLLObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_CopyStatic(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_ForInIterator(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_ForInIteratorGetNext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_ForInIteratorDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// A for-in loop's record lives until the loop deletes it. One a throw or damaged code abandons
// goes when the interpreter drops its stack entry on the way out (JS_DropForInRecord), or with
// the game (JS_FreeForInRecords); a record is deleted once, and one deleted is not used again.
void JS_DropForInRecord(void* record);
void JS_FreeForInRecords();

// Registers the support built-ins of the object semantics in the built-in function table.
void JS_RegisterHelperBuiltins();
