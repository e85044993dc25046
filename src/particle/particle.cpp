#include "particle/particle.h"

void Particle_ResetModule() {}
void Particle_CreateShapeTextures() {}
void Particle_FreeAll() {}
