// The gpu_* built-ins: scripts read and set the render and sampler states directly, keep
// them on the GPU state stack and move them to and from a ds_map.
#pragma once

// The gpu_* rows, in the order of the 3D family's list.
void GPU_AddStateBuiltins();
