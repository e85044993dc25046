// Function and method objects: construction; calls belong to the interpreter.
#include "value/script_ref.h"

#include "value/gc.h"

CScriptRef::CScriptRef(uint32_t slotCount, uint32_t newCellKind) : KXObjectBase(slotCount, newCellKind) {
  RValue_SetUnset(&m_boundScope);
  RValue_SetUnset(&m_boundThis);
  m_objectKind = OBJECT_KIND_SCRIPTREF;
  ObjectTable_Register(this);
  m_generation = GC_CurrentGeneration();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
}
