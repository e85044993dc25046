#include "value/builtin_table.h"

void BuiltinTable_Free() {}
