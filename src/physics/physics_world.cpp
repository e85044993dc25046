// The room's physics world: construction, the frame's step (paths, engine steps, sync,
// collision events), the contact stack and the collision readers.
#include "physics/physics_world.h"

#include <cmath>
#include <cstring>

#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "physics/engine/contact.h"
#include "physics/physics_assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/event.h"
#include "runner/path.h"
#include "runner/room.h"
#include "value/profiler.h"

using namespace PhysicsEngine;

namespace {

constexpr const char* kStackTag = "Files/Physics/PhysicsContactStack";
constexpr int32_t kFirstStackCapacity = 10;
// Negative because a positive body angle turns clockwise on a screen whose y axis points down,
// while image_angle grows anticlockwise: pi/2 becomes -90.
constexpr float kRadiansToImageAngle = -180.0f / b2_pi;

// The cast is unchecked, so a body's user data must be a CInstance or null. A body without an
// instance gives null.
CInstance* InstanceOf(b2Body* body) { return body ? (CInstance*)body->GetUserData() : nullptr; }

// Accepts null so that a record whose fixture was forgotten simply resolves to no instance.
CInstance* InstanceOf(b2Fixture* fixture) { return fixture ? InstanceOf(fixture->GetBody()) : nullptr; }

void InitWorld(CPhysicsWorld* w, int32_t steps, int32_t iterations, float scale, b2Vec2 gravity) {
  // Only the records are allocated here. The index stays null with size 0, and the first
  // PhysicsContactStack_Add finds it too small and builds it.
  w->contacts.capacity = kFirstStackCapacity;
  w->contacts.records = (PhysicsContactRecord*)MemoryManager::Alloc(
      sizeof(PhysicsContactRecord) * (uint64_t)kFirstStackCapacity, kStackTag, __LINE__, false);
  w->updateSpeed = steps;
  w->iterations = iterations;
  w->scale = scale;
  w->world = new b2World(gravity);
  w->listener = new CRunnerContactListener(w);
  w->world->SetContactListener(w->listener);
  PhysicsParticles_Install(w);
  PhysicsDebugRender_Install(w);
}

// --- contact index ---------------------------------------------------------------------

uint32_t PairHash(const void* a, const void* b) {
  // The two multipliers differ, so swapping the pointers changes the hash; callers must order the
  // pair first. The high half is folded into the low one because FindSlot masks off all but the
  // low bits.
  uint64_t h = (uint64_t)(uintptr_t)a * 0x9E3779B97F4A7C15ull ^ (uint64_t)(uintptr_t)b * 0xC2B2AE3D27D4EB4Full;
  return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

// Puts the lower address first, so that a contact reported as (A, B) and later as (B, A) leads to
// the same slot. Records keep the contact's own order.
void OrderPair(const void** a, const void** b) {
  if ((uintptr_t)*a > (uintptr_t)*b) {
    const void* t = *a;
    *a = *b;
    *b = t;
  }
}

PhysicsContactStack::Slot* FindSlot(PhysicsContactStack& s, const void* a, const void* b) {
  // Linear probing, with a mask that needs a power-of-two size; in 64 slots, the probe after 63
  // goes to 0. It ends at the pair's slot or at one from another generation, which counts as free,
  // so the caller must check the generation to tell the two apart. Slots are not cleared one by
  // one, so no probe chain is broken.
  uint32_t mask = (uint32_t)s.indexSize - 1;
  for (uint32_t k = PairHash(a, b) & mask;; k = (k + 1) & mask) {
    PhysicsContactStack::Slot& slot = s.index[k];
    if (slot.generation != s.generation || (slot.a == a && slot.b == b)) return &slot;
  }
}

// At most a quarter full, so that every probe meets a free slot.
void RebuildIndex(PhysicsContactStack& s) {
  // Capacity 10 needs 40 slots and gets 64; capacity 20 needs 80 and gets 128.
  int32_t size = 32;
  while (size < 4 * s.capacity) size *= 2;
  // The old slots are not copied. Everything worth keeping can be derived again from the records.
  MemoryManager::Free(s.index);
  s.index = (PhysicsContactStack::Slot*)MemoryManager::Alloc(sizeof(PhysicsContactStack::Slot) * (uint64_t)size,
                                                             kStackTag, __LINE__, true);
  s.indexSize = size;
  // Restarting at 1 works because a zeroed slot has generation 0 and therefore reads as free.
  s.generation = 1;
  for (int32_t r = 0; r < s.count; ++r) {
    const void* a = s.records[r].fixtureA;
    const void* b = s.records[r].fixtureB;
    // A record with a forgotten fixture stays in the stack but gets no slot, since no contact can
    // match it any more.
    if (!a || !b) continue;
    OrderPair(&a, &b);
    PhysicsContactStack::Slot* slot = FindSlot(s, a, b);
    *slot = {a, b, r, s.generation};
  }
}

// Doubles the records' array and moves it, so record pointers handed out earlier become stale. The
// index is then too small for the new capacity, and the caller must rebuild it.
void Grow(PhysicsContactStack& s) {
  int32_t capacity = s.capacity * 2;
  auto* records = (PhysicsContactRecord*)MemoryManager::Alloc(sizeof(PhysicsContactRecord) * (uint64_t)capacity,
                                                              kStackTag, __LINE__, false);
  if (s.count) memcpy(records, s.records, sizeof(PhysicsContactRecord) * (size_t)s.count);
  MemoryManager::Free(s.records);
  s.records = records;
  s.capacity = capacity;
}

void FillWorldManifold(b2Contact* contact, PhysicsWorldManifold* out) {
  b2WorldManifold wm;
  // Computed at the moment of the report: it depends on the bodies' transforms, which later engine
  // steps and the events will change.
  contact->GetWorldManifold(&wm);
  out->normalX = wm.normal.x, out->normalY = wm.normal.y;
  // Copies every place, including those past the manifold's pointCount, which hold nothing
  // meaningful. Readers must take the count from the b2Manifold at the same index.
  for (int32_t p = 0; p < b2_maxManifoldPoints; ++p) out->points[p][0] = wm.points[p].x, out->points[p][1] = wm.points[p].y;
}

// The world manifold holding point i of the current record, and the point's place in it.
const PhysicsWorldManifold* FindPoint(CPhysicsWorld* w, CInstance* instance, int32_t i, int32_t* point) {
  PhysicsContactRecord* r = w ? w->currentContact : nullptr;
  if (!r || !instance || i < 0) return nullptr;
  // Either side of the pair may read the contact, but an instance outside it gets nothing, even
  // while the event is running.
  if (InstanceOf(r->fixtureA) != instance && InstanceOf(r->fixtureB) != instance) return nullptr;
  int32_t before = 0;
  // Points are numbered through all manifolds in turn. With 2, 1 and 2 points, i = 3 passes the
  // first two manifolds, leaves before at 3, and lands on point 0 of the third.
  for (int32_t m = 0; m < r->manifoldCount; ++m) {
    int32_t n = r->manifolds[m].pointCount;
    if (i < before + n) {
      *point = i - before;
      return &r->worldManifolds[m];
    }
    before += n;
  }
  return nullptr;
}

void ReleaseBodyOf(CInstance* instance) {
  // Frees the body along with the physics object, so a loop over the body list must have read the
  // next body first. The pointer is then cleared so that later checks see an instance without
  // physics.
  PhysicsObject_Destroy(instance->physicsObject);
  instance->physicsObject = nullptr;
}

}  // namespace

void CRunnerContactListener::BeginContact(b2Contact* contact) {
  // Box2D does not solve sensor contacts, so PostSolve never hears of them and this is their one
  // report. An overlap is thus recorded in the step where it begins, not again while it lasts.
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) PhysicsContactStack_Add(m_world, contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
  // Runs for each engine step in which the contact is solved. A frame of several steps therefore
  // adds several manifolds to the pair's one record.
  PhysicsContactStack_Add(m_world, contact);
}

CPhysicsWorld* PhysicsWorld_Create(int32_t stepsPerSecond, float scale) {
  auto* w = new CPhysicsWorld();
  // Gravity is positive because y grows downwards in a room.
  InitWorld(w, stepsPerSecond, 10, scale, b2Vec2(0.0f, 10.0f));
  return w;
}

CPhysicsWorld* PhysicsWorld_CreateFromWorld(const CPhysicsWorld* source) {
  auto* w = new CPhysicsWorld();
  // Takes over the settings only. Bodies, categories and the paused state are not copied; they
  // start as in any new world.
  InitWorld(w, source->updateSpeed, source->iterations, source->scale, source->world->GetGravity());
  return w;
}

void PhysicsWorld_Destroy(CPhysicsWorld* w) {
  if (!w) return;
  if (w->world) {
    // The particle groups belong to the engine world, so they must go while it still exists.
    PhysicsParticles_Release(w);
    // Detached first, so that destroying the bodies cannot report contacts into the stack.
    w->world->SetContactListener(nullptr);
    // Joints go with their bodies; every physics object whose body lives here is released.
    for (b2Body *b = w->world->GetBodyList(), *next; b; b = next) {
      next = b->GetNext();
      CInstance* instance = InstanceOf(b);
      // The last test makes sure that the instance's physics object really owns this body, so one
      // that refers to a different body is left alone.
      if (instance && instance->physicsObject && instance->physicsObject->body == b) ReleaseBodyOf(instance);
    }
    // Covers joints whose bodies were not released in the loop. It must come before the engine
    // world is deleted, since it looks for the joints there.
    JointTable_ReleaseWorld(w);
    PhysicsDebugRender_Destroy(w);
    delete w->world;
  }
  delete w->listener;
  MemoryManager::Free(w->contacts.records);
  MemoryManager::Free(w->contacts.index);
  delete w;
}

void PhysicsWorld_SetGravity(CPhysicsWorld* w, float x, float y) {
  w->world->SetGravity(b2Vec2(x, y));
  // Zero gravity wakes nothing, as a resting body would stay at rest anyway. Any other value goes
  // on to the loop, because the engine does not integrate sleeping bodies and they would ignore
  // the new pull.
  if (!(x != 0.0f || y != 0.0f || std::isnan(x) || std::isnan(y))) return;
  for (b2Body* b = w->world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void PhysicsWorld_Step(CPhysicsWorld* w, int32_t fps, bool pathsActive) {
  ProfileScope profile(PROFILE_STAGE, PROFILE_PHYSICS_WORLD_UPDATE);
  // The rate is a divisor below, so a rate of zero or less skips the frame, paths included.
  if (fps <= 0) return;
  // Comes before the paused test, so instances keep moving along their paths while the physics
  // stands still.
  if (pathsActive) PhysicsWorld_FollowPaths(w);
  if (w->paused) return;
  for (b2Body *b = w->world->GetBodyList(), *next; b; b = next) {
    next = b->GetNext();
    CInstance* instance = InstanceOf(b);
    if (!instance || !instance->physicsObject) continue;
    // Instances marked as destroyed lose their bodies before the engine steps, so they take no
    // part in it. The others note their position now, after the path movement, as the frame's
    // previous one.
    if (instance->flags & INSTFLAG_DESTROYED)
      ReleaseBodyOf(instance);
    else
      instance->physicsObject->previous = b->GetPosition();
  }
  // The number of engine steps in this frame, which may be fractional. With updateSpeed 60 and fps
  // 40 it is 1.5: one step of 1/60 s and one of 0.5/60 s, together 1/40 s.
  float n = (float)w->updateSpeed / (float)fps;
  while (n > 0.0f) {
    float dt = n > 1.0f ? 1.0f / (float)w->updateSpeed : n / (float)w->updateSpeed;
    w->world->Step(dt, w->iterations, w->iterations);
    PhysicsAssert_RaisePending();
    n -= 1.0f;
  }
  // Forces applied before this frame's steps must not carry over into the next frame.
  w->world->ClearForces();
  // Instances get their new positions before any collision event runs, so that events see where
  // the bodies ended up. Both follow the last engine step because event code may change or destroy
  // bodies.
  PhysicsWorld_SyncInstances(w);
  PhysicsWorld_DispatchCollisions(w);
}

void PhysicsWorld_FollowPaths(CPhysicsWorld* w) {
  CRoom* room = g_RunRoom;
  if (!room) return;
  for (CInstance *i = room->firstActive, *next; i; i = next) {
    // Read ahead, because the path end event may take this instance out of the list.
    next = i->roomNext;
    if (!i->pathState) continue;
    if (CInstance_FollowPath(i)) Instance_PerformEventSafe(i, i, EVENT_OTHER, EVENT_OTHER_PATH_END);
    // Fetched after the event, which may have removed or replaced the physics object.
    CPhysicsObject* o = i->physicsObject;
    // Carries the path position over to the body, or the sync after the steps would put the
    // instance back. Dynamic bodies are left to the engine, and their instances do return to the
    // body.
    if (o && o->body && o->body->GetType() != b2_dynamicBody) PhysicsObject_SetPosition(o, i->x * w->scale, i->y * w->scale);
  }
}

void PhysicsWorld_SyncInstances(CPhysicsWorld* w) {
  float inverse = 1.0f / w->scale;
  for (b2Body* b = w->world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* i = InstanceOf(b);
    if (!i || !i->physicsObject) continue;
    float a = b->GetAngle();
    float ox = i->physicsObject->offsetX, oy = i->physicsObject->offsetY;
    // The offset is fixed in the body's frame, so it turns with the body: (4, 0) at an angle of
    // pi/2 becomes (0, 4). Without an offset the sine and cosine are not needed.
    if (ox != 0.0f || oy != 0.0f) {
      float c = std::cos(a), s = std::sin(a);
      float rx = ox * c - oy * s, ry = ox * s + oy * c;
      ox = rx, oy = ry;
    }
    // Only the body's position is converted from metres; the offset is already in pixels.
    i->x = b->GetPosition().x * inverse + ox;
    i->y = b->GetPosition().y * inverse + oy;
    CInstance_SetImageAngle(i, a * kRadiansToImageAngle);
    i->flags |= INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(i);
  }
}

void PhysicsWorld_DispatchCollisions(CPhysicsWorld* w) {
  // Taken from the top, so the pair first reported last gets its events first.
  while (PhysicsContactRecord* popped = PhysicsContactStack_Pop(w)) {
    // Events may push nothing, but copy the record so that a grown stack cannot move it.
    PhysicsContactRecord record = *popped;
    b2Fixture *fa = record.fixtureA, *fb = record.fixtureB;
    CInstance* a = InstanceOf(fa);
    CInstance* b = InstanceOf(fb);
    // Skips records whose fixture was forgotten, for example because an earlier event destroyed
    // the body, and bodies that have no instance.
    if (!a || !b) continue;
    // Points at the local copy, which the collision readers use during the events. It must be
    // cleared before the copy goes out of scope.
    w->currentContact = &record;
    if (!(a->flags & INSTFLAG_DESTROYED) && !(b->flags & INSTFLAG_DESTROYED)) {
      // Each instance gets the event once, with the other instance's object index as its subtype.
      Instance_PerformEventSafe(a, b, EVENT_COLLISION, b->objectIndex);
      Instance_PerformEventSafe(b, a, EVENT_COLLISION, a->objectIndex);
    }
    w->currentContact = nullptr;
  }
  // Makes every index slot stale at once, without touching any of them.
  w->contacts.generation++;
}

void PhysicsWorld_DestroyBody(CPhysicsWorld*, CPhysicsObject* o) {
  // The order below matters. The fixtures are forgotten while the body's list can still be walked,
  // and the joint records go before the engine destroys the joints together with the body.
  if (!o || !o->body) return;
  // Always in the body's own world: a carried instance's body may live in another room's.
  for (b2Fixture* f = o->body->GetFixtureList(); f; f = f->GetNext())
    if (o->world) PhysicsContactStack_ForgetFixture(o->world, f);
  JointTable_ReleaseBody(o->body);
  o->body->GetWorld()->DestroyBody(o->body);
  PhysicsAssert_RaisePending();
  // The physics object outlives its body here, so a null body is the sign that others test for.
  // The fixture entries would point at freed fixtures, so their count drops to zero, while the
  // array is kept.
  o->body = nullptr;
  o->fixtureCount = 0;
}

PhysicsContactRecord* PhysicsContactStack_Add(CPhysicsWorld* w, b2Contact* contact) {
  PhysicsContactStack& s = w->contacts;
  // An empty stack starts a new generation, so slots left by popped records cannot match.
  if (s.count == 0) s.generation++;
  if (s.indexSize < 4 * s.capacity) RebuildIndex(s);
  const void* a = contact->GetFixtureA();
  const void* b = contact->GetFixtureB();
  OrderPair(&a, &b);
  PhysicsContactStack::Slot* slot = FindSlot(s, a, b);
  // A slot may outlive its record: after a pop its number can be past the count, or that place may
  // hold another pair. Hence the range test here and the comparison of fixtures below, in either
  // order because a and b are sorted and the record is not.
  bool same = slot->generation == s.generation && slot->record < s.count;
  if (same) {
    const PhysicsContactRecord& r = s.records[slot->record];
    same = (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
  }
  if (same) {
    PhysicsContactRecord& r = s.records[slot->record];
    // Once a record holds kPhysicsMaxManifolds, further manifolds are dropped with a warning and
    // the record is returned unchanged.
    if (r.manifoldCount >= kPhysicsMaxManifolds) {
      g_pReleaseConsole->Output("WARNING: Too many manifolds in collision\n");
      return &r;
    }
    // The two manifold arrays run in parallel and must be filled at the same index before the
    // count goes up.
    r.manifolds[r.manifoldCount] = *contact->GetManifold();
    FillWorldManifold(contact, &r.worldManifolds[r.manifoldCount]);
    r.manifoldCount++;
    return &r;
  }
  if (s.count == s.capacity) {
    // Rebuilding replaces the index, so the slot found above points into freed memory and has to
    // be looked up again.
    Grow(s);
    RebuildIndex(s);
    slot = FindSlot(s, a, b);
  }
  // This place may hold an old record or fresh memory, so everything that readers use is set here.
  PhysicsContactRecord& r = s.records[s.count];
  r.manifoldCount = 1;
  r.fixtureA = contact->GetFixtureA();
  r.fixtureB = contact->GetFixtureB();
  r.manifolds[0] = *contact->GetManifold();
  FillWorldManifold(contact, &r.worldManifolds[0]);
  *slot = {a, b, s.count, s.generation};
  s.count++;
  return &r;
}

PhysicsContactRecord* PhysicsContactStack_Pop(CPhysicsWorld* w) {
  PhysicsContactStack& s = w->contacts;
  if (s.count < 1) return nullptr;
  // The pointer refers to a place that is now past the count, so the next Add may overwrite it;
  // DispatchCollisions copies the record for that reason.
  return &s.records[--s.count];
}

void PhysicsContactStack_ForgetFixture(CPhysicsWorld* w, b2Fixture* fixture) {
  PhysicsContactStack& s = w->contacts;
  // Records are blanked, not removed, so that record numbers in the index stay right. A new
  // fixture at the same address then fails the comparison in Add and gets a record of its own.
  for (int32_t r = 0; r < s.count; ++r) {
    if (s.records[r].fixtureA == fixture) s.records[r].fixtureA = nullptr;
    if (s.records[r].fixtureB == fixture) s.records[r].fixtureB = nullptr;
  }
  // The record being reported is a copy outside the stack, so the loop above does not reach it.
  if (w->currentContact) {
    if (w->currentContact->fixtureA == fixture) w->currentContact->fixtureA = nullptr;
    if (w->currentContact->fixtureB == fixture) w->currentContact->fixtureB = nullptr;
  }
}

int32_t PhysicsWorld_GetCollisionPointCount(CPhysicsWorld* w, CInstance* instance) {
  PhysicsContactRecord* r = w ? w->currentContact : nullptr;
  if (!r || !instance) return 0;
  if (InstanceOf(r->fixtureA) != instance && InstanceOf(r->fixtureB) != instance) return 0;
  int32_t n = 0;
  // Valid point indices run from 0 to this sum less one, the same numbering FindPoint uses. A
  // sensor pair gives 0, as Box2D computes no manifold points for sensors.
  for (int32_t m = 0; m < r->manifoldCount; ++m) n += r->manifolds[m].pointCount;
  return n;
}

bool PhysicsWorld_GetCollisionPoint(CPhysicsWorld* w, CInstance* instance, int32_t i, float* x, float* y) {
  int32_t p;
  const PhysicsWorldManifold* m = FindPoint(w, instance, i, &p);
  if (!m) return false;
  // From metres to room pixels: 3.2 at scale 0.1 gives 32. On failure x and y are left untouched.
  float inverse = 1.0f / w->scale;
  *x = m->points[p][0] * inverse;
  *y = m->points[p][1] * inverse;
  return true;
}

bool PhysicsWorld_GetCollisionNormal(CPhysicsWorld* w, CInstance* instance, int32_t i, float* x, float* y) {
  int32_t p;
  const PhysicsWorldManifold* m = FindPoint(w, instance, i, &p);
  // The normal is a direction and needs no scaling. It points from fixtureA to fixtureB whichever
  // of the two instances asks.
  if (!m) return false;
  *x = m->normalX;
  *y = m->normalY;
  return true;
}

// --- Collision categories ----------------------------------------------------------------

namespace {

// True for either side, so a pair of an object with itself matches once and adds 1 to a count, not
// 2.
bool PairHas(const CollisionPair& p, int32_t object) { return p.a == object || p.b == object; }

int32_t PairCountOf(int32_t object) {
  int32_t n = 0;
  const CollisionPair* pairs = Object_CollisionPairs();
  for (int32_t k = 0; k < Object_CollisionPairCount(); ++k) n += PairHas(pairs[k], object);
  return n;
}

}  // namespace

int32_t PhysicsWorld_FindCategory(CPhysicsWorld* w, int32_t objectIndex) {
  // A free slot has owner -1, so the index passed in must be that of a real object.
  for (int32_t n = 0; n < kPhysicsCategorySlots; ++n)
    if (w->categories[n].owner == objectIndex) return n;
  return -1;
}

int32_t PhysicsWorld_AssignCategory(CPhysicsWorld* w, int32_t objectIndex) {
  int32_t found = PhysicsWorld_FindCategory(w, objectIndex);
  // Asking again for the same object gives the same slot, with its mask kept.
  if (found >= 0) return found;
  for (int32_t n = 0; n < kPhysicsCategorySlots; ++n) {
    PhysicsCategory& c = w->categories[n];
    if (c.owner != -1) continue;
    c.owner = objectIndex;
    // Each slot gets one bit: slot 3 has 8. The sign extension of slot 31 does no harm, since
    // RefreshFilters keeps only the low 32 bits.
    c.bits = (int64_t)(int32_t)(1u << n);  // slot 31 sign-extends
    c.mask = 0;
    return n;
  }
  VM_Error("Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision overheads "
           "where possible.",
           Object_GetName(objectIndex));
  return -1;
}

int32_t PhysicsWorld_FindCategoryOwner(CPhysicsWorld*, int32_t objectIndex, int32_t partnerCount) {
  int32_t cur = objectIndex;
  // The walk is bounded by the object count: a cycle in corrupt parent data stops it.
  for (int32_t guard = 0; guard <= Object_Count(); ++guard) {
    CObject* object = Object_Get(cur);
    int32_t parent = object ? object->parentIndex : -1;
    if (parent < 0 || !Object_Get(parent)) break;
    // Climbs while the parent is in as many collision pairs as the object itself, so a family that
    // adds no pairs of its own shares one slot. Only the numbers are compared, not the pairs. The
    // first ancestor with a different count ends the walk.
    if (PairCountOf(parent) != partnerCount) break;
    cur = parent;
  }
  return cur;
}

int32_t PhysicsWorld_CategoryForObject(CPhysicsWorld* w, int32_t objectIndex) {
  const CollisionPair* pairs = Object_CollisionPairs();
  int32_t count = Object_CollisionPairCount();
  int32_t n = 0;
  for (int32_t k = 0; k < count; ++k) n += PairHas(pairs[k], objectIndex);
  // An object without collision pairs uses up no slot, and the -1 makes RefreshFilters leave its
  // fixtures alone.
  if (n == 0) return -1;
  int32_t owner = PhysicsWorld_FindCategoryOwner(w, objectIndex, n);
  int32_t r = PhysicsWorld_AssignCategory(w, owner);
  if (r < 0) return -1;
  for (int32_t k = 0; k < count; ++k) {
    if (!PairHas(pairs[k], objectIndex)) continue;
    int32_t partner = pairs[k].a == objectIndex ? pairs[k].b : pairs[k].a;
    for (int32_t slot = 0; slot < kPhysicsCategorySlots; ++slot) {
      // Only partners that own a slot by now are linked; the others are passed over.
      if (w->categories[slot].owner != partner) continue;
      // Both masks are extended, because Box2D's default filter lets two fixtures collide only if
      // each mask has the other's bit. For slots 0 and 2, slot 0's mask gains 4 and slot 2's gains
      // 1.
      w->categories[r].mask |= w->categories[slot].bits;
      w->categories[slot].mask |= w->categories[r].bits;
    }
  }
  return r;
}

void PhysicsWorld_RefreshFilters(CPhysicsWorld* w) {
  for (b2Body* b = w->world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* i = InstanceOf(b);
    // Fixtures hold their own copy of the filter, so a mask that grew after they were made reaches
    // them only through this pass. Bodies without a category keep the filter they have.
    if (!i || !i->physicsObject || i->physicsObject->category < 0) continue;
    const PhysicsCategory& c = w->categories[i->physicsObject->category];
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      b2Filter filter;
      filter.categoryBits = (uint32_t)c.bits;
      filter.maskBits = (uint32_t)c.mask;
      // SetFilterData replaces the whole filter, so the group index has to be carried over from
      // the old one.
      filter.groupIndex = f->GetFilterData().groupIndex;
      f->SetFilterData(filter);
    }
  }
}
