#include "vm/script.h"

void Script_FreeAll() {}
