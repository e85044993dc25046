// The game's structure for the debugger (command 2) and the debug-information file as it
// was loaded (command 21). Code is named by its index and by its code address
// (Breakpoints_CodeAddress), never by a memory address.
#pragma once

#include <cstdint>

class IBuffer;
struct kxSocket;

constexpr uint32_t kGameDataVersion = 13;
constexpr uint32_t kGameDataPlatform = 6;  // os_type of Linux
constexpr int32_t kGameDataNameLimit = 255;  // longer local names are cut

// Section tags, read as text from the most significant byte.
enum GameDataTag : uint32_t {
  GAMEDATA_VERSION = 0x5645525F,   // VER_
  GAMEDATA_CODE = 0x434F4445,      // CODE
  GAMEDATA_OBJECTS = 0x4F424A5F,   // OBJ_
  GAMEDATA_SCRIPTS = 0x53435254,   // SCRT
  GAMEDATA_NAMES = 0x46554E43,     // FUNC
  GAMEDATA_ROOMS = 0x43434F44,     // CCOD
  GAMEDATA_TIMELINES = 0x544D4C4E, // TMLN
};

void Debug_SendGameData(kxSocket* client, IBuffer* reply);
void Debug_SendKXDebug(kxSocket* client, IBuffer* reply);
