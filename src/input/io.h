// The input layer: start-up and end of input, recording and playback files.
#pragma once

void IO_Init();
void IO_End();
void Gesture_FreeAll();
void InputQuery_FreeList();
