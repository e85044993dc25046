// A game run whose frames take input through the platform's event handlers, with the real
// keyboard, mouse and gesture stages; the trace keeps the events run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/event_copy.h"
#include "input/gesture.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "input/input_events.h"
#include "runner/game_run_support.h"
#include "sprite/sprite.h"

namespace input_run_test {

using Lines = std::vector<std::string>;

class InputRun : public game_run_test::GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    g_InputState = IOFrameState();
    Input_ResetLive();
    IO_Init();
    IO_StartFrame();  // the first snapshot copies the frame copy into the event copy
    RunInputLink link;
    link.startFrame = IO_StartFrame;
    link.keyboardEvents = IO_DispatchKeyboardEvents;
    link.mouseEvents = IO_DispatchMouseEvents;
    link.clear = IO_Clear;
    Run_InstallInputLink(link);
  }
  void TearDown() override {
    GameRun::TearDown();
    Run_InstallInputLink(RunInputLink());
    SpriteTable_Clear();
    Gesture_Shutdown();
    IO_Shutdown();
    Input_ResetLive();
  }

  // One frame's trace lines holding any of the kinds, then the trace is cleared.
  static Lines FrameOf(std::initializer_list<const char*> kinds) {
    Frames(1);
    Lines out;
    for (const std::string& line : Trace())
      for (const char* kind : kinds)
        if (line.find(kind) != std::string::npos) out.push_back(line);
    ClearTrace();
    return out;
  }
};

}  // namespace input_run_test
