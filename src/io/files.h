// The file family of built-ins, the file handles of the file built-ins, and the HTTP transport.
#pragma once

void File_RegisterBuiltins();
void File_Shutdown();  // closes the binary file handles and forgets the request list
void HttpShutdown();
