// The sequence manager: the one record that owns the table of sequences and the map from
// track ids to tracks.
//
// Invariants:
// - sequenceCount is the number of occupied slots; a new sequence takes the lowest free slot
//   and the slots double (from 1) only when every slot is taken;
// - a sequence (an instance) is a global root exactly while a slot holds it;
// - every live track is in trackMap under its id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hash_map.h"

class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;

using TrackIdMap = CRobinHoodMap<int32_t, CSequenceBaseTrack*, IntKeyTraits>;
constexpr int32_t kTrackMapCapacity = 128;

struct CSequenceManager {
  CSequence** sequences = nullptr;  // owned array; slot = sequence index, null when free
  int32_t sequenceCount = 0;
  int32_t sequenceCapacity = 0;
  CSequenceInstance** instances = nullptr;  // owned array; slot = instance index, the same rule
  int32_t instanceCount = 0;
  int32_t instanceCapacity = 0;
  TrackIdMap* trackMap = nullptr;  // made on first use, so that no allocation runs before main
};
extern CSequenceManager g_SequenceManager;

// A new sequence in the lowest free slot, entered in the global roots.
CSequence* SequenceManager_NewSequence();
// Clears the sequence's slot and leaves the roots; nothing for a sequence no slot holds.
void SequenceManager_RemoveSequence(CSequence* sequence);
bool SequenceManager_HasSequence(const CSequence* sequence);
// Null outside the table or for an empty slot.
CSequence* SequenceManager_GetSequence(int32_t index);
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
// The first sequence in slot order whose name equals text exactly; -1 / null when none.
int32_t Sequence_FindIndex(const char* text);
CSequence* Sequence_FindByName(const char* text);
// A new instance in the lowest free slot, entered in the global roots.
CSequenceInstance* SequenceInstance_New();
// Releases the instance's bindings, clears its slot and leaves the roots; nothing for null.
void SequenceManager_FreeInstance(CSequenceInstance* instance);
// Null outside the table or for an empty slot.
CSequenceInstance* SequenceManager_GetInstance(int32_t index);
// Every sequence and instance leaves the roots (the collector frees them); the table is freed.
void SequenceManager_Clear();
// The slot invariants above, for both tables: the number broken, the first in words.
int32_t SequenceManager_Validate(char* report, size_t size);

// Before another game's chunks: no sequence, no track id, ids counted from 0 again (links in
// the data name tracks by their place in the new game's construction order).
void SequenceManager_ResetForLoad();

TrackIdMap& SequenceManager_TrackMap();
// Forgets every track id (the tracks are the collector's).
void SequenceManager_ClearTrackMap();
