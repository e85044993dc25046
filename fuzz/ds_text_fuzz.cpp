// libFuzzer target: the container text readers over any text: lists, stacks, queues,
// priority queues and grids (current and older versions and the legacy flag) and maps (hex stream and
// the old plain form); what was read is written and read back. Seeds: fuzz/ds_text_corpus,
// the written and old forms of the container tests.
#include <cstdint>
#include <cstring>
#include <string>

#include "ds/ds.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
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

// Reads the text both ways into a new container of the table's kind, then what it wrote.
template <typename T>
void ReadWriteRead(CDsTable<T>& table, const char* text) {
  int32_t id = table.Add(new T());
  T* c = table.Get(id);
  c->Read(text, true);
  c->Read(text, false);
  char* written = c->Write();
  c->Read(written, false);
  MemoryManager::Free(written);
  table.Destroy(id);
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
  ReadWriteRead(g_DsStacks, text.c_str());
  ReadWriteRead(g_DsQueues, text.c_str());
  ReadWriteRead(g_DsPriorities, text.c_str());
  ReadWriteRead(g_DsGrids, text.c_str());
  ObjectTable_FreeAll();
  return 0;
}
