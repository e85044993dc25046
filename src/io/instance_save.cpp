// An instance's record in a saved game: fixed fields, the optional path and timeline state,
// the layer, then the named variables as (id, stored value) pairs. Little-endian, 4-byte
// fields.
//
// A record is outside input: it is read whole into a staging copy, every read bounded by
// the buffer, and applied only when all of it is sound. Only state bits come from the
// stored flags word; the bookkeeping bits stay as the runner keeps them.
//
// Under the object semantics an instance's built-in variables are accessor properties of its
// own: their values are the record's fixed fields, so they are not stored as variables, and
// the receiving instance keeps the accessors it was made with. Older records stored each as a
// value with no payload; such an entry never replaces an accessor. A variable the record
// makes is enumerable, configurable and writable, as one a script makes.
#include "io/instance_save.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/stored_value.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/builtin_vars.h"
#include "value/variables.h"

namespace {

// An instance destroyed or deactivated in the step that saved comes back so.
constexpr uint32_t kStoredStateBits = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_CREATED |
                                      INSTFLAG_BBOX_DIRTY | INSTFLAG_VISIBLE | INSTFLAG_SOLID | INSTFLAG_PERSISTENT |
                                      INSTFLAG_BEING_DESTROYED | INSTFLAG_PRECISE | INSTFLAG_TIMELINE_RUNNING |
                                      INSTFLAG_TIMELINE_LOOPS | INSTFLAG_OUTSIDE_ROOM | INSTFLAG_UNTRANSFORMED;

struct StoredVariable {
  int32_t id;
  RValue value;
};

struct StoredInstance {
  int32_t id, objectIndex, spriteIndex, maskIndex, persistent, hasPath, layer;
  uint32_t flags, imageBlend;
  float imageIndex, imageSpeed, imageXScale, imageYScale, imageAngle, imageAlpha;
  float depth, x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravityDirection, gravity,
      hspeed, vspeed;
  InstanceBBox bbox;
  int32_t alarms[INSTANCE_ALARM_COUNT];
  InstancePathState path;
  StoredVariable* variables;
  int32_t variableCount;
};

void WritePathState(IBuffer* b, const InstancePathState* s) {
  Buffer_WriteI32(b, s->pathIndex);
  for (float f : {s->pathPosition, s->pathPositionPrevious, s->pathSpeed, s->pathScale, s->pathOrientation})
    Buffer_WriteF32(b, f);
  Buffer_WriteI32(b, s->pathEndAction);
  Buffer_WriteF32(b, s->pathOriginX);
  Buffer_WriteF32(b, s->pathOriginY);
  Buffer_WriteI32(b, s->timelineIndex);
  for (float f : {s->timelinePrevious, s->timelinePosition, s->timelineSpeed}) Buffer_WriteF32(b, f);
}

void ReadPathState(BufferReader& r, InstancePathState* s) {
  s->pathIndex = r.I32();
  s->pathPosition = r.F32();
  s->pathPositionPrevious = r.F32();
  s->pathSpeed = r.F32();
  s->pathScale = r.F32();
  s->pathOrientation = r.F32();
  s->pathEndAction = r.I32();
  s->pathOriginX = r.F32();
  s->pathOriginY = r.F32();
  s->timelineIndex = r.I32();
  s->timelinePrevious = r.F32();
  s->timelinePosition = r.F32();
  s->timelineSpeed = r.F32();
}

// No script can redefine a built-in's accessor: an accessor under a built-in's name is one.
bool IsBuiltinAccessor(int32_t id, const RValue* cell) {
  return JS_IsAccessor(cell) && BuiltinVar_Find(VariableId_GetName(nullptr, id)) >= 0;
}

// A variable's value: in the slot array when the instance has one for its id.
const RValue* StoredValue(const CInstance* instance, const PropertyMap::Element& e) {
  if (instance->m_slots && e.key >= 0 && (uint32_t)e.key < instance->m_slotCapacity) return &instance->m_slots[e.key];
  return e.value;
}

void FreeVariables(StoredInstance* s) {
  for (int32_t i = 0; i < s->variableCount; ++i) RValue_Release(&s->variables[i].value);
  MemoryManager::Free(s->variables);
  s->variables = nullptr;
  s->variableCount = 0;
}

// Whether the instance can hold a variable of this id.
bool VariableIdFits(const CInstance* instance, int32_t id) {
  if (id < 0) return false;
  if (instance->m_slots) return (uint32_t)id < instance->m_slotCapacity;
  return IntKeyTraits::Hash(id) != 0;
}

bool ReadVariables(BufferReader& r, const CInstance* instance, StoredInstance* s) {
  int32_t n = r.I32();
  // Each entry takes at least an id and a kind word.
  int64_t remaining = (int64_t)r.buffer->m_size - r.buffer->m_position;
  if (!r.ok || n < 0 || (int64_t)n * 8 > remaining) return false;
  if (n == 0) return true;
  s->variables = (StoredVariable*)MemoryManager::Alloc(sizeof(StoredVariable) * (uint64_t)n,
                                                       "Files/Object/Object_Instance", __LINE__, true);
  for (int32_t i = 0; i < n; ++i) {
    StoredVariable& v = s->variables[i];
    RValue_SetUndefined(&v.value);
    s->variableCount = i + 1;
    v.id = r.I32();
    if (!r.ok || !VariableIdFits(instance, v.id) || !RValue_ReadFromBuffer(&v.value, r.buffer)) return false;
  }
  return true;
}

bool ReadRecord(BufferReader& r, const CInstance* instance, StoredInstance* s) {
  s->id = r.I32();
  s->flags = r.U32();
  s->objectIndex = r.I32();
  s->spriteIndex = r.I32();
  for (float* f : {&s->imageIndex, &s->imageSpeed, &s->imageXScale, &s->imageYScale, &s->imageAngle, &s->imageAlpha})
    *f = r.F32();
  s->imageBlend = r.U32();
  s->maskIndex = r.I32();
  for (float* f : {&s->depth, &s->x, &s->y, &s->xstart, &s->ystart, &s->xprevious, &s->yprevious, &s->direction,
                   &s->speed, &s->friction, &s->gravityDirection, &s->gravity, &s->hspeed, &s->vspeed})
    *f = r.F32();
  s->bbox.left = r.I32();
  s->bbox.right = r.I32();
  s->bbox.top = r.I32();
  s->bbox.bottom = r.I32();
  s->persistent = r.I32();
  for (int32_t& alarm : s->alarms) alarm = r.I32();
  s->hasPath = r.I32();
  if (s->hasPath) ReadPathState(r, &s->path);
  s->layer = r.I32();
  // A string read up to the end of the buffer without its terminator leaves the position past it.
  return r.ok && ReadVariables(r, instance, s) && r.buffer->m_position <= r.buffer->m_size;
}

void ApplyRecord(CInstance* instance, StoredInstance* s, bool addToObjectList) {
  instance->id = s->id;
  instance->flags = (s->flags & kStoredStateBits) | (instance->flags & ~kStoredStateBits);
  CInstance_SetObjectIndex(instance, s->objectIndex, addToObjectList && !(instance->flags & INSTFLAG_DEACTIVATED));
  instance->skeletonFrameCount = -1.0f;
  Instance_CopyImageAndMotion(instance, s);
  instance->bbox = s->bbox;
  if (s->persistent)
    instance->flags |= INSTFLAG_PERSISTENT;
  else
    instance->flags &= ~INSTFLAG_PERSISTENT;
  memcpy(instance->alarms, s->alarms, sizeof(s->alarms));
  if (s->hasPath) {
    InstancePathState* p = CInstance_GetPathState(instance);
    *p = s->path;
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    p->pathPosition = clamp(p->pathPosition);
    p->pathPositionPrevious = clamp(p->pathPositionPrevious);
  }
  instance->layer = s->layer;
  for (int32_t i = 0; i < s->variableCount; ++i) {
    StoredVariable& v = s->variables[i];
    RValue* cell = KXObjectBase_GetCell(instance, v.id);
    if (IsBuiltinAccessor(v.id, cell)) continue;
    uint32_t flags = RValue_Kind(cell) == VALUE_UNSET ? JS_FLAGS_ALL : cell->flags;
    RValue_Release(cell);
    *cell = v.value;  // the cell takes over the stored value's references
    cell->flags = flags;
    RValue_SetUndefined(&v.value);
  }
}

}  // namespace

bool CInstance_WriteState(CInstance* instance, IBuffer* buffer) {
  if (instance->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(instance, true);
  IBuffer* b = buffer;
  Buffer_WriteI32(b, instance->id);
  Buffer_WriteU32(b, instance->flags);
  Buffer_WriteI32(b, instance->objectIndex);
  Buffer_WriteI32(b, instance->spriteIndex);
  for (float f : {instance->imageIndex, instance->imageSpeed, instance->imageXScale, instance->imageYScale,
                  instance->imageAngle, instance->imageAlpha})
    Buffer_WriteF32(b, f);
  Buffer_WriteU32(b, instance->imageBlend);
  Buffer_WriteI32(b, instance->maskIndex);
  for (float f : {instance->depth, instance->x, instance->y, instance->xstart, instance->ystart, instance->xprevious,
                  instance->yprevious, instance->direction, instance->speed, instance->friction,
                  instance->gravityDirection, instance->gravity, instance->hspeed, instance->vspeed})
    Buffer_WriteF32(b, f);
  const InstanceBBox& box = instance->bbox;
  for (int32_t v : {box.left, box.right, box.top, box.bottom}) Buffer_WriteI32(b, v);
  Buffer_WriteI32(b, (instance->flags & INSTFLAG_PERSISTENT) ? 1 : 0);
  for (int32_t alarm : instance->alarms) Buffer_WriteI32(b, alarm);
  Buffer_WriteI32(b, instance->pathState ? 1 : 0);
  if (instance->pathState) WritePathState(b, instance->pathState);
  Buffer_WriteI32(b, instance->layer);
  // The slots stored: a built-in's accessor is left out, its value being among the fields above.
  std::vector<const PropertyMap::Element*> stored;
  if (PropertyMap* map = instance->m_map) {
    const PropertyMap::Element* e = map->Elements();
    for (int32_t i = 0; i < map->Capacity(); ++i)
      if (e[i].hash > 0 && !IsBuiltinAccessor(e[i].key, StoredValue(instance, e[i]))) stored.push_back(&e[i]);
  }
  Buffer_WriteI32(b, (int32_t)stored.size());
  const char* objectName = instance->objectDef && instance->objectDef->name ? instance->objectDef->name : "instance";
  for (const PropertyMap::Element* e : stored) {
    Buffer_WriteI32(b, e->key);
    if (!RValue_WriteToBufferAt(StoredValue(instance, *e), b, {objectName, instance->id, e->key})) return false;
  }
  return true;
}

bool CInstance_ReadState(CInstance* instance, IBuffer* buffer, bool addToObjectList) {
  StoredInstance stored = {};
  BufferReader reader{buffer};
  bool ok = ReadRecord(reader, instance, &stored);
  if (ok) ApplyRecord(instance, &stored, addToObjectList);
  FreeVariables(&stored);
  return ok;
}
