// Particle systems, types, emitters and their shape textures. Until particle systems exist
// no system is drawn by depth.
#pragma once

#include <cstdint>

void Particle_ResetModule();  // frees the shape list and resets the module
void Particle_CreateShapeTextures();
void Particle_FreeAll();

// Depths of the systems that draw by depth, for the room's legacy drawing: the highest, the
// next one below a depth, and drawing the systems at one. A depth at or below
// kParticleDepthPresent means none is left; kParticleDepthNone is the answer when none exists.
constexpr double kParticleDepthNone = -1e9;
constexpr double kParticleDepthPresent = -1e8;
double ParticleSystems_MaxDepth();
double ParticleSystems_NextDepthBelow(double depth);
void ParticleSystems_DrawAtDepth(double depth);
// One system, drawn where its layer element stands.
void ParticleSystem_Draw(int32_t index);
