// The garbage collector.
#pragma once

void GC_RunDisposeQueueAndFree();
void GC_CollectAll();
void GC_RunDisposeQueue();

class KXObjectBase;
// Called after a reference to a collectable object is stored into holder (may be null).
void GC_WriteBarrier(KXObjectBase* holder, KXObjectBase* target);
