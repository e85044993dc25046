// Shared by the loader tests: a name resolver that needs no built-in tables, a loaded
// image kept alive for the duration of a test, and word access to a built image's chunks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/startup.h"
#include "runner/game_file.h"
#include "runner/room.h"
#include "texture/texture.h"
#include "vm/script.h"
#include "value/code.h"
#include "value/gc_thread.h"
#include "vm/error.h"

namespace game_file_test {

// Built-in functions and variables the test games may name.
inline bool TestFunction(const char* name, int32_t* id) {
  static const char* kFunctions[] = {"show_debug_message", "game_end", "instance_create"};
  for (int32_t i = 0; i < 3; ++i)
    if (strcmp(name, kFunctions[i]) == 0) return *id = i, true;
  if (strncmp(name, "scr_", 4) == 0) return *id = 100000 + atoi(name + 4), true;  // scr_4 -> script 4
  return *id = -1, false;
}
inline int32_t TestVariable(const char* name, int32_t kind, int32_t index) {
  if (index == -6) return strcmp(name, "x") == 0 ? 0 : strcmp(name, "y") == 0 ? 1 : -1;
  return index + 100000;
  (void)kind;
}
inline int32_t TestOldVariable(const char*) { return 100000; }
inline void TestInit(int32_t, int32_t) {}
inline bool TestCallId(int32_t id) { return id >= 0 && (id < 3 || id >= 100000); }

inline const GameFileNames kTestNames = {TestInit, TestVariable, TestOldVariable, TestFunction, TestCallId};

// Runs both passes over a private copy of the file; the copy lives as long as the object.
// One lives at a time: its end tears down the loader's tables, so a holder drops the old game
// before it loads the next.
struct LoadedGame {
  std::vector<uint8_t> image;
  bool prePass = false, processed = false;
  std::string raised;  // the message of a runtime error that ended the load

  explicit LoadedGame(const std::vector<uint8_t>& file) : image(file) {
    InstallLoaderLinks();
    GameFile_SetNames(&kTestNames);
    uint8_t* data = image.data();
    try {
      prePass = PrePassGameData(data, (uint32_t)image.size());
      processed = prePass && ProcessChunks(data, (uint32_t)image.size());
    } catch (const KXVLLException& e) {
      const char* message = VM_ErrorMessageOf(&e.Value());
      raised = message ? message : "";
    }
  }
  ~LoadedGame() {
    GC_StopThread();  // started by the load
    Texture_Shutdown();  // the pages point into the image
    Script_Free();  // and so do the scripts' names
    Code_ClearSource();  // and the code entries
    Room_FreeAll();  // and the rooms' names; a later test starts with no rooms
    GameData_Reset();
    GameFile_SetNames(nullptr);
  }
  bool Loaded() const { return prePass && processed; }
  // Why the load failed: the runtime error's message, else the load error's.
  std::string Error() const { return !raised.empty() ? raised : GameFile_LastError(); }
  uint32_t Word(uint32_t offset) const {
    uint32_t v;
    memcpy(&v, image.data() + offset, 4);
    return v;
  }
};

// The body offset of the first chunk with that tag in a built image.
inline uint32_t ChunkBody(const std::vector<uint8_t>& image, const char* tag) {
  for (uint32_t p = 8; p + 8 <= image.size();) {
    uint32_t length;
    memcpy(&length, image.data() + p + 4, 4);
    if (memcmp(image.data() + p, tag, 4) == 0) return p + 8;
    p += 8 + length;
  }
  ADD_FAILURE() << "no chunk " << tag;
  return 0;
}
inline uint32_t Word(const std::vector<uint8_t>& image, uint32_t at) {
  uint32_t v;
  memcpy(&v, image.data() + at, 4);
  return v;
}
inline void SetWord(std::vector<uint8_t>* image, uint32_t at, uint32_t v) { memcpy(image->data() + at, &v, 4); }

}  // namespace game_file_test
