// The sequence elements of a room driven by the layers: set-up and release of their
// instances, the per-frame update, the room's sequence list, and the hooks that let the
// runner and the sequence module reach them.
#include "layer/layer_sequence_update.h"

#include "graphics/matrix.h"
#include "instance/object.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "runner/game_file.h"
#include "runner/room.h"
#include "runner/sequence_hooks.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_read.h"

namespace {

// Ties sequence instances to the layer elements that show them. Init makes an instance and puts
// the element's id on the room's list, the frame update walks that list, and Uninit undoes both.
// Element and instance refer to each other by number, instanceIndex one way and elementID the
// other, and the update looks an element up again by id after create events, which can remove it.
// The sequence path is shared state: it is reset and entered at the sequence before tracks are
// bound or evaluated, and reset again afterwards.
const char* const kSequenceLayerName = "Sequence";

// The first frame's bindings; false when the create events took the element away.
bool StartInstance(CRoom* room, int32_t id, CSequenceInstance* instance) {
  if (CSequence* sequence = SequenceManager_GetSequence(instance->sequence)) {
    const CLayerSequenceElement* e = Layer_FindSequenceElement(room, id);
    // Taken as a plain number before binding, so that nothing below relies on e once create events
    // have run.
    const int32_t layerId = e && e->layer ? e->layer->id : -1;
    SequencePath_Reset();
    SequencePath_EnterSequence(sequence);
    SequenceInstance_BindInstances(instance, sequence->tracks, -1, -1, layerId);
    SequenceInstance_BindAudio(instance, sequence->tracks);
    SequencePath_Reset();
  }
  // Set even when the sequence was not found, so binding is tried once per instance.
  instance->started = true;
  return Layer_FindSequenceElement(room, id) != nullptr;
}

bool InstanceOfElement(CRoom* room, int32_t elementId, int32_t* instanceIndex) {
  const CLayerSequenceElement* e = Layer_FindSequenceElement(room, elementId);
  // On failure *instanceIndex is left as it was.
  if (!e) return false;
  *instanceIndex = e->instanceIndex;
  return true;
}

// A linear search over the elements of the room's layers, first match wins. Pass a real index:
// elements not set up hold -1 and would match it.
int32_t FindPlaying(CRoom* room, int32_t instanceIndex) {
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
      if (e->kind == LAYER_ELEMENT_SEQUENCE && static_cast<const CLayerSequenceElement*>(e)->instanceIndex == instanceIndex)
        return e->id;
  return -1;
}

// Installed before main, beside the elements' set-up: whenever a sequence element can exist,
// its instance finds it.
[[maybe_unused]] const bool s_SequenceElementsLinked =
    (SequenceInstance_SetElementLink({.instanceOf = InstanceOfElement, .findPlaying = FindPlaying}), true);

}  // namespace

CLayerSequenceElement* Layer_FindSequenceElement(CRoom* room, int32_t id) {
  CLayerElement* e = Layer_FindElementById(room, id, nullptr);
  // The kind check is what makes the downcast valid, since ids are shared with other kinds of
  // element.
  return e && e->kind == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(e) : nullptr;
}

SequenceElementView SequenceElement_View(const CLayerSequenceElement* e) {
  SequenceElementView view;
  view.x = e->x, view.y = e->y;
  view.xscale = e->xscale, view.yscale = e->yscale;
  view.angle = e->angle;
  // Without a layer the view keeps its own default offsets.
  if (e->layer) view.layerX = e->layer->x, view.layerY = e->layer->y;
  view.blend = e->blend;
  view.alpha = e->alpha;
  view.overrides = e->overrides;
  return view;
}

// --- the frame -----------------------------------------------------------------------------------

void Layer_UpdateSequences(CRoom* room) {
  if (!room) return;
  SequenceEvents_ClearMessages();
  SequenceEvents_ClearMoments();
  const double fps = GameClock_GetFps(&g_GameClock);
  for (int32_t i = 0; i < room->sequenceElementCount; ++i) {
    const int32_t id = room->sequenceElementIds[i];
    CLayerSequenceElement* e = Layer_FindSequenceElement(room, id);
    CSequenceInstance* instance = e ? SequenceManager_GetInstance(e->instanceIndex) : nullptr;
    if (!instance) continue;
    // A paused instance still gets through once, to bind and evaluate its first frame. Pending
    // overrides let a paused or finished one through as well, to be evaluated again without its
    // head being stepped.
    if (e->overrides == 0 && ((instance->paused && instance->started) || instance->finished)) continue;
    instance->wrapped = false;
    if (!instance->started && !StartInstance(room, id, instance)) continue;
    e = Layer_FindSequenceElement(room, id);
    CSequence* sequence = SequenceManager_GetSequence(instance->sequence);
    if (!sequence) continue;
    SequencePath_Reset();
    SequencePath_EnterSequence(sequence);
    // Saved before the step, so that evaluation gets both ends of the stretch the head covered in
    // this frame.
    instance->prevHeadPosition = instance->headPosition;
    if (!instance->paused && !instance->finished) {
      float step = sequence->playbackSpeed;
      // Type 0 is a speed in frames per second: 30 at 60 fps gives a step of 0.5, and with
      // speedScale 2 and direction -1 the head moves by -1. An fps of 0 holds the head still.
      if (sequence->playbackSpeedType == 0) step = fps > 0.0 ? (float)((double)step / fps) : 0.0f;
      instance->headPosition = ((instance->headDirection * instance->speedScale) * step) + instance->headPosition;
    }
    bool finishedNow = false, wrappedNow = false;
    Sequence_ApplyLoopMode(sequence, &instance->headPosition, &instance->headDirection, &finishedNow, &wrappedNow);
    instance->wrapped = wrappedNow;
    const SequenceElementView view = SequenceElement_View(e);
    Matrix44 matrix;
    Sequence_ElementMatrix(sequence, view, &matrix);
    // activeTracks goes in by address because the walk updates the node tree, which
    // Layer_DrawSequence later reads along with the head positions.
    Sequence_EvaluateTracks(view, sequence, instance, &instance->activeTracks, instance, instance->headPosition,
                            instance->prevHeadPosition, instance->headDirection, &matrix, nullptr, sequence->tracks, false);
    // finished still holds the previous frame's result here, so the frame in which the sequence
    // ends gathers its last messages and moments. Keep the assignment below this block.
    if (!instance->paused && !instance->finished) {
      SequenceInstance_GatherMessages(instance, sequence, id, fps);
      SequenceInstance_GatherMoments(instance, sequence, fps);
    }
    if (finishedNow) SequenceInstance_MarkInstances(instance, false);
    instance->finished = finishedNow;
    e->overrides = 0;
    SequencePath_Reset();
  }
  SequenceEvents_DispatchMessages();
  SequenceEvents_DispatchMoments();
}

// --- elements ------------------------------------------------------------------------------------

void SequenceElement_Init(CRoom* room, CLayerSequenceElement* element) {
  // An instanceIndex of 0 or more means already set up, so a second call does nothing.
  if (!room || !element || element->instanceIndex >= 0) return;
  CSequenceInstance* instance = SequenceInstance_New();
  if (!instance) return;
  instance->sequence = element->sequence;
  instance->headPosition = instance->prevHeadPosition = element->headpos;
  instance->speedScale = element->speedscale;
  instance->elementID = element->id;
  element->instanceIndex = instance->index;
  Room_AddSequenceElement(room, element->id);
  // Comes last: the create method then finds the instance linked and listed, and the element is
  // not touched after it has run.
  SequenceInstance_CallEventMethod(instance, EVENT_CREATE, 0);
}

void SequenceElement_Uninit(CRoom* room, CLayerSequenceElement* element) {
  if (!element) return;
  Room_RemoveSequenceElement(room, element->id);
  CSequenceInstance* instance = SequenceManager_GetInstance(element->instanceIndex);
  // Unlinked before the clean-up method runs, so code called from it no longer reaches the dying
  // instance through the element.
  element->instanceIndex = -1;
  if (!instance) return;
  struct FreeAfter {  // a clean-up method that raises does not keep the instance alive
    CSequenceInstance* instance;
    ~FreeAfter() { SequenceManager_FreeInstance(instance); }
  } freeAfter{instance};
  SequenceInstance_CallEventMethod(instance, EVENT_CLEANUP, 0);
}

// --- the room's list and the hooks ---------------------------------------------------------------

void Room_AddSequenceList(CRoom* room, const uint8_t* list) {
  if (!room || !list) return;
  const int32_t count = Bytes_I32(list);
  if (count < 1) return;
  CLayer* layer = Layer_Create(room, 0, kSequenceLayerName);
  Layer_RaiseLoadedId(layer->id);
  const CSequenceManager& m = g_SequenceManager;
  for (int32_t i = 0; i < count; ++i) {
    // Indices follow the 4-byte count: entry 2 is read at byte 12.
    const int32_t index = Bytes_I32(list + 4 + 4 * (size_t)i);
    // An index without a loaded sequence is skipped and the rest of the list is still read.
    if (index < 0 || index >= m.sequenceCount || index >= m.sequenceCapacity || !m.sequences[index]) continue;
    auto* e = Layer_AllocElement<CLayerSequenceElement>();
    e->sequence = index;
    // SequenceElement_Init accepts only a negative index, so this marks the element as waiting for
    // set-up.
    e->instanceIndex = -1;
    e->x = e->y = 0.0f;
    Layer_AddElement(room, layer, e, false);
  }
}

void Layer_InstallSequenceHooks() {
  GameFile_InstallReader("ACRV", AnimCurve_Load, AnimCurveTable_RemoveAll);
  GameFile_InstallReader("SEQN", Sequence_Load, SequenceManager_ResetForLoad);
  RunnerSequenceHooks hooks;
  hooks.prepare = Sequences_Prepare;
  hooks.addSequenceList = Room_AddSequenceList;
  hooks.update = Layer_UpdateSequences;
  hooks.callEventMethods = Sequence_CallEventMethods;
  // Sprite events are cleared right after delivery so none is delivered twice; messages and
  // moments are instead cleared when the next update starts.
  hooks.dispatchSpriteEvents = [] {
    SequenceEvents_DispatchSprite();
    SequenceEvents_ClearSprite();
  };
  Runner_SetSequenceHooks(hooks);
}
