// The script-facing property tables of sequences, sequence instances and tracks: each class's
// native accessor rows, handed to KXObjectBase_InitNativeClass when its prototype is made.
#pragma once

#include <cstdint>

#include "sequence/sequence_object.h"
#include "value/plain_object.h"

// The accessor rows of a prototype (null with a count of 0 for a class without rows here).
const NativeAccessor* SequenceScript_Accessors(SequencePrototype which, int32_t* count);

// Makes result (released first) a struct value holding object, or the real -1 for null.
void SequenceScript_SetObject(RValue& result, KXObjectBase* object);
