// Particle systems, types, emitters and their shape textures.
#pragma once

void Particle_ResetModule();  // frees the shape list and resets the module
void Particle_CreateShapeTextures();
void Particle_FreeAll();
