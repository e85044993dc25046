// The code entries of the game data: the CODE chunk's entries with their names and bytecode
// inside the loaded image, the natively compiled module, the code-locals records. The code
// objects built from them are the interpreter's (vm/code_object.h).
//
// Invariant: every entry handed out lies inside the image (entries and their bytecode are
// checked against it when read; a bad entry read for a code object is a load error raised
// through VM_Error).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CCode;
class CInstance;

// One record of the natively compiled module: {name, routine}.
struct NativeCodeEntry {
  const char* name;
  void (*routine)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args);
};

// What the loader hands over from the CODE chunk and the debug-information file.
struct CodeSource {
  const uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  const uint8_t* chunk = nullptr;  // body: u32 entry count, then u32 image offsets
  uint32_t chunkLength = 0;
  bool newLayout = true;  // bytecode version 15 and later
  const NativeCodeEntry* native = nullptr;
  int32_t nativeCount = 0;
  const char* const* sources = nullptr;  // per code index, from the debug-information file
  int32_t sourceCount = 0;
  const uint32_t* const* debugRecords = nullptr;  // per code index: word count, then the words
  int32_t debugRecordCount = 0;
};

void Code_SetSource(const CodeSource& source);
void Code_ClearSource();
int32_t Code_EntryCount();
// Code entry index as the image holds it; false for an index outside the table, an empty
// entry or one that leaves the image.
struct CodeEntryInfo {
  const char* name = nullptr;
  uint8_t* bytes = nullptr;  // the bytecode inside the image
  int32_t length = 0;
  int32_t startOffset = 0;   // where a call enters it
};
bool Code_GetEntry(int32_t index, CodeEntryInfo* out);

// Everything a code object takes from entry index: false for an index outside the table or an
// entry without name or code; an entry that leaves the image is a load error.
struct CodeEntryRecord {
  const char* name = nullptr;
  uint8_t* bytes = nullptr;  // the bytecode inside the image
  int32_t length = 0;
  bool hasWords = false;     // the two words after the length, read in both layouts
  uint16_t localsWord = 0;
  uint16_t argsWord = 0;
  int32_t localCount = 0;    // the new layout's counts and start; 0 in the old one
  int32_t startOffset = 0;
  uint16_t argumentWord = 0;
  const char* source = nullptr;           // from the debug-information file
  const uint32_t* debugRecord = nullptr;  // word count, then the words
};
bool Code_ReadEntry(uint32_t index, CodeEntryRecord* out);
const CodeSource& Code_Source();

constexpr uint32_t CODE_INDEX_FLAG = 0x80000000u;

// Code objects are the interpreter's (vm/code_object.h): it installs their deleter before
// main, and the layers below it free the ones they hold through Code_Free (null: nothing).
void Code_SetDeleter(void (*deleter)(CCode* code));
void Code_Free(CCode* code);

// The locals section of the function chunk: false when it runs past length or the image.
bool CodeLocals_Load(const uint8_t* section, uint32_t length);
void CodeLocals_Free();
int32_t CodeLocals_Count();
// The local names of one record of the locals section, in order; null outside it.
uint32_t CodeLocals_NameCount(int32_t record);
const char* CodeLocals_Name(int32_t record, uint32_t i);
// The position of a local among the locals of the code of that name; -1 when none.
int32_t CodeLocals_Find(const char* codeName, const char* local);
// The name of the local at position i among the locals of the code of that name; null when none.
const char* CodeLocals_NameIn(const char* codeName, uint32_t i);

bool ArgumentRelative_Get();
void ArgumentRelative_Set(int32_t v);

void* CodeMain_Alloc(uint64_t size);
void* CodeMain_Realloc(void* block, uint64_t size);
void* CodeMain_Free(void* block);
