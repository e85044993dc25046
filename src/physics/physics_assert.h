// Routes the physics engine's assertion failures to the runner's handler.
#pragma once

void PhysicsAssert_InstallHandler();
bool PhysicsAssert_IsInstalled();
