// Support routines shared across the runner. Folder creation never climbs above a path
// shorter than three characters, so "/" and "." are never created.
#include "platform/support.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/utf8.h"

namespace {

// Adds the terminator itself, so a piece can be cut from the middle of a path without changing the
// path.
char* NewText(const char* bytes, size_t length) {
  char* text = (char*)MemoryManager::Alloc(length + 1, "Files/Support/Support_Various", __LINE__, false);
  memcpy(text, bytes, length);
  text[length] = 0;
  return text;
}

char* NewText(const char* text) { return NewText(text, strlen(text)); }

// The terminator counts as blank too, which is why the forward loop in StringTrim tests for it
// first.
bool IsBlank(char c) { return (signed char)c < '!'; }

const char* LastSeparator(const char* path) { return UTF8_FindLastOfEither(path, '/', '\\'); }

}  // namespace

void StringTrim(char** dest, const char* text) {
  char* trimmed = nullptr;
  if (text) {
    const char* start = text;
    while (*start && IsBlank(*start)) ++start;
    // For an all-blank text start already stands on the terminator, so the result is an empty
    // block, not null.
    const char* end = start + strlen(start);
    while (end > start && IsBlank(end[-1])) --end;
    trimmed = NewText(start, (size_t)(end - start));
  }
  MemoryManager::Free(*dest);  // after the copy: text may be *dest itself
  *dest = trimmed;
}

char* GetDirectoryPart(const char* path, bool keepSeparator) {
  if (!path) return nullptr;
  const char* sep = LastSeparator(path);
  if (!sep) return NewText("");
  // For "a/b.txt" the separator is at index 1, which gives "a", or "a/" when it is kept.
  return NewText(path, (size_t)(sep - path) + (keepSeparator ? 1 : 0));
}

char* GetFileNamePart(const char* path) {
  if (!path) return nullptr;
  const char* sep = LastSeparator(path);
  return NewText(sep ? sep + 1 : path);
}

char* GetExtensionPart(const char* path) {
  if (!path) return nullptr;
  const char* dot = strrchr(path, '.');
  return NewText(dot ? dot : "");
}

char* GetDrivePart(const char* path) { return path ? NewText(path) : nullptr; }

bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

bool DirectoryExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryPath(const char* path) {
  if (!path || !*path) return false;
  std::string folder(path);
  // Without this the split below would take "abc/de" as the parent of "abc/de/"; one trailing
  // separator is dropped.
  if (folder.size() >= 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (folder.size() < 3 || DirectoryExists(folder.c_str())) return true;
  char* parent = GetDirectoryPart(folder.c_str(), false);
  bool done = strcmp(parent, folder.c_str()) == 0;
  // The parent is empty for a bare name such as "saves" and for "/saves", and there is then
  // nothing above to make. Otherwise the recursion creates the missing folders from the top down.
  bool parentMade = done || !*parent || CreateDirectoryPath(parent);
  MemoryManager::Free(parent);
  if (done) return true;
  if (!parentMade) return false;
  if (mkdir(folder.c_str(), 0775) == 0) return true;
  // EEXIST alone does not tell a folder from a file, so that case is looked at again below.
  if (errno != EEXIST) return false;
  if (DirectoryExists(folder.c_str())) return true;  // made by someone else meanwhile
  errno = ENOTDIR;  // a file is in the way
  return false;
}

char* GetEnvironmentCopy(const char* name) {
  const char* value = name ? getenv(name) : nullptr;
  return value ? NewText(value) : nullptr;
}

char* GetTempDirectory() { return nullptr; }

const char* GetExeName() {
  static std::string* s_ExeName = nullptr;  // once per process
  if (!s_ExeName) {
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned count. A failure is
    // kept as an empty string and not tried again.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    s_ExeName = new std::string(n > 0 ? std::string(buffer, (size_t)n) : std::string());
    g_pReleaseConsole->Output("ExeName= %s\n", s_ExeName->c_str());
  }
  return s_ExeName->c_str();
}

char* FormatIntBase(int value, char* buffer, int base) {
  char* out = buffer;
  if (base >= 2 && base <= 36) {
    if (value < 0) *out++ = '-';
    // Negating as unsigned also works for INT_MIN, whose magnitude 2147483648 has 32 binary digits
    // and just fills the array.
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    char digits[32];
    int n = 0;
    // Runs at least once, so 0 gives "0". Digits come out lowest first and are written back
    // reversed: 10 in base 2 collects 0, 1, 0, 1 and becomes "1010".
    do {
      digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % (uint32_t)base];
      magnitude /= (uint32_t)base;
    } while (magnitude);
    while (n) *out++ = digits[--n];
  }
  *out = 0;
  return buffer;
}

float PositiveFmod(float a, float b) {
  if (b <= 0.0f) return a;
  // fmodf keeps the sign of its first argument: for a = -1 and b = 3 the inner call gives -1,
  // adding b gives 2, and the outer call leaves 2.
  return fmodf(fmodf(a, b) + b, b);
}

uint32_t NextPowerOfTwo(uint32_t n) {
  if (n == 0) return 0;
  // Taking one off first keeps an exact power unchanged. The shifts then copy the highest bit into
  // all lower ones: 5 becomes 4, then 7, and the result is 8. Above 2^31 the final addition wraps
  // to 0.
  --n;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

bool Platform_IsBigEndian() { return false; }

int Platform_OsType() { return 6; }  // os_linux

double Support_StrToD(const char* text, char** end) {
  // Created on the first call and kept for the process. With it "1.5" parses in full even where
  // the process locale uses a decimal comma.
  static locale_t s_CLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return strtod_l(text, end, s_CLocale);
}

void RemoveDirectoryPath(const char*) {}
void Support_Init() {}
void Support_Shutdown() {}

