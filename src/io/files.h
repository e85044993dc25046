// The file family of built-ins, and the end of a run's file and request state.
#pragma once

void File_RegisterBuiltins();
void File_Shutdown();  // closes the binary file handles and forgets the request list
