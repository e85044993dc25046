// The interaction built-ins: dialogs (blocking and asynchronous), splash settings and shows,
// the high-score table, file-name dialogs, and with them the keyboard, mouse and gesture
// built-ins, registered in that family's order.
#pragma once

void Interaction_RegisterBuiltins();
// The caption of every dialog that has one: the window's caption once one is set.
const char* Interaction_DialogCaption();
// Frees the splash settings (process shut-down).
void Interaction_Shutdown();

// The built-ins of other platforms' tiles, charms and app bars: each answers 0 and logs
// that it is not supported.
void Win8_RegisterBuiltins();
