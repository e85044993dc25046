// Code objects, the code table and the code-locals records.
#include "value/code.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/strings.h"
#include "value/error.h"
#include "vm/exec.h"
#include "vm/vm_buffer.h"

namespace {

const char* const kTag = "Files/Code/Code_Main";

CodeSource s_Source;
int32_t s_EntryCount = 0;

CCode* s_AllCodes = nullptr;
int32_t s_AllCount = 0;

struct {
  CCode** entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
} s_Table;

struct CodeLocals {
  char* codeName;
  uint32_t count;
  char** names;
};
struct {
  CodeLocals* records = nullptr;
  int32_t count = 0;
} s_Locals;

bool s_ArgumentRelative = false;

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

[[noreturn]] void BadEntry(uint32_t index) {
  VM_Error("Error on load\nCode entry %u lies outside the game data\n", index);
  throw KXVLLException(RValue{{0}, 0, VALUE_UNDEFINED});  // quiet mode must not go on
}

bool InImage(uint64_t offset, uint64_t length) { return offset <= s_Source.imageSize && length <= s_Source.imageSize - offset; }

// A NUL-terminated text at an image offset; 0 is none. False when it leaves the image.
bool ImageString(uint32_t offset, const char** out) {
  *out = nullptr;
  if (offset == 0) return true;
  if (offset >= s_Source.imageSize) return false;
  const void* end = memchr(s_Source.image + offset, 0, s_Source.imageSize - offset);
  if (!end) return false;
  *out = (const char*)(s_Source.image + offset);
  return true;
}

// Where entry i's header and bytecode lie in the image; false when they leave it. An entry
// without name or code (offset 0) has *at 0.
bool EntryRange(uint32_t i, uint32_t* at, int64_t* start, uint32_t* length) {
  *at = Bytes_U32(s_Source.chunk + 4 + 4 * (uint64_t)i);
  if (*at == 0) return true;
  uint32_t header = s_Source.newLayout ? 20 : 8;
  if (!InImage(*at, header)) return false;
  const uint8_t* entry = s_Source.image + *at;
  *length = Bytes_U32(entry + 4);
  *start = s_Source.newLayout ? (int64_t)*at + 12 + (int32_t)Bytes_U32(entry + 12) : (int64_t)*at + 8;
  return *start >= 0 && *length <= 0x7FFFFFFF && InImage((uint64_t)*start, *length);
}

void BuildFromEntry(CCode* code, uint32_t i, uint32_t indexArgument) {
  uint32_t at = 0, length = 0;
  int64_t start = 0;
  if (!EntryRange(i, &at, &start, &length)) BadEntry(i);
  if (at == 0) return;  // an entry without name or code
  const uint8_t* entry = s_Source.image + at;
  if (!ImageString(Bytes_U32(entry), &code->m_name)) BadEntry(i);

  VMBuffer* buffer = new VMBuffer();
  buffer->bytecode = (uint8_t*)s_Source.image + start;
  buffer->length = (int32_t)length;
  // the two words after the length, read in both layouts
  if (InImage(at, 12)) {
    buffer->localsWord = ReadU16(entry + 8);
    buffer->argsWord = ReadU16(entry + 10);
  }
  code->m_code = buffer;
  if (s_Source.sources && (int32_t)i < s_Source.sourceCount) code->m_source = s_Source.sources[i];

  uint16_t argumentWord = 0;
  if (s_Source.newLayout) {
    argumentWord = ReadU16(entry + 10);
    code->m_localCount = ReadU16(entry + 8);
    code->m_startOffset = (int32_t)Bytes_U32(entry + 16);
    code->m_argCount = argumentWord & 0x1FFF;
  }
  code->m_flags = (indexArgument & CODE_INDEX_FLAG) | (uint32_t)(argumentWord >> 13);

  if (s_Source.debugRecords && (int32_t)i < s_Source.debugRecordCount && s_Source.debugRecords[i]) {
    const uint32_t* record = s_Source.debugRecords[i];
    VMBuffer* debug = new VMBuffer();
    debug->length = (int32_t)(record[0] * 4);
    debug->bytecode = (uint8_t*)(record + 1);
    code->m_debugInfo = debug;
  }
}

}  // namespace

void Code_SetSource(const CodeSource& source) {
  s_Source = source;
  s_EntryCount = 0;
  if (!source.chunk || source.chunkLength < 4) return;
  uint32_t count = Bytes_U32(source.chunk);
  uint32_t fits = (source.chunkLength - 4) / 4;  // the offsets the chunk really holds
  s_EntryCount = (int32_t)(count < fits ? count : fits);
}

void Code_ClearSource() {
  s_Source = CodeSource{};
  s_EntryCount = 0;
}

int32_t Code_EntryCount() { return s_EntryCount; }

bool Code_GetEntry(int32_t index, CodeEntryInfo* out) {
  uint32_t at = 0, n = 0;
  int64_t start = 0;
  if (index < 0 || index >= s_EntryCount || !EntryRange((uint32_t)index, &at, &start, &n) || at == 0) return false;
  const uint8_t* entry = s_Source.image + at;
  if (!ImageString(Bytes_U32(entry), &out->name)) return false;
  out->bytes = (uint8_t*)s_Source.image + start;
  out->length = (int32_t)n;
  out->startOffset = s_Source.newLayout ? (int32_t)Bytes_U32(entry + 16) : 0;
  return true;
}

CCode::CCode(uint32_t index, int32_t kindArgument) {
  uint32_t i = index & ~CODE_INDEX_FLAG;
  m_index = (int32_t)i;
  if (s_Source.native && (int32_t)i < s_Source.nativeCount) {
    m_nativeEntry = &s_Source.native[i];
    m_name = m_nativeEntry->name;
    m_source = "";
  } else if ((int32_t)i < s_EntryCount) {
    try {
      BuildFromEntry(this, i, index);
    } catch (...) {
      delete m_code;  // not yet on the list: undo by hand
      throw;
    }
  } else {
    m_source = "";
  }
  m_sourceCopy = m_source;
  m_kind = kindArgument + 1;
  m_next = s_AllCodes;
  s_AllCodes = this;
  ++s_AllCount;
}

CCode::~CCode() {
  for (CCode** link = &s_AllCodes; *link; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      --s_AllCount;
      break;
    }
  }
  delete m_code;
  if (m_debugInfo) {
    m_debugInfo->bytecode = nullptr;  // the record belongs to the debug-information file
    delete m_debugInfo;
  }
  RValue_Release(&m_constant);
}

CCode* Code_FirstObject() { return s_AllCodes; }
int32_t Code_ObjectCount() { return s_AllCount; }

int32_t CodeTable_Add(int32_t codeIndex, int32_t kindArgument) {
  if (s_Table.count == s_Table.capacity) {
    int32_t capacity = s_Table.capacity == 0 ? s_EntryCount : (3 * s_Table.capacity + 1) / 2;
    if (capacity > s_Table.capacity)
      s_Table.entries = (CCode**)CodeMain_Realloc(s_Table.entries, sizeof(CCode*) * (uint64_t)capacity);
    if (!s_Table.entries || capacity <= s_Table.count) return 0;
    s_Table.capacity = capacity;
  }
  bool haveCode = s_EntryCount > 0 || s_Source.native;
  CCode* code = codeIndex == -1 || !haveCode ? nullptr : new CCode((uint32_t)codeIndex, kindArgument);
  s_Table.entries[s_Table.count] = code;
  return s_Table.count++;
}

CCode* CodeTable_Get(int32_t position) {
  return position >= 0 && position < s_Table.count ? s_Table.entries[position] : nullptr;
}

void CodeTable_Free() {
  for (int32_t i = 0; i < s_Table.count; ++i) delete s_Table.entries[i];
  MemoryManager::Free(s_Table.entries);
  s_Table.entries = nullptr;
  s_Table.count = s_Table.capacity = 0;
}

bool CCode_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  if (g_CmdOptions.oldExec) return true;  // "-oldexec" switches code execution off
  g_VMErrorSeen = false;
  if (code->m_kind == 1 || code->m_kind == 2) {
    if (code->m_nativeEntry) {
      code->m_nativeEntry->routine(self, other, result, 0, nullptr);
    } else if (code->m_code && code->m_code->length > 0) {
      VM_Execute(code, self, other, result, nullptr, g_CurrentArgCount, g_CurrentArgs, flag, nullptr);
    }
  } else if (code->m_kind == 3) {
    RValue_Assign(result, &code->m_constant);
  }
  return true;
}

bool CCode_RunEvent(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  return CCode_Run(self, other, code, result, flag);
}

bool CCode_RunScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag) {
  return CCode_Run(self, other, code, result, flag);
}

const char* CCode_GetSource(const CCode* code) { return code->m_source; }

bool CodeLocals_Load(const uint8_t* section, uint32_t length) {
  CodeLocals_Free();
  if (!section || length < 4) return false;
  uint32_t count = Bytes_U32(section);
  if (count > (length - 4) / 8) return false;  // every record takes at least 8 bytes
  s_Locals.records = (CodeLocals*)MemoryManager::Alloc(sizeof(CodeLocals) * (uint64_t)count + 1, kTag, __LINE__, true);
  uint64_t at = 4;
  for (uint32_t r = 0; r < count; ++r) {
    if (at + 8 > length) return false;
    uint32_t n = Bytes_U32(section + at);
    const char* name;
    if (!ImageString(Bytes_U32(section + at + 4), &name) || n > (length - at - 8) / 8) return false;
    at += 8;
    CodeLocals& record = s_Locals.records[s_Locals.count++];
    record.codeName = String_Duplicate(name);
    record.names = (char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)n + 1, kTag, __LINE__, true);
    for (uint32_t k = 0; k < n; ++k, at += 8) {
      const char* local;
      if (!ImageString(Bytes_U32(section + at + 4), &local)) return false;
      record.names[k] = String_Duplicate(local);
      record.count = k + 1;
    }
  }
  return true;
}

void CodeLocals_Free() {
  for (int32_t r = 0; r < s_Locals.count; ++r) {
    CodeLocals& record = s_Locals.records[r];
    for (uint32_t k = 0; k < record.count; ++k) MemoryManager::Free(record.names[k]);
    MemoryManager::Free(record.names);
    MemoryManager::Free(record.codeName);
  }
  MemoryManager::Free(s_Locals.records);
  s_Locals.records = nullptr;
  s_Locals.count = 0;
}

int32_t CodeLocals_Count() { return s_Locals.count; }
int32_t CodeLocals_Find(const char* codeName, const char* local) {
  if (!codeName || !local) return -1;
  for (int32_t r = 0; r < s_Locals.count; ++r) {
    const CodeLocals& record = s_Locals.records[r];
    if (!record.codeName || strcmp(record.codeName, codeName) != 0) continue;
    for (uint32_t k = 0; k < record.count; ++k)
      if (record.names[k] && strcmp(record.names[k], local) == 0) return (int32_t)k;
    return -1;
  }
  return -1;
}
uint32_t CodeLocals_NameCount(int32_t record) {
  return record >= 0 && record < s_Locals.count ? s_Locals.records[record].count : 0;
}
const char* CodeLocals_Name(int32_t record, uint32_t i) {
  return i < CodeLocals_NameCount(record) ? s_Locals.records[record].names[i] : nullptr;
}

bool ArgumentRelative_Get() { return s_ArgumentRelative; }
void ArgumentRelative_Set(int32_t v) { s_ArgumentRelative = v == 1; }

void* CodeMain_Alloc(uint64_t size) { return MemoryManager::Alloc(size, kTag, __LINE__, false); }
void* CodeMain_Realloc(void* block, uint64_t size) { return MemoryManager::Realloc(block, size, kTag, __LINE__); }
void* CodeMain_Free(void* block) {
  MemoryManager::Free(block);
  return nullptr;
}
