// The layer family of built-ins: the rules every one follows, the generic built-ins over
// whole layers, the instance built-ins, and the family's registration order. Each presets
// its result, checks its own argument count (a wrong count is a runtime error), reads its
// other arguments before it looks its layer or element up (reading one may run code of the
// game, which may destroy them), acts on the target room, and reports a missing layer or
// element by a line on the release console or by nothing. The element families keep their rows in their own files.
#include <cstdio>
#include <vector>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "platform/console.h"
#include "platform/strings.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "vm/error.h"

// Sets the value a built-in gives back on its early returns: after this call it can leave at any
// point and the script gets -1 or 0. The old content of the result is released first, so a string
// or array held there is not leaked by the overwrite.
void LayerArg_Preset(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// Raises the runtime error itself, so a caller only has to return on false. The message is passed
// on as it stands and must name the built-in.
bool LayerArg_CountIs(int32_t argc, int32_t wanted, const char* message) {
  if (argc == wanted) return true;
  VM_ErrorText(message);
  return false;
}

// The type of the argument alone picks the lookup: the string "12" is searched as a layer called
// 12, never as layer id 12. Without a room the argument is not even converted.
CLayer* LayerArg_Layer(CRoom* room, RValue* args, int32_t i) {
  if (!room) return nullptr;
  if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, RValue_Text(&args[i]));
  return Layer_FindById(room, KXGId(args, i));
}

// Shared body for element built-ins that destroy one element by id. The first flag lets a managed
// layer go once this empties it; the second leaves the instance of an instance element alive. The
// result is -1 whether or not the id was found.
void LayerArg_DestroyElement(RValue& result, int32_t argc, RValue* args, const char* countMessage) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, countMessage)) return;
  if (CRoom* room = Layer_GetTargetRoom()) Layer_RemoveElementById(room, KXGId(args, 0), true, false);
}

namespace {

using Args = RValue*;

// Instance ids start above this; smaller values name objects.
constexpr int32_t kLastObjectIndex = 99999;
// The forced draw depth is clamped to the renderer's depth range.
constexpr int32_t kDrawDepthLimit = 16000;

void Preset(RValue& result, double value) { LayerArg_Preset(result, value); }
bool CountIs(int32_t argc, int32_t wanted, const char* message) { return LayerArg_CountIs(argc, wanted, message); }
CLayer* LayerArg(CRoom* room, Args args, int32_t i) { return LayerArg_Layer(room, args, i); }

// The line goes through "%s" instead of serving as the format, so a percent sign in it is printed
// as it is.
void Say(const char* line) { g_pReleaseConsole->Output("%s", line); }

// Works in two ways. In a room that is not running, only an element carrying the instance id is
// added; in the running room the live instance itself is taken off its old layer and put on the
// new one. The result stays -1 in both.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
  int32_t id = KXGId(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return VM_ErrorText("layer_add_instance() - could not find specified layer in current room");
  if (room != g_RunRoom) {
    // A template: the element waits, unbound, for a copy of the room to be entered.
    if (CLayer* holder = Layer_FindById(room, Layer_GetInstanceLayerId(room, id))) Layer_RemoveInstanceIdFromLayer(room, holder, id);
    // An element this id already had in the template was taken off just above, which keeps the
    // rule of one element per instance in a room. The fresh record has a null instance, which is
    // what unbound means here.
    auto* e = Layer_AllocElement<CLayerInstanceElement>();
    e->instanceId = id;
    // Set-up is not run for a template; Room_InitLayerElements does it when a live copy of the
    // room is entered.
    Layer_AddElement(room, layer, e, false);
    return;
  }
  // The running room needs a live instance behind the id, so an unknown id is a runtime error
  // here, while the template branch above accepts it unseen.
  CInstance* instance = InstanceMap_Find(id);
  if (!instance) return VM_ErrorText("layer_add_instance() - could not find specified instance");
  // The id is kept because the pointer may not outlive the removal below: a destroyed layer goes
  // back to its pool and its record is reset.
  int32_t layerId = layer->id;
  if (instance->flags & INSTFLAG_ON_LAYER) {
    if (CLayer* old = Layer_FindById(room, instance->layer)) {
      Layer_RemoveInstanceFromLayer(room, old, instance);
    } else {
      // The flag is set but the layer it refers to is not in this room. Clearing flag and id by
      // hand brings the instance to the state Layer_AddInstance and Layer_PlaceInstance require,
      // an instance on no layer.
      instance->flags &= ~INSTFLAG_ON_LAYER;
      instance->layer = -1;
    }
  }
  // Taking the instance off may have emptied, and so destroyed, the managed layer it goes to.
  layer = Layer_FindById(room, layerId);
  // For example, an instance alone on managed layer 7 is added to layer 7 again: taking it off
  // destroys 7, the lookup gives null, and Layer_PlaceInstance finds or makes a managed layer at
  // the instance's depth.
  if (layer) Layer_AddInstance(room, layer, instance);
  else Layer_PlaceInstance(room, instance);
}

// Accepts an instance id or an object index and gives 1 on a match. A miss leaves -1, not 0, the
// same as a missing layer or instance.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
  int32_t id = KXGId(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
  // 100000 and up is looked up as one instance; 99999 and below is taken as an object index and
  // compared with the instances on the layer.
  if (id > kLastObjectIndex) {
    CInstance* instance = InstanceMap_Find(id);
    if (!instance) return (void)g_pReleaseConsole->Output("layer_has_instance() - could not find specified instance\n");
    // The layer id alone is not enough: it names the holding layer only while INSTFLAG_ON_LAYER is
    // set.
    if (instance->layer == layer->id && (instance->flags & INSTFLAG_ON_LAYER)) RValue_SetReal(&result, 1);
    return;
  }
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    // Unbound elements have no instance and cannot match an object. Instances of descendants count
    // too, so asking for a parent object finds a layer that holds only its children.
    if (instance && (instance->objectIndex == id || CObject_HasAncestor(instance->objectDef, id))) {
      RValue_SetReal(&result, 1);
      return;
    }
  }
}

// The first element need not be an instance: when all instances on a layer are deactivated, the
// other kinds come before them. Hence the scan instead of a look at the head. Null when the layer
// holds no instance element.
CLayerElement* FirstInstanceElement(CLayer* layer) {
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_INSTANCE) return e;
  return nullptr;
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_destroy_instances() - can't find specified layer\n");
  // Only the id is carried from one round to the next, since destroying an instance may destroy
  // the layer and make the pointer stale.
  int32_t layerId = layer->id;
  // Destroy events may change the layer: it is looked up again each time, and elements they
  // add are not chased.
  int32_t remaining = 0;
  // Counts the instance elements up front, each comparison adding 0 or 1. This bounds the loop:
  // with 3 at the start it destroys at most 3, even if a destroy event keeps creating instances on
  // the layer. Without the bound such an event could keep it running forever.
  for (CLayerElement* e = layer->elements.first; e; e = e->next) remaining += e->kind == LAYER_ELEMENT_INSTANCE;
  // The lookup is part of the condition, so the loop also ends when the layer has gone, as a
  // managed layer does once emptied.
  for (; remaining > 0 && (layer = Layer_FindById(room, layerId)); --remaining) {
    CLayerElement* e = FirstInstanceElement(layer);
    // A destroy event may have removed other instances of the layer, so fewer can be left than
    // were counted.
    if (!e) break;
    // The last argument makes the instance go with its element.
    Layer_DestroyElement(room, layer, e, true);
  }
}

// The flag changes at once, so code that runs next sees the new state, while the rest of the work
// is queued for the pending pass. Both layer walks below use this for each instance they switch.
void MarkActivation(CInstance* instance, bool deactivate) {
  if (deactivate) instance->flags |= INSTFLAG_DEACTIVATED;
  else instance->flags &= ~INSTFLAG_DEACTIVATED;
  // Queued and not done here, because the callers are in the middle of walking the layer's list;
  // moving the element between front and tail now would break their walk.
  Pending_Add(deactivate ? PENDING_DEACTIVATE : PENDING_ACTIVATE, instance);
  g_InstanceListCacheDirty[0] = g_InstanceListCacheDirty[1] = true;
}

// Both walks rely on the element order and stop at the first instance of the other state.
void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, 0);
  if (!CountIs(argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) return;
  // Starts at the tail, where the deactivated instances are. With active A, background B, then
  // deactivated C and D, it activates D and C, skips B and stops at A, so the active instances
  // further forward are not visited.
  for (CLayerElement* e = layer->elements.last; e; e = e->previous) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    // An unbound element says nothing about the state of its neighbours, so it is skipped and does
    // not end the walk.
    if (!instance) continue;
    if (!(instance->flags & INSTFLAG_DEACTIVATED)) break;
    MarkActivation(instance, false);
  }
}

void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, 0);
  if (!CountIs(argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) return;
  // The mirror of the activation walk: active instances are at the front, so with active A,
  // background B and deactivated C it deactivates A, skips B and stops at C.
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (!instance) continue;
    if (instance->flags & INSTFLAG_DEACTIVATED) break;
    MarkActivation(instance, true);
  }
}

// --- generic built-ins ---------------------------------------------------------------------

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Takes a name only, unlike the built-ins that go through LayerArg. Where several layers share
  // the name, one id is returned, that of the first match.
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_id() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  if (CLayer* layer = Layer_FindByName(room, KXGS(args, 0))) RValue_SetReal(&result, layer->id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
  int32_t depth = KXGI32(args, 0);
  std::vector<double> ids;
  if (CRoom* room = Layer_GetTargetRoom()) {
    // The list is sorted by ascending depth, so the walk can stop at the first deeper layer. For
    // depths -100, 0, 0, 50 and a request for 0 it passes -100, collects both layers at 0 and ends
    // at 50. Managed layers at the depth are left out.
    for (CLayer* layer = room->firstLayer; layer && layer->depth <= depth; layer = layer->next)
      if (layer->depth == depth && !layer->managed) ids.push_back(layer->id);
  }
  // Past the argument check the result is always an array: with no layer at the depth, or no room,
  // it is the one-element array [-1], so a script can read entry 0 without testing the length.
  if (ids.empty()) ids.push_back(-1);
  ReturnRealArray(result, (int32_t)ids.size(), ids.data());
}

// The layer of a one-argument built-in that names it, or null after its line (also without a room).
CLayer* FoundOrSay(Args args, const char* missing) {
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) Say(missing);
  return layer;
}

// -1 is also a possible depth, so the result alone does not tell a missing layer from one at depth
// -1; the console line does.
void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
  if (CLayer* layer = FoundOrSay(args, "layer_get_depth() - layer not found in current room\n")) RValue_SetReal(&result, layer->depth);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  // Only the lower bound is checked: the name is optional, and arguments after the second are
  // ignored.
  if (argc < 1) return VM_ErrorText("layer_create() - must have at least 1 argument");
  int32_t depth = KXGI32(args, 0);
  // Null marks an omitted name and selects the generated one below. An empty string counts as
  // given and is kept.
  const char* name = argc >= 2 ? KXGS(args, 1) : nullptr;
  CRoom* room = Layer_GetTargetRoom();
  // With a room the layer is linked at once; without one it is still made, but stands alone until
  // it is freed at the end.
  CLayer* layer = Layer_Create(room, depth, name);
  if (!layer) return VM_ErrorText("layer_create() - can't create layer");
  if (!name) {
    char generated[32];
    // The id makes the name unique among generated ones; it is written in hexadecimal, so id 26
    // gives "_layer_1a". The longest result, 7 characters plus 8 digits and the terminator, takes
    // 16 of the 32 bytes.
    snprintf(generated, sizeof generated, "%s_%x", "_layer", (unsigned)layer->id);
    // The buffer is on the stack, so the layer needs its own copy, and ownsName must be set with
    // it so that the copy is known to belong to the layer.
    layer->name = String_Duplicate(generated);
    layer->ownsName = true;
  }
  // Must come before the record is freed below, because a record in the pool has id -1.
  RValue_SetReal(&result, layer->id);
  // Without a room nothing could ever reach the layer again: its record goes back now.
  if (!room) Layer_Free(layer);
}

void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_destroy() - wrong number of arguments")) return;
  // FoundOrSay gives null without a room, so the target room is known to exist once a layer was
  // found.
  if (CLayer* layer = FoundOrSay(args, "layer_destroy() - layer not found in current room\n"))
    Layer_Destroy(Layer_GetTargetRoom(), layer->id);
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
  bool visible = KXGB(args, 1);
  if (CLayer* layer = FoundOrSay(args, "layer_set_visible() - could not find specified layer in current room\n"))
    layer->visible = visible;
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Here the preset is 0, so a missing layer reads as not visible.
  Preset(result, 0);
  if (!CountIs(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
  if (CLayer* layer = FoundOrSay(args, "layer_get_visible() - could not find specified layer in current room\n"))
    RValue_SetReal(&result, layer->visible ? 1 : 0);
}

// Takes a name or an id like the others, and answers 0 without a room. A miss is the expected
// answer here, so nothing is written to the console.
void F_LayerExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, 0);
  if (!CountIs(argc, 1, "layer_exists() - wrong number of arguments")) return;
  if (LayerArg(Layer_GetTargetRoom(), args, 0)) RValue_SetReal(&result, 1);
}

// Setters and getters of one float field; a missing layer is silent.
template <float CLayer::*Field>
void SetFloat(RValue& result, int32_t argc, Args args, const char* countMessage) {
  // The result of a setter stays -1 whether or not a layer was found. The field is a template
  // argument, so one body serves every float member.
  Preset(result, -1);
  if (!CountIs(argc, 2, countMessage)) return;
  float value = KXGF(args, 1);
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) layer->*Field = value;
}

// The getter's preset is 0, not the setter's -1, so a missing layer reads the same as one with
// that field at 0.
template <float CLayer::*Field>
void GetFloat(RValue& result, int32_t argc, Args args, const char* countMessage) {
  Preset(result, 0);
  if (!CountIs(argc, 1, countMessage)) return;
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) RValue_SetReal(&result, layer->*Field);
}

// Defines the setter and getter of one field. The names must be string literals, since the
// preprocessor places them next to the rest of the message and the compiler joins them into one
// string.
#define LAYER_FLOAT_ROUTINES(Suffix, field, setName, getName)                                      \
  void F_Layer##Suffix(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) {                  \
    SetFloat<&CLayer::field>(r, argc, a, setName "() - wrong number of arguments");                \
  }                                                                                                \
  void F_LayerGet##Suffix(RValue& r, CInstance*, CInstance*, int32_t argc, Args a) {               \
    GetFloat<&CLayer::field>(r, argc, a, getName "() - wrong number of arguments");                \
  }

// This line gives F_LayerX, which writes CLayer::x under the name layer_x, and F_LayerGetX, which
// reads it. The function names are used again in the row table and must match it.
LAYER_FLOAT_ROUTINES(X, x, "layer_x", "layer_get_x")
LAYER_FLOAT_ROUTINES(Y, y, "layer_y", "layer_get_y")
LAYER_FLOAT_ROUTINES(HSpeed, hspeed, "layer_hspeed", "layer_get_hspeed")
LAYER_FLOAT_ROUTINES(VSpeed, vspeed, "layer_vspeed", "layer_get_vspeed")

void F_LayerScriptBegin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_script_begin() - wrong number of arguments")) return;
  // The argument is handed on unconverted, because it may be a method as well as a script index.
  // Layer_SetBeginScript checks the type and keeps the old script when it does not fit.
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) Layer_SetBeginScript(layer, &args[1]);
}

void F_LayerScriptEnd(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_script_end() - wrong number of arguments")) return;
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) Layer_SetEndScript(layer, &args[1]);
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_shader() - wrong number of arguments")) return;
  // Stored as given; -1 is what a fresh layer has.
  int32_t shader = KXGId(args, 1);
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) layer->shader = shader;
}

// The member pointer chooses between the begin and end script, so both getters share this body.
void ReturnScript(RValue& result, int32_t argc, Args args, RValue CLayer::*script, const char* countMessage) {
  Preset(result, -1);
  if (!CountIs(argc, 1, countMessage)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) return;
  RValue_Release(&result);
  // The value is returned in the type it was stored with: a method comes back as a method, and a
  // layer that never had a script gives the real -1 from its initialiser.
  RValue_CopyShared(&result, &(layer->*script));
}

void F_LayerGetScriptBegin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnScript(result, argc, args, &CLayer::scriptBegin, "layer_get_script_begin() - wrong number of arguments");
}

void F_LayerGetScriptEnd(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  ReturnScript(result, argc, args, &CLayer::scriptEnd, "layer_get_script_end() - wrong number of arguments");
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_shader() - wrong number of arguments")) return;
  // The result is -1 both for a missing layer and for one whose shader was never set.
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) RValue_SetReal(&result, layer->shader);
}

// The target room built-ins check no count and the two setters leave the result alone.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int32_t, Args args) { g_LayerTargetRoom = KXGId(args, 0); }

// Returns the stored number as it is, so -1 means that the built-ins act on the current room.
void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int32_t, Args) { Preset(result, g_LayerTargetRoom); }

// The target is global and outlasts the call that set it: until this runs or another target is
// set, every built-in that asks for the target room works on that template.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int32_t, Args) { g_LayerTargetRoom = -1; }

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  Preset(result, -1);
  if (!CountIs(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  std::vector<double> ids;
  // Lists ids in list order, lowest depth first, and leaves out managed layers. When only managed
  // layers exist the array is empty, unlike layer_get_id_at_depth, which puts a -1 in it.
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    if (!layer->managed) ids.push_back(layer->id);
  ReturnRealArray(result, (int32_t)ids.size(), ids.data());
}

void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_all_elements() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return Say("layer_get_all_elements() - can't find specified layer\n");
  std::vector<double> ids;
  // These are element ids of every kind, in list order. For an instance element this is its
  // element id, not the id of the instance it holds.
  for (CLayerElement* e = layer->elements.first; e; e = e->next) ids.push_back(e->id);
  ReturnRealArray(result, (int32_t)ids.size(), ids.data());
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
  // Managed layers have no name; they give an empty string, which sets them apart from a missing
  // layer's -1.
  if (CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0)) RValue_SetString(&result, layer->name ? layer->name : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_depth() - wrong number of parameters")) return;
  int32_t depth = KXGI32(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return Say("layer_depth() - can't find specified layer\n");
  // Re-sorting for the same depth could still change the layer's place among layers of equal
  // depth, so an unchanged depth leaves the order alone and queues nothing.
  if (layer->depth == depth) return;
  // No merging: a managed layer raised onto another managed layer's depth would otherwise hand
  // over its elements and go, and the loop below still walks this layer's list.
  Layer_SetDepth(room, layer, depth, false);
  // The instances follow at once; the pending pass then finds them at their layer's depth.
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    // Unbound elements are passed over; in a template that leaves only the layer's own depth to
    // change.
    if (CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance) {
      instance->depth = (float)depth;
      Pending_Add(PENDING_DEPTH_CHANGE, instance);
    }
  }
}

// The element an element built-in names, or null after its line.
CLayerElement* ElementOrSay(CRoom* room, Args args, const char* noRoom, const char* missing) {
  // No room and no element get separate lines, so each caller passes both texts. The element is
  // searched in the whole room; callers that want its layer read it from the element.
  if (!room) {
    Say(noRoom);
    return nullptr;
  }
  CLayerElement* e = Layer_FindElementById(room, KXGId(args, 0), nullptr);
  if (!e) Say(missing);
  return e;
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
  CLayerElement* e = ElementOrSay(Layer_GetTargetRoom(), args, "layer_get_element_layer() - room is invalid\n",
                                  "layer_get_element_layer() - can't find specified element\n");
  if (!e) return;
  // The element was found in the room, but its layer pointer is tested on its own before the id is
  // read through it.
  if (!e->layer) return Say("layer_get_element_layer() - element is not on a valid layer\n");
  RValue_SetReal(&result, e->layer->id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
  CLayerElement* e = ElementOrSay(Layer_GetTargetRoom(), args, "layer_get_element_type() - room is invalid\n",
                                  "layer_get_element_type() - can't find specified element\n");
  // Returns the LayerElementKind number itself, for example 1 for a background or 4 for a sprite;
  // scripts see these numbers, so they must not be renumbered.
  if (e) RValue_SetReal(&result, e->kind);
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_element_move() - takes two parameters")) return;
  // The target is read as an id only; unlike the arguments that go through LayerArg, a layer name
  // is not looked up here.
  int32_t targetId = KXGId(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  CLayerElement* e = ElementOrSay(room, args, "layer_element_move() - room is invalid\n",
                                  "layer_element_move() - can't find specified element\n");
  if (!e) return;
  CLayer* target = Layer_FindById(room, targetId);
  if (!target) return Say("layer_element_move() - can't find target layer\n");
  Layer_MoveElement(room, e, target);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // There is no preset, so the result is left as the caller passed it, on a wrong count as well.
  if (!CountIs(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
  g_LayerForceDrawDepth = KXGB(args, 0);
  int32_t depth = KXGI32(args, 1);
  // The clamp keeps both ends usable: 20000 is stored as 16000 and -20000 as -16000. The depth is
  // stored even when forcing is being switched off.
  if (depth < -kDrawDepthLimit) depth = -kDrawDepthLimit;
  if (depth > kDrawDepthLimit) depth = kDrawDepthLimit;
  g_LayerForcedDepth = (float)depth;
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  Preset(result, g_LayerForceDrawDepth ? 1 : 0);
}

// Gives the last stored depth whether or not forcing is on; layer_is_draw_depth_forced tells
// which.
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int32_t, Args) { Preset(result, g_LayerForcedDepth); }

// --- registration ----------------------------------------------------------------------------

const BuiltinRow kGenericRows[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerX, 2},
    {"layer_y", F_LayerY, 2},
    {"layer_get_x", F_LayerGetX, 1},
    {"layer_get_y", F_LayerGetY, 1},
    {"layer_hspeed", F_LayerHSpeed, 2},
    {"layer_vspeed", F_LayerVSpeed, 2},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2},
    {"layer_script_end", F_LayerScriptEnd, 2},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1},
    {"layer_get_shader", F_LayerGetShader, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
};

// Kept apart from the generic rows because their place in the order is later, between the sprite
// and the tilemap rows.
const BuiltinRow kActivationRows[] = {
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
};

}  // namespace

// The family's fixed order. Each element family adds its own rows at its place; a family not
// built yet adds none, and the rows after it move up.
void Layer_RegisterBuiltins() {
  // These rows go in first, so adding or removing one in kGenericRows shifts the position of every
  // row the calls below add.
  BuiltinTable_AddRows(kGenericRows);
  LayerElement_AddBackgroundBuiltins();
  LayerElement_AddSpriteBuiltins();
  BuiltinTable_AddRows(kActivationRows);
  LayerTilemap_AddBuiltins();
  LayerElement_AddTileBuiltins();
  LayerElement_AddSequenceBuiltins();
}
