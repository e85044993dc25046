#include "extension/extension.h"

#include "value/builtin_table.h"

// No extension package is loaded until the extension step exists.
int32_t Extension_FindFunction(const char*) { return -1; }
int32_t Extension_GetArgCount(int32_t) { return -1; }
void Extension_Call(int32_t, int32_t, RValue*, RValue*) {}

namespace {

[[maybe_unused]] const bool s_NamesInstalled =
    (FunctionId_SetExtensionSource(Extension_FindFunction, Extension_GetArgCount), true);

}  // namespace
