// The runner's own dialogs, drawn in the hidden dialog window: message boxes, questions,
// text entry, the login form and the runtime error box, and the modal event pump. Under
// "-headless" (and without a dialog window) nothing is shown: the text is logged and the
// caller goes on as if the first button (OK, YES, Abort) had been chosen.
#pragma once

#include "platform/host_hooks.h"  // ShowMessage and ShowErrorForm reach these dialogs through it

// Installs the message box and the error box below as the host's hooks (start-up).
void Dialog_InstallHooks();
// Runs X events while a dialog is open and the game (or the splash) runs; without an open
// dialog it drains the queue once and swaps once.
void PumpEventsModal();
// The platform message pump: nothing to do on this platform.
void ProcessMessages();
bool Dialog_IsOpen();

// Modal text entry: *out receives a new copy of the text (free with MemoryManager::Free);
// true when OK was chosen.
bool DialogGetString(const char* caption, const char* text, const char* defaultText, char** out);
int DialogShowQuestion(const char* caption, const char* text);  // 1 yes, 0 no

// Non-modal dialogs of the asynchronous queue; their answers go to InputQuery_SetResult
// or InputQuery_SetLoginResult with the request id.
void DialogShowMessageAsync(const char* caption, const char* text, int id);
void DialogShowQuestionAsync(const char* caption, const char* text, int id);
void DialogGetStringAsync(const char* caption, const char* text, const char* defaultText, int id);
void DialogLoginAsync(const char* user, const char* password, int id);
