/*
 * Gives scripts text and binary files through small integer ids, each an index into one of two
 * fixed slot tables. An open builtin turns the name into a path, opens a handle and stores it in a
 * free slot; later calls find the slot again from the id and work on that handle. Text and binary
 * ids are separate, so text file 1 and binary file 1 can be open together. Written data is put
 * back to its file when the handle closes, so closing has a result of its own and open files must
 * be closed before the tables are cleared.
 */
#include "io/file_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffer/buffer.h"
#include "io/load_save_file.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

// Ids run from 1 to 31, so at most 31 text files and 31 binary files are open at once.
constexpr int kFileSlots = 32;  // slot 0 is never used
constexpr const char* kFromStringName = "FileFromString";

// TEXT_CLOSED is zero and the slot's default, so a reset slot counts as free.
enum TextMode : int32_t { TEXT_CLOSED = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

struct TextSlot {
  char* name = nullptr;  // as the game gave it, for the console
  LoadSaveHandle* handle = nullptr;
  int32_t mode = TEXT_CLOSED;
};

struct BinarySlot {
  char* name = nullptr;  // as the game gave it, for the console
  char* path = nullptr;  // where it is written, and opened again by a rewrite
  // The number the game passed to file_bin_open: 0 reads, 1 writes, 2 does both. A rewrite changes
  // it to 1.
  int32_t mode = 0;
  LoadSaveHandle* handle = nullptr;
  // Kept apart from the mode because mode 0 already means reading, and apart from the handle
  // because a rewrite that cannot reopen its file leaves an open slot with a null handle.
  bool open = false;
};

// Both tables sit in one struct so that a single assignment resets every slot.
struct FileTables {
  TextSlot text[kFileSlots];
  BinarySlot binary[kFileSlots];
};
FileTables s_Files;

// The old name is freed before the new one is copied, so name must not point into the slot's own
// string. On a slot's first use the freed pointer is null.
void SetName(char*& slotName, const char* name) {
  MemoryManager::Free(slotName);
  slotName = String_Duplicate(name);
}

bool ValidId(int32_t id) { return id >= 1 && id < kFileSlots; }

// ---- text files ----

int FreeTextSlot() {
  // The search only finds a slot and does not reserve it: the slot is taken when OpenText sets its
  // mode, so an open that fails in between has nothing to undo.
  for (int id = 1; id < kFileSlots; ++id)
    if (s_Files.text[id].mode == TEXT_CLOSED) return id;
  VM_Error("Cannot open another file (maximum exceeded).");
  return -1;
}

// The slot of an open text file in the mode, or null after the runtime error; its handle is
// pinned for the running call (value/args.h).
TextSlot* TextFile(RValue* args, int32_t mode) {
  int32_t id = KXGId(args, 0);
  // One comparison refuses both a closed slot and one open in the other mode, since callers pass
  // only TEXT_READ or TEXT_WRITE.
  if (ValidId(id) && s_Files.text[id].mode == mode) {
    if (s_Files.text[id].handle) Builtin_Pin(s_Files.text[id].handle);
    return &s_Files.text[id];
  }
  VM_Error(mode == TEXT_READ ? "File is not opened for reading." : "File not opened for writing.");
  return nullptr;
}

// Turns the zero-for-success answer into a bool, to match ReadPathOf. Both helpers need a buffer
// of kLoadSavePathSize bytes from the caller.
bool SavePathOf(const char* name, char* path) { return LoadSave_SavePath(path, kLoadSavePathSize, name) == 0; }

bool ReadPathOf(const char* name, char* path) { return LoadSave_ReadPath(name, path, kLoadSavePathSize); }

// A file that cannot be opened is a console line and the id -1, not a runtime error, so the script
// goes on and can test the result.
void FailedToOpen(RValue& result, const char* name) {
  g_pReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
  RValue_SetReal(&result, -1);
}

// Overwrites the slot's handle without closing it, so id must come from FreeTextSlot.
void OpenText(RValue& result, int id, const char* name, LoadSaveHandle* handle, int32_t mode) {
  TextSlot& slot = s_Files.text[id];
  SetName(slot.name, name);
  slot.handle = handle;
  slot.mode = mode;
  RValue_SetReal(&result, id);
}

void FileTextOpenRead(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  // The name is read before a slot is looked for, because converting an argument can run script
  // code, which might open a file and take the slot found.
  const char* name = KXGS(args, 0);
  int id = FreeTextSlot();
  if (id < 0) return;
  char path[kLoadSavePathSize];
  if (!name || !ReadPathOf(name, path)) return FailedToOpen(result, name);
  LoadSaveHandle* handle = LoadSave_FOpen(path, "rt");
  // Reports the resolved path, while the refusal above has only the game's name to show.
  if (!handle) return FailedToOpen(result, path);
  OpenText(result, id, name, handle, TEXT_READ);
}

void FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  const char* name = KXGS(args, 0);
  int id = FreeTextSlot();
  if (id < 0) return;
  char path[kLoadSavePathSize];
  if (!name || !SavePathOf(name, path)) return FailedToOpen(result, name);
  CreateDirectoryForFile(path);
  OpenText(result, id, name, LoadSave_FOpen(path, "w"), TEXT_WRITE);
}

// Copies the bundle's bytes of a name to its save-area path.
void CopyBundleToSave(const char* name, const char* savePath) {
  char bundlePath[kLoadSavePathSize];
  if (LoadSave_BundlePath(bundlePath, sizeof bundlePath, name) != 0) return;
  LoadSaveHandle* from = LoadSave_FOpen(bundlePath, "rb");
  if (!from) return;
  LoadSaveHandle* to = LoadSave_FOpen(savePath, "wb");
  // The opened source keeps its bytes in memory, so the whole file goes over in one write of FSize
  // items of one byte each.
  LoadSave_FWrite(from->buffer->m_data, 1, LoadSave_FSize(from), to);
  LoadSave_FClose(to);
  LoadSave_FClose(from);
}

void FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  const char* name = KXGS(args, 0);
  int id = FreeTextSlot();
  if (id < 0) return;
  char path[kLoadSavePathSize];
  if (!name || !SavePathOf(name, path)) return FailedToOpen(result, name);
  // Appending happens in the save area, so a file that exists only in the bundle is copied there
  // first and new text follows its content. Once the save area has the file the copy is skipped;
  // repeating it would overwrite what earlier appends added.
  if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) CopyBundleToSave(name, path);
  CreateDirectoryForFile(path);
  OpenText(result, id, name, LoadSave_FOpen(path, "a+"), TEXT_WRITE);
}

void FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  // The argument is not converted: a number gives a console line and -1 rather than a file holding
  // its digits.
  if (RValue_Kind(&args[0]) != VALUE_STRING) {
    g_pReleaseConsole->Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  int id = FreeTextSlot();
  if (id < 0) return;
  const char* text = RValue_Text(&args[0]) ? RValue_Text(&args[0]) : "";
  // The length comes from strlen, so the file ends at the text's first zero byte. It has no path,
  // and the fixed name stands in for one on the console.
  OpenText(result, id, kFromStringName, LoadSave_FOpenBytes(text, (int32_t)strlen(text)), TEXT_READ);
}

// Closes a handle, writing it back when it was opened for writing; false, said on the
// console, when that write failed.
bool CloseHandle(LoadSaveHandle* handle, const char* what, const char* name) {
  if (LoadSave_FClose(handle)) return true;
  LoadSave_ReportUnwritten(what, name);
  return false;
}

bool CloseText(TextSlot& slot) {
  // The name is freed only after the close, which needs it to report a failed write. Resetting the
  // slot then makes the id free for the next open.
  const bool written = CloseHandle(slot.handle, "file_text_close", slot.name);
  MemoryManager::Free(slot.name);
  slot = TextSlot{};
  return written;
}

// 0, or -1 when the file could not be written.
void FileTextClose(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  int32_t id = KXGId(args, 0);
  if (!ValidId(id)) return VM_Error("Trying to close text file that has not been opened.");
  // A valid id whose slot is already closed answers 0 without an error; only an id outside 1 to 31
  // raises one.
  if (s_Files.text[id].mode != TEXT_CLOSED && !CloseText(s_Files.text[id])) RValue_SetReal(&result, -1);
}

void FileTextReadString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* slot = TextFile(args, TEXT_READ);
  if (!slot) return RValue_SetString(&result, "");
  const char* start;
  int32_t n = LoadSave_FLineSpan(slot->handle, false, &start);
  // A line without such a byte is returned straight from the span, so the temporary copy is made
  // only when there is something to drop.
  if (!memchr(start, kLoadSaveEndOfFile, (size_t)n)) return RValue_SetStringBytes(&result, start, (size_t)n);
  // Bytes 255 are dropped from the text.
  char* kept = (char*)MemoryManager::Alloc((uint64_t)n, "Files/IO/FileText", __LINE__, false);
  // k counts the kept bytes: for 'a', 255, 'b' the span has n = 3 and the result is the 2 bytes
  // "ab". A span of nothing but 255 gives an empty string.
  size_t k = 0;
  for (int32_t i = 0; i < n; ++i)
    if ((uint8_t)start[i] != kLoadSaveEndOfFile) kept[k++] = start[i];
  RValue_SetStringBytes(&result, kept, k);
  MemoryManager::Free(kept);
}

void FileTextReadln(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* slot = TextFile(args, TEXT_READ);
  if (!slot) return RValue_SetString(&result, "");
  // At the very end the line is empty, not the end-of-file marker byte.
  const char* start;
  // Unlike file_text_read_string, this returns the span as it is, with bytes 255 left in.
  int32_t n = LoadSave_FLineSpan(slot->handle, true, &start);
  RValue_SetStringBytes(&result, start, (size_t)n);
}

void FileTextReadReal(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  TextSlot* slot = TextFile(args, TEXT_READ);
  if (!slot) return;
  // Starts at 0, so the script gets 0 if the read stores no number.
  double value = 0;
  LoadSave_FReadReal(slot->handle, &value);
  RValue_SetReal(&result, value);
}

void FileTextEof(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (TextSlot* slot = TextFile(args, TEXT_READ)) RValue_SetReal(&result, LoadSave_FEof(slot->handle) ? 1 : 0);
}

void FileTextEoln(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (TextSlot* slot = TextFile(args, TEXT_READ)) RValue_SetReal(&result, LoadSave_FEoln(slot->handle) ? 1 : 0);
}

void FileTextWriteString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  const char* text = KXGS(args, 1);  // before the file: its conversion may close it
  TextSlot* slot = TextFile(args, TEXT_WRITE);
  if (!slot) return;
  if (text) LoadSave_FWriteText(slot->handle, text);
}

void FileTextWriteReal(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  const double value = KXGR(args, 1);  // before the file: its conversion may close it
  TextSlot* slot = TextFile(args, TEXT_WRITE);
  if (!slot) return;
  char text[64];
  // The format keeps six significant digits and adds a space that separates this number from the
  // next: 0.5 becomes "0.5 " and 1234567 becomes "1.23457e+06 ". The longest such text is far
  // below 64 bytes.
  snprintf(text, sizeof text, "%g ", value);
  LoadSave_FWriteText(slot->handle, text);
}

void FileTextWriteln(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (TextSlot* slot = TextFile(args, TEXT_WRITE)) LoadSave_FWriteText(slot->handle, "\r\n");
}

// ---- binary files ----

bool CloseBinary(BinarySlot& slot) {
  // Name and path stay in the slot after the close; the next open in this slot replaces them, or
  // File_CloseAll frees them.
  const bool written = CloseHandle(slot.handle, "file_bin_close", slot.name);
  slot.handle = nullptr;
  slot.open = false;
  return written;
}

// The slot of an open binary file, or null after the runtime error; its handle is pinned for
// the running call (value/args.h).
BinarySlot* BinaryFile(RValue* args, const char* error) {
  int32_t id = KXGId(args, 0);
  if (ValidId(id) && s_Files.binary[id].open) {
    if (s_Files.binary[id].handle) Builtin_Pin(s_Files.binary[id].handle);
    return &s_Files.binary[id];
  }
  VM_Error("%s", error);
  return nullptr;
}

void FileBinOpen(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  const char* name = KXGS(args, 0);
  int32_t mode = KXGI32(args, 1);
  // The scan stops at the first slot not open; reaching kFileSlots means all 31 are taken.
  int id = 1;
  while (id < kFileSlots && s_Files.binary[id].open) ++id;
  if (id == kFileSlots) return VM_Error("Cannot open another file (maximum exceeded).");
  char path[kLoadSavePathSize];
  // The read path is tried first, and the save path is used only when that gives none.
  if (!name || (!ReadPathOf(name, path) && !SavePathOf(name, path))) {
    g_pReleaseConsole->Output("Error opening binary file %s\n", name ? name : "");
    return;
  }
  BinarySlot& slot = s_Files.binary[id];
  if (slot.handle) CloseBinary(slot);
  SetName(slot.name, name);
  // The path is kept because a rewrite must reopen the same file, and resolving the name again
  // could lead elsewhere.
  SetName(slot.path, path);
  // Reading creates nothing, so the folder is made only for the other modes.
  if (mode != 0) CreateDirectoryForFile(path);
  // Any mode other than 0 and 1 opens as "rw", but the byte calls accept only 2 for both
  // directions: with mode 5 the file opens, reading a byte raises an error and writing one does
  // nothing.
  LoadSaveHandle* handle = LoadSave_FOpen(path, mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
  if (!handle) {
    g_pReleaseConsole->Output("Error opening binary file %s\n", name);
    // The slot is still marked as not open here, so the next open can use it again.
    return;
  }
  slot.handle = handle;
  slot.mode = mode;
  slot.open = true;
  RValue_SetReal(&result, id);
}

// 0, or -1 when the file as it was could not be written; it is empty for writing either way.
void FileBinRewrite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  BinarySlot* slot = BinaryFile(args, "Trying to rewrite unopened file.");
  if (!slot) return;
  // The old handle must close before the path is opened again: closed afterwards, it could write
  // its old bytes back over the emptied file.
  if (!CloseHandle(slot->handle, "file_bin_rewrite", slot->name)) RValue_SetReal(&result, -1);
  slot->handle = LoadSave_FOpen(slot->path, "wb");
  // From here on byte reads are refused, even when the file was first opened for reading.
  slot->mode = 1;
}

// 0, or -1 when the file could not be written.
void FileBinClose(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  BinarySlot* slot = BinaryFile(args, "Trying to close unopened file.");
  if (slot && !CloseBinary(*slot)) RValue_SetReal(&result, -1);
}

void FileBinSeek(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  const int32_t position = KXGIndex32(args, 1);  // before the file: its conversion may close it
  if (BinarySlot* slot = BinaryFile(args, "File is not opened.")) LoadSave_FSeek(slot->handle, position, 0);
}

void FileBinSize(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (BinarySlot* slot = BinaryFile(args, "File is not opened.")) RValue_SetReal(&result, LoadSave_FSize(slot->handle));
}

void FileBinPosition(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (BinarySlot* slot = BinaryFile(args, "File is not opened.")) RValue_SetReal(&result, LoadSave_FTell(slot->handle));
}

void FileBinReadByte(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  BinarySlot* slot = BinaryFile(args, "File is not opened.");
  if (!slot) return;
  uint8_t byte = 0;
  bool readable = slot->mode == 0 || slot->mode == 2;
  // The handle is tested before the read because a slot can be open without one. A read at the end
  // of the file delivers no byte and ends in the same error.
  if (!readable || !slot->handle || LoadSave_FRead(&byte, 1, 1, slot->handle) != 1)
    return VM_Error("Error reading byte.");
  RValue_SetReal(&result, byte);
}

void FileBinWriteByte(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  // Only the low eight bits are written: 256 gives 0 and -1 gives 255.
  const uint8_t byte = (uint8_t)KXGI32(args, 1);  // before the file: its conversion may close it
  BinarySlot* slot = BinaryFile(args, "File is not opened.");
  if (!slot) return;
  // A file opened for reading ignores the write without an error, unlike a read from a file opened
  // for writing.
  if ((slot->mode == 1 || slot->mode == 2) && slot->handle) LoadSave_FWrite(&byte, 1, 1, slot->handle);
}

}  // namespace

// The number in each row covers the arguments its function indexes, as the functions read args
// without looking at the count they were given. Adding a row means raising kFileBuiltinRowCount
// too: a surplus row does not compile, and a missing one leaves an empty row at the end.
const BuiltinRow kFileBuiltinRows[kFileBuiltinRowCount] = {
    {"file_bin_open", FileBinOpen, 2},
    {"file_bin_rewrite", FileBinRewrite, 1},
    {"file_bin_close", FileBinClose, 1},
    {"file_bin_position", FileBinPosition, 1},
    {"file_bin_size", FileBinSize, 1},
    {"file_bin_seek", FileBinSeek, 2},
    {"file_bin_read_byte", FileBinReadByte, 1},
    {"file_bin_write_byte", FileBinWriteByte, 2},
    {"file_text_open_from_string", FileTextOpenFromString, 1},
    {"file_text_open_read", FileTextOpenRead, 1},
    {"file_text_open_write", FileTextOpenWrite, 1},
    {"file_text_open_append", FileTextOpenAppend, 1},
    {"file_text_close", FileTextClose, 1},
    {"file_text_read_string", FileTextReadString, 1},
    {"file_text_read_real", FileTextReadReal, 1},
    {"file_text_readln", FileTextReadln, 1},
    {"file_text_eof", FileTextEof, 1},
    {"file_text_eoln", FileTextEoln, 1},
    {"file_text_write_string", FileTextWriteString, 2},
    {"file_text_write_real", FileTextWriteReal, 2},
    {"file_text_writeln", FileTextWriteln, 1},
};

// Forgets every slot without closing handles or freeing names, so whatever is to be kept must have
// gone through File_CloseAll first.
void File_ClearTables() { s_Files = FileTables{}; }

void File_CloseAll() {
  for (int id = 1; id < kFileSlots; ++id) {
    TextSlot& text = s_Files.text[id];
    // Read handles hold nothing to keep; written ones are written back like binary files.
    if (text.mode != TEXT_CLOSED) CloseText(text);
    BinarySlot& binary = s_Files.binary[id];
    // Tests the handle rather than the open flag, so a slot left without a handle by a failed
    // rewrite skips the close but is still freed and reset below.
    if (binary.handle) CloseBinary(binary);
    MemoryManager::Free(binary.name);
    MemoryManager::Free(binary.path);
    binary = BinarySlot{};
  }
}
