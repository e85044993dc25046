// libFuzzer target: the CSV reader's line and field walks over any text, into a grid that is
// then checked cell by cell and destroyed. Inputs are kept small: the grid is as wide as the
// first line has fields times as high as the text has lines. Seeds: fuzz/csv_corpus.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ds/ds_grid.h"
#include "io/csv.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

DummyConsole s_Quiet;
constexpr size_t kMaxInput = 4096;

bool Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > kMaxInput) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);  // up to its first 0, as a file read whole is
  const int32_t lines = Csv_CountLines(text.data());
  const int32_t id = Csv_GridFromText(text.data());
  if (lines < 1) {
    if (id != -1) abort();
    return 0;
  }
  CDS_Grid* grid = g_DsGrids.Get(id);
  if (!grid || grid->Height() != lines || grid->Width() < 1) abort();
  for (int32_t y = 0; y < grid->Height(); ++y)
    for (int32_t x = 0; x < grid->Width(); ++x) {
      const RValue* cell = grid->Cell(x, y);
      // A filled cell holds a field no longer than the text.
      if (RValue_Text(cell) && strlen(RValue_Text(cell)) > size) abort();
    }
  g_DsGrids.Destroy(id);
  return 0;
}
