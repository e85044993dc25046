// The game image record, the load error routine and the image's checked readers.
#include "value/game_data.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

GameDataImage g_GameData;

namespace {

char s_LastError[kGameFileMessageBytes];

}  // namespace

// The constant false lets a reader log and leave in one return statement. A longer message is cut
// to fit the buffer, and each failure replaces the one before.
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
  // The search stops at the image's last byte, so an unterminated text is not followed past it.
  // The test above keeps the subtraction from wrapping.
  const void* end = memchr(g_GameData.base + offset, 0, g_GameData.size - offset);
  if (!end) return GameFile_Fail("the string at %u does not end inside the file", offset);
  *out = (const char*)(g_GameData.base + offset);
  return true;
}

// Two steps: the table gives an offset, and there a length word precedes the text. The copy goes
// by that length, so zero bytes inside the text are kept. Failures log nothing.
std::string GameData_TableText(uint32_t index) {
  if (index >= g_GameData.stringCount || !g_GameData.stringTable) return "";
  uint32_t at;
  memcpy(&at, g_GameData.stringTable + 4 * (uint64_t)index, 4);
  if (!GameData_HasRange(at, 4)) return "";
  uint32_t length = GameData_U32(at);
  // at + 4 cannot wrap, since the range test before it put the length word inside the image.
  if (!GameData_HasRange(at + 4, length)) return "";
  return std::string((const char*)g_GameData.base + at + 4, length);
}

bool GameData_Table(const uint8_t* body, uint32_t length, const char* tag, uint32_t* count, const uint8_t** offsets) {
  if (length < 4) return GameFile_Fail("chunk %s is too short for its count", tag);
  memcpy(count, body, 4);
  // Dividing the room avoids overflow: a count of 0x40000001 times 4 would wrap to 4 and seem to
  // fit. A body of 20 bytes has room for (20 - 4) / 4 = 4 entries. On failure the refused count
  // stays in *count.
  if (*count > (length - 4) / 4) return GameFile_Fail("chunk %s lists %u entries, it has room for %u", tag, *count, (length - 4) / 4);
  *offsets = body + 4;
  return true;
}

bool GameData_OpenTable(const uint8_t* body, uint32_t length, const char* tag, GameDataTable* table) {
  if (!GameData_Table(body, length, tag, &table->count, &table->offsets)) return false;
  table->body = GameDataCursor_Chunk(body, length);
  return true;
}

bool GameData_EntryOutside(const char* kind, int32_t index, const char* what, uint32_t at) {
  return GameFile_Fail("%s %d: %s at %u lies outside its chunk", kind, index, what, at);
}

// The whole entry is checked up front, but the cursor moves only past the name's word, to the
// field after it.
bool GameData_EntryName(GameDataCursor* entry, uint32_t bytes, const char* kind, int32_t index, const char** name) {
  if (!GameDataCursor_Fits(*entry, entry->at, bytes)) return GameData_EntryOutside(kind, index, "the entry", entry->at);
  return GameDataCursor_String(entry, name);
}

bool GameDataCursor_Need(const GameDataCursor& c, uint64_t bytes, const char* what) {
  if (GameDataCursor_Fits(c, c.at, bytes)) return true;
  return GameFile_Fail("%s at %u runs past its chunk", what, c.at);
}

bool GameDataCursor_U32(GameDataCursor* c, uint32_t* out) {
  if (!GameDataCursor_Need(*c, 4, "a word")) return false;
  *out = GameData_U32(c->at);
  // Moved only after a read that fitted, so a failed one leaves the cursor where it was.
  c->at += 4;
  return true;
}

bool GameDataCursor_I32(GameDataCursor* c, int32_t* out) {
  uint32_t word;
  if (!GameDataCursor_U32(c, &word)) return false;
  *out = (int32_t)word;
  return true;
}

bool GameDataCursor_F32(GameDataCursor* c, float* out) {
  uint32_t word;
  if (!GameDataCursor_U32(c, &word)) return false;
  // Copies the bit pattern, not the number: the word 0x3F800000 becomes 1.0f.
  memcpy(out, &word, 4);
  return true;
}

bool GameDataCursor_U64(GameDataCursor* c, uint64_t* out) {
  if (!GameDataCursor_Need(*c, 8, "a double word")) return false;
  memcpy(out, g_GameData.base + c->at, 8);
  c->at += 8;
  return true;
}

bool GameDataCursor_Words(GameDataCursor* c, uint32_t* out, uint32_t count, const char* what) {
  // The product is taken in 64 bits so that a huge count cannot wrap. The run is checked as a
  // whole, so out is untouched on failure.
  if (!GameDataCursor_Need(*c, 4 * (uint64_t)count, what)) return false;
  for (uint32_t k = 0; k < count; ++k, c->at += 4) out[k] = GameData_U32(c->at);
  return true;
}

const uint8_t* GameDataCursor_Bytes(GameDataCursor* c, uint64_t bytes, const char* what) {
  if (!GameDataCursor_Need(*c, bytes, what)) return nullptr;
  const uint8_t* p = g_GameData.base + c->at;
  // The cast loses nothing: the check held bytes to the 32-bit distance from at to end.
  c->at += (uint32_t)bytes;
  return p;
}

bool GameDataCursor_String(GameDataCursor* c, const char** out) {
  uint32_t offset;
  *out = nullptr;
  // Only the reference must lie within the cursor's bounds; its text may be anywhere in the image.
  // The cursor has passed the reference even when the text then fails.
  return GameDataCursor_U32(c, &offset) && GameData_String(offset, out);
}
