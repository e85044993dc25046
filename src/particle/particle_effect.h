// The ready-made effects: twelve kinds in three sizes, drawn by two systems of their own (one
// below the instances, one above) from 35 types of their own, all made on first use. The
// recipes are written for 30 steps per second and scaled by the speed factor k.
// Main thread only.
#pragma once

#include <cstdint>

enum EffectKind : int32_t {
  EFFECT_EXPLOSION = 0,
  EFFECT_RING,
  EFFECT_ELLIPSE,
  EFFECT_FIREWORK,
  EFFECT_SMOKE,
  EFFECT_SMOKE_UP,
  EFFECT_STAR,
  EFFECT_SPARK,
  EFFECT_FLARE,
  EFFECT_CLOUD,
  EFFECT_RAIN,
  EFFECT_SNOW,
  EFFECT_KIND_COUNT,
};

constexpr int32_t kEffectTypeCount = 35;

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Every particle of both effect systems removed (also on entering a room).
void Effect_Clear();
// The types are gone (all types destroyed): the next effect makes them again.
void Effect_ForgetTypes();
// Forgets the two systems (the module's tables are being reset).
void Effect_ForgetSystems();
double Effect_SpeedFactor();
int32_t Effect_System(bool below);  // -1 before the first effect
int32_t Effect_Type(int32_t n);      // the nth of the 35 types, -1 before they are made
