/*
 * Keeps at most one ini open at a time and gives scripts the built-ins that open, query, change
 * and close it. Opening a new one, by name or from text, first closes the one before through the
 * same path as ini_close. The built-ins that read, write or delete reach the ini through one
 * accessor, which raises the runtime error when none is open.
 */
#include "io/ini_builtins.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

// Owned here: the two open functions create it, while IniClose and Ini_Forget delete it and set it
// back to null.
IniFile* s_Ini = nullptr;

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

// The open ini, or null after the runtime error.
IniFile* OpenIni(const char* error) {
  if (!s_Ini) VM_Error("%s", error);
  return s_Ini;
}

void IniOpenBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  IniOpen(KXGS(args, 0));
}

void IniOpenFromStringBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  IniOpenFromString(KXGS(args, 0));
}

void IniCloseBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  char* text = IniClose();
  // With no ini open IniClose returns null, and the script gets an empty string without an error.
  RValue_SetString(&result, text ? text : "");
  MemoryManager::Free(text);
}

// The result is set once the arguments are read: an error they raise leaves no text behind.
void IniReadString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  IniFile* ini = OpenIni(kReadError);
  const char* text = "";
  if (ini) {
    const char* section = KXGS(args, 0);
    const char* key = KXGS(args, 1);
    IniKey* found = ini->FindKey(section, key);
    // The default is read only when the key is missing. With no ini open the result is the empty
    // text, not the default.
    text = found ? found->value : KXGS(args, 2);
  }
  RValue_SetString(&result, text);
}

void IniReadReal(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  IniFile* ini = OpenIni(kReadError);
  if (!ini) {
    RValue_SetReal(&result, KXGR(args, 2));
    return;
  }
  const char* section = KXGS(args, 0);
  const char* key = KXGS(args, 1);
  IniKey* found = ini->FindKey(section, key);
  // strtod takes the leading number, so "12abc" gives 12. A key that exists but holds no number
  // gives 0, not the default.
  RValue_SetReal(&result, found ? strtod(found->value ? found->value : "", nullptr) : KXGR(args, 2));
}

void IniWriteString(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (IniFile* ini = OpenIni(kWriteError)) ini->WriteString(KXGS(args, 0), KXGS(args, 1), KXGS(args, 2));
}

void IniWriteReal(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  IniFile* ini = OpenIni(kWriteError);
  if (!ini) return;
  char text[256];
  // %f keeps six decimals: 2.5 is stored as "2.500000", and 0.0000001 reads back as 0.
  snprintf(text, sizeof text, "%f", KXGR(args, 2));
  ini->WriteString(KXGS(args, 0), KXGS(args, 1), text);
}

void IniKeyExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (IniFile* ini = OpenIni(kReadError)) RValue_SetReal(&result, ini->FindKey(KXGS(args, 0), KXGS(args, 1)) ? 1 : 0);
}

void IniSectionExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (IniFile* ini = OpenIni(kReadError)) RValue_SetReal(&result, ini->FindSection(KXGS(args, 0)) ? 1 : 0);
}

void IniKeyDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (IniFile* ini = OpenIni(kChangeError)) ini->DeleteKey(KXGS(args, 0), KXGS(args, 1));
}

void IniSectionDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_SetReal(&result, 0);
  if (IniFile* ini = OpenIni(kChangeError)) ini->DeleteSection(KXGS(args, 0));
}

}  // namespace

void IniOpen(const char* name) {
  // Returns before the close, so a null or empty name leaves the current ini open.
  if (!name || !*name) return;
  // Must come before s_Ini is overwritten, or the old ini would leak with its changes not
  // serialised. Its text is not needed here, but the caller of IniClose has to free it.
  MemoryManager::Free(IniClose());
  s_Ini = new IniFile(name, true);
}

void IniOpenFromString(const char* text) {
  // Null text still closes the open ini and counts as empty.
  MemoryManager::Free(IniClose());
  s_Ini = new IniFile();
  s_Ini->SetText(text ? text : "");
}

char* IniClose() {
  if (!s_Ini) return nullptr;
  bool saved = true;
  char* text = s_Ini->Serialise(&saved);
  // Reported before the delete, because the file name belongs to the ini.
  if (!saved) LoadSave_ReportUnwritten("ini_close", s_Ini->m_FileName);
  delete s_Ini;
  s_Ini = nullptr;
  return text;
}

// Drops the ini without calling Serialise or reporting anything; harmless when none is open.
void Ini_Forget() {
  delete s_Ini;
  s_Ini = nullptr;
}

// The number in a row matches the arguments its function reads, such as 3 for section, key and
// default.
const BuiltinRow kIniBuiltinRows[kIniBuiltinRowCount] = {
    {"ini_open_from_string", IniOpenFromStringBuiltin, 1},
    {"ini_open", IniOpenBuiltin, 1},
    {"ini_close", IniCloseBuiltin, 0},
    {"ini_read_string", IniReadString, 3},
    {"ini_read_real", IniReadReal, 3},
    {"ini_write_string", IniWriteString, 3},
    {"ini_write_real", IniWriteReal, 3},
    {"ini_key_exists", IniKeyExists, 2},
    {"ini_section_exists", IniSectionExists, 1},
    {"ini_key_delete", IniKeyDelete, 2},
    {"ini_section_delete", IniSectionDelete, 1},
};
