/*
 * Registers the push functions for scripts and keeps a linked list of queued events. Queuing sets
 * up the list's mutex on first use, then links the new event in at the head under that mutex.
 */
#include "services/push.h"

#include <mutex>

#include "platform/console.h"
#include "platform/strings.h"
#include "platform/threads.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

struct PushQueue {
  CMutex lock;  // "PushQMutex"
  PushEvent* head = nullptr;
  bool initialised = false;
};
PushQueue s_Push;
std::once_flag s_PushOnce;  // two threads may queue the first event at once

void F_LocalNotification(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_pReleaseConsole->Output("Push notification functionality not supported on this platform\n");
  RValue_SetReal(&result, 0);
}

const BuiltinRow kPushBuiltins[] = {
    {"push_local_notification", F_LocalNotification, 4},
    {"push_get_first_local_notification", Builtin_AnswerMinusOne, 1},
    {"push_get_next_local_notification", Builtin_AnswerMinusOne, 1},
    {"push_cancel_local_notification", Builtin_AnswerMinusOne, 1},
    {"push_get_application_badge_number", Builtin_AnswerMinusOne, 0},
    {"push_set_application_badge_number", Builtin_AnswerMinusOne, 1},
};

}  // namespace

void InitPushFunctions() {
  g_pDebugConsole->Output("InitPushFunctions...");
  BuiltinTable_AddRows(kPushBuiltins);
}

void Push_InitQueue() {
  std::call_once(s_PushOnce, [] {
    MutexInitNamed(&s_Push.lock, "PushQMutex");
    s_Push.head = nullptr;
    s_Push.initialised = true;
  });
}

void Push_QueueEvent(int32_t a, int32_t type, const char* text) {
  // The event is built before the lock is taken, which keeps the allocations out of the locked
  // part. A null text becomes "".
  auto* event = new PushEvent{nullptr, a, type, String_Duplicate(text ? text : "")};
  g_pReleaseConsole->Output("Queue PushEvent: type=%d\n", type);
  // The mutex must be initialised before it is locked; later calls pass straight through the once
  // flag.
  Push_InitQueue();
  MutexLock(&s_Push.lock);
  // Both steps need the lock: two threads reading the same head would otherwise lose one of the
  // events.
  event->next = s_Push.head;
  s_Push.head = event;
  MutexUnlock(&s_Push.lock);
}

void Push_Update() {}

const PushEvent* Push_QueueHead() { return s_Push.head; }
