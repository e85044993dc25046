// Every name a script gives goes through the save-area and bundle mapping, so these built-ins
// see those two folders alone: a name in either is there, only the save area is changed, and
// copies and new folders always land in the save area. The search list holds each name once.
#include "io/file_system_builtins.h"

#include <fcntl.h>
#include <glob.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/save_area.h"
#include "platform/support.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

constexpr size_t kCopyPiece = 4096;
const iconv_t kNoConverter = (iconv_t)-1;

// ---- arguments and results ----

// The name built-ins take a missing value as no text at all; anything else reads as text.
const char* TextOrNull(int32_t argc, RValue* args, int32_t i) {
  if (i >= argc) return nullptr;
  switch (RValue_Kind(&args[i])) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET: return nullptr;
    default: return KXGS(args, i);
  }
}

void SetTaking(RValue& result, char* block) {
  RValue_SetString(&result, block ? block : "");
  MemoryManager::Free(block);
}

bool EndsInSeparator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

// ---- files and folders ----

void FileExistsBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, FileExists(KXGS(args, 0)) ? 1 : 0);
}

void FileDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* name = KXGS(args, 0);
  RValue_SetReal(&result, LoadSave_SaveFileExists(name) && LoadSave_DeleteFile(name) ? 1 : 0);
}

// A name only the bundle holds answers 0 like any failed rename: a script tests the result.
void FileRename(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  const char* from = KXGS(args, 0);
  const char* to = KXGS(args, 1);
  char fromPath[kLoadSavePathSize], toPath[kLoadSavePathSize];
  if (!LoadSave_SaveFileExists(from) || LoadSave_SavePath(fromPath, sizeof fromPath, from) != 0 ||
      LoadSave_SavePath(toPath, sizeof toPath, to) != 0)
    return;
  RValue_SetReal(&result, rename(fromPath, toPath) == 0 ? 1 : 0);
}

bool WriteAll(FILE* file, const char* bytes, size_t length) { return fwrite(bytes, 1, length, file) == length; }

// Copies the open source into the destination file; false when a read or a write failed.
bool CopyOpenFile(int source, FILE* destination) {
  char piece[kCopyPiece];
  for (;;) {
    ssize_t n = read(source, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!WriteAll(destination, piece, (size_t)n)) return false;
  }
}

// Only a regular file is copied: a FIFO or a device named like the source is never waited on.
int OpenRegularFile(const char* path, struct stat* st) {
  int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  if (fstat(descriptor, st) == 0 && S_ISREG(st->st_mode)) return descriptor;
  close(descriptor);
  return -1;
}

bool SameFile(const struct stat& source, const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino;
}

// 0 on success, -1 on failure; a failed write is a failure, not a copy.
void FileCopy(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, -1);
  const char* source = KXGS(args, 0);
  const char* destination = KXGS(args, 1);
  char from[kLoadSavePathSize], to[kLoadSavePathSize];
  if (!LoadSave_ReadPath(source, from, sizeof from)) {
    g_pReleaseConsole->Output("Unable to open source file %s\n", source);
    return;
  }
  struct stat st;
  int descriptor = OpenRegularFile(from, &st);
  int wholeSize = 0;
  void* whole = descriptor < 0 ? LoadSave_ReadBundleFile(source, &wholeSize) : nullptr;
  if (descriptor < 0 && !whole) {
    g_pReleaseConsole->Output("Unable to open source file %s\n", source);
    return;
  }
  bool mapped = LoadSave_SavePath(to, sizeof to, destination) == 0;
  // Opening a file onto itself for writing would empty it: there is nothing to copy.
  if (mapped && descriptor >= 0 && SameFile(st, to)) {
    close(descriptor);
    RValue_SetReal(&result, 0);
    return;
  }
  if (mapped) CreateDirectoryForFile(to);
  // Through a temporary beside the destination: an old file there stays whole until the copy is.
  LoadSaveReplacement out;
  bool copied = false;
  if (mapped && LoadSave_BeginReplaceAt(&out, to)) {
    if (descriptor >= 0 ? !CopyOpenFile(descriptor, out.file) : !WriteAll(out.file, (const char*)whole, (size_t)wholeSize))
      out.failed = true;
    copied = LoadSave_EndReplace(&out, true);
  }
  if (!copied) g_pReleaseConsole->Output("Unable to open destination file %s\n", destination);
  if (descriptor >= 0) close(descriptor);
  MemoryManager::Free(whole);
  if (copied) RValue_SetReal(&result, 0);
}

void DirectoryExistsBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* name = KXGS(args, 0);
  char path[kLoadSavePathSize];
  bool found = (LoadSave_SavePath(path, sizeof path, name) == 0 && DirectoryExists(path)) ||
               (LoadSave_BundlePath(path, sizeof path, name) == 0 && DirectoryExists(path));
  RValue_SetReal(&result, found ? 1 : 0);
}

void DirectoryCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  char path[kLoadSavePathSize];
  bool made = LoadSave_SavePath(path, sizeof path, KXGS(args, 0)) == 0 && CreateDirectoryPath(path) &&
              DirectoryExists(path);
  RValue_SetReal(&result, made ? 1 : 0);
}

// Only a folder of the save area is ever offered to the platform's removal.
void DirectoryDestroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  char path[kLoadSavePathSize];
  if (LoadSave_SavePath(path, sizeof path, KXGS(args, 0)) == 0) RemoveDirectoryPath(path);
}

void FileAttributes(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, 0); }

// ---- the file search ----

struct FileFindList {
  std::vector<std::string> names;
  std::unordered_set<std::string> listed;
  size_t index = 0;
  bool found = false;  // a search found something and has not been closed
};
FileFindList s_Find;

void FileFindList_Clear() { s_Find = FileFindList{}; }

void FileFindList_Add(const std::string& name) {
  if (name == "." || name == ".." || !s_Find.listed.insert(name).second) return;
  s_Find.names.push_back(name);
}

// Names on disk are in the character set that LANG names after its '.' (its modifier after
// '@' cut off); they are listed in UTF-8. A name that does not convert is listed as it is.
class NameConverter {
 public:
  NameConverter() {
    const char* lang = getenv("LANG");
    const char* dot = lang ? strchr(lang, '.') : nullptr;
    std::string set = dot ? std::string(dot + 1) : std::string();
    set = set.substr(0, set.find('@'));
    if (set.empty() || strcasecmp(set.c_str(), "UTF-8") == 0 || strcasecmp(set.c_str(), "utf8") == 0) return;
    m_Converter = iconv_open("UTF-8", set.c_str());
  }
  ~NameConverter() {
    if (m_Converter != kNoConverter) iconv_close(m_Converter);
  }
  NameConverter(const NameConverter&) = delete;
  NameConverter& operator=(const NameConverter&) = delete;

  std::string ToUtf8(const char* name) const {
    if (m_Converter == kNoConverter) return name;
    iconv(m_Converter, nullptr, nullptr, nullptr, nullptr);
    std::string out(strlen(name) * 4 + 4, '\0');
    char* in = const_cast<char*>(name);
    size_t inLeft = strlen(name);
    char* to = out.data();
    size_t outLeft = out.size();
    if (iconv(m_Converter, &in, &inLeft, &to, &outLeft) == (size_t)-1) return name;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t m_Converter = kNoConverter;
};

void AddMatches(const char* pattern, const NameConverter& converter) {
  glob_t found;
  memset(&found, 0, sizeof found);
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const char* slash = strrchr(found.gl_pathv[i], '/');
      FileFindList_Add(converter.ToUtf8(slash ? slash + 1 : found.gl_pathv[i]));
    }
  }
  globfree(&found);
}

void FileFindFirst(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* mask = KXGS(args, 0);
  KXGI32(args, 1);  // the attributes are read and ignored
  FileFindList_Clear();
  NameConverter converter;
  char pattern[kLoadSavePathSize];
  if (LoadSave_SavePath(pattern, sizeof pattern, mask) == 0) AddMatches(pattern, converter);
  if (LoadSave_BundlePath(pattern, sizeof pattern, mask) == 0) AddMatches(pattern, converter);
  s_Find.found = !s_Find.names.empty();
  RValue_SetString(&result, s_Find.found ? s_Find.names[0].c_str() : "");
}

void FileFindNext(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  if (s_Find.found && s_Find.index < s_Find.names.size()) ++s_Find.index;
  bool more = s_Find.found && s_Find.index < s_Find.names.size();
  RValue_SetString(&result, more ? s_Find.names[s_Find.index].c_str() : "");
}

void FileFindCloseBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue*) { FileFind_Close(); }

// ---- file names ----

void FilenameName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetTaking(result, GetFileNamePart(TextOrNull(argc, args, 0)));
}

// The folder of the file a bare name reads, without its last separator; "" when none.
std::string FolderOfExisting(const char* name) {
  char path[kLoadSavePathSize];
  if (!LoadSave_ReadPath(name, path, sizeof path)) return "";
  char* part = GetDirectoryPart(path, false);
  std::string folder = part;
  MemoryManager::Free(part);
  return folder;
}

// The folder part of the name, or of the path a bare name reads.
std::string FolderPart(const char* name, bool keepSeparator) {
  char* part = GetDirectoryPart(name, keepSeparator);
  std::string folder = part;
  MemoryManager::Free(part);
  return folder.empty() ? FolderOfExisting(name) : folder;
}

void FilenamePath(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = TextOrNull(argc, args, 0);
  if (!name) return VM_Error("null string passed to filename_path");
  std::string folder = FolderPart(name, true);
  if (!folder.empty() && !EndsInSeparator(folder)) folder += '/';
  RValue_SetString(&result, folder.c_str());
}

void FilenameDir(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = TextOrNull(argc, args, 0);
  if (!name) return VM_Error("null string passed to filename_dir");
  std::string folder = FolderPart(name, false);
  if (folder.size() > 1 && EndsInSeparator(folder)) folder.pop_back();
  RValue_SetString(&result, folder.c_str());
}

void FilenameDrive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetTaking(result, GetDrivePart(TextOrNull(argc, args, 0)));
}

void FilenameExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetTaking(result, GetExtensionPart(TextOrNull(argc, args, 0)));
}

// The extension brings its own dot when the name has one; a name without any gets one.
void FilenameChangeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = TextOrNull(argc, args, 0);
  const char* extension = TextOrNull(argc, args, 1);
  if (!name || !extension) return RValue_SetString(&result, "");
  std::string changed;
  if (const char* dot = strrchr(name, '.')) {
    changed.assign(name, dot);
  } else {
    changed = name;
    if (*extension && *extension != '.') changed += '.';
  }
  changed += extension;
  RValue_SetString(&result, changed.c_str());
}

// ---- parameters and environment ----

void ParameterCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Parameter_Count());
}

void ParameterString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* parameter = Parameter_Get(KXGI32(args, 0));
  RValue_SetString(&result, parameter ? parameter : "");
}

void EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = TextOrNull(argc, args, 0);
  const char* value = name ? getenv(name) : nullptr;
  RValue_SetString(&result, value ? value : "");
}

}  // namespace

void FileFind_Close() { FileFindList_Clear(); }

const BuiltinRow kFileSystemBuiltinRows[kFileSystemBuiltinRowCount] = {
    {"file_exists", FileExistsBuiltin, 1},
    {"file_delete", FileDelete, 1},
    {"file_rename", FileRename, 2},
    {"file_copy", FileCopy, 2},
    {"directory_exists", DirectoryExistsBuiltin, 1},
    {"directory_create", DirectoryCreate, 1},
    {"directory_destroy", DirectoryDestroy, 1},
    {"file_find_first", FileFindFirst, 2},
    {"file_find_next", FileFindNext, 0},
    {"file_find_close", FileFindCloseBuiltin, 0},
    {"file_attributes", FileAttributes, 2},
    {"filename_name", FilenameName, 1},
    {"filename_path", FilenamePath, 1},
    {"filename_dir", FilenameDir, 1},
    {"filename_drive", FilenameDrive, 1},
    {"filename_ext", FilenameExt, 1},
    {"filename_change_ext", FilenameChangeExt, 2},
    {"parameter_count", ParameterCount, 0},
    {"parameter_string", ParameterString, 1},
    {"environment_get_variable", EnvironmentGetVariable, 1},
};
