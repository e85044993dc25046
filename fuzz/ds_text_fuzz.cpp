// libFuzzer target: the container text readers, ds_list_read (current, older versions and the
// legacy flag) and ds_map_read (hex stream and the old plain form), over any text. Seeds:
// fuzz/corpus/ds_*.txt, the written and old forms of the container tests.
#include <cstdint>
#include <cstring>
#include <string>

#include "ds/ds.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/object.h"

namespace {

DummyConsole s_Quiet;

bool Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  std::string text((const char*)data, size);  // up to its first 0, as a script string is
  int32_t list = DsList_Create();
  int32_t map = DsMap_Create();
  DsList_Get(list)->Read(text.c_str(), false);
  DsList_Get(list)->Read(text.c_str(), true);
  {
    DsMutexHold hold;
    CDS_Map* m = DsMap_GetById(map);
    m->Read(text.c_str());
    // what was read writes and reads back
    char* again = m->Write();
    m->Read(again);
    MemoryManager::Free(again);
  }
  char* written = DsList_Get(list)->Write();
  DsList_Get(list)->Read(written, false);
  MemoryManager::Free(written);
  DsList_Destroy(list);
  DsMap_Destroy(map);
  ObjectTable_FreeAll();
  return 0;
}
