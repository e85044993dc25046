// The code entries of the image and the code-locals records.
#include "value/code.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/text_store.h"
#include "value/error.h"

namespace {

const char* const kTag = "Files/Code/Code_Main";

CodeSource s_Source;
int32_t s_EntryCount = 0;

struct CodeLocals {
  const char* codeName;
  uint32_t count;
  const char** names;  // its part of s_Locals.names
};
// A section holds one record per code entry: its texts and name lists are kept in a few blocks
// rather than two allocations per record.
struct {
  CodeLocals* records = nullptr;
  int32_t count = 0;
  const char** names = nullptr;  // every record's names, record after record
  TextStore texts;
} s_Locals;

bool s_ArgumentRelative = false;

void (*s_Deleter)(CCode* code) = nullptr;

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

// The record of the code of that name; null when none.
const CodeLocals* RecordOf(const char* codeName) {
  if (!codeName) return nullptr;
  for (int32_t r = 0; r < s_Locals.count; ++r) {
    const CodeLocals& record = s_Locals.records[r];
    if (record.codeName && strcmp(record.codeName, codeName) == 0) return &record;
  }
  return nullptr;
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


bool Code_ReadEntry(uint32_t i, CodeEntryRecord* out) {
  if (i >= (uint32_t)s_EntryCount) return false;
  uint32_t at = 0, length = 0;
  int64_t start = 0;
  if (!EntryRange(i, &at, &start, &length)) BadEntry(i);
  if (at == 0) return false;  // an entry without name or code
  const uint8_t* entry = s_Source.image + at;
  if (!ImageString(Bytes_U32(entry), &out->name)) BadEntry(i);
  out->bytes = (uint8_t*)s_Source.image + start;
  out->length = (int32_t)length;
  if (InImage(at, 12)) {
    out->hasWords = true;
    out->localsWord = ReadU16(entry + 8);
    out->argsWord = ReadU16(entry + 10);
  }
  if (s_Source.newLayout) {
    out->argumentWord = ReadU16(entry + 10);
    out->localCount = ReadU16(entry + 8);
    out->startOffset = (int32_t)Bytes_U32(entry + 16);
  }
  if (s_Source.sources && (int32_t)i < s_Source.sourceCount) out->source = s_Source.sources[i];
  if (s_Source.debugRecords && (int32_t)i < s_Source.debugRecordCount) out->debugRecord = s_Source.debugRecords[i];
  return true;
}

const CodeSource& Code_Source() { return s_Source; }

void Code_SetDeleter(void (*deleter)(CCode* code)) { s_Deleter = deleter; }
void Code_Free(CCode* code) {
  if (code && s_Deleter) s_Deleter(code);
}

bool CodeLocals_Load(const uint8_t* section, uint32_t length) {
  CodeLocals_Free();
  if (!section || length < 4) return false;
  uint32_t count = Bytes_U32(section);
  if (count > (length - 4) / 8) return false;  // every record takes at least 8 bytes
  s_Locals.records = (CodeLocals*)MemoryManager::Alloc(sizeof(CodeLocals) * (uint64_t)count + 1, kTag, __LINE__, false);
  // Each name takes 8 bytes of the section: however the records split them, they fit in this.
  s_Locals.names = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)((length - 4) / 8) + 1, kTag, __LINE__, false);
  uint64_t at = 4, used = 0;
  for (uint32_t r = 0; r < count; ++r) {
    if (at + 8 > length) return false;
    uint32_t n = Bytes_U32(section + at);
    const char* name;
    if (!ImageString(Bytes_U32(section + at + 4), &name) || n > (length - at - 8) / 8) return false;
    at += 8;
    CodeLocals& record = s_Locals.records[s_Locals.count++];
    record.codeName = TextStore_Add(&s_Locals.texts, name);
    record.names = s_Locals.names + used;
    record.count = 0;
    for (uint32_t k = 0; k < n; ++k, at += 8) {
      const char* local;
      if (!ImageString(Bytes_U32(section + at + 4), &local)) return false;
      record.names[k] = TextStore_Add(&s_Locals.texts, local);
      record.count = k + 1;
      ++used;
    }
  }
  return true;
}

void CodeLocals_Free() {
  MemoryManager::Free(s_Locals.records);
  MemoryManager::Free(s_Locals.names);
  TextStore_Free(&s_Locals.texts);
  s_Locals.records = nullptr;
  s_Locals.names = nullptr;
  s_Locals.count = 0;
}

int32_t CodeLocals_Count() { return s_Locals.count; }
int32_t CodeLocals_Find(const char* codeName, const char* local) {
  const CodeLocals* record = local ? RecordOf(codeName) : nullptr;
  if (!record) return -1;
  for (uint32_t k = 0; k < record->count; ++k)
    if (record->names[k] && strcmp(record->names[k], local) == 0) return (int32_t)k;
  return -1;
}
const char* CodeLocals_NameIn(const char* codeName, uint32_t i) {
  const CodeLocals* record = RecordOf(codeName);
  return record && i < record->count ? record->names[i] : nullptr;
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
