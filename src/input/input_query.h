// The asynchronous dialogs (text entry, question, message, login): each request is a record
// on the asynchronous request list and on the pending-dialog list; only the oldest pending
// dialog is on screen. The platform answers by request id, and the asynchronous stage raises
// the dialog event (63) with the answer's map.
//
// Invariants: the pending list runs newest to oldest, so the dialog on screen is its last
// element; a request leaves it only in its completion, which then shows the next. The request
// fields answers write are guarded by HttpMutex. A password reaches only the event map; it is
// never logged.
#pragma once

#include <cstdint>

#include "io/async_request.h"

constexpr int32_t ASYNC_EVENT_DIALOG = 63;

enum DialogKind : int32_t { DIALOG_TEXT_ENTRY, DIALOG_QUESTION, DIALOG_MESSAGE, DIALOG_LOGIN };

class DIALOG_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
 public:
  DIALOG_REQ_CONTEXT(DialogKind kind, AsyncCompletion completion, const char* text1, const char* text2, const char* text3);
  ~DIALOG_REQ_CONTEXT() override;

  DIALOG_REQ_CONTEXT* m_nextPending = nullptr;
  char* m_text1 = nullptr;  // caption; a login's default user name
  char* m_text2 = nullptr;  // prompt or message; a login's default password
  char* m_text3 = nullptr;  // a text entry's default text
  DialogKind m_kind;
};

// The platform's non-modal dialogs; each answers later (or at once) through
// InputQuery_SetResult or InputQuery_SetLoginResult with the id it was given.
struct InputQueryDialogs {
  void (*getString)(const char* caption, const char* text, const char* defaultText, int id) = nullptr;
  void (*question)(const char* caption, const char* text, int id) = nullptr;
  void (*message)(const char* caption, const char* text, int id) = nullptr;
  void (*login)(const char* user, const char* password, int id) = nullptr;
};
void InputQuery_InstallDialogs(const InputQueryDialogs& dialogs);
const InputQueryDialogs& InputQuery_Dialogs();

// Each makes a request, shows it when no other dialog waits, and answers its id.
int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int InputQuery_ShowQuestionAsync(const char* caption, const char* text);
int InputQuery_ShowMessageAsync(const char* caption, const char* text);
int InputQuery_LoginAsync(const char* user, const char* password);
// Puts the oldest pending dialog on screen; nothing when none waits.
void InputQuery_ShowNext();

// Answers of the platform: an id matching no request is ignored. Text entry: status 1 and
// the text after OK, 0 and "" after Cancel; question: 1 and "1" or 0 and ""; message: 1 and
// "OK", 0 and "" when closed otherwise. Login: after OK the user name, '#' and the password
// with split = the name's length; after Cancel "" and 0.
void InputQuery_SetResult(int id, int status, const char* text);
void InputQuery_SetLoginResult(int id, int split, const char* text);

// The platform's latest answer as reported (id, status, split, text), kept for inspection;
// null when none since InputQuery_FreeList.
struct InputQueryResult {
  int id;
  int status;
  int split;   // login: length of the user name inside text, else -1
  char* text;  // owned copy
};
const InputQueryResult* InputQuery_GetLastResult();
int32_t InputQuery_PendingCount();
// Forgets the pending list (the requests themselves belong to the request list) and the
// latest answer.
void InputQuery_FreeList();
