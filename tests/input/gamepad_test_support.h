// The gamepad system events posted since the last call, as "TYPE INDEX" texts.
#pragma once

#include <string>
#include <vector>

#include "test_paths.h"
#include "input/gamepad.h"
#include "support/posted_events.h"
#include "support/temp_dir.h"

// The controller database's text (tests/data), "" when it cannot be read.
inline std::string TestControllerDatabase() {
  return TestSupport::ReadTextFile(std::string(RUNNER_TEST_DATA) + "/gamecontrollerdb/gamecontrollerdb.txt");
}

inline std::vector<std::string> TakeGamepadEvents() {
  std::vector<std::string> out;
  for (PostedEventSeen& event : TakePostedEvents()) {
    if (event.number != 75 || event.texts.size() != 1 || event.numbers.size() != 1) {
      out.push_back("not a gamepad event");
      continue;
    }
    out.push_back(event.texts["event_type"] + " " + std::to_string((int)event.numbers["pad_index"]));
  }
  return out;
}
