// zip_unzip over libzip. The archive is opened read-only and discarded, never written back.
#include "io/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/save_area.h"
#include "value/args.h"

namespace {

constexpr zip_uint64_t kPieceSize = 64 * 1024;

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
    ExtractEntry(archive, (zip_uint64_t)i, st.size, name, target);
  }
  zip_discard(archive);
  return (int)count;
}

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
