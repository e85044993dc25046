// The particle system table, particles, emitters, the update and the systems' layer elements.
#include "particle/particle_system.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "layer/layer.h"
#include "layer/room_draw.h"
#include "particle/particle.h"
#include "particle/particle_effect.h"
#include "particle/particle_slots.h"
#include "particle/particle_type.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "platform/strings.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/error.h"
#include "value/game_data.h"

namespace {

// Keeps the systems in an indexed table and runs their particles from birth to death. An update
// first ages the particles and lets them emit, then packs out the dead while moving and
// recolouring the rest, and last runs the emitter streams, so streamed particles begin to move one
// update later. In the new game format a system is also tied to a room layer by an element id,
// which must be dropped at a room's end and made again at the next one's start. Depth changes are
// queued and applied together. Emission can move a system's particle array, so pointers into it do
// not outlast a creation.
const char* const kTag = "Files/Particle/Particle_System";
constexpr int32_t kParticleGrowth = 100;
constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr int32_t kFrameOffsetRange = 10000;
constexpr int32_t kWigglePhaseRange = 100000;
// Periods, in updates, of the wiggles' triangle waves.
constexpr int32_t kDirectionWigglePeriod = 24;
// Move multiplies the wiggle phase by 4 for this period and by 3 for the direction's, which leaves
// 5 and 8 different starting points.
constexpr int32_t kSpeedWigglePeriod = 20;

struct {
  CParticleSlots<CParticleSystem> table;
  // Emitters in use over all systems together; creating, destroying and freeing emitters must each
  // keep it in step.
  int32_t liveEmitters = 0;
  int32_t* pending = nullptr;  // systems whose depth changed, each once
  int32_t pendingCount = 0;
  int32_t pendingCapacity = 0;
  char** layerNames = nullptr;  // per slot, kept from one room's end to the next's start
  int32_t layerNameCount = 0;
} s_Systems;

// False, with nothing changed, for more particles than a system can count.
bool Reserve(CParticleSystem* s, int64_t wanted) {
  if (wanted <= s->capacity) return true;
  if (wanted > INT32_MAX) return false;
  // Grows by 100 or by half, whichever is more: 0, 100, 200, 300, then 450. A larger request is
  // met exactly by the next line.
  int64_t capacity = std::max<int64_t>((int64_t)s->capacity + kParticleGrowth, (int64_t)s->capacity + s->capacity / 2);
  capacity = std::min<int64_t>(std::max(capacity, wanted), INT32_MAX);
  MemoryManager::ReallocPtr((void**)&s->particles, sizeof(CParticle) * (uint64_t)capacity, kTag, __LINE__);
  s->capacity = (int32_t)capacity;
  return true;
}

void FreeParticles(CParticleSystem* s) {
  MemoryManager::Free(s->particles);
  s->particles = nullptr;
  s->capacity = s->count = 0;
}

void FreeEmitters(CParticleSystem* s) {
  // A destroyed emitter keeps its place in the array and has already been counted off, so only
  // those still in use are subtracted.
  for (int32_t i = 0; i < s->emitterCount; ++i) s_Systems.liveEmitters -= s->emitters[i].inUse != 0;
  MemoryManager::Free(s->emitters);
  s->emitters = nullptr;
  s->emitterCount = 0;
}

// The pointer leads into the system's emitter array and is good only until that array grows or is
// freed.
CParticleEmitter* EmitterInUse(int32_t system, int32_t emitter) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (!s || emitter < 0 || emitter >= s->emitterCount || !s->emitters[emitter].inUse) return nullptr;
  return &s->emitters[emitter];
}

// The element of the system in the current room, removed (its managed layer too when left
// empty).
void RemoveElement(CParticleSystem* s) {
  if (s->elementId >= 0 && g_RunRoom) Layer_RemoveElementById(g_RunRoom, s->elementId, true, false);
  s->elementId = -1;
}

// A new element for the system at the depth, on a managed layer of the current room.
void AddElementAtDepth(int32_t index, CParticleSystem* s, int32_t depth) {
  // Without a current room the element id stays as it is, -1 after RemoveElement, and the next
  // room's start attaches the system.
  if (!g_RunRoom) return;
  CLayerParticleElement* e = Layer_AllocParticleElement();
  e->systemIndex = index;
  s->elementId = Layer_AddElementAtDepth(g_RunRoom, depth, e, true, true);
  // An element that no room took has no other owner, so it is freed here.
  if (s->elementId < 0) Layer_FreeElement(e);
}

// On failure the system's element id is left alone, so the caller can fall back to an element at a
// depth.
bool AddElementToLayer(int32_t index, CParticleSystem* s, CLayer* layer) {
  CLayerParticleElement* e = Layer_AllocParticleElement();
  e->systemIndex = index;
  const int32_t id = Layer_AddElement(g_RunRoom, layer, e, true);
  if (id < 0) {
    Layer_FreeElement(e);
    return false;
  }
  s->elementId = id;
  return true;
}

void SizeLayerNames() {
  const int32_t n = s_Systems.table.count;
  if (n <= s_Systems.layerNameCount) return;
  MemoryManager::ReallocPtr((void**)&s_Systems.layerNames, sizeof(char*) * (uint64_t)n, kTag, __LINE__);
  s_Systems.layerNameCount = n;
}

void FreeLayerNames() {
  for (int32_t i = 0; i < s_Systems.layerNameCount; ++i) MemoryManager::Free(s_Systems.layerNames[i]);
  MemoryManager::Free(s_Systems.layerNames);
  s_Systems.layerNames = nullptr;
  s_Systems.layerNameCount = 0;
}

// How many particles an emission makes: a negative number makes one with chance 1/|number|.
int32_t EmissionCount(int32_t number) {
  if (number >= 0) return number;
  // For -4 the product truncates to 0 when the random number is below 0.25, one time in four.
  return (int32_t)(std::fabs((double)number) * Random_Real(1)) == 0 ? 1 : 0;
}

// The type of a run of particles, looked up again only when the index changes, with the
// cosine and sine of its gravity's direction. Nothing an update calls creates, destroys or
// changes a type.
struct TypeMemo {
  int32_t index = -1;
  const CParticleType* type = nullptr;  // ParticleType_Get(-1)
  float gravityCos = 1, gravitySin = 0;

  const CParticleType* Get(int32_t i) {
    if (i != index) {
      index = i;
      type = ParticleType_Get(i);
      // For a type without gravity the old cosine and sine stay in place, which does no harm
      // because Move reads them only when gravity is not 0.
      if (type && type->gravity != 0) {
        gravityCos = std::cos(type->gravityDir * kDegToRad);
        gravitySin = std::sin(type->gravityDir * kDegToRad);
      }
    }
    return type;
  }
};

// Step and death emission, ageing every particle, the ones appended on the way included.
void StepParticles(int32_t index) {
  TypeMemo types;
  CParticleSystem* s = ParticleSystem_Get(index);
  for (int32_t i = 0; i < s->count; ++i) {
    CParticle* p = &s->particles[i];
    const CParticleType* type = types.Get(p->type);
    // The age is raised before the test, so a life of 1 ends at the first update and a life of 30
    // at the thirtieth.
    const bool dies = ++p->age >= p->life;
    if (dies) p->alive = false;
    // Neither number set: no emission and no random number drawn.
    if (!type || (type->deathNumber == 0 && type->stepNumber == 0)) continue;
    // Copied now because Particle_Create may reallocate the array and leave p dangling.
    const int32_t ownType = p->type;
    const float x = p->x, y = p->y;
    if (dies) {
      if (const int32_t n = EmissionCount(type->deathNumber)) Particle_Create(index, type->deathType, n, x, y);
    }
    if (!s->particles[i].alive) continue;  // the emission may have moved the array
    const int32_t number = EmissionCount(type->stepNumber);
    if (number == 0) continue;
    // An appended particle is stepped in this same pass, so a type that spawned itself at every
    // step would keep the loop going without end.
    if (type->stepType == ownType) {
      VM_Error("Error: a particle cannot spawn another of the same type");
      continue;
    }
    Particle_Create(index, type->stepType, number, x, y);
  }
}

// The dead removed, the survivors kept in their order.
void PackParticles(CParticleSystem* s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s->count; ++i)
    if (s->particles[i].alive) {
      if (n != i) s->particles[n] = s->particles[i];
      ++n;
    }
  s->count = n;
}

// Packs the system when the step pass ends by a runtime error, so that no dead particle is
// aged or emits again; a pass that ends normally packs while it moves.
struct PackOnError {
  int32_t index;
  bool armed = true;
  ~PackOnError() {
    // The system is looked up again by index, since it may no longer exist when the error unwinds.
    if (CParticleSystem* s = ParticleSystem_Get(index); s && armed) PackParticles(s);
  }
};

// cos and sin of a direction in degrees, from the particle's memo when it moved that way last.
void DirectionTrig(CParticle* p, float degrees, float* c, float* s) {
  // Bits are compared instead of values, so a NaN direction matches itself and is not worked out
  // at every call.
  const uint32_t bits = std::bit_cast<uint32_t>(degrees);
  if (bits != p->moveDirBits) {
    p->moveDirBits = bits;
    p->moveCos = std::cos(degrees * kDegToRad);
    p->moveSin = std::sin(degrees * kDegToRad);
  }
  *c = p->moveCos;
  *s = p->moveSin;
}

void Move(CParticle* p, const TypeMemo& memo) {
  const CParticleType* t = memo.type;
  p->xprev = p->x;
  p->yprev = p->y;
  // Speed stops at 0 when a negative increment slows the particle, so it comes to rest and does
  // not turn back.
  p->speed = std::max(0.0f, p->speed + t->speed.incr);
  p->direction += t->direction.incr;
  p->angle += t->orientation.incr;
  float c, sn;
  if (t->gravity != 0) {
    DirectionTrig(p, p->direction, &c, &sn);
    // Own motion and gravity are added as vectors. In the next line both sines are subtracted
    // because directions run counter-clockwise while y grows downwards.
    const float vx = c * p->speed + memo.gravityCos * t->gravity;
    const float vy = -sn * p->speed - memo.gravitySin * t->gravity;
    if (vx != 0) {
      // Turns the vector back into a direction: vx 1 and vy 1, down to the right, give 45 here and
      // so 315; vy -1 gives -45 and so 45.
      const float a = std::atan2(vy, vx) * (180.0f / kPi);
      p->direction = a > 0 ? 360 - a : -a;
    } else {
      // Straight down is 270. Straight up is 90, and so is a vector of no length.
      p->direction = vy > 0 ? 270.0f : 90.0f;
    }
    // Brings the direction into one turn, so -30 becomes 330. Without gravity this is not reached,
    // and a turning particle's direction goes on growing.
    p->direction -= std::floor(p->direction / 360) * 360;
    p->speed = std::sqrt(vx * vx + vy * vy);
  }
  // The wiggle goes into a local direction and speed, not into the particle, so it swings around
  // the real values and does not add up over the updates. The random phase keeps particles born
  // together from swinging in step.
  const float d =
      p->direction + Particle_Wiggle<kDirectionWigglePeriod>(p->age + 3 * p->wigglePhase) * t->direction.wiggle;
  const float v = p->speed + Particle_Wiggle<kSpeedWigglePeriod>(p->age + 4 * p->wigglePhase) * t->speed.wiggle;
  DirectionTrig(p, d, &c, &sn);
  p->x += c * v;
  p->y -= sn * v;
}


void AgeLooks(CParticle* p, const CParticleType* t) {
  p->size = std::max(0.0f, p->size + t->size.incr);
  Particle_UpdateColour(p, t);
  if (p->life >= 1) {
    // Runs from 0 to 2 over the life, with the middle alpha at 1. For a life of 20, age 5 gives
    // 0.5, half alpha1 and half alpha2, and age 15 gives 1.5, half alpha2 and half alpha3.
    const float f = 2.0f * (float)p->age / (float)p->life;
    p->alpha = f < 1 ? (1 - f) * t->alpha1 + f * t->alpha2 : (2 - f) * t->alpha2 + (f - 1) * t->alpha3;
  } else {
    p->alpha = t->alpha2;
  }
}

// One pass after the step pass: the dead packed out, and every survivor whose type exists
// moved, then grown, coloured and faded. Moving draws no random number, so doing both to one
// particle before the next keeps the order of the numbers the colours draw.
void PackMoveAndAge(CParticleSystem* s) {
  TypeMemo types;
  CParticle* const all = s->particles;
  int32_t n = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    if (!all[i].alive) continue;
    // n never passes i, so the slot written has already been read.
    if (n != i) all[n] = all[i];
    CParticle* p = &all[n++];
    // A particle whose type was destroyed keeps its place and looks, yet StepParticles still ages
    // it, so it goes when its life ends.
    if (const CParticleType* t = types.Get(p->type)) {
      Move(p, types);
      AgeLooks(p, t);
    }
  }
  s->count = n;
}

void Streams(int32_t index) {
  // The system is looked up by index on every turn and the emitter is copied, so no pointer is
  // kept across the burst, which adds particles.
  for (int32_t e = 0; ParticleSystem_Get(index) && e < ParticleSystem_Get(index)->emitterCount; ++e) {
    const CParticleEmitter em = ParticleSystem_Get(index)->emitters[e];
    if (em.inUse && em.streamNumber != 0) ParticleEmitter_Burst(index, e, em.streamType, em.streamNumber);
  }
}

}  // namespace

// --- systems -----------------------------------------------------------------------------------

CParticleSystem* ParticleSystem_Get(int32_t index) {
  CParticleSystem* s = s_Systems.table.Get(index);
  // Goes with the deferred delete in ParticleSystem_Destroy: a pointer handed out here stays
  // usable if the system is destroyed before the built-in ends.
  if (s) Builtin_Pin(s);
  return s;
}

bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }

int32_t ParticleSystem_Count() { return s_Systems.table.Occupied(); }

// The bound for walking the indices, empty slots included: with slots 0 and 2 taken it is 3, while
// ParticleSystem_Count gives 2.
int32_t ParticleSystem_SlotCount() { return s_Systems.table.count; }

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  CLayerParticleElement* element = nullptr;
  int32_t elementId = -1;
  CLayer* layer = nullptr;
  if (g_GameData.newFormat) {
    // The element is placed before the system exists, so a bad layer can return -1 without using
    // up a slot.
    element = Layer_AllocParticleElement();
    if (layerId == -1) {
      elementId = Layer_AddElementAtDepth(g_RunRoom, 0, element, true, true);
    } else {
      CRoom* target = Layer_GetTargetRoom();
      layer = target ? Layer_FindById(target, layerId) : nullptr;
      if (!layer) {
        Layer_FreeElement(element);
        return -1;
      }
      // A layer of another room cannot hold an element of the current one, so the element goes to
      // depth 0 here; the system still takes its depth from that layer below.
      elementId = target != g_RunRoom ? Layer_AddElementAtDepth(g_RunRoom, 0, element, true, true)
                                      : Layer_AddElement(g_RunRoom, layer, element, true);
      if (elementId < 0) {
        Layer_FreeElement(element);
        return -1;
      }
    }
    if (elementId < 0) {  // no current room: the system waits for the next room's start
      Layer_FreeElement(element);
      element = nullptr;
    }
  }
  CParticleSystem* s = new CParticleSystem();
  const int32_t index = s_Systems.table.Take(s);
  // Sets the starting values. It must come before the depth is assigned, which it resets to 0, and
  // it does not reattach because the element is already placed.
  ParticleSystem_Clear(index, false);
  if (element) {
    // The element was made before the index was known, so the two are linked only now.
    element->systemIndex = index;
    s->elementId = elementId;
  }
  s->destroyAtRoomEnd = !persistent;
  if (layer) s->depth = (float)layer->depth;
  return index;
}

void ParticleSystem_Clear(int32_t index, bool reattach) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (!s) return;
  FreeParticles(s);
  // Particles, emitters and settings go, but the element id and the room-end flag are kept, so the
  // system stays the same one to its room.
  FreeEmitters(s);
  s->oldToNew = true;
  s->depth = 0;
  s->x = s->y = 0;
  s->autoUpdate = s->autoDraw = true;
  if (!reattach || !g_RunRoom || !g_GameData.newFormat) return;
  CLayer* layer = nullptr;
  // An element already on a layer at depth 0 matches the reset depth and stays; otherwise it is
  // moved to a managed layer there.
  if (s->elementId >= 0 && Layer_FindElementById(g_RunRoom, s->elementId, &layer) && layer && layer->depth == 0) return;
  RemoveElement(s);
  AddElementAtDepth(index, s, 0);
}

void ParticleSystem_Destroy(int32_t index) {
  CParticleSystem* s = s_Systems.table.Get(index);
  if (!s) return;
  ParticleSystem_Clear(index, false);
  if (g_GameData.newFormat) {
    RemoveElement(s);
    s->destroyAtRoomEnd = false;
  }
  Builtin_DeferDelete(s);  // a built-in may still hold it
  // The index is free at once and the next system may take it, so an old number kept by a script
  // can come to name a different system.
  s_Systems.table.slots[index] = nullptr;
}

void ParticleSystems_DestroyAll() {
  for (int32_t i = 0; i < s_Systems.table.count; ++i) ParticleSystem_Destroy(i);
  s_Systems.table.FreeTable();
  // The effects remember their systems by index, which would mean nothing once the table is gone.
  Effect_ForgetSystems();
  MemoryManager::Free(s_Systems.pending);
  s_Systems.pending = nullptr;
  s_Systems.pendingCount = s_Systems.pendingCapacity = 0;
  FreeLayerNames();
}

int32_t ParticleSystem_GetLayer(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (!s || s->elementId < 0 || !g_RunRoom) return -1;
  CLayer* layer = nullptr;
  if (!Layer_FindElementById(g_RunRoom, s->elementId, &layer) || !layer) return -1;
  return layer->id;
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (!s || !g_GameData.newFormat) return;
  // The old element goes even when the layer turns out not to exist; the system then gets a
  // managed layer at its present depth at the end.
  RemoveElement(s);
  CRoom* target = Layer_GetTargetRoom();
  if (!target) return;
  CLayer* layer = Layer_FindById(target, layerId);
  if (layer && target == g_RunRoom && AddElementToLayer(index, s, layer)) {
    s->depth = (float)layer->depth;
    return;
  }
  AddElementAtDepth(index, s, (int32_t)s->depth);
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetPosition(int32_t index, float x, float y) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->x = x, s->y = y;
}

void ParticleSystem_SetAutoUpdate(int32_t index, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t index, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) s->autoDraw = on;
}

void ParticleSystem_SetDepth(int32_t index, float depth) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (!s) return;
  s->depth = depth;
  // An index is queued once, and the depth is read when the queue is applied: setting 10 and then
  // 5 moves the element once, to 5.
  for (int32_t k = 0; k < s_Systems.pendingCount; ++k)
    if (s_Systems.pending[k] == index) return;
  if (s_Systems.pendingCount == s_Systems.pendingCapacity) {
    const int32_t capacity = s_Systems.pendingCapacity ? s_Systems.pendingCapacity * 2 : 4;
    MemoryManager::ReallocPtr((void**)&s_Systems.pending, sizeof(int32_t) * (uint64_t)capacity, kTag, __LINE__);
    s_Systems.pendingCapacity = capacity;
  }
  s_Systems.pending[s_Systems.pendingCount++] = index;
}

void ParticleSystem_AttachToRoom(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (!s || !g_GameData.newFormat) return;
  RemoveElement(s);
  // Layer depths are whole numbers, so the fraction is cut off: 10.7 attaches at 10 while the
  // system keeps 10.7.
  AddElementAtDepth(index, s, (int32_t)s->depth);
}

void ParticleSystems_AttachPending() {
  // An index whose system was destroyed while queued is passed over by
  // ParticleSystem_AttachToRoom.
  for (int32_t k = 0; k < s_Systems.pendingCount; ++k) ParticleSystem_AttachToRoom(s_Systems.pending[k]);
  s_Systems.pendingCount = 0;
}

int32_t ParticleSystems_PendingCount() { return s_Systems.pendingCount; }

void ParticleSystem_Update(int32_t index) {
  if (!ParticleSystem_Get(index)) return;
  {
    PackOnError pack{index};
    StepParticles(index);
    pack.armed = false;
  }
  // Must follow the step pass, which marks the dead and may have appended particles; those are
  // moved in this update too.
  PackMoveAndAge(ParticleSystem_Get(index));
  Streams(index);
}

void ParticleSystem_UpdateAll() {
  for (int32_t i = 0; i < s_Systems.table.count; ++i)
    if (CParticleSystem* s = ParticleSystem_Get(i); s && s->autoUpdate) ParticleSystem_Update(i);
}

void ParticleSystems_DetachForRoomEnd() {
  if (!g_GameData.newFormat) return;
  SizeLayerNames();
  for (int32_t i = 0; i < s_Systems.table.count; ++i) {
    CParticleSystem* s = ParticleSystem_Get(i);
    if (!s || s->elementId < 0) continue;
    CLayer* layer = nullptr;
    if (g_RunRoom) Layer_FindElementById(g_RunRoom, s->elementId, &layer);
    // Only a layer that is not managed is remembered by name. A system on a managed one is put
    // back by its depth alone.
    const char* name = layer && !layer->managed ? layer->name : nullptr;
    RemoveElement(s);
    MemoryManager::Free(s_Systems.layerNames[i]);
    // The old name is cleared before the system may be destroyed, so a later system in this slot
    // does not inherit its layer.
    s_Systems.layerNames[i] = nullptr;
    if (s->destroyAtRoomEnd) {
      ParticleSystem_Destroy(i);
    } else if (name && *name) {
      s_Systems.layerNames[i] = String_Duplicate(name);
    }
  }
}

void ParticleSystems_AttachForRoomStart() {
  if (!g_GameData.newFormat) return;
  SizeLayerNames();
  for (int32_t i = 0; i < s_Systems.table.count; ++i) {
    CParticleSystem* s = ParticleSystem_Get(i);
    if (!s || s->elementId >= 0 || !g_RunRoom) continue;
    const char* name = s_Systems.layerNames[i];
    if (name) {
      CLayer* layer = Layer_FindByName(g_RunRoom, name);
      // A named layer that the new room lacks is created at the system's depth, so the system
      // returns under the same layer name.
      if (!layer) layer = Layer_Create(g_RunRoom, (int32_t)s->depth, name);
      if (AddElementToLayer(i, s, layer)) continue;
    }
    AddElementAtDepth(i, s, (int32_t)s->depth);
  }
  // The names serve one room start; the next room's end collects them afresh.
  FreeLayerNames();
}

// --- particles ---------------------------------------------------------------------------------

double Particle_RandomRange(double a, double b) { return b - a > 0 ? a + (b - a) * Random_Real(1) : a; }

double Particle_RandomInRange(int32_t distribution, double a, double b) {
  const double d = b - a;
  if (d <= 0) return a;
  if (distribution != PDISTR_GAUSSIAN && distribution != PDISTR_INVGAUSSIAN) return a + d * Random_Real(1);
  double x;
  // Draws x between -3 and 3 and keeps it with the chance exp(-x*x/2), which yields a bell curve
  // cut off at three deviations.
  do x = (Random_Real(1) - 0.5) * 6;
  while (!(Random_Real(1) < std::exp(-x * x / 2)));
  if (distribution == PDISTR_GAUSSIAN) return a + d * (x + 3) * 0.16666667;
  // Swaps the halves of the bell so that values gather at both ends: x = 0.6 lands at 0.1 of the
  // range and x = -0.6 at 0.9, where the plain curve puts them near the middle.
  return a + d * (x < 0 ? 6 + x : x) * 0.16666667;
}

void Particle_Init(int32_t type, CParticle* p, float x, float y) {
  const CParticleType* t = ParticleType_Get(type);
  *p = CParticle{};
  // An unknown type leaves a blank particle and draws no random numbers.
  if (!t) return;
  p->alive = true;
  p->type = type;
  p->x = p->xprev = x;
  p->y = p->yprev = y;
  // The order of these draws decides what a given seed produces, so moving a line changes how the
  // effects look.
  p->speed = (float)Particle_RandomRange(t->speed.min, t->speed.max);
  p->direction = (float)Particle_RandomRange(t->direction.min, t->direction.max);
  p->angle = (float)Particle_RandomRange(t->orientation.min, t->orientation.max);
  p->life = (int32_t)Particle_RandomRange(t->lifeMin, t->lifeMax);
  p->age = 0;
  // Needs the age set first: at age 0 it picks the birth colour instead of blending.
  Particle_UpdateColour(p, t);
  p->alpha = t->alpha1;
  p->size = (float)Particle_RandomRange(t->size.min, t->size.max);
  p->frameOffset = t->randomImage ? (int32_t)Random_Int(kFrameOffsetRange) : 0;
  p->wigglePhase = (int32_t)Random_Int(kWigglePhaseRange);
}

void Particle_UpdateColour(CParticle* p, const CParticleType* t) {
  const int32_t* c = t->colour;
  // At birth a colour is chosen. Later only the two and three colour modes change it, so the
  // random modes keep what they drew.
  if (p->age < 1 || p->life < 1) {
    switch (t->colourMode) {
      case PCOLOUR_RGB: {
        // The mask keeps each part within its byte, so 300 becomes 44 and cannot spill into the
        // next part.
        const int32_t r = (int32_t)Particle_RandomRange(c[0], c[1]) & 0xFF;
        const int32_t g = (int32_t)Particle_RandomRange(c[2], c[3]) & 0xFF;
        const int32_t b = (int32_t)Particle_RandomRange(c[4], c[5]) & 0xFF;
        // Red is the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023.
        p->colour = r + g * 256 + b * 65536;
        return;
      }
      case PCOLOUR_HSV: {
        float h = (float)(int32_t)Particle_RandomRange(c[0], c[1]);
        float s = (float)(int32_t)Particle_RandomRange(c[2], c[3]);
        float v = (float)(int32_t)Particle_RandomRange(c[4], c[5]);
        Colour_ClampHSV(&h, &s, &v);
        p->colour = Colour_FromHSV(h, s, v);
        return;
      }
      case PCOLOUR_MIX: p->colour = Colour_Merge(c[0], c[1], (float)Random_Real(1)); return;
      case PCOLOUR_ONE:
      case PCOLOUR_TWO:
      case PCOLOUR_THREE: p->colour = c[0]; return;
      default: return;
    }
  }
  if (t->colourMode == PCOLOUR_TWO) {
    p->colour = Colour_Merge(c[0], c[1], std::min(1.0f, (float)p->age / (float)p->life));
  } else if (t->colourMode == PCOLOUR_THREE) {
    // The second colour is reached at half the life: age 10 of 40 gives 0.5, halfway from the
    // first to the second, and age 30 gives 1.5, halfway from the second to the third.
    const float f = std::min(2.0f, 2.0f * (float)p->age / (float)p->life);
    p->colour = f < 1 ? Colour_Merge(c[0], c[1], f) : Colour_Merge(c[1], c[2], f - 1);
  }
}

void Particle_Create(int32_t system, int32_t type, int32_t number, float x, float y) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (!s) {
    g_pReleaseConsole->Output("part_particles_create :: particle system does not exist!\n");
    return;
  }
  if (!ParticleType_Exists(type)) {
    g_pReleaseConsole->Output("part_particles_create :: particle type does not exist!\n");
    return;
  }
  // Room for the whole number is made at once, so the array does not move during the loop. New
  // particles go to the end, which keeps the array ordered from old to new.
  if (number < 1 || !Reserve(s, (int64_t)s->count + number)) return;
  for (int32_t k = 0; k < number; ++k) Particle_Init(type, &s->particles[s->count++], x, y);
}

void Particle_CreateColour(int32_t system, int32_t type, int32_t colour, int32_t number, float x, float y) {
  CParticleSystem* s = ParticleSystem_Get(system);
  // Whatever lies past this count afterwards is new; if nothing was created, the loop below has
  // nothing to colour.
  const int32_t first = s ? s->count : 0;
  Particle_Create(system, type, number, x, y);
  if (!s) return;
  // Replaces the birth colour only. A type with two or three colours blends over it at the next
  // update.
  for (int32_t i = first; i < s->count; ++i) s->particles[i].colour = colour;
}

void Particle_ClearAll(int32_t system) {
  // The emitters stay, so their streams fill the system again at the next update.
  if (CParticleSystem* s = ParticleSystem_Get(system)) FreeParticles(s);
}

int32_t Particle_Count(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  return s ? s->count : 0;
}

// --- emitters ----------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (!s) return -1;
  int32_t e = 0;
  while (e < s->emitterCount && s->emitters[e].inUse) ++e;
  // With no free place the array grows by one, which may move it and invalidate pointers to this
  // system's emitters.
  if (e == s->emitterCount) {
    MemoryManager::ReallocPtr((void**)&s->emitters, sizeof(CParticleEmitter) * (uint64_t)(s->emitterCount + 1), kTag,
                              __LINE__);
    ++s->emitterCount;
  }
  s->emitters[e] = CParticleEmitter{};
  s->emitters[e].inUse = 1;
  ++s_Systems.liveEmitters;
  return e;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
  if (CParticleEmitter* em = EmitterInUse(system, emitter)) {
    // The place is kept for reuse instead of closing the gap, so the other emitters' numbers stay
    // valid.
    em->inUse = 0;
    --s_Systems.liveEmitters;
  }
}

void ParticleEmitter_DestroyAll(int32_t system) {
  if (CParticleSystem* s = ParticleSystem_Get(system)) FreeEmitters(s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return EmitterInUse(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
  if (CParticleEmitter* em = EmitterInUse(system, emitter)) {
    *em = CParticleEmitter{};
    // The emitter stays in use under its number, so the live count does not change.
    em->inUse = 1;
  }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution) {
  if (CParticleEmitter* em = EmitterInUse(system, emitter)) {
    em->xmin = xmin;
    em->xmax = xmax;
    em->ymin = ymin;
    em->ymax = ymax;
    // Not checked here: ParticleEmitter_Burst treats an unknown shape as the full rectangle and an
    // unknown distribution as linear.
    em->shape = shape;
    em->distribution = distribution;
  }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  CParticleEmitter* found = EmitterInUse(system, emitter);
  if (!found) return;
  const CParticleEmitter em = *found;  // the array of another system never moves, but a copy reads plainly
  if (number < 0) {
    if (Random_Int(number) != 0) return;  // one in -number (taken as its magnitude: -2^31 has no int negation)
    number = 1;
  }
  CParticleSystem* s = ParticleSystem_Get(system);
  if (!Reserve(s, (int64_t)s->count + number)) return;
  for (int32_t k = 0; k < number; ++k) {
    double fx, fy;
    // Points are drawn in the unit square and redrawn until one lies in the shape; only then are
    // they stretched to the region.
    for (;;) {
      fx = Particle_RandomInRange(em.distribution, 0, 1);
      fy = Particle_RandomInRange(em.distribution, 0, 1);
      // With both coordinates gathered at their ends the points would crowd into the corners, so
      // one of the two, picked at random, is made even and they spread along the edges.
      if (em.distribution == PDISTR_INVGAUSSIAN && em.shape != PREGION_LINE) {
        const double u = Random_Real(1), v = Random_Real(1);
        (u < 0.5 ? fx : fy) = v;
      }
      // Distances are taken from the centre (0.5, 0.5). The point (0.2, 0.2) sums to 0.6 and falls
      // outside the diamond, but its squares sum to 0.18, inside the ellipse's 0.25.
      if (em.shape == PREGION_DIAMOND && std::fabs(fx - 0.5) + std::fabs(fy - 0.5) > 0.5) continue;
      if (em.shape == PREGION_ELLIPSE && (fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5) > 0.25) continue;
      break;
    }
    const float x = em.xmin + (em.xmax - em.xmin) * (float)fx;
    // A line uses fx for both axes, so its points lie on the diagonal from the minimum corner to
    // the maximum: in a region of 100 by 50 starting at 0, fx = 0.5 gives (50, 25).
    const float y = em.ymin + (em.ymax - em.ymin) * (float)(em.shape == PREGION_LINE ? fx : fy);
    Particle_Create(system, type, 1, x, y);
  }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  CParticleSystem* s = ParticleSystem_Get(system);
  if (!s) {
    g_pReleaseConsole->Output("part_emitter_stream :: particle system does not exist!\n");
    return;
  }
  if (emitter < 0 || emitter >= s->emitterCount) {
    g_pReleaseConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
    return;
  }
  // Nothing is emitted here; Streams bursts this number at every update. Zero stops the stream,
  // and -5 makes one particle in about every fifth update.
  s->emitters[emitter].streamNumber = number;
  s->emitters[emitter].streamType = type;
}

int32_t ParticleEmitter_LiveCount() { return s_Systems.liveEmitters; }

namespace {

// Installed before main beside the system table: wherever a system can exist, the layers and
// the drawing of a room without layers draw it.
[[maybe_unused]] const bool s_LayerParticlesLinked =
    (Layer_SetParticleHooks({.drawSystem = ParticleSystem_Draw,
                             .maxDepth = ParticleSystems_MaxDepth,
                             .nextDepthBelow = ParticleSystems_NextDepthBelow,
                             .drawAtDepth = ParticleSystems_DrawAtDepth}),
     true);

}  // namespace
