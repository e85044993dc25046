/*
 * Gives three input entry points empty bodies, so calling them does nothing.
 */
#include "input/io.h"

void IO_Init() {}
void IO_End() {}
void Gesture_FreeAll() {}
