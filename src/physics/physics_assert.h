// Routes the physics engine's failed checks to the runner's runtime error. The engine never
// unwinds: the installed handler keeps the first failure's text and returns, and the wrapper
// raises it once the engine call is over (the world unlocked, its allocators balanced).
#pragma once

void PhysicsAssert_InstallHandler();
// The engine's hook: ok checks cost nothing; the first failure since the last raise is kept.
void PhysicsAssert_Report(bool ok, const wchar_t* text);
// Raises the kept failure as a runtime error (and forgets it); nothing when none is kept.
void PhysicsAssert_RaisePending();
