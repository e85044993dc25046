// Results of the asynchronous dialogs (show_message_async, show_question_async,
// get_string_async, get_login_async). The dialog layer answers a request by its id: the
// listed request with that id is finished with the answer as its data, and the latest answer
// is kept.
#pragma once

struct InputQueryResult {
  int id;
  int status;  // dialogs: 1 OK/yes, 0 cancelled or closed
  int split;   // login: length of the user name inside text, else -1
  char* text;  // owned copy
};

void InputQuery_SetResult(int id, int status, const char* text);
void InputQuery_SetLoginResult(int id, int split, const char* text);
// The latest completion, or null when none is stored.
const InputQueryResult* InputQuery_GetLastResult();
