// Particle types: the recipes particles are made from, in one process-wide table indexed by
// the numbers scripts hold.
// - An index is valid while 0 <= index < slot count and its slot holds a record; a new type
//   takes the lowest empty slot.
// - Particles keep only their type index: a change to a type reaches every particle of it
//   at the next update, and a destroyed type leaves its particles without one.
// Main thread only.
#pragma once

#include <cstdint>

enum ParticleColourMode : int32_t {
  PCOLOUR_ONE = 0,
  PCOLOUR_TWO = 1,
  PCOLOUR_THREE = 2,
  PCOLOUR_RGB = 3,
  PCOLOUR_HSV = 4,
  PCOLOUR_MIX = 5,
};

constexpr int32_t kParticleColourParams = 6;
constexpr int32_t kParticleWhite = 0xFFFFFF;

// A start value drawn between min and max, an increment per update and a wiggle amplitude.
struct CParticleRange {
  float min, max, incr, wiggle;
};

struct CParticleType {
  int32_t sprite = -1;  // -1: the shape is drawn
  bool animate = true;
  bool stretch = false;
  bool randomImage = false;
  int32_t shape = 0;
  CParticleRange size = {1, 1, 0, 0};
  float xscale = 1, yscale = 1;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;  // a negative number: one with chance 1/|n|
  int32_t stepType = 0, stepNumber = 0;
  CParticleRange speed = {0, 0, 0, 0};  // the speed never drops below 0
  CParticleRange direction = {0, 0, 0, 0};
  float gravity = 0, gravityDir = 270;
  CParticleRange orientation = {0, 0, 0, 0};
  bool angRelative = false;
  int32_t colourMode = PCOLOUR_ONE;
  int32_t colour[kParticleColourParams] = {kParticleWhite, kParticleWhite, kParticleWhite, 0, 0, 0};
  float alpha1 = 1, alpha2 = 1, alpha3 = 1;
  bool additive = false;  // kept by a clear, as are colour parameters 4 to 6
};

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
CParticleType* ParticleType_Get(int32_t index);  // null when not valid; pinned for the running call (value/args.h)
void ParticleType_Clear(int32_t index);
int32_t ParticleType_Count();  // occupied slots
// Frees every type and the table; the effects make their types again on next use.
void ParticleTypes_DestroyAll();

void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
// The mode and as many parameters as given (1 to 6); the others keep their values.
void ParticleType_SetColour(int32_t index, int32_t mode, const int32_t* params, int32_t count);
void ParticleType_SetAlpha1(int32_t index, float a);
void ParticleType_SetAlpha2(int32_t index, float a1, float a2);
void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t index, bool additive);
