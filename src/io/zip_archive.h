// Zip archives extracted into the save area (zip_unzip) through libzip.
//
// Entry names are outside input: a name that is absolute, holds a backslash or a ".."
// component, or would not fit the 1,023-character path, is refused with a log line and
// nothing is written for it. Entries are streamed to their file in bounded pieces (the size
// an archive declares is never one allocation) through a temporary beside it, so a file
// appears only once its entry was read whole: an entry that ends early is logged and not
// written. Folders (and empty files) are not written; a file's folders are made for it.
// Every entry, written or not, counts in the result. An archive whose entries would leave
// the disk less than kZipDiskMargin bytes free is not extracted (checked for the whole archive
// first and again before each entry, the disk being shared): the log says why and the result
// is 0, as for an archive that cannot be opened. Main thread only.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

constexpr int kZipPathMax = 1023;  // "%s/%s" of destination and entry name, in characters
constexpr uint64_t kZipDiskMargin = 64ull << 20;  // bytes an extraction always leaves free

// The free bytes of the filesystem of a path; false when unknown. Tests put in their own
// figure (null: the filesystem's own, by statvfs).
using ZipFreeSpaceProbe = bool (*)(const char* path, uint64_t* freeBytes);
void Zip_SetFreeSpaceProbe(ZipFreeSpaceProbe probe);

// Extracts every entry of the archive at archivePath below destination (a save-area path);
// the number of entries, 0 when the archive cannot be opened. With a name table, row i of
// rowSize bytes receives entry i's destination path (empty for a refused name).
int Zip_ExtractAll(const char* archivePath, const char* destination, char* nameTable, int rowCount, int rowSize);

// zip_unzip (archive name, destination folder): the archive from the save area, else the
// bundle; the destination in the save area. A real: the entry count, 0 when it cannot be opened.
void F_ZipUnzip(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
