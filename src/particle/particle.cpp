// The particle module's set-up, end and runner hooks.
#include "particle/particle.h"

#include "particle/particle_effect.h"
#include "particle/particle_shapes.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "runner/particle_hooks.h"

void ParticleModule_Init() {
  ParticleTypes_DestroyAll();
  ParticleSystems_DestroyAll();
}

void ParticleModule_Shutdown() {
  // Walks the slots by index, so it comes before ParticleSystems_DestroyAll, after which no system
  // would be left to clear. The flag is false here, where part_system_clear passes true.
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) ParticleSystem_Clear(i, false);
  ParticleTypes_DestroyAll();
  ParticleSystems_DestroyAll();
  ParticleShapes_FreeFallbackTextures();
}

void Particle_InstallRunnerHooks() {
  RunnerParticleHooks hooks;
  hooks.updateAll = ParticleSystem_UpdateAll;
  // Empties the two effect systems only; the systems and the effect types stay.
  hooks.clearEffects = Effect_Clear;
  hooks.roomStart = ParticleSystems_AttachForRoomStart;
  hooks.roomEnd = ParticleSystems_DetachForRoomEnd;
  hooks.attachPending = ParticleSystems_AttachPending;
  hooks.embeddedImagesRead = ParticleShapes_LoadEmbedded;
  Runner_SetParticleHooks(hooks);
}
