// The garbage collector.
#pragma once

void GC_RunDisposeQueueAndFree();
void GC_CollectAll();
void GC_RunDisposeQueue();
