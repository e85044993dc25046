// Keeps the latest asynchronous dialog completion until the request list takes it.
#include "input/input_query.h"

#include <cstring>

#include "io/async_request.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {
InputQueryResult s_Last = {-1, 0, -1, nullptr};
bool s_HasResult = false;

// The listed request with that id, if any, is finished with the answer as its data; its
// completion builds the event's map.
void FinishRequest(int id, int status, const char* text) {
  HttpMutexHold hold;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) {
    if (r->m_id != id) continue;
    MemoryManager::Free(r->m_data);
    r->m_data = reinterpret_cast<uint8_t*>(String_Duplicate(text));
    r->m_capacity = r->m_length = (int32_t)strlen(text) + 1;
    r->m_status = status;
    r->m_state = ASYNC_STATE_DONE;
    return;
  }
}

void Store(int id, int status, int split, const char* text) {
  MemoryManager::Free(s_Last.text);
  s_Last = {id, status, split, String_Duplicate(text ? text : "")};
  s_HasResult = true;
  FinishRequest(id, status, s_Last.text);
}
}  // namespace

void InputQuery_SetResult(int id, int status, const char* text) { Store(id, status, -1, text); }
// An OK always carries at least the '#' between the two fields; a cancel carries nothing.
void InputQuery_SetLoginResult(int id, int split, const char* text) { Store(id, text && *text ? 1 : 0, split, text); }
const InputQueryResult* InputQuery_GetLastResult() { return s_HasResult ? &s_Last : nullptr; }

void InputQuery_FreeList() {
  MemoryManager::Free(s_Last.text);
  s_Last = {-1, 0, -1, nullptr};
  s_HasResult = false;
}
