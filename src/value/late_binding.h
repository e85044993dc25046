// Names a game file asks for that no table knows but a module still answers (other
// platforms' services): the loader asks the late binder, which registers the name and gives
// its function id, before it refuses the file.
#pragma once

#include <cstdint>

void FunctionId_SetLateBinder(bool (*bind)(const char* name, int32_t* id));
bool FunctionId_BindLate(const char* name, int32_t* id);  // false without a binder
bool FunctionId_LateBinderInstalled();
