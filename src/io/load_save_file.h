// Buffered file handles: opening reads the whole file into a grow buffer, every read, write
// and seek works on that buffer, and closing writes the buffer back to the save area when
// the handle was opened for writing. No operating-system file stays open in between.
//
// The file's end is the buffer's used size: the file's length after an open that read it,
// how far it has been written since. Reads never pass it, so a grow buffer's spare room
// never reads as file bytes.
#pragma once

#include <cstdint>

class IBuffer;

struct LoadSaveHandle {
  IBuffer* buffer;
  bool textMode;
  char* name;  // null for read-only handles
  bool writeBack;
};

constexpr int kLoadSaveEndOfFile = 255;  // what LoadSave_FGetC gives at the end

// Mode letters: 't' text (a leading UTF-8 byte-order mark is skipped), 'r' and 'a' read
// the file (bundle first, then save area), 'w', 'a' and '+' write back on close, 'a'
// starts at the end. Null when nothing was read and no write letter was given.
LoadSaveHandle* LoadSave_FOpen(const char* name, const char* mode);
// A read-only handle over a copy of the bytes.
LoadSaveHandle* LoadSave_FOpenBytes(const char* bytes, int32_t length);
// Writes back when marked; false when that write failed.
bool LoadSave_FClose(LoadSaveHandle* handle);
int32_t LoadSave_FRead(void* destination, int32_t size, int32_t count, LoadSaveHandle* handle);
int32_t LoadSave_FWrite(const void* data, int32_t size, int32_t count, LoadSaveHandle* handle);
// Writes the text with every '\n' not preceded by '\r' as "\r\n"; the bytes written.
int32_t LoadSave_FWriteText(LoadSaveHandle* handle, const char* text);
int32_t LoadSave_FTell(LoadSaveHandle* handle);
// whence 0 from the start, 1 from the position, 2 back from the end; the new position.
int32_t LoadSave_FSeek(LoadSaveHandle* handle, int32_t offset, int32_t whence);
int32_t LoadSave_FSize(LoadSaveHandle* handle);
bool LoadSave_FEof(LoadSaveHandle* handle);
bool LoadSave_FEoln(LoadSaveHandle* handle);
// The byte at the position, advancing; kLoadSaveEndOfFile at the end (still advancing).
int LoadSave_FGetC(LoadSaveHandle* handle);
// The bytes from the position to the line's end, which the position then passes: with the
// '\n' that ends it when withBreak, else up to (not over) the first '\r' or '\n'.
int32_t LoadSave_FLineSpan(LoadSaveHandle* handle, bool withBreak, const char** start);
// Skips white space and reads a number; the characters taken (0 leaves value 0, no move).
int32_t LoadSave_FReadReal(LoadSaveHandle* handle, double* value);
