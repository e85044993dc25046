#include "linux/dialog.h"

#include "platform/console.h"

void ShowMessage(const char* text) { g_pReleaseConsole->Output("ShowMessage: %s\n", text); }
void PumpEventsModal() {}
void ProcessMessages() {}
