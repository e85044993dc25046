// The file family's registrar and finaliser, and the empty "Action.." family before it.
#include "io/files.h"

#include "io/async_request.h"
#include "io/buffer_async.h"
#include "io/csv.h"
#include "io/file_builtins.h"
#include "io/file_system_builtins.h"
#include "io/http_builtins.h"
#include "io/ini_builtins.h"
#include "io/zip_archive.h"
#include "stdlib/json_builtins.h"
#include "value/builtin_table.h"

namespace {

const BuiltinRow kArchiveBuiltinRows[] = {
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCsv, 1},
};

}  // namespace

void Action_RegisterBuiltins() {}

void File_RegisterBuiltins() {
  File_ClearTables();
  BuiltinTable_AddRows(kFileBuiltinRows);
  BuiltinTable_AddRows(kFileSystemBuiltinRows);
  BuiltinTable_AddRows(kIniBuiltinRows);
  BuiltinTable_AddRows(kHttpBuiltinRows);
  BuiltinTable_AddRows(kJsonBuiltinRows);
  BuiltinTable_AddRows(kArchiveBuiltinRows);
}

void File_Shutdown() {
  File_CloseAll();
  FileFind_Close();
  Ini_Forget();  // an ini left open is not written
  BufferAsync_WritePendingSaves();
  AsyncRequest_FreeAll();
}
