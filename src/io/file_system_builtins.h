// The file-system, file-name, parameter and environment built-ins of the file family.
#pragma once

#include "value/builtin_table.h"

constexpr int kFileSystemBuiltinRowCount = 20;
extern const BuiltinRow kFileSystemBuiltinRows[kFileSystemBuiltinRowCount];

// Ends a file search and frees its list (file_find_close).
void FileFind_Close();
