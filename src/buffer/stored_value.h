// Stored values across a whole saved block: the structs of one saved game share one table, so
// that a struct reached twice, or from itself, is stored once and comes back as one struct.
//
// The form (RValue_WriteToBuffer): a value is its kind word and what the kind needs. A struct
// is the word kStoredStruct and its index in the table; a struct first met in a value gets the
// next index, and its body (member count, maker, table size, then name, flags and value of each
// member in the struct's own order) follows that value, with the bodies of the structs first
// met in those bodies after them, and so on: no struct nests inside another, so neither side
// recurses along a chain of structs, however long. A method is kStoredMethod, its script's
// name, then what it is bound to: a struct, an instance (kStoredInstance and its id) or
// undefined. What the form cannot hold (a built-in function, an instance as a value, a weak
// reference) is stored as undefined and named in a warning.
// Saves made before structs were stored hold a bare struct kind word; it reads as it always did.
#pragma once

#include <cstdint>
#include <functional>

#include "value/rvalue.h"

class IBuffer;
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

  // The methods read so far that were bound to an instance come back unbound, the instances
  // being read later: this binds each to the instance find gives for its id. One whose
  // instance the save does not hold stays unbound, with a warning.
  void BindInstances(const std::function<KXObjectBase*(int32_t id)>& find);

 private:
  bool m_outer;
};

// RValue_WriteToBuffer for a value held at place, which its warnings name.
bool RValue_WriteToBufferAt(const RValue* v, IBuffer* buffer, const StoredValuePlace& place);
