// CWeakRef: a reference that does not keep its target alive. The weak reference sits in its
// target's back list; marking the target keeps the weak reference, and whatever frees the
// target first clears the weak reference's target. A weak reference that dies takes itself
// out of its target's list.
#pragma once

#include "value/object.h"

class CWeakRef : public KXObjectBase {
 public:
  CWeakRef();
  ~CWeakRef() override;

  KXObjectBase* m_target = nullptr;
};

// Retargets: leaves the old target's back list (when it differs) and takes the new target.
// The caller appends it to the new target's list (WeakRefList_Append).
void CWeakRef_SetTarget(CWeakRef* weakRef, KXObjectBase* target);
// The built-in's sequence: a new weak reference aimed at target.
CWeakRef* CWeakRef_Create(KXObjectBase* target);
// The target, or null once it is gone or the collector has found it dead (a sweep in
// progress frees it later).
KXObjectBase* CWeakRef_Target(const CWeakRef* weakRef);
bool CWeakRef_Alive(const CWeakRef* weakRef);
