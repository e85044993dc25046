// The game side of physics: a room's world around one engine world, the fixture templates
// scripts and object definitions bind, and the physics object each instance with a body owns.
//  - Units: a room position in pixels times the world's scale is metres; body angles are
//    radians and image_angle is the body angle times -180/pi.
//  - A body's user data is its instance; the instance holds the only pointer to its
//    CPhysicsObject and the room the only pointer to its CPhysicsWorld.
//  - The contact stack is empty outside a frame's step; currentContact is set only while one
//    record's two collision events run.
//  - A world's teardown releases the physics object of every instance whose body it holds,
//    so no physics object outlives the engine world its body lived in.
//  - A particle group slot holds a live group or null: the engine's destruction of a group
//    (emptied, joined into another) clears the slot that held it.
#pragma once

#include <cstdint>

#include "physics/engine/collision.h"
#include "physics/engine/draw.h"
#include "physics/engine/fixture.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

class CInstance;
class CPhysicsWorld;
class IBuffer;
struct CGLTexture;

constexpr int32_t kPhysicsMaxManifolds = 8;  // per fixture pair and frame
constexpr int32_t kPhysicsCategorySlots = 32;

struct PhysicsWorldManifold {
  float normalX, normalY;
  float points[PhysicsEngine::b2_maxManifoldPoints][2];  // metres, world frame
};

// One per fixture pair reported during a frame; slots past manifoldCount are undefined.
struct PhysicsContactRecord {
  int32_t manifoldCount;
  PhysicsEngine::b2Fixture* fixtureA;  // null once forgotten
  PhysicsEngine::b2Fixture* fixtureB;
  PhysicsEngine::b2Manifold manifolds[kPhysicsMaxManifolds];
  PhysicsWorldManifold worldManifolds[kPhysicsMaxManifolds];
};

// Records in order of first report, found by fixture pair through an open-addressed index
// whose entries belong to the current generation only (a new frame starts a new one).
struct PhysicsContactStack {
  PhysicsContactRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  struct Slot {
    const void* a;
    const void* b;
    int32_t record;
    uint32_t generation;
  };
  Slot* index = nullptr;
  int32_t indexSize = 0;  // a power of two, at least four times the capacity
  uint32_t generation = 1;
};

class CRunnerContactListener : public PhysicsEngine::b2ContactListener {
 public:
  explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
  void BeginContact(PhysicsEngine::b2Contact* contact) override;
  void PostSolve(PhysicsEngine::b2Contact* contact, const PhysicsEngine::b2ContactImpulse* impulse) override;

 private:
  CPhysicsWorld* m_world;
};

// Hears the engine destroy particle groups, to clear their slots.
class CParticleGroupListener : public PhysicsEngine::b2DestructionListener {
 public:
  explicit CParticleGroupListener(CPhysicsWorld* world) : m_world(world) {}
  using PhysicsEngine::b2DestructionListener::SayGoodbye;
  void SayGoodbye(PhysicsEngine::b2Joint*) override {}
  void SayGoodbye(PhysicsEngine::b2Fixture*) override {}
  void SayGoodbye(PhysicsEngine::b2ParticleGroup* group) override;

 private:
  CPhysicsWorld* m_world;
};

struct PhysicsCategory {
  int32_t owner = -1;  // object index; -1 while free
  int64_t bits = 0;
  int64_t mask = 0;
};

class CPhysicsWorld {
 public:
  PhysicsContactStack contacts;
  PhysicsContactRecord* currentContact = nullptr;
  PhysicsEngine::b2World* world = nullptr;
  CRunnerContactListener* listener = nullptr;
  PhysicsEngine::b2Draw* debugRender = nullptr;  // its flags are 0 outside PhysicsWorld_DrawDebug
  int32_t updateSpeed = 60;
  int32_t iterations = 10;
  float scale = 0.1f;
  bool paused = false;
  PhysicsCategory categories[kPhysicsCategorySlots];
  // The group the next group end creates: begin fills it, and every end reuses it and its
  // shape (owned: a circle, a polygon or null).
  PhysicsEngine::b2ParticleGroupDef pendingGroup;
  PhysicsEngine::b2Shape* pendingShape = nullptr;
  PhysicsEngine::b2ParticleGroup** groups = nullptr;  // the slots scripts name groups by
  int32_t groupCapacity = 0;
  CParticleGroupListener* groupListener = nullptr;
};

class CPhysicsObject {
 public:
  CPhysicsWorld* world = nullptr;
  PhysicsEngine::b2Body* body = nullptr;
  float offsetX = 0.0f, offsetY = 0.0f;  // pixels, body origin to instance origin, body frame
  PhysicsEngine::b2Vec2 previous;        // metres, before the last engine step
  int32_t category = -1;
  int32_t nextLocalId = 0;
  struct Entry {
    int32_t id;
    PhysicsEngine::b2Fixture* fixture;
  };
  Entry* fixtures = nullptr;  // in order of registration
  int32_t fixtureCount = 0;
  int32_t fixtureCapacity = 0;
};

// --- World -------------------------------------------------------------------------------
CPhysicsWorld* PhysicsWorld_Create(int32_t stepsPerSecond, float scale);
CPhysicsWorld* PhysicsWorld_CreateFromWorld(const CPhysicsWorld* source);
// Releases the bodies' physics objects, the engine world and the record itself.
void PhysicsWorld_Destroy(CPhysicsWorld* world);
void PhysicsWorld_SetGravity(CPhysicsWorld* world, float x, float y);
// One game frame; room is the room whose active list the world serves.
void PhysicsWorld_Step(CPhysicsWorld* world, int32_t fps, bool pathsActive);
void PhysicsWorld_FollowPaths(CPhysicsWorld* world);
void PhysicsWorld_SyncInstances(CPhysicsWorld* world);
void PhysicsWorld_DispatchCollisions(CPhysicsWorld* world);
// Destroys the body in the engine world; the physics object stays the caller's.
void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object);

PhysicsContactRecord* PhysicsContactStack_Add(CPhysicsWorld* world, PhysicsEngine::b2Contact* contact);
PhysicsContactRecord* PhysicsContactStack_Pop(CPhysicsWorld* world);
void PhysicsContactStack_ForgetFixture(CPhysicsWorld* world, PhysicsEngine::b2Fixture* fixture);

int32_t PhysicsWorld_GetCollisionPointCount(CPhysicsWorld* world, CInstance* instance);
bool PhysicsWorld_GetCollisionPoint(CPhysicsWorld* world, CInstance* instance, int32_t i, float* x, float* y);
bool PhysicsWorld_GetCollisionNormal(CPhysicsWorld* world, CInstance* instance, int32_t i, float* x, float* y);

// --- Collision categories ----------------------------------------------------------------
int32_t PhysicsWorld_FindCategory(CPhysicsWorld* world, int32_t objectIndex);
int32_t PhysicsWorld_AssignCategory(CPhysicsWorld* world, int32_t objectIndex);
int32_t PhysicsWorld_FindCategoryOwner(CPhysicsWorld* world, int32_t objectIndex, int32_t partnerCount);
int32_t PhysicsWorld_CategoryForObject(CPhysicsWorld* world, int32_t objectIndex);
void PhysicsWorld_RefreshFilters(CPhysicsWorld* world);

// --- Fixture templates -------------------------------------------------------------------
enum PhysicsShapeKind : int32_t { PHYSICS_SHAPE_NONE = -1, PHYSICS_SHAPE_CIRCLE = 0, PHYSICS_SHAPE_EDGE = 1,
                                  PHYSICS_SHAPE_POLYGON = 2, PHYSICS_SHAPE_CHAIN = 3 };

class CPhysicsFixture {
 public:
  CPhysicsFixture() = default;
  CPhysicsFixture(const CPhysicsFixture&) = delete;
  CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;
  ~CPhysicsFixture();

  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  bool awake = true;
  int32_t pointCount = 0;
  int32_t pointCapacity = 0;
  PhysicsEngine::b2Vec2* points = nullptr;  // metres; owned
  bool kinematic = false;
  bool loop = false;
  int32_t id = 0;
  PhysicsEngine::b2Shape* shape = nullptr;  // owned; what the definition points at
  PhysicsEngine::b2FixtureDef definition;
};

CPhysicsFixture* CPhysicsFixture_Create();
CPhysicsFixture* CPhysicsFixture_Find(int32_t id);  // null for none; pinned for the running call (value/args.h)
bool CPhysicsFixture_Delete(int32_t id);
void CPhysicsFixture_DeleteAll();  // process exit
void CPhysicsFixture_SetCircle(CPhysicsFixture* f, float radius);
void CPhysicsFixture_SetBox(CPhysicsFixture* f, float halfWidth, float halfHeight);
void CPhysicsFixture_SetEdge(CPhysicsFixture* f, float x1, float y1, float x2, float y2);
void CPhysicsFixture_SetPolygon(CPhysicsFixture* f);
void CPhysicsFixture_SetChain(CPhysicsFixture* f, bool loop);
bool CPhysicsFixture_AddPoint(CPhysicsFixture* f, float x, float y);
bool CPhysicsFixture_CheckConvex(const CPhysicsFixture* f);
void CPhysicsFixture_Finalise(CPhysicsFixture* f, CInstance* instance);
// Offsets in pixels; answers the local fixture id or -1.
int32_t PhysicsWorld_BindFixture(CPhysicsWorld* world, CPhysicsFixture* f, CInstance* instance, bool fromObject,
                                 float offsetX, float offsetY);

// --- Physics objects ---------------------------------------------------------------------
// Destroys the body (joints and fixtures with it) and frees the record.
void PhysicsObject_Destroy(CPhysicsObject* object);
int32_t PhysicsObject_AddFixture(CPhysicsObject* object, PhysicsEngine::b2Fixture* fixture);
bool PhysicsObject_RemoveFixture(CPhysicsObject* object, int32_t localId);
PhysicsEngine::b2Fixture* PhysicsObject_FindFixture(const CPhysicsObject* object, int32_t localId);
float PhysicsObject_GetFriction(const CPhysicsObject* object, int32_t localId);
float PhysicsObject_GetDensity(const CPhysicsObject* object, int32_t localId);
float PhysicsObject_GetRestitution(const CPhysicsObject* object, int32_t localId);
void PhysicsObject_SetFriction(CPhysicsObject* object, int32_t localId, float value);
void PhysicsObject_SetDensity(CPhysicsObject* object, int32_t localId, float value);
void PhysicsObject_SetRestitution(CPhysicsObject* object, int32_t localId, float value);
void PhysicsObject_SetPosition(CPhysicsObject* object, float x, float y);
void PhysicsObject_SetRotation(CPhysicsObject* object, float degrees);
void PhysicsObject_SetLinearVelocity(CPhysicsObject* object, float vx, float vy);
void PhysicsObject_SetAngularVelocity(CPhysicsObject* object, float degreesPerSecond);
void PhysicsObject_ApplyForce(CPhysicsObject* object, float px, float py, float fx, float fy);
void PhysicsObject_ApplyImpulse(CPhysicsObject* object, float px, float py, float ix, float iy);
void PhysicsObject_ApplyLocalForce(CPhysicsObject* object, float px, float py, float fx, float fy);
void PhysicsObject_ApplyLocalImpulse(CPhysicsObject* object, float px, float py, float ix, float iy);
void PhysicsObject_ApplyTorque(CPhysicsObject* object, float torque);
void PhysicsObject_ApplyAngularImpulse(CPhysicsObject* object, float impulse);
void PhysicsObject_SetMassData(CPhysicsObject* object, float mass, float cx, float cy, float inertia);
bool PhysicsWorld_TestOverlap(CPhysicsWorld* world, CInstance* instance, CInstance* other, float x, float y,
                              float angle);

// --- Joints ------------------------------------------------------------------------------
// Ids start at 1 and are never reused. No engine joint outlives its record; a gear joint goes
// before the joint or body it couples. A record taken out of the table with its joint may
// still be held by a built-in: it stays until that built-in returns, holding no joint.
struct PhysicsJointRecord {
  CPhysicsWorld* world;
  PhysicsEngine::b2Joint* joint;  // null once the joint is gone
  int32_t id;
};

PhysicsJointRecord* JointTable_Create(CPhysicsWorld* world, const PhysicsEngine::b2JointDef* def);
PhysicsJointRecord* JointTable_Find(int32_t id);  // pinned for the running built-in
PhysicsJointRecord* JointTable_FindByJoint(const PhysicsEngine::b2Joint* joint);
bool JointTable_Delete(CPhysicsWorld* world, int32_t id);
void JointTable_DeleteAll();  // process exit
void JointTable_EnableMotor(PhysicsJointRecord* record, bool enable);
// Scale and update speed are those of the world the lengths and rates are read in.
float JointTable_GetValue(PhysicsJointRecord* record, int32_t selector, float scale, int32_t updateSpeed);
void JointTable_SetValue(PhysicsJointRecord* record, int32_t selector, float value);
// Deletes the records of the body's joints and every gear joint moving it, before the body goes.
void JointTable_ReleaseBody(PhysicsEngine::b2Body* body);
// Deletes the records of every joint still in the world's engine world.
void JointTable_ReleaseWorld(CPhysicsWorld* world);

// Anchors, lengths and translations in metres, angles in radians; each answers the new id.
using PhysicsVec2 = PhysicsEngine::b2Vec2;
int32_t PhysicsWorld_CreateDistanceJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchorA,
                                         PhysicsVec2 anchorB, bool collide);
int32_t PhysicsWorld_CreateRopeJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchorA,
                                     PhysicsVec2 anchorB, float maxLength, bool collide);
int32_t PhysicsWorld_CreateRevoluteJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchor,
                                         float lower, float upper, bool enableLimit, float maxTorque, float speed,
                                         bool enableMotor, bool collide);
int32_t PhysicsWorld_CreatePrismaticJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchor,
                                          PhysicsVec2 axis, float lower, float upper, bool enableLimit, float maxForce,
                                          float speed, bool enableMotor, bool collide);
int32_t PhysicsWorld_CreatePulleyJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 groundA,
                                       PhysicsVec2 groundB, PhysicsVec2 localA, PhysicsVec2 localB, float ratio, bool collide);
int32_t PhysicsWorld_CreateWheelJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchor,
                                      PhysicsVec2 axis, bool enableMotor, float maxTorque, float speed, float frequency,
                                      float damping, bool collide);
// -1 and nothing made unless both joints are revolute or prismatic.
int32_t PhysicsWorld_CreateGearJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsJointRecord* j1,
                                     PhysicsJointRecord* j2, float ratio);
int32_t PhysicsWorld_CreateWeldJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchor,
                                     float referenceAngle, float frequency, float damping, bool collide);
int32_t PhysicsWorld_CreateFrictionJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsVec2 anchor,
                                         float maxForce, float maxTorque, bool collide);

// --- Debug drawing -----------------------------------------------------------------------
// Where debug drawing goes: the renderer's primitives unless a test installs its own.
struct PhysicsDrawSink {
  void (*colour)(uint32_t colour);
  void (*line)(float x1, float y1, float x2, float y2);
  void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3);  // filled
  void (*ellipseOutline)(float x1, float y1, float x2, float y2);
  void (*ellipseFill)(float x1, float y1, float x2, float y2);
};
// Null puts the renderer back; answers the sink it replaces.
const PhysicsDrawSink* PhysicsDebugRender_SetSink(const PhysicsDrawSink* sink);
void PhysicsDebugRender_Install(CPhysicsWorld* world);
void PhysicsDebugRender_Destroy(CPhysicsWorld* world);
uint32_t PhysicsDebugRender_GetFlags(const CPhysicsWorld* world);
// Script flags (1 shapes, 2 joints, 4 centres of mass, 8 boxes, 64 pairs).
void PhysicsWorld_DrawDebug(CPhysicsWorld* world, uint32_t scriptFlags);
// The body's fixtures then its joints in the current draw colour; k is 1/scale.
void PhysicsObject_DrawDebug(CPhysicsObject* object, float k);

// --- Particles ---------------------------------------------------------------------------
// Room units (pixels, degrees, 0xBBGGRR colours) become the engine's with the world's scale.
void PhysicsParticles_Install(CPhysicsWorld* world);
// Destroys the particles of every group still in a slot and frees the slots, the pending
// shape and the listener; the engine world is still there.
void PhysicsParticles_Release(CPhysicsWorld* world);
// The group in the slot, or null for a slot out of range or empty.
PhysicsEngine::b2ParticleGroup* PhysicsParticles_Group(const CPhysicsWorld* world, int32_t slot);
// Stores the group in the first empty slot (the table grows when none is) and answers it.
int32_t PhysicsParticles_AddGroup(CPhysicsWorld* world, PhysicsEngine::b2ParticleGroup* group);
PhysicsEngine::b2ParticleColor PhysicsParticles_Colour(int32_t colour, float alpha);
// A category is kept in the user data; a particle is in category 0 and in its own.
void* PhysicsParticles_Category(int32_t category);
bool PhysicsParticles_InCategory(const void* userData, int32_t category);
// The pending shape, in metres.
void PhysicsParticles_SetCircle(CPhysicsWorld* world, float radius);
void PhysicsParticles_SetBox(CPhysicsWorld* world, float halfWidth, float halfHeight);
void PhysicsParticles_SetPolygon(CPhysicsWorld* world);
void PhysicsParticles_AddPoint(CPhysicsWorld* world, float x, float y);
// Creates a group from the pending definition; answers its slot.
int32_t PhysicsParticles_EndGroup(CPhysicsWorld* world);
void PhysicsParticles_Join(CPhysicsWorld* world, int32_t target, int32_t source);
void PhysicsParticles_DeleteGroup(CPhysicsWorld* world, int32_t slot);
// The records of particles [first, last) at the buffer's position, which is then put back;
// nothing for a range outside the particles.
void PhysicsParticles_WriteData(CPhysicsWorld* world, IBuffer* buffer, int32_t first, int32_t last, uint32_t fields);
// Whether a particle is drawn by a type mask and category (0: any).
bool PhysicsParticles_Selected(uint32_t flags, const void* userData, uint32_t typeMask, int32_t category);
void PhysicsParticles_Draw(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage);
struct PhysicsParticleLook {
  float xscale, yscale, angle;  // angle in degrees
  int32_t colour;
  float alpha;
};
void PhysicsParticles_DrawExt(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                              int32_t subimage, const PhysicsParticleLook& look);
// Where the particle quads' vertices are asked for: the renderer's vertex batch unless a test
// installs its own (null puts the batch back); answers the one it replaces.
using PhysicsVertexSource = void* (*)(int primitive, CGLTexture* texture, int key, int n);
PhysicsVertexSource PhysicsParticles_SetVertexSource(PhysicsVertexSource source);
void PhysicsParticles_RegisterBuiltins();

// --- The runner's side -------------------------------------------------------------------
// Installs the room and instance hooks the runner calls (world per room, bodies per instance).
void Physics_InstallRunnerHooks();
// The fixture of an object definition, bound to the instance in the room's world.
void PhysicsInstance_CreateFixture(CInstance* instance, CPhysicsWorld* world);
// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();
void Physics_RegisterBuiltins();
