// An instance's record in a saved game.
#pragma once

class CInstance;
class IBuffer;

// False when a variable holds arrays nested too deep to be stored (the record is cut short).
bool CInstance_WriteState(CInstance* instance, IBuffer* buffer);
// False (instance unchanged) when the record is truncated or damaged.
bool CInstance_ReadState(CInstance* instance, IBuffer* buffer, bool addToObjectList);
