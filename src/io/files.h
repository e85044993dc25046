// The file family of built-ins, and the end of a run's file and request state.
#pragma once

// The "Action.." family has no built-ins on this platform.
void Action_RegisterBuiltins();
// Forgets the text and binary file tables, then registers the file, file-system, ini, HTTP,
// JSON, zip and CSV built-ins, in that order.
void File_RegisterBuiltins();
// Writes back and closes the files still open, ends a file search, drops the open ini
// unwritten, forgets the request list.
void File_Shutdown();
