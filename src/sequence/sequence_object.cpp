// The sequence object base, the change-stamp counter and the track id counter.
#include "sequence/sequence_object.h"

#include "value/gc.h"

namespace {

struct SequenceObjectState {
  int32_t stampCounter = 1;
  int32_t nextTrackId = 0;
  KXObjectBase* prototypes[SEQPROTO_COUNT] = {};  // global roots once made
};
SequenceObjectState s_State;

// Wraps instead of overflowing after 2^31 edits.
int32_t Advance(int32_t* counter) {
  int32_t value = *counter;
  *counter = (int32_t)((uint32_t)value + 1u);
  return value;
}

}  // namespace

CSequenceBaseClass::CSequenceBaseClass() : KXObjectBase(0, VALUE_UNSET) {
  KXObjectBase_Enlist(this, GC_CurrentGeneration());
  changeStamp = gatherStamp = Advance(&s_State.stampCounter);
  m_objectKind = OBJECT_KIND_PLAIN;
}

bool CSequenceBaseClass::IsChangedSince(int32_t stamp) {
  if (gatherStamp < s_State.stampCounter) {
    GatherChildStamps();
    gatherStamp = s_State.stampCounter;
  }
  return changeStamp > stamp;
}

void CSequenceBaseClass::Touch() { changeStamp = Advance(&s_State.stampCounter); }

int32_t SequenceStamp_Current() { return s_State.stampCounter; }
int32_t SequenceStamp_Next() { return Advance(&s_State.stampCounter); }
int32_t SequenceObject_NextId() { return Advance(&s_State.nextTrackId); }

KXObjectBase** SequenceObject_PrototypeCache(SequencePrototype which) { return &s_State.prototypes[which]; }

void SequenceObject_Reset() { s_State = SequenceObjectState{}; }
