// Object definitions: the object table from object index to CObject, each definition's event
// map (own events plus the inherited ones resolved at load), its instance lists, the
// per-event object lists the frame passes walk and the collision pair list.
//
// Invariants: an instance is on an object's own list at most once and on the all-instances
// list of that object and of every ancestor while it is on the own list. A CEvent belongs
// to the definition named by its objectIndex and is freed only with that definition (or its
// own removal); every other map holding it holds a reference. No map holds an event of a
// definition that no longer exists.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"

class CInstance;
class CCode;

// Object definition flags.
constexpr uint32_t OBJECT_SOLID = 0x1;
constexpr uint32_t OBJECT_VISIBLE = 0x2;
constexpr uint32_t OBJECT_PERSISTENT = 0x4;
constexpr uint32_t OBJECT_COLLISION_EVENTS = 0x8;
constexpr uint32_t OBJECT_NEW = 0x10;
constexpr uint32_t OBJECT_COLLIDES = 0x20;
constexpr uint32_t OBJECT_COLLISIONS_EXPANDED = 0x40;

// Event types.
constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_DESTROY = 1;
constexpr int32_t EVENT_ALARM = 2;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_COLLISION = 4;
constexpr int32_t EVENT_KEYBOARD = 5;
constexpr int32_t EVENT_MOUSE = 6;
constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_DRAW = 8;
constexpr int32_t EVENT_KEYPRESS = 9;
constexpr int32_t EVENT_KEYRELEASE = 10;
constexpr int32_t EVENT_CLEANUP = 12;
constexpr int32_t EVENT_GESTURE = 13;
constexpr int32_t EVENT_PRECREATE = 14;
constexpr int32_t EVENT_TYPE_COUNT = 15;
constexpr int32_t EVENT_SUBTYPE_COUNT = 256;

// Subtypes of EVENT_STEP.
constexpr int32_t EVENT_STEP_NORMAL = 0;
constexpr int32_t EVENT_STEP_BEGIN = 1;
constexpr int32_t EVENT_STEP_END = 2;

// Subtypes of EVENT_OTHER that the runner itself raises.
constexpr int32_t EVENT_OTHER_OUTSIDE_ROOM = 0;
constexpr int32_t EVENT_OTHER_INTERSECT_BOUNDARY = 1;
constexpr int32_t EVENT_OTHER_GAME_START = 2;
constexpr int32_t EVENT_OTHER_GAME_END = 3;
constexpr int32_t EVENT_OTHER_ROOM_START = 4;
constexpr int32_t EVENT_OTHER_ROOM_END = 5;
constexpr int32_t EVENT_OTHER_NO_MORE_LIVES = 6;
constexpr int32_t EVENT_OTHER_ANIMATION_END = 7;
constexpr int32_t EVENT_OTHER_PATH_END = 8;
constexpr int32_t EVENT_OTHER_NO_MORE_HEALTH = 9;
constexpr int32_t EVENT_OTHER_OUTSIDE_VIEW = 40;   // plus the view's index
constexpr int32_t EVENT_OTHER_VIEW_BOUNDARY = 50;  // plus the view's index
constexpr int32_t EVENT_OTHER_ASYNC_FIRST = 60;    // the asynchronous events, 60..75
constexpr int32_t EVENT_OTHER_ASYNC_LAST = 75;
constexpr int32_t EVENT_OTHER_ASYNC_UNUSED = 65;   // inside the range, never raised
constexpr int32_t EVENT_OTHER_ASYNC_IMAGE = 60;     // an image requested from a URL arrived
constexpr int32_t EVENT_OTHER_ASYNC_HTTP = 62;
constexpr int32_t EVENT_OTHER_ASYNC_DIALOG = 63;
constexpr int32_t EVENT_OTHER_ASYNC_NETWORKING = 68;
constexpr int32_t EVENT_OTHER_ASYNC_AUDIO_GROUP_LOAD = 72;
constexpr int32_t EVENT_OTHER_ASYNC_SAVE_LOAD = 72;  // shares its number with audio groups
constexpr int32_t EVENT_OTHER_ASYNC_AUDIO_RECORDING = 73;
constexpr int32_t EVENT_OTHER_ASYNC_AUDIO_PLAYBACK = 74;
constexpr int32_t EVENT_OTHER_ASYNC_SYSTEM = 75;

// The compiled code of one event and the object that defined it.
struct CEvent {
  CCode* code;          // null when the game carries no code or the entry names none
  int32_t objectIndex;  // the defining object
  uint64_t key;         // the entry the defining object made it for; under any other key of
                        // that object's map it is a collision expansion
};

struct ObjectInstanceList;

// One instance's place in one object list. Each instance also chains its own nodes
// (CInstance::objectNodes), so leaving a list costs the instance's few memberships, not
// a walk of the list.
struct ObjectInstanceNode {
  ObjectInstanceNode* next;
  ObjectInstanceNode* prev;
  CInstance* instance;
  ObjectInstanceList* list;
  ObjectInstanceNode* nextOfInstance;
};

struct ObjectInstanceList {
  ObjectInstanceNode* head = nullptr;
  ObjectInstanceNode* tail = nullptr;
  int32_t count = 0;
};

struct PhysicsShapePoint {
  float x;
  float y;
};

// Physics data of a definition, read with the object chunk.
struct ObjectPhysicsData {
  bool usesPhysics = false;
  bool sensor = false;
  bool awake = false;
  bool kinematic = false;
  int32_t shapeKind = 0;  // 0 circle, 1 and 2 polygon
  int32_t collisionGroup = 0;
  float density = 0.0f;
  float restitution = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  float friction = 0.0f;
  PhysicsShapePoint* shapePoints = nullptr;  // owned
  int32_t shapePointCount = 0;
};

// Event keys: type in the high word, subtype in the low word.
inline uint64_t Event_Key(int32_t type, int32_t subtype) { return ((uint64_t)(uint32_t)type << 32) | (uint32_t)subtype; }

struct EventKeyTraits {
  static int32_t Hash(uint64_t key) {
    uint32_t h = (uint32_t)((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    h &= 0x7FFFFFFFu;
    return (int32_t)(h ? h : 1u);  // 0 marks an empty cell
  }
  static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

using EventMap = CRobinHoodMap<uint64_t, CEvent*, EventKeyTraits>;
class CObject;
using ObjectChildMap = CRobinHoodMap<int32_t, CObject*, IntKeyTraits>;

class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  char* name = nullptr;  // owned copy; null when empty
  CObject* parent = nullptr;
  ObjectChildMap* children = nullptr;  // direct children
  EventMap* events = nullptr;
  ObjectPhysicsData physics;
  ObjectInstanceList ownInstances;  // own instances only
  ObjectInstanceList instances;     // own and descendant instances
  uint32_t flags = 0;
  int32_t spriteIndex = -1;
  int32_t depth = 0;
  int32_t parentIndex = -1;
  int32_t maskIndex = -1;
  int32_t index = -1;
};

struct CollisionPair {
  int32_t a;
  int32_t b;
  CObject* objectA;
  CObject* objectB;
  bool enabled;
};

// --- The table ----------------------------------------------------------------------------
void Object_InitTable();
// Makes (or replaces) the definition at index; the name is copied. Answers the definition.
CObject* Object_Define(int32_t index, const char* name);
// The slot count, gaps included, as a loaded table gives it (trailing slots may be empty).
void Object_SetSlotCount(int32_t count);
int32_t Object_Add();  // appends a definition with the internal name; answers its index
void Object_Prepare();
bool Object_Delete(int32_t index);
// Deletes the definition for the game (its index names nothing from now on, its instance lists
// are emptied) but keeps its memory, and so its events' code, until Object_FreeRetired: one of
// its events may be running, a built-in may hold it. The caller has made sure that no instance
// still names it. False when the index names none.
bool Object_Retire(int32_t index);
// Frees the retired definitions: called where no code runs (between two frames, at the end).
void Object_FreeRetired();
void Object_FreeAll();

CObject* Object_Get(int32_t index);  // null when the index names none
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);  // "<undefined>" for a gap
int32_t Object_Find(const char* name);      // -1 when none
int32_t Object_Count();                     // object slots, gaps included
int32_t Object_InternalIndex();
// Whether instances of the object take part in collisions.
inline bool Object_Collides(const CObject* object) {
  return object && (object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLIDES)) != 0;
}

void CObject_Init(CObject* object, int32_t index);
void CObject_Reset(CObject* object);

// --- Events ---------------------------------------------------------------------------------
// Own or inherited entry; null when none.
CEvent* CObject_GetEvent(const CObject* object, int32_t type, int32_t subtype);
bool Object_HasEvent(const CObject* object, int32_t type, int32_t subtype);
// Moves on whenever an event map gains or loses an entry, an event is freed or an object is
// made or freed: an event found under one generation stays the one to run while it lasts.
uint32_t Object_EventsGeneration();
CEvent* Object_GetOwnEvent(const CObject* object, int32_t type, int32_t subtype);
// Adds an event the object defines itself (replacing, and freeing, an own one of that key).
CEvent* Object_AddOwnEvent(CObject* object, int32_t type, int32_t subtype, CCode* code);
bool CObject_HasAncestor(const CObject* object, int32_t index);

CEvent* CEvent_New(int32_t objectIndex);
void CEvent_Free(CEvent* event);  // the event and its code

void Object_LinkHierarchy();
// Gives the object a new parent (null: none; the caller has refused a cycle): the children
// maps and the all-instances lists of the old and new ancestors follow, and every
// definition's inherited events and collision expansions are derived again, with the
// per-event lists rebuilt.
void Object_SetParent(CObject* object, CObject* parent);
void Object_InheritEvents(CObject* object);
void Object_RemoveInheritedEvents(CObject* object);
void Object_ExpandCollisionEvents(CObject* object);
void Object_MarkCollisionTarget(CObject* object);

// --- Per-event lists and collision pairs ----------------------------------------------------
void Object_BuildEventLists();
int32_t Object_EventListCount(int32_t type, int32_t subtype);
const int32_t* Object_EventList(int32_t type, int32_t subtype);  // ascending object indices
int32_t Object_CollisionPairCount();
const CollisionPair* Object_CollisionPairs();
void Object_FreeEventLists();

// --- Instance lists -------------------------------------------------------------------------
void Object_AddInstance(CObject* object, CInstance* instance);
void Object_RemoveInstance(CObject* object, CInstance* instance);
bool Object_HasInstance(const CObject* object, const CInstance* instance, bool ownOnly);
void Object_ClearAllInstanceLists();
