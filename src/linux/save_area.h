// The save area (per-game folder under $HOME/.config) and the bundle folder ("assets/"
// beside the executable): every game-visible file name is mapped into one of them.
#pragma once

#include <cstddef>

void LoadSave_SavePath(char* out, size_t size, const char* name);
void LoadSave_BundlePath(char* out, size_t size, const char* name);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_PathExists(const char* path);
// A new memory-manager block holding the whole file and a closing zero byte; null when
// the file cannot be opened. outSize may be null.
void* LoadSave_ReadFile(const char* path, int* outSize);
void* LoadSave_ReadSaveFile(const char* name, int* outSize);
void* LoadSave_ReadBundleFile(const char* name, int* outSize);
