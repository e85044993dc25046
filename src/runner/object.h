// Object definitions: the object map from object index to CObject, and the instance lists
// every definition keeps (its own instances, and its own plus its descendants' instances).
//
// Invariants: an instance is on an object's own list at most once and on the all-instances
// list of that object and of every ancestor while it is on the own list.
#pragma once

#include <cstdint>

class CInstance;

// Object definition flags.
constexpr uint32_t OBJECT_SOLID = 0x1;
constexpr uint32_t OBJECT_VISIBLE = 0x2;
constexpr uint32_t OBJECT_PERSISTENT = 0x4;
constexpr uint32_t OBJECT_COLLISION_EVENTS = 0x8;
constexpr uint32_t OBJECT_COLLIDES = 0x20;

struct ObjectInstanceNode {
  ObjectInstanceNode* next;
  CInstance* instance;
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
  int16_t collisionGroup = 0;
  float density = 0.0f;
  float restitution = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  float friction = 0.0f;
  PhysicsShapePoint* shapePoints = nullptr;  // owned
  int32_t shapePointCount = 0;
};

class CObject {
 public:
  const char* name = nullptr;  // owned copy
  CObject* parent = nullptr;
  int32_t index = -1;
  int32_t spriteIndex = -1;
  int32_t maskIndex = -1;
  float depth = 0.0f;
  uint32_t flags = 0;
  ObjectPhysicsData physics;
  ObjectInstanceList instances;     // own and descendant instances
  ObjectInstanceList ownInstances;  // own instances only
};

// Makes (or replaces) the definition at index; the name is copied. Answers the definition.
CObject* Object_Define(int32_t index, const char* name);
// The definition at index; null when the index names none.
CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Count();  // one past the highest defined index
// Whether instances of the object take part in collisions.
inline bool Object_Collides(const CObject* object) {
  return object && (object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLIDES)) != 0;
}

void Object_AddInstance(CObject* object, CInstance* instance);
void Object_RemoveInstance(CObject* object, CInstance* instance);
bool Object_HasInstance(const CObject* object, const CInstance* instance, bool ownOnly);

void Object_FreeAll();
