// zip_unzip over libzip. The archive is opened read-only and discarded, never written back.
#include "io/zip_archive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/save_area.h"
#include "value/args.h"

namespace {

constexpr zip_uint64_t kPieceSize = 64 * 1024;

ZipFreeSpaceProbe s_FreeSpace = nullptr;

// The free bytes of the filesystem the path is (or will be) on: its nearest existing folder's.
bool StatFreeSpace(const char* path, uint64_t* freeBytes) {
  std::string at = path && *path ? path : ".";
  for (;;) {
    struct statvfs vfs;
    if (statvfs(at.c_str(), &vfs) == 0) {
      *freeBytes = (uint64_t)vfs.f_bavail * (uint64_t)vfs.f_frsize;
      return true;
    }
    if (at == "/" || at == ".") return false;
    const size_t cut = at.find_last_of('/');
    at = cut == std::string::npos ? "." : cut == 0 ? "/" : at.substr(0, cut);
  }
}

// Whether writing `bytes` below the folder leaves the disk its margin; an unknown figure
// does not stop an extraction. Logs why when it does not.
bool LeavesMargin(const char* archivePath, const char* folder, uint64_t bytes) {
  uint64_t freeBytes = 0;
  if (!(s_FreeSpace ? s_FreeSpace : StatFreeSpace)(folder, &freeBytes)) return true;
  if (bytes <= freeBytes && freeBytes - bytes >= kZipDiskMargin) return true;
  g_pReleaseConsole->Output(
      "UNZIP: %s stopped: %llu more bytes would leave less than %llu of the %llu bytes free on the disk\n",
      archivePath, (unsigned long long)bytes, (unsigned long long)kZipDiskMargin, (unsigned long long)freeBytes);
  return false;
}

bool IsParentComponent(const char* part, size_t length) { return length == 2 && part[0] == '.' && part[1] == '.'; }

// Only a relative name whose every component stays below its folder may be written.
bool IsSafeEntryName(const char* name) {
  if (name[0] == '/' || strchr(name, '\\')) return false;
  for (const char* part = name;;) {
    const char* end = strchr(part, '/');
    const size_t length = end ? (size_t)(end - part) : strlen(part);
    if (IsParentComponent(part, length)) return false;
    if (!end) return true;
    part = end + 1;
  }
}

// Streams the entry to its file, which appears only when the entry was read whole and checked.
void ExtractEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const char* name, const char* target) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) {
    g_pReleaseConsole->Output("UNZIP: Unable to read entry %s\n", name);
    return;
  }
  LoadSaveReplacement file;
  const bool opened = LoadSave_BeginReplace(&file, target);
  static char piece[kPieceSize];
  zip_uint64_t left = size;
  bool damaged = false;
  while (left > 0) {
    const zip_int64_t n = zip_fread(entry, piece, std::min(left, kPieceSize));
    if (n <= 0) {
      damaged = true;  // the data ends early, or fails its check
      break;
    }
    if (opened) LoadSave_WriteReplacement(&file, piece, (size_t)n);
    left -= (zip_uint64_t)n;
  }
  // One more read meets the entry's end, where libzip checks its checksum and size.
  if (!damaged && zip_fread(entry, piece, 1) != 0) damaged = true;
  damaged = zip_fclose(entry) != 0 || damaged;
  if (damaged) {
    printf("read underflow detected");
    fflush(stdout);
    g_pReleaseConsole->Output("UNZIP: Entry %s ends early: not written\n", name);
    LoadSave_EndReplace(&file, false);
    return;
  }
  if (!LoadSave_EndReplace(&file, true)) g_pReleaseConsole->Output("UNZIP: Failed to write compressed file entry :o");
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int Zip_ExtractAll(const char* archivePath, const char* destination, char* nameTable, int rowCount, int rowSize) {
  // A FIFO or a device named like the archive is never waited on.
  zip_t* archive = IsRegularFile(archivePath) ? zip_open(archivePath, ZIP_RDONLY, nullptr) : nullptr;
  if (!archive) {
    g_pReleaseConsole->Output("Unable to open %s for decompression\n", archivePath);
    return 0;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // An empty destination keeps the paths relative, as the save area's other names are.
  const char* folder = *destination ? destination : ".";
  // What the whole archive says it holds, before anything is written: an archive that would
  // fill the disk writes nothing.
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, (zip_uint64_t)i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
  }
  if (!LeavesMargin(archivePath, folder, total)) {
    zip_discard(archive);
    return 0;
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    char* row = nameTable && i < rowCount && rowSize > 0 ? nameTable + i * (int64_t)rowSize : nullptr;
    if (row) *row = 0;
    const char* name = zip_get_name(archive, (zip_uint64_t)i, 0);
    char target[kZipPathMax + 1];
    const int length = name ? snprintf(target, sizeof target, "%s/%s", folder, name) : -1;
    if (!name || !IsSafeEntryName(name) || length < 0 || length > kZipPathMax) {
      g_pReleaseConsole->Output("UNZIP: Refused entry %.200s: its name leaves the destination or is too long\n",
                                name ? name : "(unnamed)");
      continue;
    }
    if (row) snprintf(row, (size_t)rowSize, "%s", target);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      g_pReleaseConsole->Output("UNZIP: Unable to read entry %s\n", name);
      continue;
    }
    if (st.size == 0) continue;  // a folder or an empty file
    // Again before each entry (the disk is shared): libzip never gives more than the size it
    // states, so that size bounds what the entry writes.
    if (!LeavesMargin(archivePath, folder, st.size)) {
      zip_discard(archive);
      return 0;
    }
    ExtractEntry(archive, (zip_uint64_t)i, st.size, name, target);
  }
  zip_discard(archive);
  return (int)count;
}

void Zip_SetFreeSpaceProbe(ZipFreeSpaceProbe probe) { s_FreeSpace = probe; }

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* archive = KXGS(args, 0);
  const char* destination = KXGS(args, 1);
  char archivePath[kLoadSavePathSize], destinationPath[kLoadSavePathSize];
  if (!LoadSave_ReadPath(archive, archivePath, sizeof archivePath))
    LoadSave_SavePath(archivePath, sizeof archivePath, archive);
  RValue_SetReal(&result, 0);
  if (LoadSave_SavePath(destinationPath, sizeof destinationPath, destination) != 0) {
    g_pReleaseConsole->Output("UNZIP: Refused destination %s\n", destination ? destination : "");
    return;
  }
  RValue_SetReal(&result, Zip_ExtractAll(archivePath, destinationPath, nullptr, 0, 0));
}
