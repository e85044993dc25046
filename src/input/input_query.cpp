// Asynchronous dialog requests, their pending list and the maps of the dialog event.
#include "input/input_query.h"

#include <cstdlib>
#include <cstring>

#include "ds/ds_map.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr const char* kInputQueryTag = "Files/Debug/InputQuery";

struct InputQueryState {
  // Linked through m_nextPending without owning: Make puts requests in front, and Unpend or
  // InputQuery_FreeList takes them out. The requests themselves are freed elsewhere.
  DIALOG_REQ_CONTEXT* pending = nullptr;  // newest first
  InputQueryDialogs dialogs;
  InputQueryResult last = {-1, 0, -1, nullptr};
  bool hasLast = false;
};
InputQueryState s_Query;

// Keeps null apart from "", so a dialog callback receives null for a text the caller did not give.
char* CopyOrNull(const char* text) { return text ? String_Duplicate(text) : nullptr; }

// Takes the length separately from the text because a login stores just the first part of its
// answer. The copy is closed with its own 0, and the previous answer's text is freed, which ends
// any pointer taken from it.
void Remember(int id, int status, int split, const char* text, size_t length) {
  MemoryManager::Free(s_Query.last.text);
  char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, kInputQueryTag, __LINE__, true));
  if (length) memcpy(copy, text, length);
  copy[length] = 0;
  s_Query.last = {id, status, split, copy};
  s_Query.hasLast = true;
}

// The listed request of that id; hold HttpMutex.
DIALOG_REQ_CONTEXT* FindRequest(int id) {
  // An id that belongs to another kind of request also gives null, through the dynamic_cast, so a
  // dialog answer cannot overwrite it.
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next)
    if (r->m_id == id) return dynamic_cast<DIALOG_REQ_CONTEXT*>(r);
  return nullptr;
}

// Stores text as the request's response: it owns the copy from now on.
void SetResponse(DIALOG_REQ_CONTEXT* r, const char* text) {
  // A second answer to the same request replaces the first. The capacity counts the closing 0
  // ("abc" gives 4), while m_length is left to the caller, since text and login answers use it
  // differently.
  MemoryManager::Free(r->m_data);
  r->m_data = reinterpret_cast<uint8_t*>(String_Duplicate(text));
  r->m_capacity = (int32_t)strlen(text) + 1;
}

// Walks the links rather than the records, so removing the head needs no special case. An id that
// is not listed changes nothing, which the destructor relies on after a normal completion.
void Unpend(int32_t id) {
  for (DIALOG_REQ_CONTEXT** at = &s_Query.pending; *at; at = &(*at)->m_nextPending) {
    if ((*at)->m_id != id) continue;
    *at = (*at)->m_nextPending;
    return;
  }
}

// The response's first byte-count bytes as a new text.
char* ResponseHead(const HTTP_REQ_CONTEXT* r) {
  // Missing data or a length of 0 or less gives "", and a length beyond a known capacity is cut to
  // it. The caller frees the copy.
  size_t n = r->m_data && r->m_length > 0 ? (size_t)r->m_length : 0;
  if (r->m_capacity >= 0 && n > (size_t)r->m_capacity) n = (size_t)r->m_capacity;
  char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, kInputQueryTag, __LINE__, true));
  if (n) memcpy(copy, r->m_data, n);
  copy[n] = 0;
  return copy;
}

// The order matters: the finished request must leave the list first, or InputQuery_ShowNext would
// find it as the oldest again and reopen its dialog.
int Finish(HTTP_REQ_CONTEXT* request) {
  Unpend(request->m_id);
  InputQuery_ShowNext();
  return ASYNC_EVENT_DIALOG;
}

// The map carries the answer both as text and as a number: "12" gives value 12, and text that does
// not start with a number gives 0. The copy is freed after the map is built, since the pairs point
// into it.
int TextDone(HTTP_REQ_CONTEXT* r, void*, int* outMap) {
  char* answer = ResponseHead(r);
  const DsMapPair pairs[] = {{"id", (double)r->m_id, nullptr},
                             {"result", 0, answer},
                             {"value", strtod(answer, nullptr), nullptr},
                             {"status", (double)r->m_status, nullptr}};
  *outMap = DsMap_CreateFromPairs(4, pairs);
  MemoryManager::Free(answer);
  return Finish(r);
}

int MessageDone(HTTP_REQ_CONTEXT* r, void*, int* outMap) {
  const DsMapPair pairs[] = {{"id", (double)r->m_id, nullptr}, {"status", (double)r->m_status, nullptr}};
  *outMap = DsMap_CreateFromPairs(2, pairs);
  return Finish(r);
}

// For "bob#pw" with split 3 the response holds "bob", 0, "pw", 0 with m_length 3 and capacity 7.
// The user name is the first 3 bytes, and the password starts at 4, which is below 7. After a
// cancel the capacity is 1 and the start is 1, so the password is "".
int LoginDone(HTTP_REQ_CONTEXT* r, void*, int* outMap) {
  char* user = ResponseHead(r);
  // The password follows the split character; a cancel (or a name that filled the whole
  // answer) has none.
  const char* response = reinterpret_cast<const char*>(r->m_data);
  size_t after = (size_t)r->m_length + 1;
  const char* password = response && r->m_capacity > 0 && after < (size_t)r->m_capacity ? response + after : "";
  const DsMapPair pairs[] = {{"id", (double)r->m_id, nullptr},
                             {"username", 0, user},
                             {"password", 0, password},
                             {"status", (double)r->m_status, nullptr}};
  *outMap = DsMap_CreateFromPairs(4, pairs);
  MemoryManager::Free(user);
  return Finish(r);
}

// Whether the list was empty must be read before linking, because a waiting request means a dialog
// is already up and this one has to queue behind it.
int Make(DialogKind kind, AsyncCompletion done, const char* t1, const char* t2, const char* t3) {
  auto* r = new DIALOG_REQ_CONTEXT(kind, done, t1, t2, t3);
  bool wasEmpty = s_Query.pending == nullptr;
  r->m_nextPending = s_Query.pending;
  s_Query.pending = r;
  // Read before the dialog is shown: the platform may answer inside that call, and the request is
  // not touched afterwards.
  int id = r->m_id;
  if (wasEmpty) InputQuery_ShowNext();
  return id;
}

}  // namespace

// Copies the texts because the dialog may be shown long after the caller's strings are gone, when
// earlier requests have finished.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind, AsyncCompletion completion, const char* text1, const char* text2,
                                       const char* text3)
    : HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr, false),
      m_text1(CopyOrNull(text1)),
      m_text2(CopyOrNull(text2)),
      m_text3(CopyOrNull(text3)),
      m_kind(kind) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
  // A request deleted before its completion (the end of a run) must not stay pending.
  Unpend(m_id);
  MemoryManager::Free(m_text1);
  MemoryManager::Free(m_text2);
  MemoryManager::Free(m_text3);
}

// Just stores the table. A request already waiting is not shown by this call.
void InputQuery_InstallDialogs(const InputQueryDialogs& dialogs) { s_Query.dialogs = dialogs; }
const InputQueryDialogs& InputQuery_Dialogs() { return s_Query.dialogs; }

int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
  return Make(DIALOG_TEXT_ENTRY, TextDone, caption, prompt, defaultText);
}
int InputQuery_ShowQuestionAsync(const char* caption, const char* text) {
  return Make(DIALOG_QUESTION, TextDone, caption, text, nullptr);
}
int InputQuery_ShowMessageAsync(const char* caption, const char* text) {
  return Make(DIALOG_MESSAGE, MessageDone, caption, text, nullptr);
}
int InputQuery_LoginAsync(const char* user, const char* password) {
  return Make(DIALOG_LOGIN, LoginDone, user, password, nullptr);
}

// Shows without removing, so a second call before the completion shows the same request again. A
// kind whose callback is null shows nothing, and its request stays pending and holds back the
// later ones.
void InputQuery_ShowNext() {
  DIALOG_REQ_CONTEXT* r = s_Query.pending;
  while (r && r->m_nextPending) r = r->m_nextPending;
  if (!r) return;
  const InputQueryDialogs& d = s_Query.dialogs;
  switch (r->m_kind) {
    case DIALOG_TEXT_ENTRY:
      if (d.getString) d.getString(r->m_text1, r->m_text2, r->m_text3, r->m_id);
      break;
    case DIALOG_QUESTION:
      if (d.question) d.question(r->m_text1, r->m_text2, r->m_id);
      break;
    case DIALOG_MESSAGE:
      if (d.message) d.message(r->m_text1, r->m_text2, r->m_id);
      break;
    case DIALOG_LOGIN:
      if (d.login) d.login(r->m_text1, r->m_text2, r->m_id);
      break;
  }
}

void InputQuery_SetResult(int id, int status, const char* text) {
  if (!text) text = "";
  HttpMutexHold hold;
  // Done before the lookup, so the latest answer is kept even when its id matches no request.
  Remember(id, status, -1, text, strlen(text));
  DIALOG_REQ_CONTEXT* r = FindRequest(id);
  if (!r) return;
  SetResponse(r, text);
  // This length includes the closing 0, which ends the text in the completion's copy as well.
  r->m_length = r->m_capacity;
  r->m_status = status;
  // Set last, when response, length and status are in place, all under the same lock.
  r->m_state = ASYNC_STATE_DONE;
}

void InputQuery_SetLoginResult(int id, int split, const char* text) {
  if (!text) text = "";
  size_t length = strlen(text);
  // A split outside the text counts as its full length, which keeps the indexing by split below
  // within the text and its closing 0.
  if (split < 0 || (size_t)split > length) split = (int)length;
  // OK always carries text (at least the '#'); status is the name's length plus one, so an
  // empty name confirmed is not read as a cancel.
  int status = *text ? split + 1 : 0;
  HttpMutexHold hold;
  Remember(id, status, split, text, (size_t)split);  // the name only: the password stays out
  DIALOG_REQ_CONTEXT* r = FindRequest(id);
  if (!r) return;
  SetResponse(r, text);
  r->m_length = split;
  // Turns the separator into the end of the name, so one buffer holds two texts: "bob#pw" becomes
  // "bob" and "pw". Its status is 4, while "#" alone gives 1.
  if (*text && text[split] == '#') r->m_data[split] = 0;
  r->m_status = status;
  r->m_state = ASYNC_STATE_DONE;
}

// The record and its text stay owned here, and the next answer or InputQuery_FreeList frees the
// text.
const InputQueryResult* InputQuery_GetLastResult() { return s_Query.hasLast ? &s_Query.last : nullptr; }

int32_t InputQuery_PendingCount() {
  int32_t n = 0;
  for (DIALOG_REQ_CONTEXT* r = s_Query.pending; r; r = r->m_nextPending) ++n;
  return n;
}

// Requests deleted later still call Unpend, which then finds an empty list and does nothing.
void InputQuery_FreeList() {
  s_Query.pending = nullptr;
  MemoryManager::Free(s_Query.last.text);
  s_Query.last = {-1, 0, -1, nullptr};
  s_Query.hasLast = false;
}
