// Object containers and the global root container.
#include "value/object_container.h"

#include "value/gc.h"
#include "value/variables.h"

GCObjectContainer* g_GlobalRoots = nullptr;

GCObjectContainer::GCObjectContainer() : KXObjectBase(0, VALUE_UNSET), m_set(new ObjectSet(8)) {
  ObjectTable_Register(this);
  m_generation = GC_CurrentGeneration();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
  m_objectKind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer() {
  delete m_set;
  if (g_GlobalRoots == this) g_GlobalRoots = nullptr;
}

bool GCObjectContainer::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  ObjectSet::Element* e = m_set->Elements();
  for (int32_t i = 0; i < m_set->Capacity(); ++i)
    if (e[i].hash > 0) GC_MarkObject(e[i].value, false);
  return true;
}

void GCObjectContainer::Add(KXObjectBase* object) {
  if (!object) return;
  m_set->Insert(object, object);
  GC_WriteBarrier(this, object);
}

void GCObjectContainer::Remove(KXObjectBase* object) {
  if (!object) return;
  m_set->Remove(object);
  if (m_set->Capacity() > 4 * m_set->Count()) m_set->Shrink(8);
}

GCObjectContainer* GlobalRoots_Create() {
  g_GlobalRoots = new GCObjectContainer();
  if (GlobalObject) KXObjectBase_AddObject(GlobalObject, "ObjectContainer", g_GlobalRoots, 0);
  // A root of every collection by itself: a script can overwrite the global object's property
  // (a global variable of that name), which must not let every room instance be swept.
  GC_AddToRememberedSet(GC_GENERATIONS - 1, g_GlobalRoots);
  return g_GlobalRoots;
}

void GlobalRoots_Add(KXObjectBase* object) {
  if (g_GlobalRoots) g_GlobalRoots->Add(object);
}

void GlobalRoots_Remove(KXObjectBase* object) {
  if (g_GlobalRoots) g_GlobalRoots->Remove(object);
}
