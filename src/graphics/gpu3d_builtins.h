// The 3D family of built-ins: matrices, the flushes, and for game data of the newer format
// the script matrix stack, the gpu_* state built-ins and the lights.
#pragma once

// Enters the family in its order; the newer-format part also makes the draw colour opaque
// white.
void GPU3D_RegisterBuiltins();
