#include "ds/ds.h"

void DS_FreeAll() {}
