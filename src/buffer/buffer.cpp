#include "buffer/buffer.h"

void Buffer_FreeAll() {}
