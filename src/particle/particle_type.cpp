// The particle type table and the type setters.
#include "particle/particle_type.h"

#include "particle/particle_effect.h"
#include "particle/particle_slots.h"
#include "value/args.h"

namespace {

// One table for the whole process. Lookups go through Get, and the slots array is touched directly
// just where a record is deleted.
CParticleSlots<CParticleType> s_Types;

}  // namespace

CParticleType* ParticleType_Get(int32_t index) {
  CParticleType* t = s_Types.Get(index);
  // Pinned so that the record outlives a destroy made later in the same running call.
  if (t) Builtin_Pin(t);
  return t;
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }

int32_t ParticleType_Create() { return s_Types.Take(new CParticleType()); }

void ParticleType_Destroy(int32_t index) {
  if (!s_Types.Get(index)) return;
  // The record is handed over before its slot is emptied. From the next line the index is invalid
  // and the slot can be taken again, while pointers already held stay usable for the running call.
  Builtin_DeferDelete(s_Types.slots[index]);  // a built-in may still hold it
  s_Types.slots[index] = nullptr;
}

void ParticleType_Clear(int32_t index) {
  CParticleType* t = ParticleType_Get(index);
  if (!t) return;
  CParticleType fresh;
  fresh.additive = t->additive;
  // Copies colour[3] to colour[5] across, so just the first three return to white. The result is
  // then assigned into the same record, so its index and any pointer to it stay good.
  for (int32_t k = 3; k < kParticleColourParams; ++k) fresh.colour[k] = t->colour[k];
  *t = fresh;
}

int32_t ParticleType_Count() { return s_Types.Occupied(); }

void ParticleTypes_DestroyAll() {
  // Empty slots hold null, which delete ignores.
  for (int32_t i = 0; i < s_Types.count; ++i) delete s_Types.slots[i];
  s_Types.FreeTable();
  // The effects' remembered type indices mean nothing once the table is gone.
  Effect_ForgetTypes();
}

void ParticleType_SetShape(int32_t index, int32_t shape) {
  // Dropping the sprite to -1 is what makes the shape drawn. SetSprite leaves the shape number
  // alone.
  if (CParticleType* t = ParticleType_Get(index)) t->shape = shape, t->sprite = -1;
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = random;
  }
}

void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle) {
  // The braces fill CParticleRange in its declared order: min, max, incr, wiggle. Values are
  // stored as given, without ordering min and max.
  if (CParticleType* t = ParticleType_Get(index)) t->size = {min, max, incr, wiggle};
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale) {
  if (CParticleType* t = ParticleType_Get(index)) t->xscale = xscale, t->yscale = yscale;
}

void ParticleType_SetLife(int32_t index, int32_t min, int32_t max) {
  if (CParticleType* t = ParticleType_Get(index)) t->lifeMin = min, t->lifeMax = max;
}

void ParticleType_SetStep(int32_t index, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(index)) t->stepNumber = number, t->stepType = type;
}

void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(index)) t->deathNumber = number, t->deathType = type;
}

void ParticleType_SetSpeed(int32_t index, float min, float max, float incr, float wiggle) {
  if (CParticleType* t = ParticleType_Get(index)) t->speed = {min, max, incr, wiggle};
}

void ParticleType_SetDirection(int32_t index, float min, float max, float incr, float wiggle) {
  if (CParticleType* t = ParticleType_Get(index)) t->direction = {min, max, incr, wiggle};
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->orientation = {min, max, incr, wiggle};
    t->angRelative = relative;
  }
}

void ParticleType_SetGravity(int32_t index, float amount, float direction) {
  if (CParticleType* t = ParticleType_Get(index)) t->gravity = amount, t->gravityDir = direction;
}

void ParticleType_SetColour(int32_t index, int32_t mode, const int32_t* params, int32_t count) {
  CParticleType* t = ParticleType_Get(index);
  if (!t) return;
  t->colourMode = mode;
  // Bounded by both the caller's count and the array. A count of 2 writes colour[0] and colour[1]
  // and leaves colour[2] to colour[5] as they were.
  for (int32_t k = 0; k < count && k < kParticleColourParams; ++k) t->colour[k] = params[k];
}

void ParticleType_SetAlpha1(int32_t index, float a) { ParticleType_SetAlpha3(index, a, a, a); }

void ParticleType_SetAlpha2(int32_t index, float a1, float a2) {
  // The middle value is the mean, so the three alphas are evenly spaced: 1 and 0 give 1, 0.5, 0.
  ParticleType_SetAlpha3(index, a1, (a1 + a2) / 2, a2);
}

void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3) {
  if (CParticleType* t = ParticleType_Get(index)) {
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
  }
}

void ParticleType_SetBlend(int32_t index, bool additive) {
  if (CParticleType* t = ParticleType_Get(index)) t->additive = additive;
}
