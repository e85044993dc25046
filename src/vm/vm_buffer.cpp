#include "vm/vm_buffer.h"

#include "platform/memory.h"
#include "value/code.h"

VMBuffer::~VMBuffer() {
  ReleaseCached(this);
  if (!Code_ImageContains(bytecode)) MemoryManager::Free(bytecode);
}

// The interpreter builds no pre-decoded tables yet.
void VMBuffer::ReleaseCached(VMBuffer*) {}
