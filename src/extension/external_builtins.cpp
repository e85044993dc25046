/*
 * Lets scripts bind and call native library functions at run time and read extension options from
 * the loader's ini file. external_define checks the argument description and returns the binder's
 * index as a number; external_call takes that index first and hands the remaining arguments to
 * ExtensionThunk_Call. The two registration functions at the end add the call functions and the
 * option reader separately.
 */
#include "extension/external_builtins.h"

#include "extension/native_binder.h"
#include "platform/ini_file.h"
#include "runner/load_game.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/constants.h"
#include "value/error.h"

namespace {

constexpr int32_t kDefineFixedArgs = 5;  // library, function, call type, result type, count
constexpr int32_t kTypeString = 1;       // ty_string; any other type is a real

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_Release(&result);
  // Set first so that the error returns below leave -1 as the index.
  RValue_SetReal(&result, -1.0);
  // The short-circuit keeps args[4] unread when fewer than five arguments came. A declared count
  // of 2 needs argc 7.
  if (argc < kDefineFixedArgs || argc != KXGI32(args, 4) + kDefineFixedArgs) {
    VM_ErrorText("Wrong number of arguments to external_define()");
    return;
  }
  int32_t n = argc - kDefineFixedArgs;
  if (n > NATIVE_MAX_ARGS) {
    VM_ErrorText("DLL functions can have at most 16 arguments");
    return;
  }
  int32_t flags[NATIVE_MAX_ARGS] = {};
  for (int32_t i = 0; i < n; ++i) {
    int32_t type = KXGI32(args, kDefineFixedArgs + i);
    // Type 2 is taken as a real among three arguments but refused among five, where only 0 passes.
    if (n > NATIVE_MAX_TEXT_ARGS && type != 0) {
      VM_ErrorText("DLL functions with more than 4 arguments cannot have string arguments");
      return;
    }
    flags[i] = type == kTypeString;
  }
  const char* library = KXGS(args, 0);
  const char* function = KXGS(args, 1);
  int32_t index = NativeExtension_Define(library, function, KXGI32(args, 2), n, flags, KXGI32(args, 3) == kTypeString);
  if (index < 0) {
    VM_ErrorText("Error defining an external function.");
    return;
  }
  RValue_SetReal(&result, index);
}

void F_ExternalCall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t index = argc > 0 ? KXGId(args, 0) : -1;
  RValue local;
  RValue_SetReal(&local, index < 0 ? -1.0 : 0.0);
  // The thunk resets its result before it reads the arguments, so it gets a local in case result
  // shares storage with one. A negative index yields -1, too many arguments 0.
  if (index >= 0 && argc - 1 <= NATIVE_MAX_ARGS) ExtensionThunk_Call(index, argc - 1, args + 1, &local);
  RValue_Release(&result);
  result = local;  // the local's reference moves into the result
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (const char* path = KXGS(args, 0)) NativeExtension_Free(path);
}

// The result is set once the arguments are read: an error they raise leaves no text behind.
void F_ExtensionGetString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 2) {
    VM_ErrorText("extension_get_string() - should be passed two parameters");
    return RValue_SetString(&result, nullptr);
  }
  const char* extension = KXGS(args, 0);
  IniFile* ini = Loader_GetIni();
  if (!ini || !extension || !ini->FindSection(extension)) {
    VM_ErrorText("extension_get_string() - Extension not found, extension name not listed with options");
    return RValue_SetString(&result, nullptr);
  }
  const char* key = KXGS(args, 1);
  RValue_SetString(&result, ini->ReadString(extension, key, "<none>"));
}

// The rows with -1 check argc themselves; external_free reads args[0] unchecked and relies on its
// count of 1.
const BuiltinRow kExternalRows[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};

const BuiltinRow kOptionRows[] = {
    {"extension_get_string", F_ExtensionGetString, 2},
};

}  // namespace

void External_RegisterBuiltins() {
  if (Constant_SteamMode()) return;
  BuiltinTable_AddRows(kExternalRows);
}

void External_RegisterOptionBuiltins() { BuiltinTable_AddRows(kOptionRows); }
