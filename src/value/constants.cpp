#include "value/constants.h"

void Constant_RegisterBuiltins() {}
void Constant_FreeAll() {}
