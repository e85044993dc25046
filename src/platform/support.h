// Small support routines: text trimming, path splitting, folder creation, locale-free
// number parsing and this platform's byte order. Texts returned here are new
// memory-manager blocks that the caller frees.
#pragma once

#include <cstdint>

// Replaces *dest (freed first) by a trimmed copy of text; null text gives null. Every
// byte below '!' as a signed char counts as blank, so bytes from 0x80 up are trimmed too.
void StringTrim(char** dest, const char* text);

char* GetDirectoryPart(const char* path, bool keepSeparator);
char* GetFileNamePart(const char* path);
char* GetExtensionPart(const char* path);  // from the last '.' anywhere, dot included
char* GetDrivePart(const char* path);      // paths have no drive here: a copy
bool FileExists(const char* name);         // in the save area or the bundle
bool DirectoryExists(const char* path);
// With every missing parent, mode 0775; false with errno set when it fails (ENOTDIR when a
// file is in the way).
bool CreateDirectoryPath(const char* path);
char* GetEnvironmentCopy(const char* name);  // null when unset
char* GetTempDirectory();                    // never set on this platform: null
const char* GetExeName();                    // the running executable's path, read once

uint32_t NextPowerOfTwo(uint32_t n);
// fmod(fmod(a, b) + b, b); a unchanged when b <= 0.
float PositiveFmod(float a, float b);
// value's digits in base 2 to 36 ('-' before a negative one) into buffer, which holds at
// least 34 bytes; any other base gives the empty text. Answers buffer.
char* FormatIntBase(int value, char* buffer, int base);
bool Platform_IsBigEndian();
// This platform's os_type value (os_linux); controller mappings are kept and looked up under it.
int Platform_OsType();

// strtod in the C locale whatever the process locale is.
double Support_StrToD(const char* text, char** end);

// Stubs of this platform.
void RemoveDirectoryPath(const char* path);  // directory_destroy has no effect here
void Support_Init();
void Support_Shutdown();
