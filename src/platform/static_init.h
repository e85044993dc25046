// Start-up construction of module state, in one fixed order, before the process does anything
// else. Module state is constant-initialised wherever the language allows it; what needs code
// to run is listed in static_init.cpp instead of in file-scope constructors, whose order
// across files nobody controls.
#pragma once

// Runs every module's start-up step once, in order; later calls do nothing.
void StaticInit_Run();
