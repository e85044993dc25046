// Named constants: the built-in ones and the game's.
#pragma once

void Constant_RegisterBuiltins();
void Constant_FreeAll();
