// The high-score table and its file.
#include "runner/high_score.h"

#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"

namespace {

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultName = "<nobody>";
constexpr char kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr uint32_t kHeaderSize = sizeof kMagic + 4;  // magic, file size
constexpr uint32_t kMaxNameLength = 256;
constexpr uint8_t kPadding = 0xF0;

struct HighScoreEntry {
  char* name = nullptr;
  int32_t score = 0;
};

struct HighScoreTable {
  HighScoreEntry entries[kHighScoreCount];
  bool changed = false;
};
HighScoreTable s_Table;

void SetName(HighScoreEntry& e, char* name) {
  MemoryManager::Free(e.name);
  e.name = name;
}

void ResetEntries() {
  for (HighScoreEntry& e : s_Table.entries) {
    SetName(e, String_Duplicate(kDefaultName));
    e.score = 0;
  }
}

uint32_t Padded(uint32_t n) { return (n + 3) & ~3u; }

// The bytes of a name the file keeps: a longer one would end the reading of the file at its
// entry, so it is cut to the limit, before a character rather than inside one.
uint32_t StoredLength(const char* name) {
  if (!name) return 0;
  size_t n = strlen(name);
  if (n <= kMaxNameLength) return (uint32_t)n;
  n = kMaxNameLength;
  while (n > 0 && ((uint8_t)name[n] & 0xC0) == 0x80) --n;  // name[n] continues a character
  return (uint32_t)n;
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((char)(uint8_t)(v >> (8 * i)));
}

// One record at *at, checked against end; false (nothing taken) for a damaged record.
bool ReadEntry(const uint8_t* data, uint32_t end, uint32_t* at, HighScoreEntry* e) {
  if (end - *at < 4) return false;
  uint32_t n = Bytes_U32(data + *at);
  if (n > kMaxNameLength || end - *at - 4 < Padded(n) + 4) return false;
  char* name = nullptr;
  if (n > 0) {
    name = (char*)MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false);
    memcpy(name, data + *at + 4, n);
    name[n] = 0;
  }
  SetName(*e, name);
  e->score = (int32_t)Bytes_U32(data + *at + 4 + Padded(n));
  *at += 4 + Padded(n) + 4;
  return true;
}

}  // namespace

void HighScore_Init() { ResetEntries(); }

void HighScore_Clear() { ResetEntries(); }

void HighScore_Add(const char* name, int32_t score) {
  int32_t p = 0;
  while (p < kHighScoreCount && s_Table.entries[p].score >= score) ++p;
  if (p == kHighScoreCount) return;
  HighScoreEntry* e = s_Table.entries;
  MemoryManager::Free(e[kHighScoreCount - 1].name);
  memmove(&e[p + 1], &e[p], sizeof(HighScoreEntry) * (size_t)(kHighScoreCount - 1 - p));
  e[p].name = String_Duplicate(name);
  e[p].score = score;
  s_Table.changed = true;
}

int32_t HighScore_GetValue(int32_t position) {
  return position >= 1 && position <= kHighScoreCount ? s_Table.entries[position - 1].score : 0;
}

const char* HighScore_GetName(int32_t position) {
  return position >= 1 && position <= kHighScoreCount ? s_Table.entries[position - 1].name : nullptr;
}

void HighScore_Load() {
  s_Table.changed = false;
  int size = 0;
  uint8_t* data = (uint8_t*)LoadSave_ReadSaveFile(kFileName, &size);
  if (!data) return;
  // The stored size bounds the records only when the file really holds that many bytes.
  if ((uint32_t)size >= kHeaderSize && memcmp(data, kMagic, sizeof kMagic) == 0 &&
      Bytes_U32(data + sizeof kMagic) <= (uint32_t)size) {
    const uint32_t end = Bytes_U32(data + sizeof kMagic);
    uint32_t at = kHeaderSize;
    for (HighScoreEntry& e : s_Table.entries)
      if (at > end || !ReadEntry(data, end, &at, &e)) break;
  }
  MemoryManager::Free(data);
}

void HighScore_SaveIfChanged() {
  if (!s_Table.changed) return;
  s_Table.changed = false;
  std::string file(kMagic, sizeof kMagic);
  PutU32(&file, 0);  // the size, once known
  for (const HighScoreEntry& e : s_Table.entries) {
    const uint32_t n = StoredLength(e.name);
    PutU32(&file, n);
    file.append(e.name ? e.name : "", n);
    file.append(Padded(n) - n, (char)kPadding);
    PutU32(&file, e.name ? (uint32_t)e.score : 0);
  }
  const uint32_t size = (uint32_t)file.size();
  for (int i = 0; i < 4; ++i) file[sizeof kMagic + i] = (char)(uint8_t)(size >> (8 * i));
  if (!LoadSave_ReplaceFile(kFileName, file.data(), (int)file.size()))
    LoadSave_ReportUnwritten("High score save", kFileName);
}
