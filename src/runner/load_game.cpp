// The loaded game: the game file's image, options.ini, the debug-information file with its
// tables, and the natively compiled code when one is installed. app/game_launch.cpp fills
// them at start-up; Loader_Shutdown empties them.
#include "runner/load_game.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/ini_file.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "runner/game_file.h"
#include "vm/code_object.h"

PlatformOptions g_PlatformOptions;

namespace {

// Owned here and freed last in Loader_Shutdown, because loaded data points into it.
uint8_t* s_Image = nullptr;
uint32_t s_ImageSize = 0;
IniFile* s_Ini = nullptr;

// The debug-information file and the three tables read from it.
struct {
  uint8_t* image = nullptr;
  uint32_t size = 0;
  // The three arrays are owned, but what their elements point to lies inside the debug image and
  // is not freed separately.
  const uint32_t** lineTables = nullptr;  // per code index, or null
  int32_t lineTableCount = 0;
  const char** sources = nullptr;  // per code index
  int32_t sourceCount = 0;
  const char** instanceCode = nullptr;  // per placed instance with creation code
  int32_t instanceCodeCount = 0;
} s_Debug;

const NativeCodeEntry* s_Native = nullptr;
int32_t s_NativeCount = 0;

// Copies the bytes because a chunk may start at an unaligned offset. It checks no range, so
// callers must have done so.
uint32_t DebugU32(uint32_t offset) {
  uint32_t v;
  memcpy(&v, s_Debug.image + offset, 4);
  return v;
}

// Subtracting instead of adding keeps a huge length from wrapping around. With a size of 100,
// offset 96 and length 8 fail, because only 4 bytes remain.
bool DebugHas(uint32_t offset, uint32_t length) { return offset <= s_Debug.size && length <= s_Debug.size - offset; }

// A text at an offset of the debug image; null when it does not end inside it.
const char* DebugString(uint32_t offset) {
  // Offset 0 stands for no text.
  if (offset == 0 || offset >= s_Debug.size) return nullptr;
  if (!memchr(s_Debug.image + offset, 0, s_Debug.size - offset)) return nullptr;
  return (const char*)(s_Debug.image + offset);
}

void FreeDebugTables() {
  MemoryManager::Free(s_Debug.lineTables);
  MemoryManager::Free(s_Debug.sources);
  MemoryManager::Free(s_Debug.instanceCode);
  s_Debug.lineTables = nullptr, s_Debug.sources = nullptr, s_Debug.instanceCode = nullptr;
  s_Debug.lineTableCount = s_Debug.sourceCount = s_Debug.instanceCodeCount = 0;
}

// A line table is a word count followed by that many words, 4-aligned inside the image.
const uint32_t* LineTableAt(uint32_t offset) {
  if (offset == 0 || (offset & 3) || !DebugHas(offset, 4)) return nullptr;
  uint32_t count = DebugU32(offset);
  // Dividing the remaining bytes avoids the overflow that count * 4 could have.
  if (count > (s_Debug.size - offset - 4) / 4) return nullptr;
  return (const uint32_t*)(s_Debug.image + offset);
}

// The body holds n table numbers, one per code index, then m offsets of line tables, so several
// code indices can share one table. With numbers 1 and -1 and m = 2, code 0 gets the second table
// and code 1 stays null.
void ReadDbgi(uint32_t body, uint32_t length) {
  if (length < 4) return;
  uint32_t n = DebugU32(body);
  // The first test bounds n, so 4 * n in the second cannot wrap. The second makes sure that the
  // word holding m is there.
  if (n > (length - 4) / 4 || length - 4 - 4 * n < 4) return;
  uint32_t tablesAt = body + 4 + 4 * n, m = DebugU32(tablesAt);
  if (m > (length - 8 - 4 * n) / 4) return;
  // The extra element keeps the request above zero bytes when n is 0. Entries skipped below must
  // read as null, so the array has to start cleared.
  s_Debug.lineTables = (const uint32_t**)MemoryManager::Alloc(sizeof(uint32_t*) * (uint64_t)(n + 1), "Runner/DebugInfo", __LINE__, true);
  s_Debug.lineTableCount = (int32_t)n;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t k = (int32_t)DebugU32(body + 4 + 4 * i);
    if (k >= 0 && (uint32_t)k < m) s_Debug.lineTables[i] = LineTableAt(DebugU32(tablesAt + 4 + 4 * (uint32_t)k));
  }
}

// INST and SCPT: a count of offsets, each to a string offset.
void ReadTexts(uint32_t body, uint32_t length, const char*** out, int32_t* count) {
  if (length < 4) return;
  uint32_t n = DebugU32(body);
  if (n > (length - 4) / 4) return;
  *out = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)(n + 1), "Runner/DebugInfo", __LINE__, true);
  *count = (int32_t)n;
  // Each text is reached in two steps: the list gives the place of a word, and that word gives the
  // offset of the text. An entry that leads outside the image stays null, so later indices keep
  // their positions.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = DebugU32(body + 4 + 4 * i);
    if (DebugHas(at, 4)) (*out)[i] = DebugString(DebugU32(at));
  }
}

}  // namespace

void Loader_ReadDebugInfo(const char* gamePath) {
  char path[4096 + 16];
  snprintf(path, sizeof path, "%s", gamePath);
  // The last extension is replaced: "assets/game.bin" becomes "assets/game.kxdebug" and is then
  // looked up in the bundle as "game.kxdebug". A path without a dot has no debug file.
  char* dot = strrchr(path, '.');
  if (!dot) return;
  snprintf(dot, sizeof path - (size_t)(dot - path), ".kxdebug");
  const char* name = path;
  if (strncmp(name, "assets/", 7) == 0) name += 7;
  if (!LoadSave_BundleFileExists(name)) return;
  int size = 0;
  s_Debug.image = (uint8_t*)LoadSave_ReadBundleFile(name, &size);
  // The size is still 0 when a file is too short, so the range checks refuse every offset, while
  // the image stays owned until shutdown.
  if (!s_Debug.image || size < 8) return;
  s_Debug.size = (uint32_t)size;
  // The second word must count the bytes after the 8-byte head, otherwise no chunk is read.
  if (DebugU32(4) != s_Debug.size - 8) return;
  // Each chunk is a 4-byte tag, a length and a body. One at 8 with length 20 is followed by the
  // next at 36. A length that runs past the end stops the walk but keeps the tables already read.
  for (uint32_t p = 8; p + 8 <= s_Debug.size;) {
    uint32_t length = DebugU32(p + 4);
    if (length > s_Debug.size - p - 8) break;
    char tag[5] = {0};
    memcpy(tag, s_Debug.image + p, 4);
    g_pDebugConsole->Output("Process Chunk: %s   %d\n", tag, (int)length);
    if (length > 0) {
      if (memcmp(tag, "DBGI", 4) == 0) ReadDbgi(p + 8, length);
      if (memcmp(tag, "INST", 4) == 0) ReadTexts(p + 8, length, &s_Debug.instanceCode, &s_Debug.instanceCodeCount);
      if (memcmp(tag, "SCPT", 4) == 0) ReadTexts(p + 8, length, &s_Debug.sources, &s_Debug.sourceCount);
    }
    p += 8 + length;
  }
}

IniFile* Loader_OpenIni(const char* name) {
  // The previous file is deleted, so a pointer from an earlier call or from Loader_GetIni must not
  // be used after this.
  delete s_Ini;
  s_Ini = new IniFile(name, false);
  return s_Ini;
}

uint8_t* Loader_ReadImage(const char* path, LoadSaveReadFault* fault) {
  MemoryTagPush("WAD file");
  int size = 0;
  s_Image = (uint8_t*)LoadSave_ReadFile(path, &size, fault);
  MemoryTagPop();
  s_ImageSize = s_Image ? (uint32_t)size : 0;
  return s_Image;
}

const uint32_t* DebugInfo_FindLineTable(int32_t codeIndex) {
  if (codeIndex < 0 || codeIndex >= s_Debug.lineTableCount) return nullptr;
  return s_Debug.lineTables[codeIndex];
}

// The source receives the pointers themselves, not copies of the tables, so it must be cleared
// before the tables are freed.
void Loader_FillCodeSource(CodeSource* source) {
  source->native = s_Native;
  source->nativeCount = s_NativeCount;
  source->sources = s_Debug.sources;
  source->sourceCount = s_Debug.sourceCount;
  source->debugRecords = s_Debug.lineTables;
  source->debugRecordCount = s_Debug.lineTableCount;
}

// The array is not copied and must outlive its use. A null array forces the count to 0.
void Loader_SetNativeCode(const NativeCodeEntry* entries, int32_t count) {
  s_Native = entries;
  s_NativeCount = entries ? count : 0;
}

IniFile* Loader_GetIni() { return s_Ini; }
const char* DebugInfo_InstanceCodeName(int32_t i) {
  return i >= 0 && i < s_Debug.instanceCodeCount ? s_Debug.instanceCode[i] : nullptr;
}

const uint8_t* Loader_GetDebugImage(uint32_t* size) {
  if (size) *size = s_Debug.size;
  return s_Debug.image;
}

// The order matters: the game data and the code source drop their pointers while the images and
// debug tables still exist, and only then is that memory freed.
void Loader_Shutdown() {
  GameData_Reset();
  Code_ClearSource();
  FreeDebugTables();
  MemoryManager::Free(s_Debug.image);
  s_Debug.image = nullptr;
  s_Debug.size = 0;
  delete s_Ini;
  s_Ini = nullptr;
  g_PlatformOptions = PlatformOptions();
  MemoryManager::Free(s_Image);
  s_Image = nullptr;
  s_ImageSize = 0;
}

uint8_t* Loader_GetImage() { return s_Image; }
uint32_t Loader_GetImageSize() { return s_ImageSize; }
