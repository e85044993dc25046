// The native function table: one entry per (library path, function name) that an extension
// package or external_define bound, with what a call needs (the symbol, the call type, the
// argument count, which arguments and the result are text). An entry's index is its bound
// index. Entries are never removed; freeing a library clears the handle of its entries, and
// calls through them then do nothing.
//
// Libraries are looked up in the bundle, then as given (the system loader's search), never in
// the save area: a file a game downloaded cannot stand in for one of the game's libraries.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

constexpr int32_t NATIVE_MAX_ARGS = 16;
constexpr int32_t NATIVE_MAX_TEXT_ARGS = 4;  // more arguments than this are reals only

struct NativeFunction {
  char* libraryPath;
  void* handle;  // null once freed
  char* functionName;
  void* symbol;
  int32_t callType;
  int32_t argCount;
  int32_t stringFlags[NATIVE_MAX_ARGS];
  int32_t stringResult;
};

// Opens the library (bundle, then as given; the last entry's open handle of the same path is
// reused); the chosen path in *path (an owned copy, or null on failure).
void* NativeExtension_LoadLibrary(const char* name, char** path);
// The bound index, or -1.
int32_t NativeExtension_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                               const int32_t* stringFlags, bool stringResult);
void NativeExtension_Free(const char* libraryPath);
int32_t NativeExtension_Count();
const NativeFunction* NativeExtension_Get(int32_t index);  // null outside the table
// Closes every library and empties the table (end of a run, tests).
void NativeExtension_FreeAll();

// Calls entry index with the argument values; the result is the real 0 unless the call ran
// (see the thunks' file for the conversions).
void ExtensionThunk_Call(int32_t index, int32_t argc, const RValue* args, RValue* result);
