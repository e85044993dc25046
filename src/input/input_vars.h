// The built-in variables of the mouse and the keyboard: mouse_x, mouse_y, the mouse buttons,
// the keys, the last character and the typed text.
#pragma once

void InputVars_Register();
