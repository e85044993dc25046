// Keeps the latest asynchronous dialog completion until the request list takes it.
#include "input/input_query.h"

#include "platform/memory.h"
#include "platform/strings.h"

namespace {
InputQueryResult s_Last = {-1, 0, -1, nullptr};
bool s_HasResult = false;

void Store(int id, int status, int split, const char* text) {
  MemoryManager::Free(s_Last.text);
  s_Last = {id, status, split, String_Duplicate(text ? text : "")};
  s_HasResult = true;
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
