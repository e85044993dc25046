// Saved games: the whole running state written to a binary buffer or a file in the save
// area.
#pragma once

#include <cstdint>

class CRoom;
class IBuffer;

constexpr int32_t kSaveGameVersion = 852;

// Appends a saved game to the buffer at its position; false when no buffer has the id. A
// room with a physics world raises "ERROR: game_save unavailable for rooms using physics".
bool Game_SaveToBuffer(int32_t bufferId);
// Into the save area through a temporary file, renamed over the old save only when every
// byte was written; a failed write logs a warning and keeps the old save.
void Game_SaveToFile(const char* name);
// The room block.
void Room_WriteToBuffer(CRoom* room, IBuffer* buffer);
