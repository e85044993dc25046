// Calls of scripts that native code asks for from any thread, run by the main thread in the
// next frame's asynchronous stage, in the order queued. The queue is one ds_queue of values:
// the script id, the argument count n, then the n arguments (texts, or numbers).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

void ScriptCallbacks_Init();  // the queue's lock, once
// Any thread. A string argument is queued as its text, any other as its number. A negative
// script id queues nothing: its count would be read as the next call's script.
void ScriptCallbacks_Enqueue(int32_t script, int32_t argc, const RValue* args);
// The main thread, once per frame: runs every queued call. A value where a script id should
// be (not a number of 0 or more) is skipped; missing arguments read as undefined. An error
// left by a called script is raised after it returns.
void ScriptCallbacks_Process();
int32_t ScriptCallbacks_QueueId();  // -1 before the first call (tests)
