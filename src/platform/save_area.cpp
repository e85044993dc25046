// File-name mapping into the save area and the bundle, and whole-file routines on top
// of it. Invariant: a mapped path that is not refused lies inside the save area or the
// bundle, unless the unrestricted flag is set or the whitelist accepted the name.
#include "platform/save_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "platform/support.h"
#include "platform/utf8.h"

FileWhitelist* g_FileWhitelist = nullptr;

namespace {

const char* s_ProjectName = nullptr;  // points into the game image, which outlives every reader
std::string* s_SavePrePend = nullptr;  // once per process: a restarted game keeps the first save folder
std::string* s_SaveResolved = nullptr;  // the save folder with its own links resolved, once it exists

// The project name comes from the game file: it becomes one folder name below
// "$HOME/.config/", never a path. Separators become '_' and so do the dots of "." and "..".
std::string SaveFolderName(const char* name) {
  std::string folder(name);
  for (char& c : folder)
    if (c == '/' || c == '\\') c = '_';
  if (folder == "." || folder == "..") folder.assign(folder.size(), '_');
  return folder;
}

const char kTag[] = "Files/IO/Linux/LoadSave";
bool s_Unrestricted = false;
char* s_BundlePrefix = nullptr;

uint32_t LowerCodePoint(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool AppendRaw(char* dest, size_t size, const char* text) {
  size_t used = strlen(dest), length = strlen(text);
  if (used + length + 1 > size) return false;
  memcpy(dest + used, text, length + 1);
  return true;
}

bool HasDotDotComponent(const char* path) {
  for (const char* p = path; *p;) {
    const char* end = strchr(p, '/');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    if (length == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// The part of a mapped path that came from the name must stay below its folder.
bool TailIsConfined(const char* tail, bool absoluteAllowed) {
  if (!absoluteAllowed && tail[0] == '/') return false;
  return !HasDotDotComponent(tail);
}

void Backslashes(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
}

int Refuse(char* out, size_t size) {
  if (out && size > 0) out[0] = 0;
  return -1;
}

// prefix + rest lowered, backslashes turned; the rest must stay confined. An absolute rest
// lands below a folder like any other name; with no folder to land below it is refused.
int MapBelow(char* out, size_t size, const char* prefix, const char* rest) {
  out[0] = 0;
  if (!AppendRaw(out, size, prefix)) return Refuse(out, size);
  size_t tail = strlen(out);
  if (!AppendLowercase(out, size, rest)) return Refuse(out, size);
  Backslashes(out);
  if (!s_Unrestricted && !TailIsConfined(out + tail, tail > 0)) return Refuse(out, size);
  return 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A folder entry covers the folder itself and what lies below it, compared by whole path
// components: ".../item10" covers ".../item10/a" but not ".../item101".
bool WhitelistEntryMatches(const FileWhitelist* entry, const char* name) {
  if (!entry->isFolder) return UTF8_CompareNoCase(entry->path, name) == 0;
  if (UTF8_CompareN(entry->path, name, UTF8_Length(entry->path)) != 0) return false;
  const size_t length = strlen(entry->path);
  if (length == 0 || IsSeparator(entry->path[length - 1])) return true;
  return strlen(name) >= length && (name[length] == 0 || IsSeparator(name[length]));
}

// The save folder as the file system resolves it; empty while it does not exist.
const std::string& SaveResolved(const char* save) {
  static const std::string none;
  if (s_SaveResolved) return *s_SaveResolved;
  char resolved[PATH_MAX];
  if (!realpath(save, resolved)) return none;
  s_SaveResolved = new std::string(resolved);
  return *s_SaveResolved;
}

// A link inside the save area must not carry a name out of it: the deepest folder of the path
// that exists, its links followed, lies in the save folder. The name's own last component is
// not followed: a link there is replaced by the writers, never written through.
bool FolderStaysInside(const char* path, const char* save) {
  const std::string& root = SaveResolved(save);
  if (root.empty()) return true;  // no save folder: nothing in it to follow
  size_t rootLength = strlen(save);
  while (rootLength > 1 && save[rootLength - 1] == '/') --rootLength;
  std::string folder(path);
  for (;;) {
    const size_t cut = folder.rfind('/');
    if (cut == std::string::npos || cut < rootLength) return true;
    folder.resize(cut);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;  // made later, by the writer
      return false;
    }
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return false;
    const size_t length = strlen(resolved);
    return length >= root.size() && memcmp(resolved, root.data(), root.size()) == 0 &&
           (length == root.size() || resolved[root.size()] == '/');
  }
}

// Save-area names confined by their text, then by where their folders lead.
int MapBelowSave(char* out, size_t size, const char* save, const char* rest) {
  if (MapBelow(out, size, save, rest) != 0) return -1;
  if (!s_Unrestricted && *save && !FolderStaysInside(out, save)) return Refuse(out, size);
  return 0;
}

// A temporary's name is ".tmp\" and its writer's process and a count, ten digits each, beside
// its target. No name a game gives maps to that form (the mapping turns every backslash into
// '/'), so the sweep of what killed writers left never meets a game's file; and its length is
// fixed, so a target as long as the file system allows can still be replaced.
constexpr char kTemporaryPrefix[] = ".tmp\\";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr int kTemporaryDigits = 10;  // a pid and an unsigned count both fit
constexpr size_t kTemporaryNameLength = kTemporaryPrefixLength + kTemporaryDigits + 1 + kTemporaryDigits;
static_assert(sizeof LoadSaveReplacement::temporary >= kLoadSavePathSize + kTemporaryNameLength + 1);

// A temporary whose writer's process is gone: what a kill left. The process is asked, not
// assumed: a live writer keeps its file.
bool IsStaleTemporary(const char* entry) {
  if (strlen(entry) != kTemporaryNameLength || memcmp(entry, kTemporaryPrefix, kTemporaryPrefixLength) != 0)
    return false;
  const char* pid = entry + kTemporaryPrefixLength;
  const char* count = pid + kTemporaryDigits + 1;
  if (pid[kTemporaryDigits] != '.') return false;
  for (int i = 0; i < kTemporaryDigits; ++i)
    if (!isdigit((unsigned char)pid[i]) || !isdigit((unsigned char)count[i])) return false;
  const long long writer = strtoll(pid, nullptr, 10);
  if (writer <= 0 || writer > INT_MAX || writer == (long long)getpid()) return false;
  return kill((pid_t)writer, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries in the folder, and below it when deep; links are not followed.
void RemoveStaleTemporaries(const std::string& folder, bool deep) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string path = folder + "/" + entry->d_name;
    if (IsStaleTemporary(entry->d_name)) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
      continue;
    }
    if (!deep || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      RemoveStaleTemporaries(path, deep);
  }
  closedir(listing);
}

}  // namespace

bool AppendLowercase(char* dest, size_t size, const char* text) {
  size_t used = strlen(dest);
  char* out = dest + used;
  while (*text) {
    uint32_t c = LowerCodePoint(UTF8_DecodeNext(&text));
    if (c == 0 || (size_t)(out - dest) + (size_t)UTF8_EncodedLength(c) + 1 > size) {
      dest[used] = 0;
      return false;
    }
    UTF8_EncodeNext(&out, c);
  }
  *out = 0;
  return true;
}

const char* GetBundleFolder() { return "assets/"; }

const char* GetSavePrePend() {
  if (s_SavePrePend) return s_SavePrePend->c_str();
  const char* home = getenv("HOME");
  const char* name = s_ProjectName;
  // An empty HOME is no home: "/.config" at the root of the file system is nobody's.
  if (!home || !*home || !name || !*name) return "";
  s_SavePrePend = new std::string(std::string(home) + "/.config/" + SaveFolderName(name) + "//");
  if (!CreateDirectoryPath(s_SavePrePend->c_str()))
    g_pReleaseConsole->Output("Unable to create the save folder %s: %s\n", s_SavePrePend->c_str(), strerror(errno));
  else
    RemoveStaleTemporaries(*s_SavePrePend, true);
  g_pReleaseConsole->Output("SavePrePend %s \n", s_SavePrePend->c_str());
  return s_SavePrePend->c_str();
}

void Process_ForgetSavePrePend() {
  Reach_Note(REACH_SAVE_FOLDER_FORGOT);
  delete s_SavePrePend;
  s_SavePrePend = nullptr;
  delete s_SaveResolved;
  s_SaveResolved = nullptr;
}

void LoadSave_SetProjectName(const char* name) { s_ProjectName = name; }

void LoadSave_SetUnrestricted(bool on) {
  Reach_Note(REACH_UNRESTRICTED_PATHS);
  s_Unrestricted = on;
}
bool LoadSave_IsUnrestricted() { return s_Unrestricted; }

void LoadSave_CreateBundlePrefix() {
  MemoryManager::Free(s_BundlePrefix);
  const char* folder = GetBundleFolder();
  s_BundlePrefix = (char*)MemoryManager::Alloc(strlen(folder) + 1, kTag, __LINE__, false);
  memcpy(s_BundlePrefix, folder, strlen(folder) + 1);
}

void LoadSave_FreeBundlePrefix() {
  MemoryManager::Free(s_BundlePrefix);
  s_BundlePrefix = nullptr;
}

const char* LoadSave_GetBundlePrefix() { return s_BundlePrefix ? s_BundlePrefix : GetBundleFolder(); }

int LoadSave_SavePath(char* out, size_t size, const char* name) {
  if (!out || size == 0 || !name) return Refuse(out, size);
  const char* save = GetSavePrePend();
  const char* bundle = LoadSave_GetBundlePrefix();
  if (StartsWith(name, bundle)) return MapBelowSave(out, size, save, name + strlen(bundle));
  // Without a save area this matches every name: all are lowered below the working directory.
  if (StartsWith(name, save)) return MapBelowSave(out, size, save, name + strlen(save));
  bool whitelisted = !s_Unrestricted && FileWhitelist_Match(g_FileWhitelist, name);
  if (s_Unrestricted || whitelisted) {
    out[0] = 0;
    if (!AppendRaw(out, size, name)) return Refuse(out, size);
    Backslashes(out);
    if (whitelisted && !TailIsConfined(out, true)) return Refuse(out, size);
    return 0;
  }
  return MapBelowSave(out, size, save, name);
}

int LoadSave_BundlePath(char* out, size_t size, const char* name) {
  if (!out || size == 0 || !name) return Refuse(out, size);
  const char* bundle = LoadSave_GetBundlePrefix();
  if (StartsWith(name, bundle)) name += strlen(bundle);
  return MapBelow(out, size, GetBundleFolder(), name);
}

// ---- whole files ----

void* LoadSave_ReadFile(const char* path, int* outSize, LoadSaveReadFault* fault) {
  LoadSaveReadFault ignored;
  if (!fault) fault = &ignored;
  *fault = LoadSaveReadFault::Missing;
  if (!path || !*path) return nullptr;
  // Opened without waiting, so that a FIFO or a device named like the file cannot block.
  int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    *fault = errno == ENOENT || errno == ENOTDIR ? LoadSaveReadFault::Missing
             : errno == EACCES || errno == EPERM  ? LoadSaveReadFault::NoPermission
                                                  : LoadSaveReadFault::Unreadable;
    return nullptr;
  }
  struct stat st;
  *fault = fstat(descriptor, &st) != 0   ? LoadSaveReadFault::Unreadable
           : S_ISDIR(st.st_mode)         ? LoadSaveReadFault::Folder
           : !S_ISREG(st.st_mode)        ? LoadSaveReadFault::NotRegular
           : st.st_size > kLoadSaveMaxFileSize ? LoadSaveReadFault::TooLarge
                                         : LoadSaveReadFault::NoFault;
  FILE* file = *fault == LoadSaveReadFault::NoFault ? fdopen(descriptor, "rb") : nullptr;
  if (!file) {
    if (*fault == LoadSaveReadFault::NoFault) *fault = LoadSaveReadFault::Unreadable;
    close(descriptor);
    return nullptr;
  }
  setvbuf(file, nullptr, _IOFBF, 32768);
  size_t size = (size_t)st.st_size;
  char* data = (char*)MemoryManager::Alloc((uint64_t)size + 1, kTag, __LINE__, false);
  size_t got = 0;
  while (got < size) {
    size_t n = fread(data + got, 1, size - got, file);
    got += n;
    if (got < size) printf("read underflow detected");
    if (n == 0) break;
  }
  fclose(file);
  data[got] = 0;  // a file that shrank while read ends where the bytes did
  if (outSize) *outSize = (int)got;
  return data;
}

const char* LoadSave_ReadFaultText(LoadSaveReadFault fault) {
  switch (fault) {
    case LoadSaveReadFault::NoFault: return "it can be read";
    case LoadSaveReadFault::Missing: return "it does not exist";
    case LoadSaveReadFault::Folder: return "it is a folder";
    case LoadSaveReadFault::NotRegular: return "it is not a regular file";
    case LoadSaveReadFault::NoPermission: return "permission denied";
    case LoadSaveReadFault::TooLarge: return "it is larger than the runner reads (2 GB)";
    case LoadSaveReadFault::Unreadable: break;
  }
  return "it cannot be read";
}

void* LoadSave_ReadSaveFile(const char* name, int* outSize) {
  char path[kLoadSavePathSize];
  if (LoadSave_SavePath(path, sizeof path, name) != 0) return nullptr;
  return LoadSave_ReadFile(path, outSize);
}

void* LoadSave_ReadBundleFile(const char* name, int* outSize) {
  char path[kLoadSavePathSize];
  if (LoadSave_BundlePath(path, sizeof path, name) != 0) return nullptr;
  return LoadSave_ReadFile(path, outSize);
}

bool LoadSave_ReplaceFile(const char* name, const void* data, int length) {
  char path[kLoadSavePathSize];
  if (LoadSave_SavePath(path, sizeof path, name) != 0) return false;
  CreateDirectoryForFile(path);
  return LoadSave_ReplacePath(path, data, length > 0 ? (size_t)length : 0);
}

bool LoadSave_ReplacePath(const char* path, const void* data, size_t length) {
  LoadSaveReplacement replacement;
  if (!LoadSave_BeginReplaceAt(&replacement, path)) return false;
  LoadSave_WriteReplacement(&replacement, data, length);
  return LoadSave_EndReplace(&replacement, true);
}

bool LoadSave_BeginReplace(LoadSaveReplacement* replacement, const char* name) {
  char path[kLoadSavePathSize];
  if (LoadSave_SavePath(path, sizeof path, name) != 0) {
    *replacement = LoadSaveReplacement{};
    return false;
  }
  CreateDirectoryForFile(path);
  return LoadSave_BeginReplaceAt(replacement, path);
}

bool LoadSave_BeginReplaceAt(LoadSaveReplacement* replacement, const char* path) {
  *replacement = LoadSaveReplacement{};
  if (!path || snprintf(replacement->path, sizeof replacement->path, "%s", path) >= (int)sizeof replacement->path)
    return false;
  const char* cut = strrchr(path, '/');
  const int folder = cut ? (int)(cut - path) + 1 : 0;
  // A name of its own per writer (the process, then a count shared by every thread), made
  // only if nothing has it: two saves of one file at once never write into one temporary.
  static std::atomic<uint32_t> s_Count{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    int n = snprintf(replacement->temporary, sizeof replacement->temporary, "%.*s%s%0*d.%0*u", folder, path,
                     kTemporaryPrefix, kTemporaryDigits, (int)getpid(), kTemporaryDigits, (unsigned)s_Count.fetch_add(1));
    if (n < 0 || n >= (int)sizeof replacement->temporary) return false;
    int descriptor = open(replacement->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    replacement->file = fdopen(descriptor, "wb");
    if (replacement->file) return true;
    close(descriptor);
    unlink(replacement->temporary);
    return false;
  }
  return false;
}

void LoadSave_WriteReplacement(LoadSaveReplacement* replacement, const void* data, size_t length) {
  if (!replacement->file || replacement->failed || length == 0) return;
  replacement->failed = fwrite(data, 1, length, replacement->file) != length;
}

namespace {

// The folder's entry for a renamed file reaches the disk only when the folder is flushed too.
void FlushFolderOf(const char* path) {
  std::string folder(path);
  size_t cut = folder.rfind('/');
  folder = cut == std::string::npos ? "." : cut == 0 ? "/" : folder.substr(0, cut);
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace

bool LoadSave_EndReplace(LoadSaveReplacement* replacement, bool keep) {
  if (!replacement->file) return false;
  // Every byte on the disk before the name moves: a power loss or a kill after the rename
  // finds the new file whole, before it the old one. A full disk shows at the last write, the
  // flush or the close: any of them keeps the old file.
  bool flushed = !keep || (fflush(replacement->file) == 0 && fsync(fileno(replacement->file)) == 0);
  const bool closed = fclose(replacement->file) == 0;
  replacement->file = nullptr;
  if (keep && flushed && closed && !replacement->failed && rename(replacement->temporary, replacement->path) == 0) {
    FlushFolderOf(replacement->path);
    // What writers killed in this folder left goes with the next replacement in it.
    const char* cut = strrchr(replacement->path, '/');
    RemoveStaleTemporaries(cut ? std::string(replacement->path, (size_t)(cut - replacement->path)) : ".", false);
    return true;
  }
  unlink(replacement->temporary);
  return false;
}

void LoadSave_ReportUnwritten(const char* what, const char* name) {
  g_pReleaseConsole->Output("WARNING: %s failed, %s could not be written\n", what, name ? name : "");
}

bool _WriteFile(const char* path, const void* data, int length) {
  if (!path || !LoadSave_ReplacePath(path, data, length > 0 ? (size_t)length : 0)) {
    perror("_WriteFile");
    return false;
  }
  return true;
}

bool LoadSave_DeleteFile(const char* name) {
  char path[kLoadSavePathSize];
  if (LoadSave_SavePath(path, sizeof path, name) != 0) return false;
  return unlink(path) == 0;
}

void CreateDirectoryForFile(const char* path) {
  char folder[2048];
  if (!path || strlen(path) >= sizeof folder) return;
  strcpy(folder, path);
  char* cut = strrchr(folder, '\\');
  if (!cut) cut = strrchr(folder, '/');
  if (!cut) return;
  *cut = 0;
  CreateDirectoryPath(folder);
}

// ---- tests ----

bool LoadSave_PathExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}

bool LoadSave_SaveFileExists(const char* name) {
  char path[kLoadSavePathSize];
  return LoadSave_SavePath(path, sizeof path, name) == 0 && LoadSave_PathExists(path);
}

bool LoadSave_ReadPath(const char* name, char* path, size_t size) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(path, size, name) == 0;
  if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(path, size, name) == 0;
  Refuse(path, size);
  return false;
}

int LoadSave_SaveExists(const char* name) { return LoadSave_SaveFileExists(name) ? 1 : 0; }

bool LoadSave_BundleFileExists(const char* name) {
  char path[kLoadSavePathSize];
  return LoadSave_BundlePath(path, sizeof path, name) == 0 && LoadSave_PathExists(path);
}

int LoadSave_BundleExists(const char* name) { return LoadSave_BundleFileExists(name) ? 1 : 0; }

int LoadSave_FileSize(const char* path) {
  FILE* file = path ? fopen(path, "rb") : nullptr;
  if (!file) return -1;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fclose(file);
  return (int)size;
}

// ---- whitelist ----

FileWhitelist* FileWhitelist_Add(FileWhitelist** head, const char* path, bool isFolder) {
  FileWhitelist* entry = (FileWhitelist*)MemoryManager::Alloc(sizeof(FileWhitelist), kTag, __LINE__, true);
  size_t length = strlen(path);
  entry->path = (char*)MemoryManager::Alloc(length + 1, kTag, __LINE__, false);
  memcpy(entry->path, path, length + 1);
  entry->isFolder = isFolder;
  FileWhitelist* previous = *head;
  entry->next = previous;
  *head = entry;
  return previous;
}

bool FileWhitelist_Match(const FileWhitelist* head, const char* name) {
  if (!name) return false;
  for (const FileWhitelist* e = head; e; e = e->next)
    if (WhitelistEntryMatches(e, name)) return true;
  return false;
}

bool FileWhitelist_MatchFolder(const FileWhitelist* head, const char* name) {
  if (!name) return false;
  for (const FileWhitelist* e = head; e; e = e->next)
    if (e->isFolder && WhitelistEntryMatches(e, name)) return true;
  return false;
}

void LoadSave_ApplyIniOptions(IniFile*) { Reach_Note(REACH_INI_OPTIONS); }
