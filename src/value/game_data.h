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
// and remembers the message (cut to kGameFileMessageBytes) until the next load starts; always
// answers false.
constexpr size_t kGameFileMessageBytes = 1024;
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

// A read position in the image, by absolute offset, inside the bounds it may not leave: the
// whole image or one chunk body. Every read through a cursor is checked here; one that does
// not fit reads nothing, logs "<what> at <offset> runs past its chunk" and answers false.
struct GameDataCursor {
  uint32_t at;         // the next read
  uint32_t end;        // no read passes it
  uint32_t begin = 0;  // no entry or block offset lies before it
};

inline GameDataCursor GameDataCursor_Image(uint32_t at) { return GameDataCursor{at, g_GameData.size}; }
// At the start of the body, bounded by it.
inline GameDataCursor GameDataCursor_Chunk(const uint8_t* body, uint32_t length) {
  const uint32_t start = GameData_OffsetOf(body);
  return GameDataCursor{start, start + length, start};
}
// The same bounds, at another offset (checked by the reads that follow).
inline GameDataCursor GameDataCursor_Moved(GameDataCursor c, uint32_t at) { return c.at = at, c; }
// True when the bytes from offset at lie inside the bounds; logs nothing.
inline bool GameDataCursor_Fits(const GameDataCursor& c, uint32_t at, uint64_t bytes) {
  return at >= c.begin && at <= c.end && bytes <= (uint64_t)(c.end - at);
}
// The bytes from the read position: true when they fit, else the load failure.
bool GameDataCursor_Need(const GameDataCursor& c, uint64_t bytes, const char* what);
bool GameDataCursor_U32(GameDataCursor* c, uint32_t* out);
bool GameDataCursor_I32(GameDataCursor* c, int32_t* out);
bool GameDataCursor_F32(GameDataCursor* c, float* out);
bool GameDataCursor_U64(GameDataCursor* c, uint64_t* out);
// count consecutive words, as a record of fixed layout.
bool GameDataCursor_Words(GameDataCursor* c, uint32_t* out, uint32_t count, const char* what);
// Bytes read in place (they stay in the image); null after the load failure.
const uint8_t* GameDataCursor_Bytes(GameDataCursor* c, uint64_t bytes, const char* what);
// A string reference: null for 0; fails when the text does not end inside the image.
bool GameDataCursor_String(GameDataCursor* c, const char** out);

// The load failure of a part of an entry that lies outside its chunk: "<kind> <index>: <what>
// at <at> lies outside its chunk".
bool GameData_EntryOutside(const char* kind, int32_t index, const char* what, uint32_t at);
// An entry of at least bytes that starts with its name: its room is checked (the failure names
// "the entry"), then the name is read.
bool GameData_EntryName(GameDataCursor* entry, uint32_t bytes, const char* kind, int32_t index, const char** name);

// A resource table at the start of a chunk body: a count, then that many entry offsets.
struct GameDataTable {
  uint32_t count = 0;
  const uint8_t* offsets = nullptr;
  GameDataCursor body{};  // the chunk body the table starts
};
// The count and offsets, checked to fit the body.
bool GameData_OpenTable(const uint8_t* body, uint32_t length, const char* tag, GameDataTable* table);
// Calls read(i, entry) for each entry in order, until one answers false; entry is bounds moved
// to the entry's offset (0 for an empty entry, which each reader treats as it must).
template <typename Read>
bool GameData_ForEachEntry(const GameDataTable& table, const GameDataCursor& bounds, Read&& read) {
  for (uint32_t i = 0; i < table.count; ++i)
    if (!read(i, GameDataCursor_Moved(bounds, Bytes_U32(table.offsets + 4 * (uint64_t)i)))) return false;
  return true;
}
