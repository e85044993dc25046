// The interaction built-ins: dialogs (blocking and asynchronous), splash settings and shows,
// the high-score table, file-name dialogs, and with them the keyboard, mouse and gesture
// built-ins, registered in that family's order.
#pragma once

void Interaction_RegisterBuiltins();
