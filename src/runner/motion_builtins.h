// The motion, placement, distance, path and motion-planning built-ins.
#pragma once

// Adds the rows to the built-in table; the game family's registrar calls it in its place.
void Motion_RegisterBuiltins();
