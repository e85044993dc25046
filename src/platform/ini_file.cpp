// Ini parsing, editing and writing. The parser walks m_Text within m_TextLength and
// never reads past it. A written value is quoted so that it reads back whole: double
// quotes, or single quotes when the value holds a double quote.
#include "platform/ini_file.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/support.h"

namespace {

const char kTag[] = "Files/Base/IniFile";

// Copies length bytes, which need no terminating 0 of their own, and adds one; this is how the
// parser lifts names and values out of m_Text before freeing it.
char* CopyText(const char* bytes, size_t length) {
  char* text = (char*)MemoryManager::Alloc(length + 1, kTag, __LINE__, false);
  memcpy(text, bytes, length);
  text[length] = 0;
  return text;
}

char* CopyText(const char* text) { return CopyText(text, strlen(text)); }

void FreeKeys(IniKey* key) {
  while (key) {
    IniKey* next = key->next;
    MemoryManager::Free(key->name);
    MemoryManager::Free(key->value);
    MemoryManager::Free(key);
    key = next;
  }
}

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The quote a value is written with; 0 writes it bare (it holds both quote kinds and a
// bare value reads back the same).
char QuoteFor(const char* value) {
  if (!strchr(value, '"')) return '"';
  if (!strchr(value, '\'')) return '\'';
  size_t length = strlen(value);
  // With both quote kinds inside, the value goes bare only if ReadKey would keep it whole: it
  // stops at ; # CR or LF, trims outer blanks and takes a leading quote as an opening one. 5' 6"
  // passes these tests and is written as it stands.
  bool bareReadsBack = length > 0 && !strpbrk(value, ";#\r\n") && value[0] != ' ' && value[0] != '\t' &&
                       value[0] != '"' && value[0] != '\'' && value[length - 1] != ' ' && value[length - 1] != '\t';
  return bareReadsBack ? 0 : '"';
}

}  // namespace

IniFile::IniFile(const char* fileName, bool) {
  if (fileName) m_FileName = CopyText(fileName);
  Parse();
}

// Destruction writes nothing: edits reach the file only through Serialise.
IniFile::~IniFile() { IniFile_FreeContents(this); }

void IniFile_FreeContents(IniFile* ini) {
  for (IniSection* s = ini->m_Sections; s;) {
    IniSection* next = s->next;
    FreeKeys(s->keys);
    MemoryManager::Free(s->name);
    MemoryManager::Free(s);
    s = next;
  }
  ini->m_Sections = nullptr;
  MemoryManager::Free(ini->m_FileName);
  ini->m_FileName = nullptr;
  MemoryManager::Free(ini->m_Text);
  ini->m_Text = nullptr;
}

// Parse puts new sections in front of those already held, so a second text adds to the ini and its
// sections are found before older ones of the same name.
bool IniFile::SetText(const char* text) {
  if (!text) return false;
  MemoryManager::Free(m_Text);
  m_TextLength = (int)strlen(text);
  m_Text = CopyText(text, (size_t)m_TextLength);
  return Parse();
}

// ---- parsing ----

// Skips blanks and comments; true when a line feed or a comment was passed.
bool IniFile::SkipBlanks() {
  bool crossed = false;
  while (m_Position < m_TextLength) {
    char c = m_Text[m_Position];
    if (c == '\n') {
      ++m_Line;
      crossed = true;
      ++m_Position;
    } else if (c == '\t' || c == '\r' || c == ' ') {
      ++m_Position;
    } else if (c == '#' || c == ';') {
      // A comment counts as crossing even before its line ends, so a= ;note is read as a key
      // without a value.
      crossed = true;
      while (m_Position < m_TextLength && m_Text[m_Position] != '\r' && m_Text[m_Position] != '\n') ++m_Position;
    } else {
      break;
    }
  }
  return crossed;
}

IniSection* IniFile::ReadSection() {
  SkipBlanks();
  const char* text = m_Text;
  int open = m_Position;
  while (open < m_TextLength && text[open] != '[') ++open;
  int close = open + 1;
  while (close < m_TextLength && text[close] != ']') ++close;
  // Text before the next [ is passed over. Without a complete [name] the position jumps to the
  // end, which also ends Parse's loop.
  if (open >= m_TextLength || close >= m_TextLength) {
    m_Position = m_TextLength;
    return nullptr;
  }
  IniSection* section = (IniSection*)MemoryManager::Alloc(sizeof(IniSection), kTag, __LINE__, true);
  section->name = CopyText(text + open + 1, (size_t)(close - open - 1));
  m_Position = close + 1;
  return section;
}

IniKey* IniFile::ReadKey() {
  SkipBlanks();
  const char* text = m_Text;
  if (m_Position >= m_TextLength || text[m_Position] == '[') return nullptr;
  int start = m_Position;
  int equals = start;
  while (equals < m_TextLength && text[equals] != '=') ++equals;
  if (equals >= m_TextLength) {
    m_Position = m_TextLength;
    return nullptr;
  }
  int nameEnd = equals;
  while (nameEnd > start && (IsSpace(text[nameEnd - 1]) || text[nameEnd - 1] == '#' || text[nameEnd - 1] == ';'))
    --nameEnd;
  m_Position = equals + 1;
  // By then SkipBlanks has moved past the line or its comment, so the key is dropped: in a=
  // followed by a line b=2, reading on would give a the value b=2. At the very end of the text the
  // test is skipped and a= yields an empty value.
  if (m_Position < m_TextLength && SkipBlanks()) return nullptr;  // no value on the key's line

  int valueStart = m_Position, valueEnd = m_Position;
  char quote = m_Position < m_TextLength ? text[m_Position] : 0;
  if (quote == '"' || quote == '\'') {
    valueStart = valueEnd = m_Position + 1;
    while (valueEnd < m_TextLength && text[valueEnd] != quote && text[valueEnd] != '\r' && text[valueEnd] != '\n')
      ++valueEnd;
    m_Position = valueEnd;
    // After a closing quote the rest of the line is dropped: "x;y" junk gives x;y. Without one the
    // value ends with the line.
    if (valueEnd < m_TextLength && text[valueEnd] == quote)
      while (m_Position < m_TextLength && text[m_Position] != '\r' && text[m_Position] != '\n') ++m_Position;
  } else {
    while (valueEnd < m_TextLength && !strchr(";#\r\n", text[valueEnd])) ++valueEnd;
    // The position is taken before the trim, which shortens only the value: a = 1 ; note gives the
    // name a and the value 1, and reading goes on at the semicolon.
    m_Position = valueEnd;
    while (valueEnd > valueStart && (text[valueEnd - 1] == ' ' || text[valueEnd - 1] == '\t')) --valueEnd;
  }
  IniKey* key = (IniKey*)MemoryManager::Alloc(sizeof(IniKey), kTag, __LINE__, true);
  key->name = CopyText(text + start, (size_t)(nameEnd - start));
  key->value = CopyText(text + valueStart, (size_t)(valueEnd - valueStart));
  return key;
}

bool IniFile::Parse() {
  if (!m_Text) {
    if (!m_FileName) return false;
    int length = 0;
    m_Text = (char*)(LoadSave_SaveFileExists(m_FileName) ? LoadSave_ReadSaveFile(m_FileName, &length)
                                                         : LoadSave_ReadBundleFile(m_FileName, &length));
    if (!m_Text) return false;
    m_TextLength = length;
  }
  m_Position = 0;
  m_Line = 0;
  if (m_TextLength >= 3 && memcmp(m_Text, "\xEF\xBB\xBF", 3) == 0) m_Position = 3;
  // Keys need a section to go into, so one is read first; if there is none, the position is
  // already at the end and the loop, which uses current unchecked, does not run.
  IniSection* current = ReadSection();
  if (current) {
    current->next = m_Sections;
    m_Sections = current;
  }
  while (m_Position < m_TextLength) {
    if (IniKey* key = ReadKey()) {
      key->next = current->keys;  // a key is only read once a section exists
      current->keys = key;
    } else if (m_Position < m_TextLength && m_Text[m_Position] == '[') {
      if (IniSection* section = ReadSection()) {
        section->next = m_Sections;
        m_Sections = section;
        current = section;
      }
    }
  }
  MemoryManager::Free(m_Text);
  m_Text = nullptr;
  return true;
}

// ---- queries ----

IniSection* IniFile::FindSection(const char* section) {
  if (!section) return nullptr;
  for (IniSection* s = m_Sections; s; s = s->next)
    if (strcmp(s->name, section) == 0) return s;
  return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) {
  // Only the first section of that name in list order is searched, so a key held by another
  // section of the same name is not found.
  IniSection* s = FindSection(section);
  if (!s || !key) return nullptr;
  for (IniKey* k = s->keys; k; k = k->next)
    if (strcmp(k->name, key) == 0) return k;
  return nullptr;
}

// The result is the ini's own text, valid until that key is rewritten or deleted or the ini is
// freed; def is returned as passed.
const char* IniFile::ReadString(const char* section, const char* key, const char* def) {
  IniKey* k = FindKey(section, key);
  return k ? k->value : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) {
  IniKey* k = FindKey(section, key);
  // def stands for a missing key only: 12px reads as 12, and px as 0.
  return k ? (int)strtol(k->value, nullptr, 10) : def;
}

float IniFile::ReadFloat(const char* section, const char* key, float def) {
  IniKey* k = FindKey(section, key);
  return k ? (float)Support_StrToD(k->value, nullptr) : def;
}

// ---- editing ----

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
  // Set before the command test so that a flush, for which Serialise writes the file only when
  // dirty, works without earlier edits.
  m_Dirty = true;
  if (section && strcmp(section, "SYSTEM_COMMAND") == 0) {
    if (key && value && strcmp(key, "INI_FILE_FLUSH") == 0 && strcmp(value, "NOW") == 0)
      MemoryManager::Free(Serialise());
    return true;
  }
  if (!section || !key) return false;
  // Copied before the old value is freed, since value may be the pointer ReadString returned for
  // this very key.
  char* copy = CopyText(value ? value : "");
  if (IniKey* k = FindKey(section, key)) {
    MemoryManager::Free(k->value);
    k->value = copy;
    return true;
  }
  IniSection* s = FindSection(section);
  if (!s) {
    s = (IniSection*)MemoryManager::Alloc(sizeof(IniSection), kTag, __LINE__, true);
    s->name = CopyText(section);
    s->next = m_Sections;
    m_Sections = s;
  }
  IniKey* k = (IniKey*)MemoryManager::Alloc(sizeof(IniKey), kTag, __LINE__, true);
  k->name = CopyText(key);
  k->value = copy;
  k->next = s->keys;
  s->keys = k;
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (!s || !key) return false;
  // link is the address of the pointer leading to the key, so the list head needs no special case.
  // Just one match goes: after a=1 and a=2 in one section, deleting a removes 2 and lookups then
  // find 1.
  for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
    if (strcmp((*link)->name, key) != 0) continue;
    IniKey* k = *link;
    *link = k->next;
    k->next = nullptr;
    FreeKeys(k);
    m_Dirty = true;
    return true;
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  if (!section) return false;
  for (IniSection** link = &m_Sections; *link; link = &(*link)->next) {
    if (strcmp((*link)->name, section) != 0) continue;
    IniSection* s = *link;
    *link = s->next;
    FreeKeys(s->keys);
    MemoryManager::Free(s->name);
    MemoryManager::Free(s);
    m_Dirty = true;
    return true;
  }
  return false;
}

// ---- writing ----

int IniFile::TextSize() {
  // Must count exactly what Serialise writes, as that checks no bounds. A section adds [ ] CR LF;
  // a key adds = CR LF, and two quotes when quoted. [a] with b="1" takes 5 + 7 = 12.
  int size = 0;
  for (IniSection* s = m_Sections; s; s = s->next) {
    size += (int)strlen(s->name) + 4;
    for (IniKey* k = s->keys; k; k = k->next)
      size += (int)(strlen(k->name) + strlen(k->value)) + (QuoteFor(k->value) ? 5 : 3);
  }
  return size;
}

char* IniFile::Serialise(bool* saved) {
  int size = TextSize();
  char* text = (char*)MemoryManager::Alloc((uint64_t)size + 1, kTag, __LINE__, false);
  char* w = text;
  auto put = [&w](const char* s) {
    size_t n = strlen(s);
    memcpy(w, s, n);
    w += n;
  };
  for (IniSection* s = m_Sections; s; s = s->next) {
    put("[");
    put(s->name);
    put("]\r\n");
    for (IniKey* k = s->keys; k; k = k->next) {
      // Kept as a string so that an absent quote, 0, makes put write nothing.
      char quote[2] = {QuoteFor(k->value), 0};
      put(k->name);
      put("=");
      put(quote);
      put(k->value);
      put(quote);
      put("\r\n");
    }
  }
  *w = 0;
  if (m_Dirty && m_FileName) {
    const bool written = LoadSave_ReplaceFile(m_FileName, text, size);
    if (saved) *saved = written;
    m_Dirty = false;
  }
  return text;
}
