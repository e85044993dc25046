// Start-up and shut-down of the input layer: its tables, the gamepads' platform side and the
// record/playback file.
#include "input/input_start.h"

#include "input/gamepad.h"
#include "input/input_recording.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"

void IO_Init() {
  IO_Clear();
  IO_ClearTouches();
  IO_KeyboardUnsetMap();
  IO_OpenRecordFile();
  IO_AllocVirtualButtons();
}

void IO_Shutdown() {
  Gamepad_ShutdownPlatform();
  IO_CloseRecordFile();
  IO_FreeVirtualButtons();
}
