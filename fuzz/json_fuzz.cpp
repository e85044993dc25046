// libFuzzer target: the JSON parser over any text, whole and in two pieces of explicit
// length, what it parsed written back and parsed again, and json_decode and json_parse over
// the same text. Seeds: JSONTestSuite's test_parsing folder (tests/data) and fuzz/json_corpus.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "stdlib/json_builtins.h"
#include "platform/json_tokener.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "vm/error.h"

namespace {

DummyConsole s_Quiet;

bool Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  BuiltinTable_AddRows(kJsonBuiltinRows);
  return true;
}

void CallBuiltin(const BuiltinRow& row, const char* text) {
  RValue arg, result;
  RValue_InitString(&arg, text);
  RValue_SetUndefined(&result);
  try {
    BuiltinCallScope call(row.name, 1, &arg);
    row.routine(result, nullptr, nullptr, 1, &arg);
  } catch (const KXVLLException&) {
  }
  RValue_Release(&result);
  RValue_Release(&arg);
  TempString_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  std::string text((const char*)data, size);  // up to its first 0, as a script string is

  JsonParsed whole = Json_Parse(text.c_str());
  if (!whole.Failed()) {
    const char* written = JsonValue_ToText(whole.value);
    if (written) {
      JsonParsed again = Json_Parse(written);
      JsonValue_Release(again.value);
    }
  }
  JsonValue_Release(whole.value);

  // exact-size pieces, so that a read past either is seen
  size_t cut = size ? data[0] % (size + 1) : 0;
  std::vector<char> first(data, data + cut), second(data + cut, data + size);
  JsonTokener* tok = JsonTokener_New();
  JsonValue* v = JsonTokener_Parse(tok, first.data(), (int32_t)first.size());
  if (tok->err == JSON_CONTINUE) v = JsonTokener_Parse(tok, second.data(), (int32_t)second.size());
  if (tok->err == JSON_CONTINUE) v = JsonTokener_Parse(tok, "", -1);
  JsonValue_Release(v);
  JsonTokener_Free(tok);

  CallBuiltin(kJsonBuiltinRows[1], text.c_str());  // json_decode
  CallBuiltin(kJsonBuiltinRows[3], text.c_str());  // json_parse
  DS_FreeAll();
  ObjectTable_FreeAll();
  return 0;
}
