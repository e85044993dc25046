// The game image: the whole game data file, read once and kept writable for the run, and
// its checked readers. Strings, bytecode and resource records point into it, and the
// variable, function and texture-page fix-ups patch it in place. Invariants: no reader
// trusts a length, offset or chain before it has been checked against the image; every
// fix-up write lands inside a code blob recorded from the CODE table; any violation is a
// load failure (GameFile_Fail logs it and the reader answers false), never a read or write
// outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/bytes.h"

struct GameDataImage {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  const uint8_t* header = nullptr;
  uint32_t headerLength = 0;
  uint8_t bytecodeVersion = 0;
  bool newBytecode = false;  // bytecode version above 14
  bool newFormat = false;    // header major version above 1
  bool codePresent = false;
  uint32_t codeCount = 0;
  const uint8_t* codeTable = nullptr;  // u32 entry offsets
  uint32_t codeBegin = 0, codeEnd = 0;  // the CODE chunk's body: every blob lies inside
  uint32_t stringCount = 0;
  const uint8_t* stringTable = nullptr;  // u32 offsets of {u32 length, text}
  const uint8_t* pageItems = nullptr;    // the TPAG body
  uint32_t pageItemsLength = 0;
  uint32_t globCount = 0;
  const uint8_t* globList = nullptr;
  int32_t gameEndCount = 0;  // -1 once the game-end codes have run
  const uint8_t* gameEndList = nullptr;
  int32_t* textureMap = nullptr;  // file texture number -> run-time texture id
  int32_t textureCount = 0;
  int32_t globalVariableCount = 0;
  int32_t instanceVariableCount = 0;
  int32_t localVariableCount = 0;
};

extern GameDataImage g_GameData;

// The load error routine: logs "Failed to load the game: <message>" on the release console
// and remembers the message until the next load starts; always answers false.
bool GameFile_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* GameFile_LastError();
void GameFile_ClearLastError();  // a load starts

// Checked views of the image, by absolute offset.
inline bool GameData_HasRange(uint32_t offset, uint32_t length) {
  return offset <= g_GameData.size && length <= g_GameData.size - offset;
}
inline uint32_t GameData_U32(uint32_t offset) {  // the caller has checked the range
  return Bytes_U32(g_GameData.base + offset);
}
inline uint32_t GameData_OffsetOf(const void* p) { return (uint32_t)((const uint8_t*)p - g_GameData.base); }

// A string reference: 0 gives null with true; an offset whose text does not end inside
// the image fails.
bool GameData_StringChecked(uint32_t offset, const char** out);  // the whole check, with the message
// True for a text that ends within 64 bytes and lies outside the code: a sound name, found
// with a few word reads.
inline bool GameData_IsShortText(uint32_t offset) {
  constexpr uint32_t kQuick = 64;
  const uint32_t size = g_GameData.size;
  if (offset == 0 || offset >= size || size - offset < kQuick ||
      (offset < g_GameData.codeEnd && offset + kQuick > g_GameData.codeBegin))
    return false;
  const uint8_t* text = g_GameData.base + offset;
  for (uint32_t k = 0; k < kQuick; k += 8) {
    uint64_t w;
    memcpy(&w, text + k, 8);
    if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) return true;  // a zero byte
  }
  return false;
}
inline bool GameData_String(uint32_t offset, const char** out) {
  if (GameData_IsShortText(offset)) return *out = (const char*)(g_GameData.base + offset), true;
  return GameData_StringChecked(offset, out);
}
// Entry index of the code's string table as a text; "" outside the table or the file.
std::string GameData_TableText(uint32_t index);
// A resource table at the start of a chunk body: count and offsets, checked to fit.
bool GameData_Table(const uint8_t* body, uint32_t length, const char* tag, uint32_t* count, const uint8_t** offsets);
