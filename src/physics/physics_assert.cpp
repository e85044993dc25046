#include "physics/physics_assert.h"

namespace {
bool s_Installed = false;
}

void PhysicsAssert_InstallHandler() { s_Installed = true; }
bool PhysicsAssert_IsInstalled() { return s_Installed; }
