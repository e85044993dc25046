#include "particle/particle.h"

void Particle_ResetModule() {}
void Particle_CreateShapeTextures() {}
void Particle_FreeAll() {}

double ParticleSystems_MaxDepth() { return kParticleDepthNone; }
double ParticleSystems_NextDepthBelow(double) { return kParticleDepthNone; }
void ParticleSystems_DrawAtDepth(double) {}
void ParticleSystem_Draw(int32_t) {}
