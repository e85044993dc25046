// Binary buffers.
#pragma once

void Buffer_FreeAll();
