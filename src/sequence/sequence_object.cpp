// The sequence object base, the change-stamp counter and the track id counter.
#include "sequence/sequence_object.h"

#include "value/gc.h"

namespace {

// Wraps instead of overflowing after 2^31 edits.
int32_t Advance(int32_t* counter) {
  int32_t value = *counter;
  *counter = (int32_t)((uint32_t)value + 1u);
  return value;
}

}  // namespace

SequenceObjectState g_SequenceObjects;

CSequenceBaseClass::CSequenceBaseClass() : KXObjectBase(0, VALUE_UNSET) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  // Both stamps take the value before the advance: with the counter at 5, the object gets 5 and
  // the counter becomes 6. gatherStamp then lags behind, so the first IsChangedSince gathers.
  changeStamp = gatherStamp = Advance(&g_SequenceObjects.stampCounter);
  m_objectKind = OBJECT_KIND_PLAIN;
}

bool CSequenceBaseClass::IsChangedSince(int32_t stamp) {
  if (gatherStamp < g_SequenceObjects.stampCounter) {
    GatherChildStamps();
    // Stored after the gather, so that repeated queries with no construction or edit between them
    // skip the walk over the children.
    gatherStamp = g_SequenceObjects.stampCounter;
  }
  return changeStamp > stamp;
}

void CSequenceBaseClass::Touch() { changeStamp = Advance(&g_SequenceObjects.stampCounter); }

int32_t SequenceStamp_Next() { return Advance(&g_SequenceObjects.stampCounter); }
int32_t SequenceObject_NextId() { return Advance(&g_SequenceObjects.nextTrackId); }

KXObjectBase** SequenceObject_PrototypeCache(SequencePrototype which) { return &g_SequenceObjects.prototypes[which]; }

void SequenceObject_Reset() { g_SequenceObjects = SequenceObjectState{}; }
