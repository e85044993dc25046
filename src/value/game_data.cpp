// The game image record, the load error routine and the image's checked readers.
#include "value/game_data.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

GameDataImage g_GameData;

namespace {

char s_LastError[1024];

}  // namespace

bool GameFile_Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(s_LastError, sizeof s_LastError, format, args);
  va_end(args);
  g_pReleaseConsole->Output("Failed to load the game: %s\n", s_LastError);
  return false;
}

const char* GameFile_LastError() { return s_LastError; }

void GameFile_ClearLastError() { s_LastError[0] = 0; }

bool GameData_StringChecked(uint32_t offset, const char** out) {
  *out = nullptr;
  if (offset == 0) return true;
  if (offset >= g_GameData.size) return GameFile_Fail("a string reference %u lies outside the file", offset);
  const void* end = memchr(g_GameData.base + offset, 0, g_GameData.size - offset);
  if (!end) return GameFile_Fail("the string at %u does not end inside the file", offset);
  *out = (const char*)(g_GameData.base + offset);
  return true;
}

std::string GameData_TableText(uint32_t index) {
  if (index >= g_GameData.stringCount || !g_GameData.stringTable) return "";
  uint32_t at;
  memcpy(&at, g_GameData.stringTable + 4 * (uint64_t)index, 4);
  if (!GameData_HasRange(at, 4)) return "";
  uint32_t length = GameData_U32(at);
  if (!GameData_HasRange(at + 4, length)) return "";
  return std::string((const char*)g_GameData.base + at + 4, length);
}

bool GameData_Table(const uint8_t* body, uint32_t length, const char* tag, uint32_t* count, const uint8_t** offsets) {
  if (length < 4) return GameFile_Fail("chunk %s is too short for its count", tag);
  memcpy(count, body, 4);
  if (*count > (length - 4) / 4) return GameFile_Fail("chunk %s lists %u entries, it has room for %u", tag, *count, (length - 4) / 4);
  *offsets = body + 4;
  return true;
}
