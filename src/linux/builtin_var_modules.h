// The built-in variable registry filled: every row of the list reserved, then bound by the
// module that owns its state.
#pragma once

void BuiltinVarModules_Init();
