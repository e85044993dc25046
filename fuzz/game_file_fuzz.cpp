// libFuzzer target: both loader passes over an arbitrary file. Names resolve through a
// small fixed table so that inputs reach the fix-ups and the code walk. Chains patched in
// batches are checked against chains patched one after the other.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game_reset.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

using fuzz_names::kNames;

// One load of the input: whether it loaded, its message, the code chunk it left (the other
// chunks keep ids from earlier loads, such as texture ids, that the fuzzer never frees).
struct Outcome {
  bool loaded;
  std::string message;
  std::vector<uint8_t> code;
};

Outcome Load(const uint8_t* data, size_t size, bool batches) {
  CodeFixups_BatchChains(batches);
  std::vector<uint8_t> image(data, data + size);  // the loader patches its image
  uint8_t* base = image.empty() ? nullptr : image.data();
  Outcome o = {false, "", {}};
  InstallLoaderLinks();
  bool prePassed = false;
  try {
    prePassed = PrePassGameData(base, (uint32_t)size);
    o.loaded = prePassed && ProcessChunks(base, (uint32_t)size);
    if (!o.loaded) o.message = GameFile_LastError();
  } catch (const KXVLLException& e) {  // a name that names nothing
    const char* message = VM_ErrorMessageOf(&e.Value());
    o.message = message ? message : "";
  }
  if (const uint8_t* table = prePassed ? g_GameData.codeTable : nullptr) {
    const uint8_t* chunk = table - 12;  // the CODE chunk's tag, length and count
    uint32_t length;
    memcpy(&length, chunk + 4, 4);
    o.code.assign(chunk + 8, chunk + 8 + length);
  }
  Fuzz_FreeTheGame();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (MemoryManager::Init(), GameFile_SetNames(&kNames), true);
  (void)ready;
  if (size > (1u << 24)) return 0;
  Outcome batched = Load(data, size, true), alone = Load(data, size, false);
  if (batched.loaded != alone.loaded || batched.message != alone.message || batched.code != alone.code) __builtin_trap();
  return 0;
}
