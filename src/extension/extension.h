// Extension packages: what the game data's EXTN chunk says about the native libraries a game
// calls (packages of files, files of functions and constants, init and final names), the
// per-id tables that bind each function to the native function table, and the calls.
//
// Invariants:
// - The package table is made by Extension_Load and lives until the next load's reset; an
//   entry may be empty (a package offset of 0, or the "RuvoGames" package after
//   Extension_Prepare), and every walk skips empty entries.
// - Function ids lie in 0..EXTENSION_MAX_ID (the load refuses others), so the per-id tables
//   that Extension_Prepare sizes from the highest id stay small.
// - Every text is an owned copy (memory manager) or null for none.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

constexpr int32_t EXTENSION_MAX_ARGS = 16;  // argument kinds a function record keeps
constexpr int32_t EXTENSION_MAX_ID = 65535;
constexpr int32_t EXTENSION_KIND_STRING = 1;  // argument and return kinds
constexpr int32_t EXTENSION_KIND_REAL = 2;
constexpr int32_t EXTENSION_CALL_KIND_CDECL = 12;  // a function's kind that binds with call type 0
constexpr int32_t EXTENSION_NO_FUNCTION = -100;    // Extension_GetArgCount for an unknown id

// A growable array of owned records: resizing deletes the records from the new count on and
// makes fresh ones up to it.
template <typename T>
struct ExtensionArray {
  int32_t capacity = 0;
  T** items = nullptr;
  int32_t count = 0;

  ExtensionArray() = default;
  ExtensionArray(const ExtensionArray&) = delete;
  ExtensionArray& operator=(const ExtensionArray&) = delete;
  ~ExtensionArray() { Resize(0); }
  void Resize(int32_t n);
  void CopyFrom(const ExtensionArray& other);
};

class CExtensionConstant {
 public:
  char* m_name = nullptr;
  char* m_value = nullptr;

  CExtensionConstant() = default;
  CExtensionConstant(const CExtensionConstant& other);
  CExtensionConstant& operator=(const CExtensionConstant&) = delete;
  ~CExtensionConstant();
  void SetName(const char* text);
  void SetValue(const char* text);
};

class CExtensionPackage;

class CExtensionFunction {
 public:
  char* m_name = nullptr;          // the name scripts call it by
  char* m_externalName = nullptr;  // the symbol in the native library
  int32_t m_kind = 0;
  int32_t m_id = 0;
  int32_t m_argCount = -1;
  int32_t m_argKinds[EXTENSION_MAX_ARGS];
  int32_t m_returnKind = EXTENSION_KIND_REAL;
  char* m_extraText = nullptr;
  CExtensionPackage* m_package = nullptr;  // set by Extension_Prepare

  CExtensionFunction();
  CExtensionFunction(const CExtensionFunction& other);
  CExtensionFunction& operator=(const CExtensionFunction&) = delete;
  ~CExtensionFunction();
  int32_t GetArgKind(int32_t n) const;  // EXTENSION_KIND_REAL outside 0..15
  void SetArgKind(int32_t n, int32_t kind);
};

class CExtensionFile {
 public:
  char* m_fileName = nullptr;
  int32_t m_kind = 0;  // kept, not used
  char* m_initName = nullptr;
  char* m_finalName = nullptr;
  ExtensionArray<CExtensionFunction> m_functions;
  ExtensionArray<CExtensionConstant> m_constants;

  CExtensionFile() = default;
  CExtensionFile(const CExtensionFile& other);
  CExtensionFile& operator=(const CExtensionFile&) = delete;
  ~CExtensionFile();
  CExtensionFunction* FindFunction(const char* name) const;
  CExtensionFunction* FindFunctionById(int32_t id) const;
};

class CExtensionPackage {
 public:
  char* m_secondText = nullptr;  // kept, not used
  char* m_name = nullptr;
  char* m_thirdText = nullptr;  // kept, not used
  ExtensionArray<CExtensionFile> m_files;

  // Named "temp" and a draw of the game's random generator until the chunk names it.
  CExtensionPackage();
  CExtensionPackage(const CExtensionPackage& other);
  CExtensionPackage& operator=(const CExtensionPackage&) = delete;
  ~CExtensionPackage();
  CExtensionFunction* FindFunction(const char* name) const;
  CExtensionFunction* FindFunctionById(int32_t id) const;
};

// The package table, by position in the chunk; null for an empty entry.
int32_t Extension_PackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);
void Extension_FreeAll();

// The EXTN chunk reader (installed into the loader by Extension_Init): every offset, string and
// count is checked against the image; false with the loader's message on damage.
bool Extension_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Binds every function of every package and makes the per-id tables; hands the constants to
// the game's constant parser. Always true.
bool Extension_Prepare();
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();

// The id of the first package's function of exactly that name, -1 when none.
int32_t Extension_FindFunction(const char* name);
int32_t Extension_GetArgCount(int32_t id);       // EXTENSION_NO_FUNCTION when none
const char* Extension_GetFunctionName(int32_t id);  // null when none
// Calls function id through its bound native entry; false (result untouched) for an id
// without a function.
bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result);
// The interpreter's entry: ids from FUNCID_EXTENSION_BASE.
bool NativeExtension_Call(int32_t id, int32_t argc, RValue* args, RValue* result);
// The highest id of the per-id tables, -1 before Extension_Prepare.
int32_t Extension_HighestId();
int32_t Extension_BoundIndex(int32_t id);  // -1 when unbound or outside the tables

// Installs the chunk reader, the interpreter's name and call look-ups and the game's
// preparation, start and end passes.
void Extension_Init();
