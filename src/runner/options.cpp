// The options chunk: the two layouts (a negative first word selects the new one), the
// settings that matter here, the special constants and the game's constant list.
#include "runner/options.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/run_options.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "runner/game_file.h"
#include "value/constants.h"

// The values follow the field order of GameOptions, so a new field needs its value at the same
// place. Audio stays off until a chunk turns it on.
GameOptions g_Options = {false, true, 0xFFFFFF, true, false, false, false, 0, 0, 0, nullptr, nullptr};

namespace {

const char* const kTag = "Files/Option/Option_Main";

// Both entries are null until Options_InstallLink is called, so each is tested before use.
OptionsLink s_Link;

// Copies the word, as the body need not be aligned for a uint32_t. The caller must know that word
// i lies inside the chunk.
uint32_t Word(const uint8_t* body, uint32_t i) {
  uint32_t v;
  memcpy(&v, body + 4 * i, 4);
  return v;
}

void ApplyNewLayout(const uint8_t* body) {
  // Word 2 holds bits 0 to 31 and word 3 bits 32 to 63; all the flags picked out below lie in word
  // 2.
  uint64_t flags = (uint64_t)Word(body, 2) | ((uint64_t)Word(body, 3) << 32);
  g_Options.audioEnabled = (flags >> 2) & 1;
  g_Options.cursorShown = (flags >> 4) & 1;
  g_Options.abortOnError = (flags >> 21) & 1;
  g_Options.unsetVariableFlag = (flags >> 22) & 1;
  g_Options.keepFileNames = (flags >> 28) & 1;
  g_Options.windowColour = Word(body, 5);
}

// This layout sets no keepFileNames, which keeps its earlier value. The highest word read is 33,
// within the 36 words the caller requires.
void ApplyOldLayout(const uint8_t* body) {
  g_Options.audioEnabled = Word(body, 2) != 0;
  g_Options.cursorShown = Word(body, 4) != 0;
  g_Options.windowColour = Word(body, 8);
  g_Options.abortOnError = Word(body, 32) != 0;
  g_Options.unsetVariableFlag = Word(body, 33) != 0;
}

// A constant entry's texts; false when a reference leaves the image.
bool EntryTexts(const uint8_t* entry, const char** name, const char** value) {
  if (!GameData_String(Word(entry, 0), name) || !GameData_String(Word(entry, 1), value)) return false;
  // A null text becomes an empty one, so strcmp, strtol and String_Duplicate never get null.
  if (!*name) *name = "";
  if (!*value) *value = "";
  return true;
}

// Must name the same settings that the first pass of ReadConstants takes out of its count.
bool IsSpecial(const char* name) { return strcmp(name, "@@SleepMargin") == 0 || strcmp(name, "@@DrawColour") == 0; }

// Works in two passes: the first applies the runner's settings and counts what remains, the second
// copies the rest. Three entries with one "@@SleepMargin" give stored = 2 and two filled slots.
void ReadConstants(const uint8_t* entries, uint32_t count) {
  uint32_t stored = count;
  for (uint32_t i = 0; i < count; ++i) {
    const char *name, *value;
    if (!EntryTexts(entries + 8 * i, &name, &value)) return;
    if (strcmp(name, "@@SleepMargin") == 0) {
      g_CmdOptions.sleepMargin = (int)strtol(value, nullptr, 10);
      --stored;
    } else if (strcmp(name, "@@DrawColour") == 0) {
      // Base 0 lets the text choose: "0x10" is 16, "010" is 8 and "10" is 10. The sleep margin is
      // always read as decimal.
      if (s_Link.drawColourRead) s_Link.drawColourRead((uint32_t)strtoul(value, nullptr, 0));
      --stored;
    }
  }
  // Frees the lists of an earlier chunk before their pointers are overwritten.
  Options_ClearConstants();
  // At least one slot is asked for, so the size is never zero when nothing is kept.
  g_Options.constantNames = (char**)MemoryManager::Alloc(sizeof(char*) * (stored ? stored : 1), kTag, __LINE__, true);
  g_Options.constantValues = (char**)MemoryManager::Alloc(sizeof(char*) * (stored ? stored : 1), kTag, __LINE__, true);
  int32_t n = 0;
  for (uint32_t i = 0; i < count && (uint32_t)n < stored; ++i) {
    const char *name, *value;
    // The result can be ignored because the first pass has already read this entry.
    EntryTexts(entries + 8 * i, &name, &value);
    if (IsSpecial(name)) continue;
    g_Options.constantNames[n] = String_Duplicate(name);
    g_Options.constantValues[n] = String_Duplicate(value);
    // Unlike the "@@" settings, the version numbers are also kept as constants.
    if (strcmp(name, "VersionMajor") == 0) g_Options.versionMajor = (int32_t)strtol(value, nullptr, 10);
    if (strcmp(name, "VersionMinor") == 0) g_Options.versionMinor = (int32_t)strtol(value, nullptr, 10);
    ++n;
  }
  g_Options.constantCount = n;
}

}  // namespace

bool Options_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  // The length is tested first, so an empty chunk is not read; it then counts as the old layout
  // and is ignored as too short.
  bool newLayout = length >= 4 && (int32_t)Word(body, 0) < 0;
  // The constant count is the last word before the entries, so the least size is 64 bytes for the
  // new layout and 144 for the old.
  uint32_t countWord = newLayout ? 15 : 35;
  if (length < 4 * (countWord + 1)) {
    g_pReleaseConsole->Output("The options chunk holds only %u bytes; ignored\n", length);
    return true;
  }
  // Stands before any setting is applied, so a refused chunk changes nothing.
  if (newLayout && Word(body, 1) != 2) return false;
  if (newLayout)
    ApplyNewLayout(body);
  else
    ApplyOldLayout(body);
  LoadSave_SetUnrestricted(g_Options.keepFileNames);
  if (s_Link.flagsRead) s_Link.flagsRead(g_Options);

  // The size test above keeps the subtraction from going below zero. A new-layout chunk of 80
  // bytes has room for (80 - 64) / 8 = 2 entries.
  uint32_t count = Word(body, countWord), room = (length - 4 * (countWord + 1)) / 8;
  if (count > room) {
    g_pReleaseConsole->Output("The options chunk lists %u constants and holds %u; the rest are ignored\n", count, room);
    count = room;
  }
  const uint8_t* entries = body + 4 * (countWord + 1);
  // All texts are checked before ReadConstants clears the old list, so one bad reference leaves
  // the earlier constants in place. The settings applied above stay.
  for (uint32_t i = 0; i < count; ++i) {
    const char *name, *value;
    if (!EntryTexts(entries + 8 * i, &name, &value)) {
      g_pReleaseConsole->Output("Constant %u of the options chunk names text outside the file; constants ignored\n", i);
      return true;
    }
  }
  ReadConstants(entries, count);
  return true;
}

// The version numbers are not touched here either, although the constants they came from are
// dropped.
void Options_Reset() {
  g_Options.cursorShown = true;
  g_Options.windowColour = 0xFFFFFF;
  g_Options.showErrors = true;
  g_Options.abortOnError = false;
  g_Options.unsetVariableFlag = false;
  Options_ClearConstants();
}

void Options_ClearConstants() {
  for (int32_t i = 0; i < g_Options.constantCount; ++i) {
    MemoryManager::Free(g_Options.constantNames[i]);
    MemoryManager::Free(g_Options.constantValues[i]);
  }
  MemoryManager::Free(g_Options.constantNames);
  MemoryManager::Free(g_Options.constantValues);
  // With null arrays and a count of zero, a second call walks no entries and frees no text twice.
  g_Options.constantNames = g_Options.constantValues = nullptr;
  g_Options.constantCount = 0;
}

void Options_InstallLink(const OptionsLink& link) { s_Link = link; }
const OptionsLink& Options_Link() { return s_Link; }

// Only the names are handed over here, not the values.
bool Options_ApplyConstants() { return Constant_ApplyAll(g_Options.constantNames, g_Options.constantCount); }
