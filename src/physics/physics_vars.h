// The built-in variables of an instance's physics body (phy_*).
#pragma once

void PhysicsVars_Register();
