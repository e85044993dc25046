// The save area (a per-game folder under $HOME/.config, the only place the runner
// writes) and the bundle folder ("assets/" beside the executable, read only): every
// file name a game or a subsystem gives is mapped into one of them, lower-cased and
// with '/' as the only separator.
//
// The mapping refuses (empty output, -1) a null name, a name whose mapped form would
// not fit the caller's buffer, and, unless the game allows unrestricted file access, a
// name with a ".." component or a folder linked out of the save area, so nothing a script
// names escapes the two folders. An absolute name maps below the folder like any other ("/a/b"
// is "<save area>/a/b"), and is refused only while there is no save area. With unrestricted
// access a name other than the two prefixed forms is used unchanged; whitelisted paths too.
#pragma once

#include <cstddef>
#include <cstdio>

class IniFile;

constexpr size_t kLoadSavePathSize = 2056;  // the buffers of the whole-file routines

// 0, or -1 with an empty output (when size > 0) for a refused name.
int LoadSave_SavePath(char* out, size_t size, const char* name);
int LoadSave_BundlePath(char* out, size_t size, const char* name);
// Appends text to dest lowered code point by code point; false (dest unchanged) when
// it would not fit in size bytes or the text holds an encoded NUL.
bool AppendLowercase(char* dest, size_t size, const char* text);

// The bundle folder, and the save folder "$HOME/.config/<project>//" made on first use
// (empty while HOME or the game's project name is missing); it removes stale temporaries then.
const char* GetBundleFolder();
const char* GetSavePrePend();
// Drops the cached save folder so the next GetSavePrePend builds it again (the next game of
// the process, which may have another name; tests).
void Process_ForgetSavePrePend();
// The game header's project name, which names the save folder; the loader sets it.
void LoadSave_SetProjectName(const char* name);

// The game options' unrestricted file paths flag (bit 28 of the options flags).
void LoadSave_SetUnrestricted(bool on);
bool LoadSave_IsUnrestricted();

// The bundle prefix that names are compared against and scripts read as
// working_directory: made when the game loads, freed by the end-of-run reset.
void LoadSave_CreateBundlePrefix();
void LoadSave_FreeBundlePrefix();
const char* LoadSave_GetBundlePrefix();  // the constant bundle folder while none exists

constexpr long long kLoadSaveMaxFileSize = 0x7FFFFFFE;  // what an int size can hold, with the closing zero

// Why a whole file could not be read.
enum class LoadSaveReadFault { NoFault, Missing, Folder, NotRegular, NoPermission, TooLarge, Unreadable };
// The fault as the end of a sentence ("it is a folder").
const char* LoadSave_ReadFaultText(LoadSaveReadFault fault);

// A new memory-manager block with the whole file and a closing zero byte; null when it
// cannot be read: only a regular file up to kLoadSaveMaxFileSize bytes is read (a FIFO
// or a device is never waited on). outSize and fault may be null.
void* LoadSave_ReadFile(const char* path, int* outSize, LoadSaveReadFault* fault = nullptr);
void* LoadSave_ReadSaveFile(const char* name, int* outSize);
void* LoadSave_ReadBundleFile(const char* name, int* outSize);
// Every write that replaces a whole file goes through a temporary file beside it, written,
// flushed to the disk and renamed over the old file: a failure, a kill or a power loss leaves
// the old or the new file, whole. A temporary's name has a form no game's name maps to, and
// a fixed length; what killed writers left is removed by the next replace in its folder and,
// in the whole save area, when the save folder is first used.
// The name's save-area path (its folders made first); true only when every byte reached it.
bool LoadSave_ReplaceFile(const char* name, const void* data, int length);
// The same at a path already mapped.
bool LoadSave_ReplacePath(const char* path, const void* data, size_t length);
// A file written piece by piece through a temporary beside it, which takes the name only
// once it is finished: until then, and when it is dropped, the old file stays as it was.
struct LoadSaveReplacement {
  FILE* file = nullptr;
  bool failed = false;  // a piece did not reach the file
  char path[kLoadSavePathSize] = "";
  char temporary[kLoadSavePathSize + 32] = "";
};
// False (nothing made) when the name is refused or the temporary cannot be made.
bool LoadSave_BeginReplace(LoadSaveReplacement* replacement, const char* name);
bool LoadSave_BeginReplaceAt(LoadSaveReplacement* replacement, const char* path);
void LoadSave_WriteReplacement(LoadSaveReplacement* replacement, const void* data, size_t length);
// keep: the finished file is flushed to the disk and takes the name; true only when every
// byte reached it. Otherwise, or without keep, the temporary is removed.
bool LoadSave_EndReplace(LoadSaveReplacement* replacement, bool keep);
// The one console line for a save that did not reach its file: what was saving (a built-in's
// name) and the file's name.
void LoadSave_ReportUnwritten(const char* what, const char* name);
// Replaces the file at the path as given; reports a failure with perror("_WriteFile").
bool _WriteFile(const char* path, const void* data, int length);
bool LoadSave_DeleteFile(const char* name);
void CreateDirectoryForFile(const char* path);

bool LoadSave_SaveFileExists(const char* name);
// Where a read of the name looks: its save-area path when the save area holds it, else its
// bundle path when the bundle does; false (path empty) when neither.
bool LoadSave_ReadPath(const char* name, char* path, size_t size);
int LoadSave_SaveExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
int LoadSave_BundleExists(const char* name);
bool LoadSave_PathExists(const char* path);
int LoadSave_FileSize(const char* path);  // -1 when it cannot be opened

// Folders and files outside the save area (workshop items) that the mapping lets
// through unchanged. Newest first; entries live for the run.
struct FileWhitelist {
  FileWhitelist* next;
  char* path;
  bool isFolder;
};
extern FileWhitelist* g_FileWhitelist;

// Prepends a copy of path to *head; returns the previous head.
FileWhitelist* FileWhitelist_Add(FileWhitelist** head, const char* path, bool isFolder);
bool FileWhitelist_Match(const FileWhitelist* head, const char* name);
bool FileWhitelist_MatchFolder(const FileWhitelist* head, const char* name);

// Hook for the game loader with the parsed options.ini: nothing to apply here.
void LoadSave_ApplyIniOptions(IniFile* ini);
