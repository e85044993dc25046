// VMBuffer: the bytecode holder of a code object. The bytecode usually points into the
// loaded game image and is then never freed here.
#pragma once

#include <cstdint>

struct VMBuffer {
  int32_t length = 0;  // bytes
  int32_t localsWord = 0;
  int32_t argsWord = 0;
  uint8_t* bytecode = nullptr;
  void* handlers = nullptr;  // pre-decoded by the interpreter on first run
  int32_t* pcMap = nullptr;

  ~VMBuffer();
  // Frees what the interpreter pre-decoded for this buffer.
  static void ReleaseCached(VMBuffer* buffer);
};
