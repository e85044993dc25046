// The built-in function table.
#pragma once

void BuiltinTable_Free();
