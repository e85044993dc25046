// The file family's registrar and finaliser. Rows of the family that are not built yet come
// with their steps, in their places.
#include "io/files.h"

#include <cstdlib>

#include "io/async_request.h"
#include "io/file_builtins.h"
#include "io/http_builtins.h"
#include "io/ini_builtins.h"
#include "stdlib/json_builtins.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

void EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* name = KXGS(args, 0);
  const char* value = name ? getenv(name) : nullptr;
  RValue_SetString(&result, value ? value : "");
}

}  // namespace

void File_RegisterBuiltins() {
  File_ClearTables();
  BuiltinTable_AddRows(kFileBuiltinRows);
  BuiltinTable_Add("environment_get_variable", EnvironmentGetVariable, 1);
  BuiltinTable_AddRows(kIniBuiltinRows);
  BuiltinTable_AddRows(kHttpBuiltinRows);
  BuiltinTable_AddRows(kJsonBuiltinRows);
}

void File_Shutdown() {
  File_CloseAll();
  Ini_Forget();  // an ini left open is not written
  AsyncRequest_FreeAll();
}
