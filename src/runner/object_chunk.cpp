#include "runner/object_chunk.h"

#include <cstring>

#include "graphics/debug_overlay.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/code.h"
#include "value/game_data.h"

namespace {

const char* const kTag = "Files/Object/Object_Class";

struct EntryReader {
  uint32_t at;  // absolute offset of the next word
  bool Word(uint32_t* out) {
    if (!GameData_HasRange(at, 4)) return false;
    *out = GameData_U32(at);
    at += 4;
    return true;
  }
  bool Int(int32_t* out) { return Word((uint32_t*)out); }
  bool Float(float* out) {
    uint32_t v;
    if (!Word(&v)) return false;
    memcpy(out, &v, 4);
    return true;
  }
};

bool ReadEventTable(CObject* object, uint32_t at) {
  EntryReader r{at};
  uint32_t types;
  if (!r.Word(&types) || types > (g_GameData.size - r.at) / 4)
    return GameFile_Fail("the event table of object %d lies outside the file", object->index);
  for (uint32_t t = 0; t < types; ++t) {
    EntryReader list{GameData_U32(r.at + 4 * t)};
    uint32_t m;
    if (!list.Word(&m) || m > (g_GameData.size - list.at) / 4)
      return GameFile_Fail("the events of type %u of object %d lie outside the file", t, object->index);
    for (uint32_t k = 0; k < m; ++k) {
      uint32_t entry = GameData_U32(list.at + 4 * k), subtype;
      int32_t codeIndex;
      if (!GameData_HasRange(entry, 4) || !EventEntry_CodeIndex(entry, &codeIndex))
        return GameFile_Fail("an event entry of object %d lies outside the file", object->index);
      subtype = GameData_U32(entry);
      // A repeated key: the later entry wins.
      CEvent* ev = Object_AddOwnEvent(object, (int32_t)t, (int32_t)subtype, nullptr);
      if (!CEvent_LoadCode(ev, codeIndex))
        return GameFile_Fail("event %u:%u of object %d names code %d of %u", t, subtype, object->index, codeIndex,
                             g_GameData.codeCount);
    }
  }
  return true;
}

bool ParseEntry(CObject* object, uint32_t at) {
  EntryReader r{at};
  uint32_t nameRef, visible, solid, persistent;
  int32_t sprite, depth, parent, mask;
  if (!r.Word(&nameRef) || !r.Int(&sprite) || !r.Word(&visible) || !r.Word(&solid) || !r.Int(&depth) ||
      !r.Word(&persistent) || !r.Int(&parent) || !r.Int(&mask))
    return GameFile_Fail("object %d runs past the end of the file", object->index);
  const char* name;
  if (!GameData_String(nameRef, &name)) return false;
  MemoryManager::Free(object->name);
  object->name = name && *name ? String_Duplicate(name) : nullptr;
  if ((sprite & 0x70000000) == 0) {
    g_DebugOverlayMarker |= (uint32_t)sprite & 0x80000000u;
    sprite &= 0x7FFFFFFF;
  }
  object->spriteIndex = sprite;
  object->flags = visible ? object->flags | OBJECT_VISIBLE : object->flags & ~OBJECT_VISIBLE;
  if (solid) object->flags |= OBJECT_SOLID;
  if (persistent) object->flags |= OBJECT_PERSISTENT;
  object->depth = depth;
  object->parentIndex = parent;
  object->maskIndex = mask;

  ObjectPhysicsData& p = object->physics;
  uint8_t version = g_GameData.bytecodeVersion;
  if (version >= 6) {
    uint32_t uses, sensor, points;
    if (!r.Word(&uses) || !r.Word(&sensor) || !r.Int(&p.shapeKind) || !r.Float(&p.density) ||
        !r.Float(&p.restitution) || !r.Int(&p.collisionGroup) || !r.Float(&p.linearDamping) ||
        !r.Float(&p.angularDamping) || !r.Word(&points))
      return GameFile_Fail("the physics of object %d run past the end of the file", object->index);
    p.usesPhysics = uses != 0;
    p.sensor = sensor != 0;
    p.friction = 0.2f, p.awake = true, p.kinematic = false;
    if (version >= 9) {
      uint32_t awake, kinematic;
      if (!r.Float(&p.friction) || !r.Word(&awake) || !r.Word(&kinematic))
        return GameFile_Fail("the physics of object %d run past the end of the file", object->index);
      p.awake = awake != 0, p.kinematic = kinematic != 0;
    }
    if (points > (g_GameData.size - r.at) / 8)
      return GameFile_Fail("the shape of object %d runs past the end of the file", object->index);
    p.shapePointCount = (int32_t)points;
    if (points) {
      p.shapePoints = (PhysicsShapePoint*)MemoryManager::Alloc(points * sizeof(PhysicsShapePoint), kTag, __LINE__, false);
      memcpy(p.shapePoints, g_GameData.base + r.at, points * 8);
      r.at += points * 8;
    }
  }
  return ReadEventTable(object, r.at);
}


}  // namespace

bool Object_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "OBJT", &count, &offsets)) return false;
  if (count > 0x7FFFFFFF - 1) return GameFile_Fail("the object chunk lists %u objects", count);
  Object_SetSlotCount((int32_t)count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at;
    memcpy(&at, offsets + 4 * i, 4);
    if (at == 0) continue;
    if (!ParseEntry(Object_Define((int32_t)i, nullptr), at)) return false;
  }
  Object_LinkHierarchy();
  Object_Add();
  return true;
}

bool CEvent_LoadCode(CEvent* event, int32_t codeIndex) {
  if (!g_GameData.codePresent || codeIndex == -1) return true;
  if (codeIndex < 0 || (uint32_t)codeIndex >= g_GameData.codeCount) return false;
  event->code = new CCode((uint32_t)codeIndex, 0);
  return true;
}

bool EventEntry_CodeIndex(uint32_t entryOffset, int32_t* codeIndex) {
  *codeIndex = -1;
  if (!GameData_HasRange(entryOffset, 12)) return false;
  uint32_t actions = GameData_U32(entryOffset + 4);
  if (actions == 0) return true;  // an event without actions runs nothing
  uint32_t action = GameData_U32(entryOffset + 8);
  if (!GameData_HasRange(action, 36)) return false;
  *codeIndex = (int32_t)GameData_U32(action + 32);
  return true;
}
