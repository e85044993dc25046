// Push notifications: the push_* built-ins and the event queue a platform fills. This platform
// has no push service: the built-ins answer fixed values and queued events are never
// delivered. The queue is last in, first out, guarded by "PushQMutex".
#pragma once

#include <cstdint>

struct PushEvent {
  PushEvent* next;
  int32_t a;     // given by the platform code that queues it
  int32_t type;
  char* text;    // a heap copy
};

void InitPushFunctions();
// Any thread.
void Push_QueueEvent(int32_t a, int32_t type, const char* text);
void Push_InitQueue();  // once only
void Push_Update();     // the asynchronous stage's call: nothing to deliver here
const PushEvent* Push_QueueHead();  // tests
