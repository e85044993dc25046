/*
 * Carries script calls from native threads to the main thread through one ds_queue, writing a call
 * as a flat run of values and reading it back in the same order. Enqueue and Process both enter
 * through CallbackHold, which makes the lock on first use, and take the data-structure lock after
 * it; code added here must keep that order. Process holds the callback lock while a script runs
 * but lets the data-structure lock go between reads. The queue is made by the first call queued,
 * and again if its id no longer exists.
 */
#include "services/script_callbacks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_queue.h"
#include "platform/threads.h"
#include "value/conversions.h"
#include "value/error.h"
#include "vm/error.h"
#include "vm/script.h"

namespace {

CMutex s_Lock;  // "comsvllcallbacks"; recursive, so a callback may queue another
std::once_flag s_LockOnce;  // the first call may come from any thread
int32_t s_Queue = -1;

class CallbackHold {
 public:
  CallbackHold() {
    ScriptCallbacks_Init();
    MutexLock(&s_Lock);
  }
  ~CallbackHold() { MutexUnlock(&s_Lock); }
  CallbackHold(const CallbackHold&) = delete;
  CallbackHold& operator=(const CallbackHold&) = delete;
};

// The queue when it still exists (the data structures are freed at the end of a game).
bool QueueExists() { return s_Queue >= 0 && g_DsQueues.Get(s_Queue) != nullptr; }

// The arguments of one call; whatever the script did not take is released on every way out.
class CallArguments {
 public:
  explicit CallArguments(int32_t n) : m_values((size_t)n) {
    for (RValue& v : m_values) RValue_SetUndefined(&v);
  }
  ~CallArguments() {
    for (RValue& v : m_values) RValue_Release(&v);
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
  RValue* Items() { return m_values.empty() ? nullptr : m_values.data(); }
  int32_t Count() const { return (int32_t)m_values.size(); }

 private:
  std::vector<RValue> m_values;
};

// Takes the next value; undefined when the queue is empty.
void Take(RValue* out) {
  DsMutexHold ds;
  if (QueueExists() && DsQueue_SizeById(s_Queue) > 0) {
    DsQueue_DequeueInto(s_Queue, out);
  } else {
    RValue_Release(out);
  }
}

int32_t Remaining() {
  DsMutexHold ds;
  return QueueExists() ? DsQueue_SizeById(s_Queue) : 0;
}

}  // namespace

// Script 5 with the arguments 1.5 and "a" is queued as 5, 2, 1.5, "a". A negative argc is written
// as 0 and adds no values, so the count still matches what follows it.
void ScriptCallbacks_Enqueue(int32_t script, int32_t argc, const RValue* args) {
  if (script < 0) return;
  CallbackHold hold;
  DsMutexHold ds;
  if (!QueueExists()) s_Queue = DsQueue_CreateId();
  std::vector<DsQueuePair> pairs;
  pairs.push_back({(double)script, nullptr});
  pairs.push_back({(double)(argc > 0 ? argc : 0), nullptr});
  for (int32_t i = 0; i < argc; ++i) {
    const char* text = RValue_Text(&args[i]);
    pairs.push_back(text ? DsQueuePair{0, text} : DsQueuePair{RValue_AsReal(&args[i]), nullptr});
  }
  DsQueue_EnqueuePairs(s_Queue, (int32_t)pairs.size(), pairs.data());
}

void ScriptCallbacks_Process() {
  CallbackHold hold;
  // The size is asked afresh on each turn, so a call queued by a running script is run in this
  // same pass.
  while (Remaining() > 0) {
    RValue first;
    RValue_SetUndefined(&first);
    Take(&first);
    bool isScript = RValue_Kind(&first) == VALUE_REAL && first.real >= 0;
    int32_t script = isScript ? (int32_t)first.real : -1;
    RValue_Release(&first);
    if (!isScript) continue;
    int32_t wanted = 0;
    {
      RValue count;
      RValue_SetUndefined(&count);
      Take(&count);
      // A count that is not a positive number means no arguments; the cap of a million bounds the
      // cast and the allocation.
      wanted = RValue_Kind(&count) == VALUE_REAL && count.real > 0 ? (int32_t)std::min(count.real, 1e6) : 0;
      RValue_Release(&count);
    }
    CallArguments arguments(wanted);
    for (int32_t i = 0; i < wanted && Remaining() > 0; ++i) Take(&arguments.Items()[i]);
    // Checked after the arguments are taken: leaving sooner would have them read as the next call.
    if (!Script_Exists(script)) continue;
    RValue result;
    RValue_SetUndefined(&result);
    bool ok = Script_RunByIndex(script, nullptr, nullptr, arguments.Count(), &result, arguments.Items());
    RValue_Release(&result);
    if (!ok) {
      const char* message = RValue_Text(&g_ErrorLast);
      VM_Error("%s", message ? message : "");
    }
  }
}

void ScriptCallbacks_Init() {
  std::call_once(s_LockOnce, [] { MutexInitNamed(&s_Lock, "comsvllcallbacks"); });
}

int32_t ScriptCallbacks_QueueId() { return s_Queue; }
