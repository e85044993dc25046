// The file family's registrar and finaliser. Rows of the family that are not built yet come
// with their steps, in their places.
#include "io/files.h"

#include "io/async_request.h"
#include "io/file_builtins.h"
#include "io/file_system_builtins.h"
#include "io/http_builtins.h"
#include "io/ini_builtins.h"
#include "stdlib/json_builtins.h"
#include "value/builtin_table.h"

void File_RegisterBuiltins() {
  File_ClearTables();
  BuiltinTable_AddRows(kFileBuiltinRows);
  BuiltinTable_AddRows(kFileSystemBuiltinRows);
  BuiltinTable_AddRows(kIniBuiltinRows);
  BuiltinTable_AddRows(kHttpBuiltinRows);
  BuiltinTable_AddRows(kJsonBuiltinRows);
}

void File_Shutdown() {
  File_CloseAll();
  FileFind_Close();
  Ini_Forget();  // an ini left open is not written
  AsyncRequest_FreeAll();
}
