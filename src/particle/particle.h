// The classic particle module: its set-up and end, the hooks it gives the runner, and the
// drawing entries of the room drawing without layers. Types, systems, shapes and effects
// have their own headers beside this one.
#pragma once

#include <cstdint>

#include "layer/room_draw.h"

// Depths of the systems that draw by depth, for the room's legacy drawing: the highest, the
// next one below a depth, and drawing the systems at one (the answers of LayerParticleHooks).
double ParticleSystems_MaxDepth();
double ParticleSystems_NextDepthBelow(double depth);
void ParticleSystems_DrawAtDepth(double depth);

// Every type and system destroyed.
void ParticleModule_Init();
// Every system's particles and emitters, then the types and systems, then the shapes'
// fallback textures freed.
void ParticleModule_Shutdown();
// Gives the runner the frame update, the room transitions, the pending depth pass and the
// shape look-up after the embedded images are read.
void Particle_InstallRunnerHooks();
// The 61 built-ins, in their order.
void Particle_RegisterBuiltins();
