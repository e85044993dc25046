// The debugger's output buffer: console text waiting for the remote debugger to collect it.
#pragma once

#include <string>

// Appends a message; a message that does not fit whole into the 32 KiB buffer is dropped.
void Debug_AppendOutput(const char* text);
// Hands the collected text over and empties the buffer.
std::string Debug_TakeOutput();
size_t Debug_OutputCapacity();  // the buffer's bytes
