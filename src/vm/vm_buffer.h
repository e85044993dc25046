// VMBuffer: the bytecode holder of a code object, and what the interpreter prepares for it
// on first run: one handler per instruction, the pc-to-index map and the deepest the value
// stack can get. The bytecode usually points into the loaded game image and is then never
// freed here. Buffers over the same bytecode share one prepared set through the decode cache.
#pragma once

#include <cstdint>

struct VMExec;
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);

struct VMBuffer {
  int32_t length = 0;  // bytes
  int32_t localsWord = 0;
  int32_t argsWord = 0;
  uint8_t* bytecode = nullptr;
  VMHandler* handlers = nullptr;  // one per instruction, then a null entry
  int32_t* pcMap = nullptr;       // per word: instruction index, -1 inside an operand
  int32_t maxStack = 0;           // bytes; -1 when the code cannot be run (see Prepare)
  const char* badCode = nullptr;  // why the code cannot be run
  bool ownsPrepared = false;      // the arrays are this buffer's own, not shared

  ~VMBuffer();
  // Builds or shares the prepared arrays; a no-op once they exist.
  static void Prepare(VMBuffer* buffer);
  // Frees what the interpreter prepared for this buffer (when it owns it).
  static void ReleaseCached(VMBuffer* buffer);
};

// Frees the decode cache (process end, test teardown).
void VMBuffer_FreeCache();
