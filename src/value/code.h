// Code objects: the bytecode of one code entry of the game data with its name, argument and
// local counts and flags; the code table that rooms index; running a code object.
//
// Invariants: a code object's bytecode lies inside the loaded game image (entries and their
// bytecode are checked against the image when the object is built; a bad entry is a load
// error raised through VM_Error); every live code object is on the list of all code objects.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct VMBuffer;
class CInstance;
class KXObjectBase;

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

constexpr uint32_t CODE_INDEX_FLAG = 0x80000000u;

class CCode {
 public:
  CCode(uint32_t index, int32_t kindArgument);
  virtual ~CCode();

  CCode* m_next = nullptr;
  int32_t m_kind = 1;
  const char* m_source = nullptr;
  RValue m_constant = {{0}, 0, VALUE_REAL};
  VMBuffer* m_code = nullptr;
  VMBuffer* m_debugInfo = nullptr;
  const char* m_sourceCopy = nullptr;
  const char* m_name = nullptr;
  int32_t m_index = 0;
  const NativeCodeEntry* m_nativeEntry = nullptr;
  int32_t m_startOffset = 0;
  int32_t m_localCount = 0;
  int32_t m_argCount = 0;
  uint32_t m_flags = 0;
  KXObjectBase* m_methodPrototype = nullptr;
};

CCode* Code_FirstObject();  // the newest code object
int32_t Code_ObjectCount();

int32_t CodeTable_Add(int32_t codeIndex, int32_t kindArgument);
CCode* CodeTable_Get(int32_t position);
void CodeTable_Free();  // deletes the table's code objects

bool CCode_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
bool CCode_RunEvent(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
bool CCode_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
const char* CCode_GetSource(const CCode* code);

// The locals section of the function chunk: false when it runs past length or the image.
bool CodeLocals_Load(const uint8_t* section, uint32_t length);
void CodeLocals_Free();
int32_t CodeLocals_Count();
// The local names of one record of the locals section, in order; null outside it.
uint32_t CodeLocals_NameCount(int32_t record);
const char* CodeLocals_Name(int32_t record, uint32_t i);
// The position of a local among the locals of the code of that name; -1 when none.
int32_t CodeLocals_Find(const char* codeName, const char* local);

bool ArgumentRelative_Get();
void ArgumentRelative_Set(int32_t v);

void* CodeMain_Alloc(uint64_t size);
void* CodeMain_Realloc(void* block, uint64_t size);
void* CodeMain_Free(void* block);
