#include "value/gc.h"

void GC_RunDisposeQueueAndFree() {}
void GC_CollectAll() {}
void GC_RunDisposeQueue() {}
// No generations yet, so there is nothing for the barrier to remember.
void GC_WriteBarrier(KXObjectBase*, KXObjectBase*) {}
