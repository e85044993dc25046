// The file family's registrar and finaliser. Rows of the family that are not built yet come
// with their steps, in their places.
#include "io/files.h"

#include "stdlib/json_builtins.h"
#include "value/builtin_table.h"

void File_RegisterBuiltins() { BuiltinTable_AddRows(kJsonBuiltinRows); }

void File_Shutdown() {}
void HttpShutdown() {}
