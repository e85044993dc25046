// Line tables: one per source text, built on first use and cached by the text's address
// (a source text stays at one address for the run: it lives in the debug-information file).
// A table has one entry per line, {byte offset of the line start, line number, file name},
// and a closing entry at the text's length; lookups are binary searches.
#include "vm/debug_info.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/memory.h"
#include "platform/strings.h"
#include "vm/vm_buffer.h"

namespace {

const char* const kTag = "Files/Code/VM_Exec";

struct LineEntry {
  int32_t offset;
  int32_t line;
  const char* file;  // owned by the table's file list
};

struct LineTable {
  LineEntry* entries;
  int32_t count;
  char** files;
  int32_t fileCount;
};

std::unordered_map<const char*, LineTable>* s_Cache = nullptr;
char s_SourceLine[256];

// Builds the table; "#line NAME N" starting at a line's second character names the file
// and number of that line and the lines that follow.
LineTable Build(const char* text) {
  int32_t length = (int32_t)strlen(text);
  int32_t feeds = 0;
  for (int32_t i = 0; i < length; ++i) feeds += text[i] == '\n';
  LineTable t{};
  t.entries = (LineEntry*)MemoryManager::Alloc(sizeof(LineEntry) * (uint64_t)(feeds + 2), kTag, __LINE__, true);
  t.files = (char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)(feeds + 1), kTag, __LINE__, true);
  t.entries[t.count++] = LineEntry{0, 1, nullptr};
  const char* file = nullptr;
  int32_t line = 1;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '\n') continue;
    int32_t start = i + 1;
    ++line;
    const char* rest = start + 1 <= length ? text + start + 1 : "";
    if (start < length && strncmp(rest, "#line ", 6) == 0) {
      const char* name = rest + 6;
      size_t n = strcspn(name, " \t\r\n");
      char* copy = (char*)MemoryManager::Alloc(n + 1, kTag, __LINE__, false);
      memcpy(copy, name, n);
      copy[n] = 0;
      t.files[t.fileCount++] = copy;
      file = copy;
      line = (int32_t)strtol(name + n, nullptr, 10);
    }
    t.entries[t.count++] = LineEntry{start, line, file};
  }
  t.entries[t.count++] = LineEntry{length, line, nullptr};
  return t;
}

const LineTable& TableFor(const char* source) {
  if (!s_Cache) s_Cache = new std::unordered_map<const char*, LineTable>();
  auto it = s_Cache->find(source);
  if (it == s_Cache->end()) it = s_Cache->emplace(source, Build(source)).first;
  return it->second;
}

}  // namespace

const DebugInfoEntry* DebugInfo_FindEntry(const VMBuffer* table, int32_t position) {
  if (!table || !table->bytecode || table->length < 8) return nullptr;
  const DebugInfoEntry* entries = (const DebugInfoEntry*)table->bytecode;
  int32_t n = table->length / 8;
  if (entries[0].codePosition > position) return nullptr;
  int32_t lo = 0, hi = n - 1;
  while (lo < hi) {  // the last entry whose position is at most the given one
    int32_t mid = (lo + hi + 1) / 2;
    if (entries[mid].codePosition <= position)
      lo = mid;
    else
      hi = mid - 1;
  }
  return &entries[lo];
}

int32_t DebugInfo_GetLine(const DebugInfoEntry* entry, const char* source, char** fileName) {
  if (fileName) *fileName = nullptr;
  if (!entry || !source) return -1;
  const LineTable& t = TableFor(source);
  int32_t position = entry->sourcePosition;
  int32_t lo = 0, hi = t.count - 2;
  if (position < 0 || position >= t.entries[t.count - 1].offset) return -1;
  while (lo < hi) {
    int32_t mid = (lo + hi + 1) / 2;
    if (t.entries[mid].offset <= position)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (fileName && t.entries[lo].file) *fileName = String_Duplicate(t.entries[lo].file);
  return t.entries[lo].line;
}

// Source positions are byte offsets: the line is the one holding that byte.
const char* DebugInfo_GetSourceLine(const DebugInfoEntry* entry, const char* source) {
  if (!entry || !source) return "<unknown source line>";
  int32_t length = (int32_t)strlen(source);
  int32_t position = entry->sourcePosition;
  if (position < 0) position = 0;
  if (position >= length) position = length > 0 ? length - 1 : 0;
  int32_t start = position;
  while (start > 0 && source[start - 1] != '\n') --start;
  size_t n = 0;
  while (start + (int32_t)n < length && source[start + n] != '\n' && n < sizeof s_SourceLine - 1) ++n;
  memcpy(s_SourceLine, source + start, n);
  s_SourceLine[n] = 0;
  return s_SourceLine;
}

void DebugInfo_FreeCache() {
  if (!s_Cache) return;
  for (auto& [key, t] : *s_Cache) {
    for (int32_t i = 0; i < t.fileCount; ++i) MemoryManager::Free(t.files[i]);
    MemoryManager::Free(t.files);
    MemoryManager::Free(t.entries);
  }
  delete s_Cache;
  s_Cache = nullptr;
}
