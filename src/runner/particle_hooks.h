// What the runner asks of the particle systems: the frame's update, the effects cleared and
// the systems re-attached when a room is entered, detached when it is left, the systems
// whose depth changed re-attached with the other pending operations, and the shapes' images
// looked up once the embedded images are read. The particle module installs the hooks at
// start-up; a hook not installed does nothing.
#pragma once

struct RunnerParticleHooks {
  void (*updateAll)() = nullptr;
  void (*clearEffects)() = nullptr;
  void (*roomStart)() = nullptr;  // new-format games only
  void (*roomEnd)() = nullptr;    // new-format games only
  void (*attachPending)() = nullptr;
  void (*embeddedImagesRead)() = nullptr;
};
void Runner_SetParticleHooks(const RunnerParticleHooks& hooks);
const RunnerParticleHooks& Runner_ParticleHooks();
