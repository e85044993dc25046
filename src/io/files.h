// The file family of built-ins, and the end of a run's file and request state.
#pragma once

void File_RegisterBuiltins();
// Writes back and closes the files still open, ends a file search, drops the open ini
// unwritten, forgets the request list.
void File_Shutdown();
