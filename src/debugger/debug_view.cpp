// The debugger's views of values, instances and data structures.
#include "debugger/debug_view.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "buffer/buffer.h"
#include "debugger/debug_reply.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "instance/instance.h"
#include "lang/js_global.h"
#include "platform/console.h"
#include "platform/debug_output.h"
#include "runner/room.h"
#include "texture/texture.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variables.h"
#include "value/weak_ref.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/debug_link.h"

namespace {

// Narrows to float, so a value such as 0.1 loses digits on the way. The bits are copied with
// memcpy rather than converted: 1.0 goes out as the word 0x3F800000, not as the integer 1.
void WriteF32(IBuffer* reply, double value) {
  const float f = (float)value;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  DebugReply_U32(reply, bits);
}

// Keeps the full double. DebugReply_U64 sends the low word first, so 1.0 goes out as 0x00000000
// and then 0x3FF00000.
void WriteF64(IBuffer* reply, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  DebugReply_U64(reply, bits);
}

// How an item of the instance record is written.
enum class Item : uint8_t { F32, U32, Alarms };

// One fixed-width slot of the record. The reply carries neither names nor types for these slots,
// so the order and kinds in the tables below are the wire format: moving an entry or changing its
// kind shifts the meaning of what follows it.
struct RecordItem {
  const char* variable;  // the built-in instance variable it shows
  Item kind;
};

// Items 2 to 52 of the record, after the id.
constexpr RecordItem kHead[] = {
    {"object_index", Item::U32},   {"x", Item::F32},
    {"y", Item::F32},              {"direction", Item::F32},
    {"friction", Item::F32},       {"gravity", Item::F32},
    {"gravity_direction", Item::F32}, {"hspeed", Item::F32},
    {"vspeed", Item::F32},         {"speed", Item::F32},
    {"xprevious", Item::F32},      {"yprevious", Item::F32},
    {"sprite_index", Item::U32},   {"image_alpha", Item::F32},
    {"image_angle", Item::F32},    {"image_blend", Item::U32},
    {"image_index", Item::F32},    {"image_number", Item::U32},
    {"image_speed", Item::F32},    {"image_xscale", Item::F32},
    {"image_yscale", Item::F32},   {"alarm", Item::Alarms},
    {"path_index", Item::U32},     {"path_position", Item::F32},
    {"path_positionprevious", Item::F32}, {"path_endaction", Item::U32},
    {"path_scale", Item::F32},     {"path_speed", Item::F32},
    {"path_orientation", Item::F32}, {"xstart", Item::F32},
    {"ystart", Item::F32},         {"persistent", Item::U32},
    {"depth", Item::F32},          {"visible", Item::U32},
    {"mask_index", Item::U32},     {"solid", Item::U32},
    {"bbox_top", Item::U32},       {"bbox_bottom", Item::U32},
    {"bbox_left", Item::U32},      {"bbox_right", Item::U32},
    {"sprite_width", Item::F32},   {"sprite_height", Item::F32},
    {"sprite_xoffset", Item::F32}, {"sprite_yoffset", Item::F32},
};

// Items 57 to 74: zeros of the same sizes without a physics body.
constexpr RecordItem kPhysics[] = {
    {"phy_active", Item::U32},          {"phy_fixed_rotation", Item::U32},
    {"phy_angular_velocity", Item::F32}, {"phy_linear_velocity_x", Item::F32},
    {"phy_linear_velocity_y", Item::F32}, {"phy_speed_x", Item::F32},
    {"phy_speed_y", Item::F32},         {"phy_position_x", Item::F32},
    {"phy_position_y", Item::F32},      {"phy_rotation", Item::F32},
    {"phy_bullet", Item::U32},          {"phy_com_x", Item::F32},
    {"phy_com_y", Item::F32},           {"phy_dynamic", Item::U32},
    {"phy_kinematic", Item::U32},       {"phy_inertia", Item::F32},
    {"phy_mass", Item::F32},            {"phy_sleeping", Item::U32},
};

// Items 75 to 79.
constexpr RecordItem kTimeline[] = {
    {"timeline_index", Item::U32},    {"timeline_running", Item::U32},
    {"timeline_speed", Item::F32},    {"timeline_position", Item::F32},
    {"timeline_loop", Item::U32},
};

// A built-in variable's value as a number; 0 when there is no such variable or no value.
double ReadBuiltin(CInstance* self, const char* name, int32_t index) {
  // Looked up by name for each item, and for the alarms once per index.
  const BuiltinVariableRecord* record = BuiltinVar_Get(BuiltinVar_Find(name));
  if (!record || !record->getter) return 0.0;
  RValue value;
  RValue_SetUnset(&value);
  double number = 0.0;
  if (record->getter(self, index, &value)) {
    const uint32_t kind = RValue_Kind(&value);
    // Other kinds, such as a string or undefined, count as 0, because the slot has a fixed numeric
    // width and no room for a kind word.
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL)
      number = RValue_AsReal(&value);
  }
  // Released on both paths, since a getter may have left a value here that holds a reference.
  RValue_Release(&value);
  return number;
}

// Writes one word per item, except the alarm item, which expands to one word for each alarm. A
// null self stands for "no such part" and yields zeros; only the physics table is written that
// way, and it has no alarm item.
void WriteItem(IBuffer* reply, CInstance* self, const RecordItem& item) {
  if (item.kind == Item::Alarms) {
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
      DebugReply_U32(reply, (uint32_t)(int32_t)ReadBuiltin(self, item.variable, i));
    return;
  }
  const double value = self ? ReadBuiltin(self, item.variable, ARRAY_NO_INDEX) : 0.0;
  // An integer item goes through int64 because converting a negative double straight to uint32 is
  // undefined. A sprite_index of -1 thus becomes 0xFFFFFFFF.
  if (item.kind == Item::F32)
    WriteF32(reply, value);
  else
    DebugReply_U32(reply, (uint32_t)(int64_t)value);
}

// The table's length is deduced from the array type, so a new table entry is written without a
// count to keep in step.
template <size_t N>
void WriteItems(IBuffer* reply, CInstance* self, const RecordItem (&items)[N]) {
  for (const RecordItem& item : items) WriteItem(reply, self, item);
}

// The count in front of a window, and the number of elements the window holds: for a negative
// start the whole structure when it is small, else nothing; otherwise up to a window's worth,
// none from a start past the end.
int32_t WindowCount(int32_t size, int32_t* start) {
  // The start is changed in place, because the caller goes on to index with it; a negative one
  // must not reach the element access.
  if (*start < 0) {
    *start = 0;
    return size <= kDebugViewWindow ? size : 0;
  }
  // With size 10, a start of 4 leaves 6 elements, cut to the window if that is smaller; a start of
  // 12 leaves -2, which the clamp turns into 0.
  const int64_t left = (int64_t)size - *start;
  return (int32_t)std::clamp<int64_t>(left, 0, kDebugViewWindow);
}

// The size, the count of the window and each of its elements, written by write(index).
template <typename Write>
void WriteWindow(IBuffer* reply, int32_t size, int32_t start, Write write) {
  // Must come before the loop, as it also turns a negative start into 0. The size written is that
  // of the whole structure, not of the window, so the debugger can tell whether there is more to
  // ask for.
  const int32_t n = WindowCount(size, &start);
  DebugReply_U32(reply, (uint32_t)size);
  DebugReply_U32(reply, (uint32_t)n);
  for (int32_t i = 0; i < n; ++i) write(start + i);
}

// Writes a count, then an id and a value for each variable set. The count is known only after the
// filters have run, hence the reserved word. Variables come in the order of the map's slots, which
// is not the order of their creation.
void WriteVariables(IBuffer* reply, KXObjectBase* object, int32_t idFloor, bool skipContainers) {
  const int32_t at = DebugReply_ReserveWord(reply);
  // The reserved zero already reads as an empty list.
  if (!object || !object->m_map) return;
  uint32_t written = 0;
  const PropertyMap::Element* e = object->m_map->Elements();
  for (int32_t i = 0; i < object->m_map->Capacity(); ++i) {
    // The loop runs over the map's capacity, so slots without a live entry have to be skipped.
    // Keys below the floor are left out, which also keeps the subtraction further down from going
    // negative.
    if (e[i].hash <= 0 || e[i].key < idFloor) continue;
    const RValue* value = e[i].value;
    if (!value || RValue_Kind(value) == VALUE_UNSET) continue;
    // Used for the globals: script references and containers live among them but are not listed as
    // variables.
    if (skipContainers && RValue_Kind(value) == VALUE_OBJECT && value->obj &&
        (value->obj->m_objectKind == OBJECT_KIND_SCRIPTREF || value->obj->m_objectKind == OBJECT_KIND_CONTAINER))
      continue;
    // Ids are sent relative to the floor: with the globals' floor, the key VARID_NAMED_BASE + 3
    // goes out as 3.
    DebugReply_U32(reply, (uint32_t)(e[i].key - idFloor));
    DebugView_WriteValue(reply, value);
    ++written;
  }
  DebugReply_Fill(reply, at, written);
}

// A member as a script reads it: an accessor property through its getter, run quietly with
// the viewed struct as self; a getter that fails leaves the property itself on show.
void WriteMember(IBuffer* reply, KXObjectBase* self, RValue* cell) {
  // Plain members take this short way; only an accessor property needs script code to run.
  if (RValue_Kind(cell) != VALUE_OBJECT || !cell->obj || cell->obj->m_objectKind != OBJECT_KIND_PROPERTY)
    return DebugView_WriteValue(reply, cell);
  RValue value;
  RValue_SetUndefined(&value);
  bool failed;
  {
    // Bounds the quiet error handling to the getter call; the value is written after the scope has
    // ended.
    VMErrorQuietScope quiet;
    // Cleared first, so that the flag read below tells of this getter alone. A getter can fail by
    // raising the flag or by throwing, and the catch folds the second case into the first.
    g_VMErrorSeen = false;
    try {
      PropertyObject_Get(&value, cell, self, ARRAY_NO_INDEX);
    } catch (const KXVLLException&) {
      g_VMErrorSeen = true;
    }
    failed = g_VMErrorSeen;
  }
  // On failure the cell itself is written, so the debugger receives an object value with the
  // property's handle and kind instead of a result.
  DebugView_WriteValue(reply, failed ? cell : &value);
  RValue_Release(&value);
}

// The address of the code's first position; 0 stands for no code.
uint64_t CodeReference(const CCode* code) { return code ? Breakpoints_CodeAddress(code->m_index, 0) : 0; }

// An instance's id, or 0xFFFFFFFF and the object as a value.
void WriteInstanceReference(IBuffer* reply, CInstance* who) {
  // The first word tells the reader which form follows: an id stands alone, while the missing
  // marker is followed by a full value.
  if (who && CInstance_IsInstance(who)) return DebugReply_U32(reply, (uint32_t)who->id);
  DebugReply_U32(reply, kDebugViewMissing);
  // With a null who the value stays unset, so only its kind word follows the marker.
  RValue value = {{0}, 0, VALUE_UNSET};
  if (who) value.obj = who, value.kind = VALUE_OBJECT;
  DebugView_WriteValue(reply, &value);
}

// The session's references: weak references, held by a rooted array, to every struct and
// array reported; a handle is the index of its weak reference + 1. A weak reference does not
// keep its object alive, and reads null once the object has been collected.
constexpr int32_t kDebuggerExtraRoot = 2;
// The map is keyed by address, and its entries outlive their objects. An address found here is
// therefore no proof of identity until the weak reference behind its handle has been checked.
struct References {
  RefDynamicArrayOfRValue* holder = nullptr;
  std::unordered_map<const void*, uint64_t> handles;
};
References s_References;

// Handles start at 1 so that 0 can mean "none": handle 3 reads item 2. Handles come back from the
// debugger, so a number past the end gives null instead of an access outside the array.
CWeakRef* WeakAt(uint64_t handle) {
  RefDynamicArrayOfRValue* holder = s_References.holder;
  if (!holder || handle == 0 || handle > (uint64_t)holder->m_length) return nullptr;
  const RValue& item = holder->m_items[handle - 1];
  return RValue_Kind(&item) == VALUE_OBJECT ? static_cast<CWeakRef*>(item.obj) : nullptr;
}

}  // namespace

// Answers the same handle for the same live object, so the debugger can recognise it across
// replies. A new object gets a weak reference appended to the holder; items are not removed
// singly, so a handle keeps its meaning until DebugView_ClearReferences.
uint64_t DebugView_Reference(KXObjectBase* object) {
  if (!object) return 0;
  auto found = s_References.handles.find(object);
  if (found != s_References.handles.end()) {
    CWeakRef* weak = WeakAt(found->second);
    // A collected object's address can be reused by a new one. Without this comparison the new
    // object would get the old one's handle, whose weak reference no longer leads anywhere.
    if (weak && CWeakRef_Target(weak) == object) return found->second;
  }
  if (!s_References.holder) {
    s_References.holder = RefArray_New();
    // The holder is reachable from no script variable, so it must be registered as a root or the
    // collector could take it together with the weak references.
    GC_SetExtraRoot(kDebuggerExtraRoot, s_References.holder);
  }
  RefDynamicArrayOfRValue* holder = s_References.holder;
  CWeakRef* weak = CWeakRef_Create(object);
  const int32_t index = holder->m_length;
  RefArray_SetLength(holder, index + 1);
  RValue& item = holder->m_items[index];
  item.obj = weak;
  item.flags = 0;
  item.kind = VALUE_OBJECT;
  // The item was stored by hand, so the collector has to be told that the holder now refers to the
  // weak reference.
  GC_WriteBarrier(holder, weak);
  const uint64_t handle = (uint64_t)index + 1;
  // Also replaces the stale entry of a collected object that had the same address.
  s_References.handles[object] = handle;
  return handle;
}

// Null for handle 0, for one out of range and for an object collected since it was reported, so
// callers must test the result on each use.
KXObjectBase* DebugView_Follow(uint64_t handle) {
  CWeakRef* weak = WeakAt(handle);
  return weak ? CWeakRef_Target(weak) : nullptr;
}

// The root is dropped before the holder is forgotten. Numbering then starts again at 1, so a
// handle kept from before the call may afterwards name a different object.
void DebugView_ClearReferences() {
  if (s_References.holder) GC_SetExtraRoot(kDebuggerExtraRoot, nullptr);
  s_References = References();
}

// Walks from the struct up its prototypes and writes name and value pairs. A name defined on
// several levels is written once for each, the nearest first. A null object gives a count of 0.
void DebugView_WriteStructMembers(IBuffer* reply, KXObjectBase* object) {
  const int32_t at = DebugReply_ReserveWord(reply);
  uint32_t written = 0;
  for (KXObjectBase* o = object; o && o != JS_ObjectPrototype; o = o->m_prototype) {
    // Skips only this level; the walk goes on with its prototype.
    if (o->m_className && strcmp(o->m_className, "[[Method]]") == 0) continue;
    if (!o->m_map) continue;
    const PropertyMap::Element* e = o->m_map->Elements();
    for (int32_t i = 0; i < o->m_map->Capacity(); ++i) {
      if (e[i].hash <= 0 || !e[i].value || RValue_Kind(e[i].value) == VALUE_UNSET) continue;
      DebugReply_String(reply, VariableId_GetName(nullptr, e[i].key));
      // Passes the viewed struct, not the prototype that holds the member, so an inherited getter
      // reads the struct's own fields.
      WriteMember(reply, object, e[i].value);
      ++written;
    }
  }
  DebugReply_Fill(reply, at, written);
}

// Writes the kind word and then a payload whose size depends on it: a real takes 4 + 8 bytes, an
// int32 4 + 4, an object 4 + 8 + 4. A reader must know each kind's size, as no length is sent.
void DebugView_WriteValue(IBuffer* reply, const RValue* value) {
  DebugReply_U32(reply, value->kind);
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: WriteF64(reply, value->real); return;
    case VALUE_STRING: DebugReply_String(reply, RValue_Text(value)); return;
    // Only a handle is sent, not the elements. Nested or cyclic data thus cannot make a reply
    // recurse; the debugger asks for the contents separately.
    case VALUE_ARRAY: DebugReply_U64(reply, DebugView_Reference(value->arr)); return;
    case VALUE_PTR:
    case VALUE_INT64: DebugReply_U64(reply, (uint64_t)value->v64); return;
    case VALUE_OBJECT:
      DebugReply_U64(reply, DebugView_Reference(value->obj));
      DebugReply_U32(reply, value->obj ? (uint32_t)value->obj->m_objectKind : 0);
      return;
    case VALUE_INT32: DebugReply_U32(reply, (uint32_t)value->v32); return;
    // Undefined, unset and other kinds have no payload: the kind word says it all.
    default: return;
  }
}

// The record is positional: id, the three tables, the layer where the format has one, and last the
// counted instance variables. The reader must know the game's format to tell whether the layer
// word is there.
void DebugView_WriteInstance(IBuffer* reply, CInstance* instance) {
  DebugReply_U32(reply, (uint32_t)instance->id);
  WriteItems(reply, instance, kHead);
  // Without a physics body null is passed, which keeps the block's size with zeros, so the
  // timeline items stay at the same offset.
  WriteItems(reply, instance->physicsObject ? instance : nullptr, kPhysics);
  WriteItems(reply, instance, kTimeline);
  if (g_GameHeader.newFormat) WriteF32(reply, ReadBuiltin(instance, "layer", ARRAY_NO_INDEX));
  DebugView_WriteInstanceVariables(reply, instance);
}

void DebugView_WriteInstanceVariables(IBuffer* reply, CInstance* instance) {
  WriteVariables(reply, instance, 0, false);
}

// Null locals are allowed and give a count of 0; DebugView_WriteState relies on this when locals
// were not asked for.
void DebugView_WriteLocals(IBuffer* reply, KXObjectBase* locals) { WriteVariables(reply, locals, 0, false); }

void DebugView_WriteGlobals(IBuffer* reply) { WriteVariables(reply, GlobalObject, VARID_NAMED_BASE, true); }

// Starts with the arguments of the code now running, then gives the number of calls and, for each,
// its code, position, self, other, arguments and locals.
void DebugView_WriteCallStack(IBuffer* reply) {
  VMDebugCall current;
  const bool running = VM_DebugCurrent(&current);
  DebugReply_U32(reply, running ? (uint32_t)current.argCount : 0);
  for (int32_t i = 0; running && current.args && i < current.argCount; ++i) DebugView_WriteValue(reply, &current.args[i]);
  std::vector<VMDebugCall> calls;
  VM_DebugCallStack(&calls);
  DebugReply_U32(reply, (uint32_t)calls.size());
  for (const VMDebugCall& call : calls) {
    DebugReply_U64(reply, CodeReference(call.code));
    DebugReply_U32(reply, (uint32_t)call.position);
    WriteInstanceReference(reply, call.self);
    WriteInstanceReference(reply, call.other);
    // The count is 0 when the argument array is missing, so that it matches the values the loop
    // below writes.
    DebugReply_U32(reply, call.args ? (uint32_t)call.argCount : 0);
    for (int32_t i = 0; call.args && i < call.argCount; ++i) DebugView_WriteValue(reply, &call.args[i]);
    DebugView_WriteLocals(reply, call.locals);
  }
}

// Writes the sections in a fixed order. Most sections not asked for leave a placeholder word, but
// the instance list leaves nothing, so a reader must parse with the same flags it sent.
void DebugView_WriteState(IBuffer* reply, uint32_t flags) {
  VMDebugCall current;
  if (VM_DebugCurrent(&current)) {
    DebugReply_U64(reply, CodeReference(current.code));
    DebugReply_U32(reply, (uint32_t)current.position);
    for (CInstance* who : {current.self, current.other}) {
      // Under this header flag self and other are sent as full values with a handle; otherwise as
      // an instance id or the marker form.
      if (g_GameHeader.flags & kHeaderFlagObjectSemantics) {
        RValue value = {{0}, 0, VALUE_UNSET};
        if (who) value.obj = who, value.kind = VALUE_OBJECT;
        DebugView_WriteValue(reply, &value);
      } else {
        WriteInstanceReference(reply, who);
      }
    }
    DebugView_WriteLocals(reply, (flags & DEBUG_STATE_LOCALS) ? current.locals : nullptr);
    // Self can be a struct, which has no instance record; it is then reported with the 0 below, as
    // if the section had not been requested.
    CInstance* self = current.self && CInstance_IsInstance(current.self) ? current.self : nullptr;
    if ((flags & DEBUG_STATE_SELF) && self) {
      DebugReply_U32(reply, 1);
      DebugView_WriteInstance(reply, self);
    } else {
      DebugReply_U32(reply, 0);
    }
    // The marker is used here because a call stack section begins with an argument count, for
    // which 0 is an ordinary value.
    if (flags & DEBUG_STATE_CALL_STACK)
      DebugView_WriteCallStack(reply);
    else
      DebugReply_U32(reply, kDebugViewMissing);
  } else {
    // Takes the place of the code address when nothing is running. Position, self, other, locals
    // and call stack are then absent altogether, and the reply continues with the globals.
    DebugReply_U64(reply, ~0ull);
  }
  if (flags & DEBUG_STATE_GLOBALS)
    DebugView_WriteGlobals(reply);
  else
    DebugReply_U32(reply, 0);
  DebugReply_String(reply, Debug_TakeOutput().c_str());
  DebugView_WriteDsCounts(reply);
  if (flags & DEBUG_STATE_INSTANCES) DebugView_WriteInstanceList(reply);
  if (flags & DEBUG_STATE_RENDER) {
    const int32_t at = DebugReply_ReserveWord(reply);
    // The states are appended while the argument is evaluated, before the fill. The reserved word
    // is kept as a position, not a pointer, because the buffer may move as it grows.
    DebugReply_Fill(reply, at, (uint32_t)GR_WriteDebugStates(reply));
  } else {
    DebugReply_U32(reply, 0);
  }
  // Zero slots, whether not requested or because there are no textures, end this section: the
  // application surface and the surface ids follow only a non-zero count.
  const int32_t slots = (flags & DEBUG_STATE_SURFACES) ? TextureTable_Count() : 0;
  DebugReply_U32(reply, (uint32_t)slots);
  if (slots > 0) {
    DebugReply_U32(reply, (uint32_t)g_ApplicationSurface);
    const std::vector<int32_t> ids = Surface_Ids();
    DebugReply_U32(reply, (uint32_t)ids.size());
    for (int32_t id : ids) DebugReply_U32(reply, (uint32_t)id);
  }
  DebugReply_String(reply, VM_DebuggerErrorText());
  // Cleared after it has been written, so an error is reported in one state reply and not repeated
  // in the next.
  VM_SetDebuggerErrorText("");
}

// The part of the full state that does not depend on running code: globals, structure counts and
// instances, with the same placeholder rules.
void DebugView_WriteShortState(IBuffer* reply, uint32_t flags) {
  if (flags & DEBUG_STATE_GLOBALS)
    DebugView_WriteGlobals(reply);
  else
    DebugReply_U32(reply, 0);
  DebugView_WriteDsCounts(reply);
  if (flags & DEBUG_STATE_INSTANCES) DebugView_WriteInstanceList(reply);
}

// Six bare words told apart by position alone: lists, stacks, maps, queues, priorities, grids.
void DebugView_WriteDsCounts(IBuffer* reply) {
  DebugReply_U32(reply, (uint32_t)DsList_Count());
  DebugReply_U32(reply, (uint32_t)g_DsStacks.Count());
  DebugReply_U32(reply, (uint32_t)DsMap_Count());
  DebugReply_U32(reply, (uint32_t)g_DsQueues.Count());
  DebugReply_U32(reply, (uint32_t)g_DsPriorities.Count());
  DebugReply_U32(reply, (uint32_t)g_DsGrids.Count());
}

void DebugView_WriteInstanceList(IBuffer* reply) {
  const int32_t at = DebugReply_ReserveWord(reply);
  // Without a room the reserved zero stands as the count.
  if (!g_RunRoom) return;
  uint32_t written = 0;
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext, ++written) {
    DebugReply_U32(reply, (uint32_t)i->id);
    DebugReply_U32(reply, (uint32_t)i->objectIndex);
  }
  DebugReply_Fill(reply, at, written);
}

// A missing list answers the marker where the size would be, so it differs from an empty one,
// which answers size 0 and count 0.
void DebugView_WriteList(IBuffer* reply, int32_t id, int32_t start) {
  CDS_List* list = DsList_Get(id);
  if (!list) return DebugReply_U32(reply, kDebugViewMissing);
  WriteWindow(reply, list->Size(), start, [&](int32_t i) { DebugView_WriteValue(reply, list->GetPtr(i)); });
}

void DebugView_WriteStack(IBuffer* reply, int32_t id, int32_t start) {
  CDS_Stack* stack = g_DsStacks.Get(id);
  if (!stack) return DebugReply_U32(reply, kDebugViewMissing);
  // Index 0 is the top of the stack, so a window starting at 0 shows what would be popped first.
  WriteWindow(reply, stack->Size(), start, [&](int32_t i) { DebugView_WriteValue(reply, stack->FromTop(i)); });
}

void DebugView_WriteQueue(IBuffer* reply, int32_t id, int32_t start) {
  CDS_Queue* queue = g_DsQueues.Get(id);
  if (!queue) return DebugReply_U32(reply, kDebugViewMissing);
  // Index 0 is the head of the queue, not a storage slot.
  WriteWindow(reply, queue->Size(), start, [&](int32_t i) { DebugView_WriteValue(reply, queue->FromHead(i)); });
}

void DebugView_WritePriority(IBuffer* reply, int32_t id, int32_t start) {
  CDS_Priority* queue = g_DsPriorities.Get(id);
  if (!queue) return DebugReply_U32(reply, kDebugViewMissing);
  WriteWindow(reply, queue->Size(), start, [&](int32_t i) {
    DebugView_WriteValue(reply, queue->ValueAt(i));
    // The priority follows its value as a bare 8-byte double without a kind word, unlike the
    // values themselves.
    WriteF64(reply, RValue_AsReal(queue->PriorityAt(i)));
  });
}

void DebugView_WriteMap(IBuffer* reply, int32_t id, int32_t start) {
  // Held to the end of the method, because the keys and entries used below point into the map.
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(id);
  if (!map) return DebugReply_U32(reply, kDebugViewMissing);
  const int32_t size = map->Size();
  const int32_t n = WindowCount(size, &start);
  DebugReply_U32(reply, (uint32_t)size);
  DebugReply_U32(reply, (uint32_t)n);
  const RValue* key = map->FindFirst();
  // A map has no access by index, so the window's start is reached by stepping: start 3 takes
  // three steps from the first key. Later windows of a large map therefore cost more.
  for (int32_t i = 0; i < start && key; ++i) key = map->FindNext(key);
  for (int32_t i = 0; i < n; ++i, key = map->FindNext(key)) {
    const DsMapEntry* entry = key ? map->Find(key) : nullptr;
    if (!entry) {
      g_pReleaseConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
      // The promised entries are still written, as undefined values, so that the reply parses.
      const RValue undefined = {{0}, 0, VALUE_UNDEFINED};
      // Goes on with the outer loop's index, so only the entries still owed are filled in: with n
      // = 5 and a failure at i = 3, two pairs are written.
      for (; i < n; ++i) {
        DebugView_WriteValue(reply, &undefined);
        DebugView_WriteValue(reply, &undefined);
      }
      return;
    }
    DebugView_WriteValue(reply, &entry->key);
    DebugView_WriteValue(reply, &entry->value);
  }
}

// Here start is a column, not an element: a request gets that one column, or with a negative start
// the whole grid if it has few enough cells. A column past the width gives a count of 0.
void DebugView_WriteGrid(IBuffer* reply, int32_t id, int32_t start) {
  CDS_Grid* grid = g_DsGrids.Get(id);
  if (!grid) return DebugReply_U32(reply, kDebugViewMissing);
  const int32_t width = grid->Width(), height = grid->Height();
  DebugReply_U32(reply, (uint32_t)width);
  DebugReply_U32(reply, (uint32_t)height);
  int32_t first = start, columns = 0;
  if (start < 0) {
    first = 0;
    // Multiplied in 64 bits: a grid of 65536 by 65536 cells would wrap to 0 in 32 bits and pass as
    // small.
    columns = (int64_t)width * height <= kDebugViewWholeGridCells ? width : 0;
  } else if (start < width) {
    columns = 1;
  }
  DebugReply_U32(reply, (uint32_t)columns);
  // Column by column, each with height values, so the reader needs the height sent above to split
  // them.
  for (int32_t x = first; x < first + columns; ++x)
    for (int32_t y = 0; y < height; ++y) DebugView_WriteValue(reply, grid->Cell(x, y));
}

// False means an unknown kind, with nothing written. A known kind with a missing id still answers
// true, as the marker in the reply reports it.
bool DebugView_WriteDs(IBuffer* reply, uint32_t kind, int32_t id, int32_t start) {
  switch (kind) {
    case DEBUG_DS_LIST: DebugView_WriteList(reply, id, start); return true;
    case DEBUG_DS_MAP: DebugView_WriteMap(reply, id, start); return true;
    case DEBUG_DS_STACK: DebugView_WriteStack(reply, id, start); return true;
    case DEBUG_DS_QUEUE: DebugView_WriteQueue(reply, id, start); return true;
    case DEBUG_DS_PRIORITY: DebugView_WritePriority(reply, id, start); return true;
    case DEBUG_DS_GRID: DebugView_WriteGrid(reply, id, start); return true;
    default: return false;
  }
}
