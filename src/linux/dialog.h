// Message boxes and the modal event pump.
#pragma once

// Without a dialog window, logs "ShowMessage: %s\n" on the release console.
void ShowMessage(const char* text);
void PumpEventsModal();
// The platform message pump: nothing to do on this platform.
void ProcessMessages();
