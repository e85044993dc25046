// Weak references and their "ref" property.
#include "value/weak_ref.h"

#include "value/array.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

// Gives scripts a handle on an object that the handle does not own. Creation aims a new CWeakRef
// at its target, then enters it in that target's back list; the "ref" getter and the alive test
// both ask CWeakRef_Target, which hides a condemned target, so a lost target reads as a null
// pointer value and not as an error.
void RefGetter(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (argc > 0 && args && args[0] && RValue_Kind(args[0]) == VALUE_INT64 && args[0]->v64 != ARRAY_NO_INDEX) {
    VM_Error("trying to index a property which is not an array");
    return;
  }
  RValue_Release(&result);
  KXObjectBase* target = CWeakRef_Target((CWeakRef*)self);
  if (target) {
    result.obj = target;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
  } else {
    RValue_SetPtr(&result, nullptr);
  }
}

}  // namespace

CWeakRef::CWeakRef() : KXObjectBase(0, VALUE_UNSET) {
  ObjectTable_Register(this);
  m_generation = GC_CurrentGeneration();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
  m_objectKind = OBJECT_KIND_WEAKREF;
  SetupPlainObject(this);
  m_className = "WeakRef";
  KXObjectBase_AddObject(this, "ref", PropertyObject_New(this, RefGetter, nullptr), 0);
}

CWeakRef::~CWeakRef() { CWeakRef_SetTarget(this, nullptr); }

void CWeakRef_SetTarget(CWeakRef* weakRef, KXObjectBase* target) {
  // The old list is left while m_target still names its owner. Aiming again at the same target
  // keeps the existing entry.
  if (weakRef->m_target && weakRef->m_target != target) WeakRefList_Remove(weakRef->m_target, weakRef);
  weakRef->m_target = target;
}

CWeakRef* CWeakRef_Create(KXObjectBase* target) {
  CWeakRef* weakRef = new CWeakRef();
  bool already = weakRef->m_target == target;
  CWeakRef_SetTarget(weakRef, target);
  // This follows the retargeting because CWeakRef_SetTarget joins no list.
  if (target && !already) WeakRefList_Append(target, weakRef);
  return weakRef;
}

KXObjectBase* CWeakRef_Target(const CWeakRef* weakRef) {
  KXObjectBase* target = weakRef->m_target;
  return target && !GC_IsCondemned(target) ? target : nullptr;
}

bool CWeakRef_Alive(const CWeakRef* weakRef) { return CWeakRef_Target(weakRef) != nullptr; }
