#include "value/gc.h"

void GC_RunDisposeQueueAndFree() {}
void GC_CollectAll() {}
void GC_RunDisposeQueue() {}
