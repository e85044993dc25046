// IniFile: the runner's ini texts (options.ini, the ini built-ins). Reading is
// forgiving: it never fails, it skips what it cannot read. Sections and keys are kept
// in singly linked lists with new entries at the front, so both hold the reverse of
// their text order; a lookup finds the first entry in list order, which is the last one
// in the text. Names compare byte for byte. Files are read from the save area when
// they exist there, else from the bundle, and only ever written to the save area.
#pragma once

struct IniKey {
  IniKey* next;
  char* name;
  char* value;
};

struct IniSection {
  IniSection* next;
  IniKey* keys;
  char* name;
};

class IniFile {
 public:
  char* m_FileName = nullptr;  // null for an ini made from a text
  int m_TextLength = 0;
  IniSection* m_Sections = nullptr;
  int m_Position = 0;
  char* m_Text = nullptr;  // held only while parsing
  int m_Line = 0;
  bool m_Dirty = false;

  IniFile() = default;
  IniFile(const char* fileName, bool flag);  // flag has no effect
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  bool SetText(const char* text);
  bool Parse();

  IniSection* FindSection(const char* section);
  IniKey* FindKey(const char* section, const char* key);
  const char* ReadString(const char* section, const char* key, const char* def);
  int ReadInt(const char* section, const char* key, int def);
  float ReadFloat(const char* section, const char* key, float def);

  bool WriteString(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);

  // The written form as a new text (the caller frees it); writes the file first when
  // the ini is dirty and has a file name, and then sets *saved (when given) to whether the
  // file was written; untouched otherwise.
  char* Serialise(bool* saved = nullptr);
  int TextSize();

 private:
  bool SkipBlanks();
  IniSection* ReadSection();
  IniKey* ReadKey();
};

void IniFile_FreeContents(IniFile* ini);
