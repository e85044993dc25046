// The gamepad family of built-ins.
#pragma once

// Registers the gamepad built-ins, loads the mapping database (the built-in text, then
// "gamecontrollerdb.txt" from the save area or the bundle, then SDL_GAMECONTROLLERCONFIG) and
// starts the platform's gamepad support, which makes the pads.
void Gamepad_RegisterBuiltins();
