#include "vm/vm_buffer.h"

#include "platform/memory.h"
#include "runner/load_game.h"

VMBuffer::~VMBuffer() {
  ReleaseCached(this);
  const uint8_t* image = Loader_GetImage();
  bool inImage = image && bytecode >= image && bytecode < image + Loader_GetImageSize();
  if (!inImage) MemoryManager::Free(bytecode);
}

// The interpreter builds no pre-decoded tables yet.
void VMBuffer::ReleaseCached(VMBuffer*) {}
