// The buffer built-ins that read or fill surfaces and vertex buffers.
#pragma once

// The buffer family in its order: the buffer module's file rows, the asynchronous rows, its
// content rows, the surface and vertex-buffer rows, then the compression rows; and the
// "Buffer_Alloc" lock.
void Buffer_RegisterBuiltins();
