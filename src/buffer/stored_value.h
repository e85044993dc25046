// Stored values across a whole saved block: the structs of one saved game share one table, so
// that a struct reached twice, or from itself, is stored once and comes back as one struct.
//
// The form (RValue_WriteToBuffer): a value is its kind word and what the kind needs. A struct
// is the word kStoredStruct and its index in the table; a struct first met in a value gets the
// next index, and its body (member count, maker, table size, then name, flags and value of each
// member in the struct's own order) follows that value, with the bodies of the structs first
// met in those bodies after them, and so on: no struct nests inside another, so neither side
// recurses along a chain of structs, however long. An instance is kStoredInstance and its id:
// it loads as the instance the save's record of that id fills, or, when the save holds none
// (one destroyed before the save), as a destroyed instance. A method is kStoredMethod, its
// script's name, then what it is bound to: a struct, an instance or undefined. What the form
// cannot hold (a built-in function, a weak reference) is stored as undefined and named in a
// warning; arrays nested deeper than a load reads fail the save, named in a warning.
// Saves made before structs were stored hold a bare struct kind word; it reads as it always did.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class IBuffer;
class CInstance;
class KXObjectBase;

// Where a stored value sits, for the warnings of a save: an instance's variable, or a global
// (objectName null).
struct StoredValuePlace {
  const char* objectName;
  int32_t instanceId;
  int32_t variableId;
};

// The values written while one lives share one table of structs; without one, each value has
// a table of its own. One per save, on the main thread; an inner one joins the outer.
class CStoredValueSaveScope {
 public:
  CStoredValueSaveScope();
  ~CStoredValueSaveScope();
  CStoredValueSaveScope(const CStoredValueSaveScope&) = delete;
  CStoredValueSaveScope& operator=(const CStoredValueSaveScope&) = delete;

 private:
  bool m_outer;
};

// The same for reading a saved game back.
class CStoredValueLoadScope {
 public:
  CStoredValueLoadScope();
  ~CStoredValueLoadScope();
  CStoredValueLoadScope(const CStoredValueLoadScope&) = delete;
  CStoredValueLoadScope& operator=(const CStoredValueLoadScope&) = delete;

  // Once every instance record has been read: an instance the values named that had no
  // record reads as a destroyed one, and a method bound to it loads unbound, with a warning.
  // A scope that ends without this (a load given up) does the same without the warnings.
  void FinishInstances();

 private:
  bool m_outer;
};

// The instance a saved instance record of this id is read into: the one the values read
// before it already name (an instance as a value, a method's self), else a new one; null when
// a record of this id was read already in this load. Outside a load scope, a new instance.
CInstance* StoredValue_InstanceToFill(int32_t id);

// RValue_WriteToBuffer for a value held at place, which its warnings name.
bool RValue_WriteToBufferAt(const RValue* v, IBuffer* buffer, const StoredValuePlace& place);
