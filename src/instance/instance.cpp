#include "instance/instance.h"

void CInstance_FreeAll() {}
