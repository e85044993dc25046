// Sequence instances: the object, the path stack, and the walks and routines that bind
// instance keys to game instances and audio keys to voices and emitters.
#include "sequence/sequence_instance.h"
#include "sequence/sequence_script.h"

#include <vector>

#include "audio/emitter.h"
#include "audio/voice.h"
#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/instance_lists.h"
#include "runner/commands.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/gc.h"
#include "value/plain_object.h"

namespace {

// Walks a sequence's tracks and binds what their keys name: instance keys to game instances, audio
// keys to emitters. While walking, each track, keyframe, key and nested sequence is pushed on one
// shared path stack, and the stack's contents at a key are the lookup key of its binding. A later
// walk along the same route therefore finds the same binding instead of making a second one.
// Pushes and pops have to balance, since a leftover element would change the path of each key
// after it. Pausing, resuming, marking and releasing then work on the stored bindings without
// walking the tracks.
struct PathState {
  std::vector<int64_t> elements;  // object pointers, top sequence first; never shrunk
  int32_t sequences = 0;          // how many of them are sequences
};
PathState s_Path;

// The live instance an id names, or null.
CInstance* LiveInstance(int32_t id) {
  // Unbound bindings hold -1 and end here. An instance already flagged as destroyed also counts as
  // absent, so it is not destroyed or marked a second time.
  if (id < 0) return nullptr;
  CInstance* i = InstanceMap_Find(id);
  return i && !(i->flags & INSTFLAG_DESTROYED) ? i : nullptr;
}

void Attach(CInstance* i, CSequenceInstance* owner) {
  if (owner) {
    i->flags |= INSTFLAG_IN_SEQUENCE;
    i->sequenceInstance = owner;
    // The owner is stored in a collected object, so the collector has to be told of the new
    // reference; clearing the field adds none.
    GC_WriteBarrier(i, owner);
  } else {
    i->flags &= ~INSTFLAG_IN_SEQUENCE;
    i->sequenceInstance = nullptr;
  }
}

CInstance* CreateBound(CSequenceInstance* owner, int32_t object, int32_t layerId) {
  if (layerId == -1) return Command_InstanceCreateDepth(object, 0, owner, 0.0f, 0.0f);
  return Command_InstanceCreateLayerId(object, layerId, owner, 0.0f, 0.0f);
}

// Binds one instance key at the current path. A key matching the filter has its binding replaced;
// otherwise a missing instance is created. Wants drops keys whose object is -1, so a filter of -1
// matches no key and gives a walk that only creates.
struct InstanceBinder {
  using Key = CInstanceTrackKey;
  static constexpr uint32_t kTrackType = TRACK_TYPE_INSTANCE;
  static bool Wants(const Key* key) { return key->objectIndex != -1; }
  CSequenceInstance* owner;
  int32_t filter, replacement, layerId;

  // A destroy or create event may bind again (the map grows, the path's array moves): both are
  // read anew after one.
  void Visit(CInstanceTrackKey* key) {
    ArrayKeyMap<InstanceBinding>& map = owner->instanceBindings;
    const int32_t length = SequencePath_Count();
    auto* found = map.Find(SequencePath_Elements(), length);
    if (filter == kOverrideEveryObject || key->objectIndex == filter) {
      if (found) {
        // Only an instance the binding made is destroyed; one supplied by id is just let go.
        if (found->value.owned)
          if (CInstance* i = LiveInstance(found->value.instanceId)) Instance_Destroy(i);
        map.Remove(SequencePath_Elements(), length);
      }
      InstanceBinding b;
      b.key = key;
      // Below the limit the replacement is an object index: the binding keeps instanceId -1 and
      // the instance is made by a later walk whose filter does not match. Otherwise the number is
      // an existing instance's id, and owned stays false so that the binding won't destroy it.
      if (replacement < TARGET_FIRST_INSTANCE_ID) {
        b.objectOverride = replacement;
        b.owned = true;
      } else {
        b.instanceId = replacement;
      }
      map.Insert(SequencePath_Elements(), length, b);
      return;
    }
    if (found) {
      // Creation goes ahead only for an override that has no instance yet. A stored id blocks it
      // even if that instance has since died, so a destroyed instance does not come back on the
      // next walk.
      if (found->value.objectOverride == -1 || found->value.instanceId != -1) return;
      CInstance* made = CreateBound(owner, found->value.objectOverride, layerId);
      auto* again = map.Find(SequencePath_Elements(), length);
      if (again && made) again->value.instanceId = made->id;
      return;
    }
    CInstance* made = CreateBound(owner, key->objectIndex, layerId);
    // Nothing is recorded when creation fails, so the next walk tries again.
    if (!made) return;
    InstanceBinding b;
    b.key = key;
    b.instanceId = made->id;
    b.owned = true;
    map.Insert(SequencePath_Elements(), length, b);
  }
};

struct AudioBinder {
  using Key = CAudioTrackKey;
  static constexpr uint32_t kTrackType = TRACK_TYPE_AUDIO;
  static bool Wants(const Key* key) { return key->soundIndex != -1; }
  CSequenceInstance* owner;

  // Gives each path one emitter, made on the first visit. The voice stays -1 here, and a failed
  // creation stores nothing, so a later walk retries.
  void Visit(CAudioTrackKey*) {
    const int64_t* path = SequencePath_Elements();
    const int32_t length = SequencePath_Count();
    if (owner->audioBindings.Find(path, length)) return;
    const int emitter = Audio_CreateEmitter();
    if (emitter == -1) return;
    AudioBinding b;
    b.emitter = emitter;
    owner->audioBindings.Insert(path, length, b);
  }
};

// Every channel entry of every keyframe of the track's own store, with keyframe and entry on
// the path while visited.
template <typename Key, typename Visit>
void EachPathKey(CSequenceBaseTrack* track, Visit visit) {
  auto* store = static_cast<CKeyFrameStore<Key*>*>(track->GetKeyStore());
  for (int32_t i = 0; store && i < store->keyframeCount; ++i) {
    Keyframe<Key*>* k = store->keyframes[i];
    if (!k || !k->channels) continue;
    SequencePath_Push(k);
    for (int32_t s = 0; s < k->channels->Capacity(); ++s) {
      const auto& e = k->channels->Elements()[s];
      // A slot whose hash is not positive holds no entry.
      if (e.hash <= 0 || !e.value) continue;
      SequencePath_Push(e.value);
      visit(e.value);
      SequencePath_Pop();
    }
    SequencePath_Pop();
  }
}

// The walk shared by both binders: clip masks and nested sequences are entered, and the
// binder's own track type hands its keys over.
template <typename Binder>
void Walk(Binder& binder, CSequenceBaseTrack* first) {
  // Siblings are handled by the loop and children by recursion. With the top sequence already on
  // the path, one of its keys sits at depth 4 (sequence, track, keyframe, key), and a key of a
  // sequence nested in it at depth 8.
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) {
    SequencePath_Push(t);
    if (t->type == TRACK_TYPE_CLIPMASK) {
      auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
      Walk(binder, clip->mask);
      Walk(binder, clip->subject);
    } else if (t->type == TRACK_TYPE_SEQUENCE) {
      EachPathKey<CSequenceTrackKey>(t, [&](CSequenceTrackKey* key) {
        CSequence* nested = SequenceManager_GetSequence(key->sequence);
        // A refused sequence was not pushed, so this return must not pop.
        if (!nested || !SequencePath_EnterSequence(nested)) return;
        Walk(binder, nested->tracks);
        SequencePath_Pop();
      });
    } else if (t->type == Binder::kTrackType) {
      EachPathKey<typename Binder::Key>(t, [&](typename Binder::Key* key) {
        if (Binder::Wants(key)) binder.Visit(key);
      });
    }
    // Sub-tracks are entered for each track type, including types whose own keys are of no
    // interest to the binder.
    Walk(binder, t->firstSubTrack);
    SequencePath_Pop();
  }
}

// Visits the occupied slots in place. The visitor must not insert or remove, since that could move
// the entries being walked.
template <typename V, typename Visit>
void EachBinding(ArrayKeyMap<V>& map, Visit visit) {
  for (int32_t s = 0; s < map.Capacity(); ++s)
    if (map.Elements()[s].hash > 0) visit(map.Elements()[s].value);
}

}  // namespace

// --- the object ----------------------------------------------------------------------------------

CSequenceInstance::CSequenceInstance() {
  m_objectKind = SEQUENCE_KIND_INSTANCE;
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(SEQPROTO_INSTANCE, &rowCount);
  KXObjectBase_InitNativeClass(this, SequenceObject_PrototypeCache(SEQPROTO_INSTANCE), "SequenceInstance",
                               "SequenceInstancePrototype", rows, rowCount);
}

bool CSequenceInstance::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  // The sequence and the bound instances are held by number, not by pointer, so they have to be
  // looked up here to be kept alive through this object.
  if (CSequence* s = SequenceManager_GetSequence(sequence)) GC_MarkObject(s, false);
  if (activeTracks) GC_MarkObject(activeTracks, false);
  EachBinding(instanceBindings, [](const InstanceBinding& b) {
    if (CInstance* i = LiveInstance(b.instanceId)) GC_MarkObject(i, false);
  });
  return true;
}

void CSequenceInstance::DetachWeakRefs() {
  SequenceInstance_FreeAudio(this);
  KXObjectBase::DetachWeakRefs();
}

// --- the path ------------------------------------------------------------------------------------

void SequencePath_Push(const void* object) { s_Path.elements.push_back((int64_t)(intptr_t)object); }

// Reads the kind of the top object, so whatever was pushed must still be alive and begin with a
// KXObjectBase. Sequences have to be pushed through SequencePath_EnterSequence, because
// SequencePath_Push does not raise the count that is lowered here.
void SequencePath_Pop() {
  if (s_Path.elements.empty()) return;
  const auto* top = (const KXObjectBase*)(intptr_t)s_Path.elements.back();
  if (top && top->m_objectKind == SEQUENCE_KIND_SEQUENCE) --s_Path.sequences;
  s_Path.elements.pop_back();
}

const int64_t* SequencePath_Elements() { return s_Path.elements.data(); }
int32_t SequencePath_Count() { return (int32_t)s_Path.elements.size(); }

bool SequencePath_EnterSequence(const CSequence* sequence) {
  // With 32 sequences on the path the next one is refused. False means nothing was pushed, so the
  // caller must not pop.
  if (!sequence || s_Path.sequences >= kSequenceNestLimit) return false;
  for (int64_t e : s_Path.elements)
    if (e == (int64_t)(intptr_t)sequence) return false;
  s_Path.elements.push_back((int64_t)(intptr_t)sequence);
  ++s_Path.sequences;
  return true;
}

// The room update resets the path every frame: its room is kept so that drawing, which
// walks the same paths, allocates nothing once it has grown.
void SequencePath_Reset() {
  s_Path.elements.clear();
  s_Path.sequences = 0;
}

// --- bindings ------------------------------------------------------------------------------------

void SequenceInstance_BindInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t objectFilter,
                                    int32_t replacement, int32_t layerId) {
  // The walk adds to whatever path is already there, so the caller has to put the sequence owning
  // these tracks on it first.
  if (!instance) return;
  InstanceBinder binder{instance, objectFilter, replacement, layerId};
  Walk(binder, first);
}

void SequenceInstance_BindAudio(CSequenceInstance* instance, CSequenceBaseTrack* first) {
  if (!instance) return;
  AudioBinder binder{instance};
  Walk(binder, first);
}

void SequenceInstance_Pause(CSequenceInstance* instance) {
  if (!instance || instance->paused) return;
  instance->paused = true;
  EachBinding(instance->audioBindings, [](const AudioBinding& b) {
    if (b.voice != -1 && !Audio_IsPaused(b.voice)) Audio_PauseSound(b.voice);
  });
  // Bound instances are detached while paused. SequenceInstance_Resume restarts voices only;
  // attaching them again takes a SequenceInstance_MarkInstances call.
  SequenceInstance_MarkInstances(instance, false);
}

void SequenceInstance_Resume(CSequenceInstance* instance) {
  if (!instance || !instance->paused) return;
  instance->paused = false;
  EachBinding(instance->audioBindings, [](const AudioBinding& b) {
    if (b.voice != -1 && Audio_IsPaused(b.voice)) Audio_ResumeSound(b.voice);
  });
}

void SequenceInstance_MarkInstances(CSequenceInstance* instance, bool attach) {
  if (!instance) return;
  EachBinding(instance->instanceBindings, [&](const InstanceBinding& b) {
    if (CInstance* i = LiveInstance(b.instanceId)) Attach(i, attach ? instance : nullptr);
  });
}

void SequenceInstance_ReleaseInstances(CSequenceInstance* instance) {
  if (!instance) return;
  // A destroy event may bind or release again: collect the ids first.
  std::vector<InstanceBinding*> bindings;
  EachBinding(instance->instanceBindings, [&](InstanceBinding& b) { bindings.push_back(&b); });
  std::vector<std::pair<int32_t, bool>> ids;
  for (InstanceBinding* b : bindings) {
    ids.emplace_back(b->instanceId, b->owned);
    // Each id is cleared before the first destroy, so a nested release from a destroy event finds
    // nothing to destroy twice. The collected pointers point into the map and are not used beyond
    // this loop.
    b->instanceId = -1;
  }
  for (auto [id, owned] : ids) {
    CInstance* i = LiveInstance(id);
    if (!i) continue;
    // Detaching comes first, so a destroy event sees the instance outside the sequence. Instances
    // that are not owned are only detached and live on.
    Attach(i, nullptr);
    if (owned) Instance_Destroy(i);
  }
}

void SequenceInstance_ReleaseAudio(CSequenceInstance* instance) {
  if (!instance) return;
  EachBinding(instance->audioBindings, [](AudioBinding& b) {
    // Makes a second release harmless: SequenceManager_FreeInstance releases the audio, and
    // DetachWeakRefs does so again when the object goes.
    if (b.emitter < 0) return;
    if (b.voice != -1) Audio_StopSound(b.voice);
    Audio_FreeEmitter(b.emitter);
    b.voice = b.emitter = -1;
  });
}

void SequenceInstance_FreeAudio(CSequenceInstance* instance) { SequenceInstance_ReleaseAudio(instance); }

namespace {
// Being initialised at compile time, the link can be installed by another module's static
// initialiser without a later construction here overwriting it.
constinit SequenceElementLink s_ElementLink;
}  // namespace

void SequenceInstance_SetElementLink(const SequenceElementLink& link) { s_ElementLink = link; }
const SequenceElementLink& SequenceInstance_ElementLink() { return s_ElementLink; }
