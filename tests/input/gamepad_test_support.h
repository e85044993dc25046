// The gamepad system events posted since the last call, as "TYPE INDEX" texts.
#pragma once

#include <string>
#include <vector>

#include "input/gamepad.h"
#include "support/temp_dir.h"

// The shared controller database's text, "" when the shared test data is not there.
inline std::string SharedControllerDatabase() {
  return TestSupport::ReadTextFile(std::string(RUNNER_SHARED_DATA) + "/gamecontrollerdb/gamecontrollerdb.txt");
}

inline std::vector<std::string> TakeGamepadEvents() {
  GamepadSystemEvent events[kGamepadSlots];
  std::vector<std::string> out;
  int32_t n = Gamepad_TakeSystemEvents(events, kGamepadSlots);
  for (int32_t i = 0; i < n; ++i) out.push_back(std::string(events[i].type) + " " + std::to_string(events[i].padIndex));
  return out;
}
