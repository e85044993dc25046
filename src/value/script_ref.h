// CScriptRef: the function and method object, as far as construction and collection go.
// The collector traces its two bound values and its prototype for new instances.
#pragma once

#include "value/builtin_table.h"
#include "value/object.h"

class CScript;
using PointerArrayRoutine = void (*)(RValue* result, KXObjectBase* self, KXObjectBase* other, int32_t argc, RValue** args);
class CInstance;
// 0 false, 1 true, 2 the function has no prototype object to test against.
using HasInstanceHandler = int (*)(KXObjectBase* function, const RValue* value);
using ConstructHandler = void (*)(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);

class CScriptRef : public KXObjectBase {
 public:
  CScriptRef(uint32_t slotCount, uint32_t newCellKind);

  CScript* m_script = nullptr;
  BuiltinRoutine m_nativeRoutine = nullptr;
  int32_t m_nativeArgCount = 0;  // the arguments the native routine declares (it may read them all)
  int32_t m_builtinId = -1;      // the built-in table's row the native routine was taken from; -1 none
  PointerArrayRoutine m_pointerArrayRoutine = nullptr;
  RValue m_boundScope;
  RValue m_boundThis;
  KXObjectBase* m_newPrototype = nullptr;
  HasInstanceHandler m_hasInstance = nullptr;
  ConstructHandler m_construct = nullptr;
  const char* m_name = nullptr;
};
