// The debug-information file's image and its three tables.
#include "runner/debug_file.h"

#include <cstring>
#include <string>

#include "linux/save_area.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

// Holds one debug image and answers lookups from a code index to its position table or source
// text. Loading takes ownership of the block, frees the previous one and walks the chunks once,
// noting where the bodies of interest lie. The lookups then follow offsets through those bodies
// and test each one against the sizes before reading. All chunk pointers, and the pointers handed
// to callers, point into the image, so they end with DebugFile_Free. With nothing loaded the chunk
// pointers are null and the lookups answer null.
struct {
  uint8_t* image = nullptr;
  uint32_t size = 0;
  const uint8_t* dbgi = nullptr;  // chunk bodies
  uint32_t dbgiLength = 0;
  const uint8_t* scpt = nullptr;
  uint32_t scptLength = 0;
  const uint8_t* inst = nullptr;
  uint32_t instLength = 0;
} s_Debug;

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The offset is tested first so that the subtraction cannot wrap: with size 100, offset 96 and
// length 4 fit, length 5 does not.
bool Fits(uint64_t offset, uint64_t length) { return offset <= s_Debug.size && length <= s_Debug.size - offset; }

// A NUL-terminated text at an offset of the image; null when it leaves the image.
const char* Text(uint32_t offset) {
  if (offset == 0 || offset >= s_Debug.size) return nullptr;
  if (!memchr(s_Debug.image + offset, 0, s_Debug.size - offset)) return nullptr;
  return (const char*)(s_Debug.image + offset);
}

}  // namespace

bool DebugFile_SetImage(uint8_t* image, uint32_t size) {
  DebugFile_Free();
  // The length word at byte 4 counts what follows the 8-byte header, so a 108-byte file must say
  // 100.
  if (!image || size < 8 || memcmp(image, "FORM", 4) != 0 || U32(image + 4) != size - 8) {
    MemoryManager::Free(image);
    return false;
  }
  s_Debug.image = image;
  s_Debug.size = size;
  for (uint32_t p = 8; p + 8 <= size;) {
    uint32_t length = U32(image + p + 4);
    // A chunk that overruns the image ends the walk; the chunks already noted stay usable.
    if (length > size - p - 8) break;
    const uint8_t* body = image + p + 8;
    g_pDebugConsole->Output("Process Chunk: %.4s   %u\n", (const char*)(image + p), length);
    if (memcmp(image + p, "DBGI", 4) == 0) s_Debug.dbgi = body, s_Debug.dbgiLength = length;
    if (memcmp(image + p, "SCPT", 4) == 0) s_Debug.scpt = body, s_Debug.scptLength = length;
    if (memcmp(image + p, "INST", 4) == 0) s_Debug.inst = body, s_Debug.instLength = length;
    p += 8 + length;
  }
  return true;
}

void DebugFile_LoadFor(const char* gameName) {
  if (!gameName) return;
  std::string name = gameName;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  name = name.substr(0, dot) + ".kxdebug";
  if (!LoadSave_BundleFileExists(name.c_str())) return;
  int size = 0;
  uint8_t* image = (uint8_t*)LoadSave_ReadBundleFile(name.c_str(), &size);
  // The image is handed over even on failure, so it must not be freed here.
  if (image && !DebugFile_SetImage(image, (uint32_t)size))
    g_pReleaseConsole->Output("Debug information %s is malformed, ignored\n", name.c_str());
}

void DebugFile_Free() {
  MemoryManager::Free(s_Debug.image);
  s_Debug = {};
}

const uint32_t* DebugInfo_FindLineTable(int32_t codeIndex) {
  const uint8_t* b = s_Debug.dbgi;
  uint32_t length = s_Debug.dbgiLength;
  if (!b || codeIndex < 0 || length < 4) return nullptr;
  uint32_t n = U32(b);
  if (n > (length - 4) / 4 || (uint32_t)codeIndex >= n) return nullptr;
  int32_t table = (int32_t)U32(b + 4 + 4 * (uint64_t)codeIndex);
  // The body is a count n, n table numbers, a count m, then m image offsets. With n = 3 the second
  // count lies at byte 16 and the offset of table t at 20 + 4t.
  uint64_t at = 4 + 4 * (uint64_t)n;
  if (at + 4 > length) return nullptr;
  uint32_t m = U32(b + at);
  if (table < 0 || (uint32_t)table >= m || at + 4 + 4 * (uint64_t)m > length) return nullptr;
  uint32_t offset = U32(b + at + 4 + 4 * (uint64_t)table);
  if (offset == 0 || offset % 4 || !Fits(offset, 4)) return nullptr;
  uint32_t words = U32(s_Debug.image + offset);
  if (!Fits(offset + 4ull, 4ull * words)) return nullptr;
  return (const uint32_t*)(s_Debug.image + offset);
}

const char* DebugInfo_FindSource(int32_t codeIndex) {
  const uint8_t* b = s_Debug.scpt;
  uint32_t length = s_Debug.scptLength;
  if (!b || codeIndex < 0 || length < 4) return nullptr;
  uint32_t count = U32(b);
  if (count > (length - 4) / 4 || (uint32_t)codeIndex >= count) return nullptr;
  uint32_t entry = U32(b + 4 + 4 * (uint64_t)codeIndex);
  if (!Fits(entry, 4)) return nullptr;
  // Two steps: the chunk gives the offset of an entry, and the first word of that entry is the
  // offset of the text.
  return Text(U32(s_Debug.image + entry));
}
