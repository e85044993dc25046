// The global-variable section of a saved game. Load reads the whole section before it
// changes anything: a truncated or damaged section answers false and leaves the globals
// and the set-flag table as they were.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class IBuffer;

// False when a global holds arrays nested too deep to be stored (the section is cut short).
bool GlobalVars_Save(IBuffer* buffer);
bool GlobalVars_Load(IBuffer* buffer);
// The same in two steps, for a reader that checks a whole saved game before it applies any
// of it: the section read into a record, then the record applied.
struct SavedGlobals {
  RValue* values = nullptr;
  int32_t count = 0;
  uint8_t* setFlags = nullptr;
  int32_t setFlagCount = 0;

  SavedGlobals() = default;
  SavedGlobals(const SavedGlobals&) = delete;
  SavedGlobals& operator=(const SavedGlobals&) = delete;
  ~SavedGlobals();
};
// A saved count of globals other than the game's raises "Save game format has changed";
// in quiet mode the read then answers false.
bool GlobalVars_Read(IBuffer* buffer, SavedGlobals* saved);
void GlobalVars_Apply(const SavedGlobals& saved);
