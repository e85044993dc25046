/*
 * Builds object definitions from the game file's object chunk. Object_ReadChunk opens the entry
 * table, defines an object for each entry with a nonzero offset and hands it to ParseEntry, which
 * reads the fixed words, then the physics if the bytecode version has them, and passes the same
 * cursor on to ReadEventTable. Each event gets its code through EventEntry_CodeIndex and
 * CEvent_LoadCode. A range is tested before it is read, and a failed test makes the load answer
 * false. Parents are linked last, when all entries have been read.
 */
#include "runner/object_chunk.h"

#include <cstring>

#include "instance/object.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/game_data.h"
#include "vm/code_object.h"

uint32_t g_DebugOverlayMarker = 0;

namespace {

const char* const kTag = "Files/Object/Object_Class";

// The event table: a count of event types, then per type a list of events, each an entry of
// subtype, action count and actions; all by offsets anywhere in the image.
bool ReadEventTable(CObject* object, GameDataCursor r) {
  uint32_t types;
  // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass the range test.
  if (!GameDataCursor_Fits(r, r.at, 4) || !GameDataCursor_U32(&r, &types) ||
      !GameDataCursor_Fits(r, r.at, 4 * (uint64_t)types))
    return GameFile_Fail("the event table of object %d lies outside the file", object->index);
  for (uint32_t t = 0; t < types; ++t) {
    uint32_t listAt, m;
    // The result needs no test, because the whole array of offsets was checked before the loop.
    GameDataCursor_U32(&r, &listAt);
    GameDataCursor list = GameDataCursor_Image(listAt);
    if (!GameDataCursor_Fits(list, list.at, 4) || !GameDataCursor_U32(&list, &m) ||
        !GameDataCursor_Fits(list, list.at, 4 * (uint64_t)m))
      return GameFile_Fail("the events of type %u of object %d lie outside the file", t, object->index);
    for (uint32_t k = 0; k < m; ++k) {
      uint32_t entry, subtype;
      int32_t codeIndex;
      GameDataCursor_U32(&list, &entry);
      GameDataCursor e = GameDataCursor_Image(entry);
      // Range, code index and subtype are all settled before the event is added, so an entry that
      // does not fit adds no event.
      if (!GameDataCursor_Fits(e, entry, 4) || !EventEntry_CodeIndex(entry, &codeIndex) ||
          !GameDataCursor_U32(&e, &subtype))
        return GameFile_Fail("an event entry of object %d lies outside the file", object->index);
      // A repeated key: the later entry wins.
      CEvent* ev = Object_AddOwnEvent(object, (int32_t)t, (int32_t)subtype, nullptr);
      if (!CEvent_LoadCode(ev, codeIndex))
        return GameFile_Fail("event %u:%u of object %d names code %d of %u", t, subtype, object->index, codeIndex,
                             g_GameData.codeCount);
    }
  }
  return true;
}

// These word counts must match the reads in ParseEntry, which checks each group once: 8 words are
// 32 bytes.
constexpr uint32_t kEntryWords = 8;           // name, sprite, visible, solid, depth, persistent, parent, mask
constexpr uint32_t kPhysicsWords = 9;         // from bytecode version 6
constexpr uint32_t kLaterPhysicsWords = 3;    // from version 9: friction, awake, kinematic
constexpr uint32_t kShapePointSize = 8;

bool ParseEntry(CObject* object, GameDataCursor r) {
  uint32_t nameRef, visible, solid, persistent;
  int32_t sprite, depth, parent, mask;
  // The cursor moves on with each read, so the order of the calls is the order of the fields in
  // the file.
  if (!GameDataCursor_Fits(r, r.at, 4 * kEntryWords) || !GameDataCursor_U32(&r, &nameRef) ||
      !GameDataCursor_I32(&r, &sprite) || !GameDataCursor_U32(&r, &visible) || !GameDataCursor_U32(&r, &solid) ||
      !GameDataCursor_I32(&r, &depth) || !GameDataCursor_U32(&r, &persistent) || !GameDataCursor_I32(&r, &parent) ||
      !GameDataCursor_I32(&r, &mask))
    return GameFile_Fail("object %d runs past the end of the file", object->index);
  const char* name;
  if (!GameData_String(nameRef, &name)) return false;
  // Object_Define has already given the object a name, so that one is released first. A null or
  // empty name from the file is kept as null.
  MemoryManager::Free(object->name);
  object->name = name && *name ? String_Duplicate(name) : nullptr;
  // Bit 31 is split off only when bits 28 to 30 are clear. 0x80000005 marks the overlay and
  // becomes sprite 5, while -1 has those bits set and stays -1.
  if ((sprite & 0x70000000) == 0) {
    g_DebugOverlayMarker |= (uint32_t)sprite & 0x80000000u;
    sprite &= 0x7FFFFFFF;
  }
  object->spriteIndex = sprite;
  // Visible is written both ways, but solid and persistent are only ever set here; a zero in the
  // file leaves those two flags as Object_Define made them.
  object->flags = visible ? object->flags | OBJECT_VISIBLE : object->flags & ~OBJECT_VISIBLE;
  if (solid) object->flags |= OBJECT_SOLID;
  if (persistent) object->flags |= OBJECT_PERSISTENT;
  object->depth = depth;
  // Kept as an index because the parent may be a later entry that is not defined yet.
  object->parentIndex = parent;
  object->maskIndex = mask;

  ObjectPhysicsData& p = object->physics;
  uint8_t version = g_GameData.bytecodeVersion;
  // Older files have no physics words: the physics keep their defaults and the cursor already
  // stands at the event table.
  if (version >= 6) {
    uint32_t uses, sensor, points;
    if (!GameDataCursor_Fits(r, r.at, 4 * kPhysicsWords) || !GameDataCursor_U32(&r, &uses) ||
        !GameDataCursor_U32(&r, &sensor) || !GameDataCursor_I32(&r, &p.shapeKind) || !GameDataCursor_F32(&r, &p.density) ||
        !GameDataCursor_F32(&r, &p.restitution) || !GameDataCursor_I32(&r, &p.collisionGroup) ||
        !GameDataCursor_F32(&r, &p.linearDamping) || !GameDataCursor_F32(&r, &p.angularDamping) ||
        !GameDataCursor_U32(&r, &points))
      return GameFile_Fail("the physics of object %d run past the end of the file", object->index);
    p.usesPhysics = uses != 0;
    p.sensor = sensor != 0;
    // These values stand for versions 6 to 8; from version 9 the file's own values replace them.
    p.friction = 0.2f, p.awake = true, p.kinematic = false;
    if (version >= 9) {
      uint32_t awake, kinematic;
      if (!GameDataCursor_Fits(r, r.at, 4 * kLaterPhysicsWords) || !GameDataCursor_F32(&r, &p.friction) ||
          !GameDataCursor_U32(&r, &awake) || !GameDataCursor_U32(&r, &kinematic))
        return GameFile_Fail("the physics of object %d run past the end of the file", object->index);
      p.awake = awake != 0, p.kinematic = kinematic != 0;
    }
    // Tested before the allocation, so a count larger than the file can hold never reaches Alloc.
    if (!GameDataCursor_Fits(r, r.at, (uint64_t)points * kShapePointSize))
      return GameFile_Fail("the shape of object %d runs past the end of the file", object->index);
    p.shapePointCount = (int32_t)points;
    if (points) {
      p.shapePoints = (PhysicsShapePoint*)MemoryManager::Alloc(points * sizeof(PhysicsShapePoint), kTag, __LINE__, false);
      // The points are copied as raw bytes, which relies on PhysicsShapePoint being exactly
      // kShapePointSize bytes with x before y.
      memcpy(p.shapePoints, GameDataCursor_Bytes(&r, (uint64_t)points * kShapePointSize, "the shape"),
             points * kShapePointSize);
    }
  }
  // The event table follows directly after the last field read, so a skipped or added read above
  // would shift it.
  return ReadEventTable(object, r);
}

}  // namespace

bool Object_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "OBJT", &table)) return false;
  // The largest count accepted is 0x7FFFFFFE, so both the count and one more than it fit an
  // int32_t.
  if (table.count > 0x7FFFFFFF - 1) return GameFile_Fail("the object chunk lists %u objects", table.count);
  Object_SetSlotCount((int32_t)table.count);
  // Entries lie anywhere in the image.
  bool read = GameData_ForEachEntry(table, GameDataCursor_Image(0), [](uint32_t i, GameDataCursor entry) {
    // An offset of 0 marks an unused slot: it counts as read and no object is defined at that
    // index.
    return entry.at == 0 || ParseEntry(Object_Define((int32_t)i, nullptr), entry);
  });
  if (!read) return false;
  // Must follow the loop, since a child can come before its parent in the table.
  Object_LinkHierarchy();
  Object_Add();
  return true;
}

bool CEvent_LoadCode(CEvent* event, int32_t codeIndex) {
  // Without a code chunk any index is accepted and the event's code is left as it was.
  if (!g_GameData.codePresent || codeIndex == -1) return true;
  // The sign is tested first; the cast would turn a negative index into a large unsigned one.
  if (codeIndex < 0 || (uint32_t)codeIndex >= g_GameData.codeCount) return false;
  event->code = new CCode((uint32_t)codeIndex, 0);
  return true;
}

bool EventEntry_CodeIndex(uint32_t entryOffset, int32_t* codeIndex) {
  *codeIndex = -1;
  // An entry holds the subtype at 0, the action count at 4 and the first action's offset at 8. For
  // an entry at 1000 the count is read at 1004 and the action offset at 1008.
  GameDataCursor entry = GameDataCursor_Image(entryOffset + 4);
  uint32_t actions, action, index;
  // The test starts from entryOffset itself and covers all 12 bytes, even for an entry without
  // actions. The read of the action offset below relies on it.
  if (!GameDataCursor_Fits(entry, entryOffset, 12) || !GameDataCursor_U32(&entry, &actions)) return false;
  if (actions == 0) return true;  // an event without actions runs nothing
  GameDataCursor_U32(&entry, &action);
  GameDataCursor code = GameDataCursor_Image(action + 32);  // the action's code index
  // 36 bytes reach from the action's start to the end of the 4-byte code index at 32.
  if (!GameDataCursor_Fits(code, action, 36) || !GameDataCursor_U32(&code, &index)) return false;
  *codeIndex = (int32_t)index;
  return true;
}
