// The game header chunk (GEN8, and the older GEN7 and GENL read the same way). The pre-pass
// takes what start-up needs before the window exists; ReadGEN8 takes the id counters, the
// room order and the game speed. Which words exist depends on the bytecode version; a
// header shorter than its version implies is a load failure.
#include <cstring>

#include "lang/js_global.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/run_options.h"
#include "platform/save_area.h"
#include "runner/game_file.h"
#include "runner/room_order.h"
#include "value/game_header.h"

namespace {

void (*s_RegisterBuiltins)() = nullptr;

uint32_t Word(const uint8_t* body, uint32_t i) {
  uint32_t v;
  memcpy(&v, body + 4 * i, 4);
  return v;
}

// Words the pre-pass reads for a version: the last fixed field it implies, plus one.
uint32_t FixedWords(uint8_t version) {
  if (version >= 14) return 32;
  if (version >= 13) return 31;
  if (version >= 12) return 30;
  if (version >= 11) return 28;
  if (version >= 10) return 26;
  if (version >= 8) return 18;
  return 12;
}

uint32_t RoomCountWord(uint8_t version) {
  if (version >= 14) return 32;
  if (version == 13) return 31;
  if (version == 12) return 30;
  if (version == 11) return 28;
  if (version == 10) return 26;
  if (version >= 8) return 25;
  return 11;
}

bool CheckLength(const uint8_t* body, uint32_t length) {
  uint32_t needed = length >= 4 ? FixedWords(body[1]) : 12;
  // The room count must be there too; it lies past the fixed words for versions 8 and 9.
  if (length >= 4) needed = needed > RoomCountWord(body[1]) + 1 ? needed : RoomCountWord(body[1]) + 1;
  if (length / 4 < needed)
    return GameFile_Fail("the game header holds %u bytes, bytecode version %u needs %u", length,
                         length >= 4 ? body[1] : 0, needed * 4);
  return true;
}

bool ReadName(const uint8_t* body, uint32_t word, const char** out) {
  const char* text;
  if (!GameData_String(Word(body, word), &text)) return false;
  if (text) *out = text;
  return true;
}

void ReadWindow(const uint8_t* body) {
  g_GameHeader.windowWidth = (int32_t)Word(body, 15);
  g_GameHeader.windowHeight = (int32_t)Word(body, 16);
  g_GameHeader.flags = Word(body, 17);
  g_GameHeader.windowFlags = g_GameHeader.flags & (g_CmdOptions.inAWindow ? ~1u : ~0u);
}

}  // namespace

void GameFile_InstallBuiltinRegistrar(void (*registrar)()) { s_RegisterBuiltins = registrar; }

// Every layout decision hangs on the one header: a second one is a damaged file.
bool Header_PrePass(const uint8_t* body, uint32_t length) {
  if (g_GameData.header) return GameFile_Fail("the file holds two game headers");
  if (!CheckLength(body, length)) return false;
  GameHeaderValues& h = g_GameHeader;
  uint8_t version = body[1];
  g_GameData.header = body;
  g_GameData.headerLength = length;
  g_GameData.bytecodeVersion = version;
  h.bytecodeVersion = version;
  h.debugByte = body[0];
  h.configName = "Default";
  if (!ReadName(body, 2, &h.configName) || !ReadName(body, 10, &h.projectName)) return false;
  LoadSave_SetProjectName(h.projectName);
  h.gameId = (int32_t)Word(body, 5);
  if (version >= 10 && !ReadName(body, 25, &h.displayName)) return false;
  if (version >= 11) h.word26 = Word(body, 26) | (uint64_t)Word(body, 27) << 32;
  h.functionMask = version >= 12 ? (Word(body, 28) | (uint64_t)Word(body, 29) << 32) : ~0ull;
  if (version >= 13) h.steamAppId = Word(body, 30);
  if (version >= 14) h.debuggerPort = Word(body, 31);
  if (version >= 8) ReadWindow(body);
  h.steam = (h.flags & kHeaderFlagSteam) != 0;
  if (h.steam) g_CmdOptions.steam = true;
  g_GameData.newBytecode = version > 14;
  g_pDebugConsole->Output("InitVLLFunctions\n");
  g_GameData.newFormat = h.newFormat = Word(body, 11) > 1;
  if (s_RegisterBuiltins) s_RegisterBuiltins();
  return true;
}

bool ReadGEN8(const uint8_t* body, uint32_t length) {
  if (body != g_GameData.header) return GameFile_Fail("the file holds two game headers");
  GameHeaderValues& h = g_GameHeader;
  uint8_t version = body[1];
  g_GameData.header = body;
  g_GameData.headerLength = length;
  g_GameData.bytecodeVersion = version;
  h.gameId = (int32_t)Word(body, 5);
  memcpy(h.identifier, body + 24, 16);
  Room_SetLastInstanceId((int32_t)Word(body, 3));
  Room_SetLastTileId((int32_t)Word(body, 4));
  if (version >= 8) ReadWindow(body);

  uint32_t words = length / 4, countWord = RoomCountWord(version), first = countWord + 1;
  uint32_t count = Word(body, countWord);
  if (count > words - first) return GameFile_Fail("the room order lists %u rooms, the header holds %u", count, words - first);
  Room_ReadOrderList(body + 4 * first, count);
  if (h.flags & kHeaderFlagObjectSemantics) JS_InitStandardObjects();

  if (version >= 14 && g_GameData.newFormat) {
    uint32_t speedWord = first + count + 10;
    if (speedWord >= words) return GameFile_Fail("the game header ends before the game speed");
    float speed;
    memcpy(&speed, body + 4 * speedWord, 4);
    h.gameSpeed = speed;
    GameClock_SetFps(&g_GameClock, h.gameSpeed);
  }
  return true;
}
