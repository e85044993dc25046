// GCObjectContainer: a set of objects kept alive by the container's marking. The one global
// root container, the global object's "ObjectContainer" property, holds every object that
// runner code keeps outside script values.
#pragma once

#include "platform/hash_map.h"
#include "value/object.h"

using ObjectSet = CRobinHoodMap<KXObjectBase*, KXObjectBase*, PtrKeyTraits>;

class GCObjectContainer : public KXObjectBase {
 public:
  GCObjectContainer();
  ~GCObjectContainer() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  void Add(KXObjectBase* object);
  void Remove(KXObjectBase* object);

  ObjectSet* m_set;
};

extern GCObjectContainer* g_GlobalRoots;

// Makes the root container and stores it as the global object's "ObjectContainer".
GCObjectContainer* GlobalRoots_Create();
void GlobalRoots_Add(KXObjectBase* object);
void GlobalRoots_Remove(KXObjectBase* object);
