// Saved games: the whole running state written to a binary buffer or a file in the save
// area, and loads queued until the start of the next frame step.
//
// A saved game is outside input. A load reads and checks the whole save into staging
// records (rooms with their layers and instances, the run state, the globals) before it
// touches the running game; only a complete, valid save replaces it, and a refused one
// leaves every room, instance and global as it was. The queue holds at most one load: a
// file load keeps its own buffer (freed after the load, whatever its outcome), a buffer
// load names the script's buffer, which is looked up again when the load is applied.
#pragma once

#include <cstdint>

class CRoom;
class IBuffer;

constexpr int32_t kSaveGameVersion = 852;

// Appends a saved game to the buffer at its position; false when no buffer has the id. A
// room with a physics world raises "ERROR: game_save unavailable for rooms using physics".
// A value holding arrays nested deeper than a load reads fails the save with a warning, the
// buffer's position and used size as they were.
bool Game_SaveToBuffer(int32_t bufferId);
// Into the save area through a temporary file, renamed over the old save only when every
// byte was written; a failed write (or a value nested too deep) logs a warning and keeps the
// old save.
void Game_SaveToFile(const char* name);
// Reads the file (save area first, then the bundle) and queues it.
void Game_LoadFromFile(const char* name);
bool Game_QueueLoadFromBuffer(int32_t bufferId);
// First thing of every frame step: forgets the keyboard and mouse state and applies the
// queued load; false when none is queued or the save was refused.
bool Game_ApplyQueuedLoad();
// Forgets a queued load (its file's buffer freed): a restart asked for after it wins.
void Game_DropQueuedLoad();

// The room block. The reader fills a newly constructed room that is in no table, adding its
// layers and its instances (on its lists and the collector's roots only); false when the
// block is cut short or damaged, with the room then holding part of it. The writer answers
// false when a value is nested too deep to be stored, the block then cut short.
bool Room_WriteToBuffer(CRoom* room, IBuffer* buffer);
bool Room_ReadFromBuffer(CRoom* room, IBuffer* buffer);
// Frees a room made by Room_ReadFromBuffer that never went into the live table.
void Room_FreeStaged(CRoom* room);

// Hands the four built-ins and the frame step their back ends.
void Game_InstallSaveHooks();
