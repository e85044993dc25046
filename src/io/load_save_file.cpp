/*
 * Gives named files and loose bytes a stream-like interface with the work done in memory.
 * NewHandle builds a handle, and LoadSave_FOpen then names and marks the ones to be written back.
 * Reads, writes and seeks share one position, the buffer's own, so each starts where the last one
 * stopped. End sets the limit for reading and for the bytes saved on close. A handle must not be
 * used after LoadSave_FClose, which queues its release.
 */
#include "io/load_save_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "buffer/buffer.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "value/args.h"

namespace {

constexpr const char* kTag = "Files/IO/LoadSaveFOpen";
constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
// Longest number text LoadSave_FReadReal converts; the rest of a longer one stays unread.
constexpr int32_t kMaxNumberText = 512;

bool Has(const char* mode, char letter) { return strchr(mode, letter) != nullptr; }

LoadSaveHandle* NewHandle(const void* bytes, int32_t length) {
  LoadSaveHandle* handle = new LoadSaveHandle{new Buffer_Standard(length, BUFFER_GROW, 1), false, nullptr, false};
  if (length > 0) handle->buffer->WriteBlock(bytes, 1, length);
  // The write above leaves the position after the last byte, so without this seek the first read
  // would find the end.
  handle->buffer->Seek(BUFFER_SEEK_START, 0);
  return handle;
}

int32_t End(const LoadSaveHandle* handle) { return handle->buffer->m_usedSize; }

}  // namespace

LoadSaveHandle* LoadSave_FOpen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  LoadSaveHandle* handle = nullptr;
  // "w+" reads nothing and starts empty even when the file exists, while "r+" keeps its bytes.
  if (Has(mode, 'r') || Has(mode, 'a')) {
    int length = 0;
    void* bytes = LoadSave_ReadBundleFile(name, &length);
    if (!bytes) bytes = LoadSave_ReadSaveFile(name, &length);
    if (bytes) {
      handle = NewHandle(bytes, length);
      // The mark is stepped over, not removed: the bytes EF BB BF 41 start at position 3 with a
      // size of 4, and a write-back saves all four. The length test keeps the compare inside a
      // shorter file.
      if (Has(mode, 't') && length > 2 && memcmp(bytes, kByteOrderMark, sizeof kByteOrderMark) == 0)
        handle->buffer->Seek(BUFFER_SEEK_START, (int32_t)sizeof kByteOrderMark);
      MemoryManager::Free(bytes);
    }
  }
  if (Has(mode, 'w') || Has(mode, 'a') || Has(mode, '+')) {
    if (!handle)
      handle = NewHandle(nullptr, 0);
    else if (Has(mode, 'a'))
      handle->buffer->Seek(BUFFER_SEEK_START, End(handle));
    size_t n = strlen(name) + 1;
    handle->name = (char*)MemoryManager::Alloc(n, kTag, __LINE__, false);
    memcpy(handle->name, name, n);
    handle->writeBack = true;
  }
  if (handle) handle->textMode = Has(mode, 't');
  return handle;
}

LoadSaveHandle* LoadSave_FOpenBytes(const char* bytes, int32_t length) {
  return NewHandle(bytes, length > 0 ? length : 0);
}

bool LoadSave_FClose(LoadSaveHandle* handle) {
  if (!handle) return false;
  bool ok = true;
  if (handle->writeBack && handle->name) ok = handle->buffer->Save(handle->name, 0, End(handle));
  handle->writeBack = false;
  // a built-in may still hold it
  Builtin_DeferFree(handle, [](void* p) {
    // The name came from MemoryManager, the buffer and the handle from new, so each goes back the
    // same way.
    auto* dead = (LoadSaveHandle*)p;
    MemoryManager::Free(dead->name);
    delete dead->buffer;
    delete dead;
  });
  return ok;
}

int32_t LoadSave_FRead(void* destination, int32_t size, int32_t count, LoadSaveHandle* handle) {
  if (!handle || !destination || size <= 0 || count <= 0) return 0;
  IBuffer* b = handle->buffer;
  int64_t left = (int64_t)End(handle) - b->m_position;
  // Widened before the multiply, as 65536 items of 65536 bytes overflow an int32. The result
  // counts bytes, not items: 3 items of 4 with 10 bytes left copy 10.
  int64_t n = (int64_t)size * count;
  if (left <= 0) return 0;
  if (n > left) n = left;
  memcpy(destination, b->m_data + b->m_position, (size_t)n);
  b->m_position += (int32_t)n;
  return (int32_t)n;
}

int32_t LoadSave_FWrite(const void* data, int32_t size, int32_t count, LoadSaveHandle* handle) {
  if (!handle || !data || size <= 0 || count <= 0) return 0;
  int64_t n = (int64_t)size * count;
  if (n > kBufferMaxSize) return 0;
  // WriteRaw grows by doubling, so a file written byte by byte costs linear time.
  return handle->buffer->WriteRaw(BUFFER_U8, (const uint8_t*)data, (int32_t)n) == BUFFER_OK ? (int32_t)n : 0;
}

int32_t LoadSave_FWriteText(LoadSaveHandle* handle, const char* text) {
  if (!handle || !text || !*text) return 0;
  // Counting first sizes the copy exactly: "a\nb\r\n" has one lone feed in 5 bytes, so 6 are
  // written. The look back stops at the start of this text.
  size_t length = strlen(text), lone = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
  if (lone == 0) return LoadSave_FWrite(text, 1, (int32_t)length, handle);
  char* copy = (char*)MemoryManager::Alloc(length + lone, kTag, __LINE__, false);
  size_t k = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy[k++] = '\r';
    copy[k++] = text[i];
  }
  int32_t written = LoadSave_FWrite(copy, 1, (int32_t)k, handle);
  MemoryManager::Free(copy);
  return written;
}

int32_t LoadSave_FTell(LoadSaveHandle* handle) { return handle ? handle->buffer->m_position : 0; }

int32_t LoadSave_FSeek(LoadSaveHandle* handle, int32_t offset, int32_t whence) {
  if (!handle) return 0;
  IBuffer* b = handle->buffer;
  switch (whence) {
    case 0: return b->Seek(BUFFER_SEEK_START, offset);
    case 1: return b->Seek(BUFFER_SEEK_RELATIVE, offset);
    case 2: {
      // The offset counts backwards: in a file of 100 bytes, 10 gives 90, 150 gives 0 and a
      // negative one gives 100.
      int32_t back = offset > 0 ? offset : 0;
      return b->Seek(BUFFER_SEEK_START, End(handle) - (back < End(handle) ? back : End(handle)));
    }
    default: return b->m_position;
  }
}

int32_t LoadSave_FSize(LoadSaveHandle* handle) { return handle ? End(handle) : 0; }

bool LoadSave_FEof(LoadSaveHandle* handle) { return !handle || handle->buffer->m_position >= End(handle); }

bool LoadSave_FEoln(LoadSaveHandle* handle) {
  if (LoadSave_FEof(handle)) return true;
  uint8_t c = handle->buffer->m_data[handle->buffer->m_position];
  return c == '\r' || c == '\n';
}

int LoadSave_FGetC(LoadSaveHandle* handle) {
  if (!handle) return kLoadSaveEndOfFile;
  IBuffer* b = handle->buffer;
  if (b->m_position < 0 || b->m_position >= End(handle)) {
    // The position moves on past the end but stops growing at kBufferMaxSize. A stored byte 0xFF
    // also gives 255, so LoadSave_FEof before the call is what tells the two apart.
    if (b->m_position < kBufferMaxSize) ++b->m_position;
    return kLoadSaveEndOfFile;
  }
  return b->m_data[b->m_position++];
}

// The span points into the buffer and has no closing zero, so use it before a write can move the
// data. On "ab\r\ncd" it is 4 bytes with the break and 2 without, which leaves the position on the
// '\r'; another call without the break then gives 0.
int32_t LoadSave_FLineSpan(LoadSaveHandle* handle, bool withBreak, const char** start) {
  *start = "";
  if (LoadSave_FEof(handle) || handle->buffer->m_position < 0) return 0;
  IBuffer* b = handle->buffer;
  const uint8_t* from = b->m_data + b->m_position;
  const uint8_t* end = b->m_data + End(handle);
  const uint8_t* stop = end;
  if (withBreak) {
    const void* feed = memchr(from, '\n', (size_t)(end - from));
    if (feed) stop = (const uint8_t*)feed + 1;
  } else {
    for (const uint8_t* p = from; p < end; ++p)
      if (*p == '\r' || *p == '\n') {
        stop = p;
        break;
      }
  }
  *start = (const char*)from;
  b->m_position += (int32_t)(stop - from);
  return (int32_t)(stop - from);
}

int32_t LoadSave_FReadReal(LoadSaveHandle* handle, double* value) {
  if (value) *value = 0;
  if (!handle) return 0;
  IBuffer* b = handle->buffer;
  int32_t end = End(handle);
  if (b->m_position < 0) return 0;
  while (b->m_position < end && isspace(b->m_data[b->m_position])) ++b->m_position;
  // strtod needs a closing zero that the buffer does not promise: convert a bounded copy.
  char text[kMaxNumberText + 1];
  int32_t n = end - b->m_position;
  if (n <= 0) return 0;
  if (n > kMaxNumberText) n = kMaxNumberText;
  memcpy(text, b->m_data + b->m_position, (size_t)n);
  text[n] = 0;
  char* stop = text;
  double v = strtod(text, &stop);
  // stop stays at text when nothing converts, which makes this 0. From "  12.5x" it is 4: the
  // skipped spaces are not counted, though the position has moved over them.
  int32_t taken = (int32_t)(stop - text);
  if (value) *value = taken > 0 ? v : 0;
  b->m_position += taken;
  return taken;
}
