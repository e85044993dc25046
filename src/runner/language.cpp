// The language table and the choice of the current language.
#include "runner/language.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/strings.h"
#include "value/game_data.h"

LanguageTable g_Languages;

namespace {

constexpr uint32_t kHeadWords = 3;     // not read, language count, entry count
constexpr uint32_t kRecordHeadWords = 2;  // name, region

// A string reference of the chunk; its text must end inside the image.
bool Text(const uint8_t* body, uint32_t word, const char** out) {
  // The position is given in 32-bit words, hence the factor 4 to reach the byte.
  return GameData_StringChecked(Bytes_U32(body + 4 * word), out);
}

}  // namespace

bool Language_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  // Emptying the table first means that a failed or empty chunk cannot leave the texts of an
  // earlier load behind.
  Language_Reset();
  if (length < 4 * kHeadWords) return GameFile_Fail("chunk LANG is too short for its counts");
  int32_t languages = (int32_t)Bytes_U32(body + 4), entries = (int32_t)Bytes_U32(body + 8);
  // The counts are signed here, so a stored value of 0x80000000 or more is negative and counts as
  // an empty table, not as a failure.
  if (languages < 1 || entries < 1) return true;
  // The sum is made in 64 bits so that large counts cannot wrap and pass the check. Two languages
  // of 3 entries need 3 + 3 + 2 * (3 + 2) = 16 words, or 64 bytes.
  const uint64_t words = kHeadWords + (uint64_t)entries + (uint64_t)languages * (entries + kRecordHeadWords);
  if (words > length / 4)
    return GameFile_Fail("chunk LANG lists %d languages of %d texts, it has room for %u words", languages, entries,
                         length / 4);
  LanguageTable& t = g_Languages;
  t.keys = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)entries, __FILE__, __LINE__, true);
  t.languages = (LanguageRecord*)MemoryManager::Alloc(sizeof(LanguageRecord) * (uint64_t)languages, __FILE__, __LINE__, true);
  // The count is set before the records are filled, so a failure below lets Language_Reset free
  // the text arrays made so far. Records not yet reached must therefore hold null.
  t.languageCount = languages;
  t.entryCount = entries;
  for (int32_t k = 0; k < entries; ++k)
    if (!Text(body, kHeadWords + (uint32_t)k, &t.keys[k])) return Language_Reset(), false;
  for (int32_t i = 0; i < languages; ++i) {
    LanguageRecord& l = t.languages[i];
    // With 3 entries, language 1 starts at word 3 + 3 + 5 = 11: its name is word 11, its region
    // word 12 and its texts words 13 to 15.
    uint32_t at = kHeadWords + (uint32_t)entries + (uint32_t)i * ((uint32_t)entries + kRecordHeadWords);
    l.texts = (const char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)entries, __FILE__, __LINE__, true);
    if (!Text(body, at, &l.name) || !Text(body, at + 1, &l.region)) return Language_Reset(), false;
    for (int32_t k = 0; k < entries; ++k)
      if (!Text(body, at + kRecordHeadWords + (uint32_t)k, &l.texts[k])) return Language_Reset(), false;
  }
  // A language becomes current only once every text has been checked.
  t.current = 0;
  return true;
}

void Language_Select(const char* name, const char* region) {
  const LanguageTable& t = g_Languages;
  if (!name || !region || t.languageCount < 1) return;
  int32_t fallback = -1;
  for (int32_t i = 0; i < t.languageCount; ++i) {
    const LanguageRecord& l = t.languages[i];
    if (!l.name || strcmp(l.name, name) != 0) continue;
    const char* own = l.region ? l.region : "";
    if (strcmp(own, region) == 0) {
      g_Languages.current = i;
      return;
    }
    // With regions "US" and "" under one name and "GB" wanted, the fallback is first 0 and then
    // moves to 1. The loop goes on, since an exact match may still follow.
    if (fallback < 0 || own[0] == 0) fallback = i;
  }
  g_Languages.current = fallback >= 0 ? fallback : 0;
}

void Language_GetCurrent(char** name, char** region) {
  if (!name || !region) return;
  const LanguageTable& t = g_Languages;
  if (t.current < 0 || t.current >= t.languageCount) {
    *name = *region = nullptr;
    return;
  }
  *name = String_Duplicate(t.languages[t.current].name);
  *region = String_Duplicate(t.languages[t.current].region);
}

void Language_Reset() {
  LanguageTable& t = g_Languages;
  // The text arrays are reached through the records, so they go first. The texts themselves are
  // not freed, as they lie in the game image.
  for (int32_t i = 0; t.languages && i < t.languageCount; ++i) MemoryManager::Free(t.languages[i].texts);
  MemoryManager::Free(t.languages);
  MemoryManager::Free(t.keys);
  // A fresh table clears the freed pointers and sets current back to -1, which makes a second
  // reset harmless.
  LanguageTable fresh;
  t = fresh;
}
