/*
 * Turns a game-visible name into a full path by putting the save or bundle folder's prefix in
 * front of it, then tests or loads that path. The name-based calls build the path in a 4096-byte
 * stack buffer and pass it to the path-based ones, so the existence test and the read each have a
 * single implementation.
 */
#include "linux/save_area.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "linux/process.h"
#include "platform/memory.h"

void LoadSave_SavePath(char* out, size_t size, const char* name) {
  // Nothing is put between the two parts, so the prefix has to bring its own closing slash.
  snprintf(out, size, "%s%s", GetSavePrePend(), name);
}

void LoadSave_BundlePath(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s%s", GetBundleFolder(), name);
}

bool LoadSave_PathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool LoadSave_SaveFileExists(const char* name) {
  char path[4096];
  LoadSave_SavePath(path, sizeof path, name);
  return LoadSave_PathExists(path);
}

bool LoadSave_BundleFileExists(const char* name) {
  char path[4096];
  LoadSave_BundlePath(path, sizeof path, name);
  return LoadSave_PathExists(path);
}

void* LoadSave_ReadFile(const char* path, int* outSize) {
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  // The limit leaves room for the closing zero and fits the int behind outSize; ftell's -1 is
  // refused here too.
  if (size < 0 || size > 0x7ffffffe) {
    fclose(file);
    return nullptr;
  }
  char* data = (char*)MemoryManager::Alloc((uint64_t)size + 1, "Linux/LoadSave", __LINE__, false);
  size_t got = fread(data, 1, (size_t)size, file);
  fclose(file);
  // A short read gives the block back and counts as failure, so a caller does not get partial
  // contents.
  if (got != (size_t)size) {
    MemoryManager::Free(data);
    return nullptr;
  }
  data[size] = 0;
  if (outSize) *outSize = (int)size;
  return data;
}

void* LoadSave_ReadSaveFile(const char* name, int* outSize) {
  char path[4096];
  LoadSave_SavePath(path, sizeof path, name);
  return LoadSave_ReadFile(path, outSize);
}

void* LoadSave_ReadBundleFile(const char* name, int* outSize) {
  char path[4096];
  LoadSave_BundlePath(path, sizeof path, name);
  return LoadSave_ReadFile(path, outSize);
}
