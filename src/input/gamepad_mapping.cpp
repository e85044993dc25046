// The controller mapping database: parsing lines, loading texts and files, lookup by GUID
// and the text form of an entry.
#include "input/gamepad_mapping.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "platform/support.h"

namespace {

// Parses controller mapping lines into entries, keeps them in one linked list and writes them back
// as text. A text or file is cut into lines; Gamepad_ParseMapping splits each line at its commas
// and ApplyField stores each field in the entry. Gamepad_AddMapping then pushes the entry onto the
// head of s_Database, where the GUID lookup starts, so a later line overrides an earlier one for
// the same GUID and platform. Lookups return pointers into the list, so the list may be freed only
// when nothing uses them any more.
constexpr int kMaxElementNumber = 99999;  // more digits than any device has inputs

// The order must match GamepadElementId, because a name's position here is used directly as the
// index into GamepadMapping::elements. For example, "back" is at 20, the value of GPE_BACK.
const char* const kElementNames[kGamepadElementCount] = {
    "a",      "b",       "x",     "y",     "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start", "leftstick", "rightstick", "dpup", "dpdown",
    "dpleft", "dpright", "leftx", "lefty", "rightx", "righty", "back",
};

const char kBuiltinText[] =
#include "input/gamepad_builtin_mappings.inc"
    ;

GamepadMapping* s_Database = nullptr;  // newest first

int ElementByName(const char* name) {
  for (int i = 0; i < kGamepadElementCount; ++i)
    if (strcasecmp(name, kElementNames[i]) == 0) return i;
  return -1;
}

// A name that is not one of the three tested counts as Windows, including a misspelt one. Case is
// ignored, so the "Mac OS X" that PlatformName writes reads back as the same id.
int32_t PlatformByName(const char* value) {
  if (strcasecmp(value, "mac os x") == 0) return kGamepadPlatformMac;
  if (strcasecmp(value, "linux") == 0) return kGamepadPlatformLinux;
  if (strcasecmp(value, "android") == 0) return kGamepadPlatformAndroid;
  return kGamepadPlatformWindows;
}

const char* PlatformName(int32_t platform) {
  switch (platform) {
    case kGamepadPlatformMac: return "Mac OS X";
    case kGamepadPlatformAndroid: return "android";
    case kGamepadPlatformLinux: return "linux";
    default: return "Windows";
  }
}

// Reads the decimal number at *at, moving past it; false without a digit or when too large.
bool ReadNumber(const char** at, int32_t* out) {
  const char* p = *at;
  int32_t n = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Testing after every digit keeps n from overflowing: the largest value it can reach is 99999
    // * 10 + 9 = 999999, which is refused at once.
    if (n > kMaxElementNumber) return false;
  }
  *out = n;
  *at = p;
  return true;
}

// "+a2", "b3", "h0.4", "a1~": false, element unchanged, for anything else.
bool ParseElementValue(const char* value, GamepadElement* element) {
  // All changes go to a copy that is written back only at the end, so a failure halfway leaves the
  // caller's element as it was.
  GamepadElement e = *element;
  const char* p = value;
  e.flags = *p == '+' ? kGamepadFlagPlus : *p == '-' ? kGamepadFlagMinus : 0;
  if (e.flags) ++p;
  char letter = *p;
  // Catches an empty value or a lone sign before the pointer would step past the terminator.
  if (!letter) return false;
  ++p;
  int32_t index = 0;
  if (!ReadNumber(&p, &index)) return false;
  switch (letter) {
    case 'h': {
      int32_t mask = 0;
      // For "h0.4" the index is 0 and the mask 4. If the text ends after the index, the test for
      // '.' fails and || returns before anything beyond the terminator is read.
      if (*p++ != '.' || !ReadNumber(&p, &mask)) return false;
      e.kind = GPK_HAT;
      e.index = index;
      e.hatMask = mask;
      break;
    }
    case 'b':
      e.kind = GPK_BUTTON;
      e.index = index;
      break;
    case 'a':
      e.kind = GPK_AXIS;
      e.index = index;
      if (*p == '~') e.flags |= kGamepadFlagInvert;
      break;
    default:
      return false;
  }
  *element = e;
  return true;
}

void ApplyField(GamepadMapping* m, const char* key, const char* value) {
  if (strcasecmp(key, "platform") == 0) {
    m->platform = PlatformByName(value);
    return;
  }
  int element = ElementByName(key);
  // Unknown keys and empty values are skipped in silence; only a known element with a malformed
  // value is reported. A repeated key overwrites the earlier one if its value parses.
  if (!*value || element < 0) return;
  if (!ParseElementValue(value, &m->elements[element]))
    g_pReleaseConsole->Output("Unable to parse gamepad mapping value - %s", value);
}

void AppendFormat(std::string* out, const char* format, int32_t a, int32_t b = 0) {
  // The longest field, ":h99999.99999,", takes 14 characters, so 32 bytes leave room. Raising
  // kMaxElementNumber means checking this size again.
  char field[32];
  snprintf(field, sizeof field, format, a, b);
  *out += field;
}

}  // namespace

GamepadMapping* Gamepad_ParseMapping(const char* line) {
  if (!line) return nullptr;
  std::string copy(line);
  size_t first = copy.find(',');
  // If the first comma is missing, npos is passed on, so the one test below covers both commas.
  size_t second = first == std::string::npos ? first : copy.find(',', first + 1);
  if (second == std::string::npos) return nullptr;
  auto* m = new GamepadMapping;
  m->guid = String_Duplicate(copy.substr(0, first).c_str());
  m->name = String_Duplicate(copy.substr(first + 1, second - first - 1).c_str());
  // The running platform is the default, so a line without a platform field applies to this
  // machine; a platform field later in the line replaces it.
  m->platform = Platform_OsType();
  // One field at a time; a field without ':' (the usual trailing empty one) ends the line.
  for (size_t at = second + 1; at <= copy.size();) {
    size_t end = copy.find(',', at);
    if (end == std::string::npos) end = copy.size();
    std::string field = copy.substr(at, end - at);
    size_t colon = field.find(':');
    if (colon == std::string::npos) break;
    ApplyField(m, field.substr(0, colon).c_str(), field.c_str() + colon + 1);
    // In "g,n,a:b0," the size is 9 and at becomes 9, which reads the empty last field and stops at
    // the missing colon. Without the last comma the size is 8, at becomes 9 and the loop condition
    // ends it.
    at = end + 1;
  }
  return m;
}

// The strings are memory-manager blocks while the entry comes from new, so each needs its own way
// of freeing. The entry is not unlinked, so one still in the database must be taken off the list
// first.
void Gamepad_FreeMapping(GamepadMapping* mapping) {
  if (!mapping) return;
  MemoryManager::Free(mapping->guid);
  MemoryManager::Free(mapping->name);
  delete mapping;
}

// The entry must not be null and must be added only once: adding the current head again would make
// it point to itself and every walk endless.
void Gamepad_AddMapping(GamepadMapping* mapping) {
  mapping->inDatabase = 1;
  mapping->next = s_Database;
  s_Database = mapping;
}

int Gamepad_LoadMappingText(const char* text, int length) {
  if (!text || length <= 0) return 0;
  // Copies up to length bytes or the first null byte, whichever comes first, so the text need not
  // be terminated.
  std::string copy(text, strnlen(text, (size_t)length));
  int added = 0;
  size_t at = 0;
  do {
    size_t end = copy.find_first_of("\r\n", at);
    if (end == std::string::npos) end = copy.size();
    std::string line = copy.substr(at, end - at);
    // Skips the whole run of line-break characters, so "\r\n" and blank lines make no empty
    // entries between lines. It has to happen before the continue below, which jumps to the loop
    // condition; otherwise a comment line would repeat forever.
    at = copy.find_first_not_of("\r\n", end);
    if (line[0] == '#') continue;
    if (GamepadMapping* m = Gamepad_ParseMapping(line.c_str())) {
      Gamepad_AddMapping(m);
      ++added;
    } else {
      g_pReleaseConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
    }
  } while (at != std::string::npos);
  return added;
}

int Gamepad_LoadMappingFile(const char* name) {
  int size = 0;
  void* data = LoadSave_ReadSaveFile(name, &size);
  if (!data) data = LoadSave_ReadBundleFile(name, &size);
  if (!data) return 0;
  int added = Gamepad_LoadMappingText((const char*)data, size);
  // The entries hold their own copies of the strings, so the file block can go at once.
  MemoryManager::Free(data);
  return added;
}

void Gamepad_FormatGUID(const uint8_t guid[kGamepadGuidBytes], char out[2 * kGamepadGuidBytes + 1]) {
  // Each call writes two digits and a terminator, which the next call overwrites; the last one
  // ends the string at out[32]. Bytes 0x03, 0x00 give "0300".
  for (int i = 0; i < kGamepadGuidBytes; ++i) snprintf(out + 2 * i, 3, "%02x", guid[i]);
}

GamepadMapping* Gamepad_FindMappingByGUID(const uint8_t guid[kGamepadGuidBytes]) {
  char digits[2 * kGamepadGuidBytes + 1];
  // Entries keep the GUID as text, so the bytes are turned into digits once and compared ignoring
  // case, which lets upper-case lines match.
  Gamepad_FormatGUID(guid, digits);
  int32_t platform = Platform_OsType();
  for (GamepadMapping* m = s_Database; m; m = m->next)
    if (m->platform == platform && strcasecmp(m->guid, digits) == 0) return m;
  return nullptr;
}

// A platform field is always written, even if the source line had none, and elements that are not
// set are left out. Flags are not written, so an element read from "+a2" comes back as "a2".
char* Gamepad_MappingToText(const GamepadMapping* m) {
  std::string out = std::string(m->guid) + "," + m->name + ",platform:" + PlatformName(m->platform) + ",";
  for (int i = 0; i < kGamepadElementCount; ++i) {
    const GamepadElement& e = m->elements[i];
    if (e.kind == GPK_NONE) continue;
    out += kElementNames[i];
    if (e.kind == GPK_AXIS) AppendFormat(&out, ":a%d,", e.index);
    if (e.kind == GPK_BUTTON) AppendFormat(&out, ":b%d,", e.index);
    if (e.kind == GPK_HAT) AppendFormat(&out, ":h%d.%d,", e.index, e.hatMask);
  }
  return String_Duplicate(out.c_str());
}

const GamepadMapping* Gamepad_FirstMapping() { return s_Database; }

void Gamepad_FreeMappings() {
  while (GamepadMapping* m = s_Database) {
    // The head moves on before the entry is freed, because its next pointer is gone afterwards.
    s_Database = m->next;
    Gamepad_FreeMapping(m);
  }
}

const char* Gamepad_BuiltinMappingText() { return kBuiltinText; }
