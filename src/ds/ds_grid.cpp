// Grids: the record, sizes, copies, shuffling and sorting, the text form, the id table and
// the single-cell built-ins with their validating and fast accessors.
#include "ds/ds_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ds/ds_family.h"
#include "ds/ds_text.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "runner/motion_grid.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "vm/arithmetic.h"
#include "vm/builtin_direct.h"
#include "vm/error.h"

CDsTable<CDS_Grid> g_DsGrids;

namespace {

constexpr int32_t kShuffleSwapsPerCell = 8;

int64_t CellCount(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 ? (int64_t)width * height : 0;
}

// A side as stored: those of a grid with cells fit once allowed; one below 1 is clamped.
int32_t Side(int64_t side) { return (int32_t)std::clamp<int64_t>(side, INT32_MIN, INT32_MAX); }

// Every cell the number 0, or null for none; false, after the size error naming the running
// built-in, for cells past what a built-in may make from a count. Nothing of the grid is
// touched, so that a refusal or a failed allocation leaves it as it was.
bool NewCells(int64_t width, int64_t height, RValue** cells) {
  uint64_t bytes = VM_BytesOf(width, VM_BytesOf(height, sizeof(RValue)));
  if (!VM_SizeAllowed(nullptr, g_BuiltinCall->name, "grid", bytes)) return false;
  *cells = (RValue*)MemoryManager::Alloc(bytes, DS_CONTAINER_TAG, __LINE__, true);  // null for none
  return true;
}

struct SortRows {
  const CDS_Grid* grid;
  int32_t column;
  int direction;
};

int CompareRows(const void* a, const void* b, void* context) {
  const SortRows* s = (const SortRows*)context;
  const RValue* ca = s->grid->Cell(s->column, *(const int32_t*)a);
  const RValue* cb = s->grid->Cell(s->column, *(const int32_t*)b);
  return DS_CompareValues(ca, cb, false, g_DsPrecision) * s->direction;
}

}  // namespace

CDS_Grid::~CDS_Grid() {
  Reset(0, 0);
  DsProxy_LetGo(&m_proxy);
}

void CDS_Grid::FreeCells() {
  int64_t count = m_cells ? CellCount(m_width, m_height) : 0;
  for (int64_t i = 0; i < count; ++i) RValue_Release(&m_cells[i]);
  MemoryManager::Free(m_cells);
  m_cells = nullptr;
}

bool CDS_Grid::Reset(int64_t width, int64_t height) {
  RValue* cells;
  if (!NewCells(width, height, &cells)) return false;
  FreeCells();
  m_cells = cells;
  m_width = Side(width);
  m_height = Side(height);
  m_shape = DsShape_Next();
  return true;
}

bool CDS_Grid::Resize(int64_t width, int64_t height) {
  RValue* cells;
  if (!NewCells(width, height, &cells)) return false;
  RValue* old = m_cells;
  int64_t oldCount = old ? CellCount(m_width, m_height) : 0;
  int32_t w = m_width, h = m_height;
  m_cells = cells;
  m_width = Side(width);
  m_height = Side(height);
  m_shape = DsShape_Next();
  for (int32_t y = 0; m_cells && y < h && y < m_height; ++y)
    for (int32_t x = 0; x < w && x < m_width; ++x) DsGrid_SetCell(this, x, y, &old[x + (int64_t)y * w]);
  for (int64_t i = 0; i < oldCount; ++i) RValue_Release(&old[i]);
  MemoryManager::Free(old);
  return true;
}

void CDS_Grid::Copy(const CDS_Grid* source) {
  if (source == this || !Reset(source->m_width, source->m_height)) return;
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
  int64_t count = m_cells ? CellCount(m_width, m_height) : 0;
  for (int64_t i = 0; i < count; ++i) {
    RValue_Release(&m_cells[i]);
    DsValue_StoreMaking(&m_cells[i], &source->m_cells[i], &m_proxy, DS_KIND_GRID, this);
  }
}

void CDS_Grid::SetAll(const RValue* value) {
  if (!m_cells) return;
  for (int32_t x = 0; x < m_width; ++x)
    for (int32_t y = 0; y < m_height; ++y) DsGrid_SetCell(this, x, y, value);
}

void CDS_Grid::Shuffle() {
  if (!m_cells) return;
  int64_t rounds = kShuffleSwapsPerCell * CellCount(m_width, m_height);
  for (int64_t i = 0; i < rounds; ++i) {
    // the draws in this order, so that a seeded generator gives the same shuffle
    int32_t x1 = (int32_t)Random_Int(m_width);
    int32_t x2 = (int32_t)Random_Int(m_width);
    int32_t y1 = (int32_t)Random_Int(m_height);
    int32_t y2 = (int32_t)Random_Int(m_height);
    if (x1 == x2 && y1 == y2) continue;
    RValue t = *Cell(x1, y1);
    *Cell(x1, y1) = *Cell(x2, y2);
    *Cell(x2, y2) = t;
  }
}

void CDS_Grid::SortByColumn(int32_t column, int direction) {
  if (!m_cells || column < 0 || column >= m_width) return;
  int32_t* rows = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)m_height, DS_CONTAINER_TAG, __LINE__, true);
  for (int32_t y = 0; y < m_height; ++y) rows[y] = y;
  SortRows context{this, column, direction};
  bool unsetMet;
  {
    // The sort cannot be left half way: an unset cell is reported once it is done.
    VMErrorQuietScope quiet;
    qsort_r(rows, (size_t)m_height, sizeof(int32_t), CompareRows, &context);
    unsetMet = g_VMErrorSeen;
  }
  // Rows are only permuted: no reference is added or dropped.
  size_t rowBytes = sizeof(RValue) * (size_t)m_width;
  RValue* before = (RValue*)MemoryManager::Alloc(rowBytes * (size_t)m_height, DS_CONTAINER_TAG, __LINE__, true);
  memcpy(before, m_cells, rowBytes * (size_t)m_height);
  for (int32_t y = 0; y < m_height; ++y)
    if (rows[y] != y) memcpy(Cell(0, y), before + (int64_t)rows[y] * m_width, rowBytes);
  MemoryManager::Free(before);
  MemoryManager::Free(rows);
  if (unsetMet) VM_Error("Cannot compare unset variables");
}

// The cells column by column.
char* CDS_Grid::Write() const {
  CByteStream stream;
  stream.Init(0);
  stream.WriteInt32(DsText_WrittenVersion(DS_SERIAL_GRID));
  stream.WriteInt32(m_width);
  stream.WriteInt32(m_height);
  if (m_cells)
    for (int32_t x = 0; x < m_width; ++x)
      for (int32_t y = 0; y < m_height; ++y) DsText_WriteValue(&stream, Cell(x, y));
  return DsText_Finish(&stream);
}

bool CDS_Grid::Read(const char* text, bool legacy) {
  CByteStream stream;
  int32_t mode = DsText_Open(&stream, text, DS_SERIAL_GRID, legacy);
  bool accepted = false;
  if (mode >= 0) {
    int32_t width = stream.ReadInt32();
    int32_t height = stream.ReadInt32();
    // a size the text cannot hold (each cell takes 4 bytes or more) is no grid's
    accepted = CellCount(width, height) <= DsText_BytesLeft(&stream) / DS_TEXT_MIN_VALUE_BYTES;
    if (accepted) accepted = Reset(width, height);
    if (accepted) {
      if (m_cells)
        for (int32_t x = 0; x < m_width; ++x)
          for (int32_t y = 0; y < m_height; ++y)
            DsText_ReadStored(Cell(x, y), &stream, mode, &m_proxy, DS_KIND_GRID, this);
    }
  }
  stream.FreeData();
  return accepted;
}

void CDS_Grid::MarkValues() const {
  int64_t count = m_cells ? CellCount(m_width, m_height) : 0;
  for (int64_t i = 0; i < count; ++i) GC_MarkRValue(&m_cells[i]);
}

// --- the table and the routines of other modules ---------------------------------------------

int32_t DsGrid_Create(int64_t width, int64_t height) {
  std::unique_ptr<CDS_Grid> grid(new CDS_Grid());
  if (!grid->Reset(width, height)) return -1;
  return g_DsGrids.Add(grid.release());
}

void DsGrid_SetCell(CDS_Grid* grid, int32_t x, int32_t y, const RValue* value) {
  // The copy first: the value may be this very cell.
  RValue copy;
  DsValue_StoreMaking(&copy, value, &grid->m_proxy, DS_KIND_GRID, grid);
  RValue* cell = grid->Cell(x, y);
  RValue_Release(cell);
  *cell = copy;
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;
using Family = DsFamily<CDS_Grid, g_DsGrids>;

// Every built-in reads its arguments before it looks its grid up: reading one may run code of
// the game, which may destroy or resize the grid.
CDS_Grid* GridArg(Args a) { return g_DsGrids.GetChecked(KXGId(a, 0)); }

// The cell of (id, x, y) when all three are reals and the cell lies in the grid: each truncates
// as its reader does, so that the grid and the cell are the ones CheckedCell would find. Null
// for the rest, which CheckedCell answers. The run loop's direct forms read it too, with no call
// published: unpinned, as nothing of the game runs while the grid is held.
inline CDS_Grid* RealCell(Args a, int32_t* x, int32_t* y) {
  if (RValue_Kind(&a[0]) != VALUE_REAL || RValue_Kind(&a[1]) != VALUE_REAL || RValue_Kind(&a[2]) != VALUE_REAL)
    return nullptr;
  double id = a[0].real, dx = a[1].real, dy = a[2].real;
  if (!(id > -1.0 && id < 2147483648.0 && dx > -1.0 && dx < 2147483648.0 && dy > -1.0 && dy < 2147483648.0)) return nullptr;
  CDS_Grid* grid = g_DsGrids.GetUnpinned((int32_t)id);
  *x = (int32_t)dx;
  *y = (int32_t)dy;
  return grid && grid->Contains(*x, *y) ? grid : nullptr;
}

// RealCell of three arguments the running call was given.
inline CDS_Grid* PlainCell(Args a, int32_t* x, int32_t* y) { return BuiltinCall_Gave(a, 2) ? RealCell(a, x, y) : nullptr; }

// The validating cell of (id, x, y): the grid, or the message and null.
CDS_Grid* CheckedCell(Args a, const char* direction, int32_t* x, int32_t* y) {
  int32_t id = KXGId(a, 0);
  int64_t wholeX = KXGIndex(a, 1), wholeY = KXGIndex(a, 2);
  *x = (int32_t)wholeX;
  *y = (int32_t)wholeY;
  CDS_Grid* grid = g_DsGrids.GetChecked(id);
  if (!grid) return nullptr;
  if (*x == wholeX && *y == wholeY && grid->Contains(*x, *y)) return grid;
  g_pReleaseConsole->Output("Grid %d, index out of bounds %s [%lld,%lld] - size is [%d,%d]\n", id, direction,
                            (long long)wholeX, (long long)wholeY, grid->Width(), grid->Height());
  return nullptr;
}

void F_Create(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  RValue_SetReal(&r, DsGrid_Create(KXGSize(a, 0), KXGSize(a, 1)));
}

void F_Resize(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  int64_t width = KXGSize(a, 1), height = KXGSize(a, 2);
  if (CDS_Grid* grid = g_DsGrids.GetChecked(id)) grid->Resize(width, height);
}

void F_Width(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Grid* grid = GridArg(a)) RValue_SetReal(&r, grid->Width());
}

void F_Height(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Grid* grid = GridArg(a)) RValue_SetReal(&r, grid->Height());
}

void F_Clear(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Grid* grid = GridArg(a)) grid->SetAll(&a[1]);
}

void F_Set(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t x, y;
  CDS_Grid* grid = PlainCell(a, &x, &y);
  if (!grid) grid = CheckedCell(a, "writing", &x, &y);
  if (grid) DsGrid_SetCell(grid, x, y, &a[3]);
}

void F_Get(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t x, y;
  CDS_Grid* grid = PlainCell(a, &x, &y);
  if (!grid) grid = CheckedCell(a, "reading", &x, &y);
  DsValue_Return(r, grid ? grid->Cell(x, y) : nullptr);
}

// The pre-decoded loop's forms of the common case, numbers in and out; a cell or value of any
// other kind, and every error, takes the call.
bool D_Get(RValue* r, Args a, int32_t c) {
  int32_t x, y;
  CDS_Grid* grid = c == 3 ? RealCell(a, &x, &y) : nullptr;
  if (!grid || !DsValue_IsNumber(grid->Cell(x, y))) return false;
  RValue_CopyShared(r, grid->Cell(x, y));
  return true;
}

bool D_Set(RValue*, Args a, int32_t c) {
  int32_t x, y;
  CDS_Grid* grid = c == 4 && DsValue_IsNumber(&a[3]) ? RealCell(a, &x, &y) : nullptr;
  if (!grid || !DsValue_IsNumber(grid->Cell(x, y))) return false;
  RValue_CopyShared(grid->Cell(x, y), &a[3]);
  return true;
}

// The fast pair keeps one unsigned check of the id and the cell: a bad one reads undefined
// and writes nothing, silently.
void F_SetFast(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), x = KXGIndex32(a, 1), y = KXGIndex32(a, 2);
  CDS_Grid* grid = g_DsGrids.Get(id);
  if (grid && grid->Contains(x, y)) DsGrid_SetCell(grid, x, y, &a[3]);
}

void F_GetFast(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), x = KXGIndex32(a, 1), y = KXGIndex32(a, 2);
  CDS_Grid* grid = g_DsGrids.Get(id);
  DsValue_Return(r, grid && grid->Contains(x, y) ? grid->Cell(x, y) : nullptr);
}

void F_SetPre(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t x, y;
  CDS_Grid* grid = CheckedCell(a, "writing", &x, &y);
  if (!grid) return DsValue_Return(r, nullptr);
  DsGrid_SetCell(grid, x, y, &a[3]);
  DsValue_Return(r, grid->Cell(x, y));
}

void F_SetPost(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t x, y;
  CDS_Grid* grid = CheckedCell(a, "writing", &x, &y);
  DsValue_Return(r, grid ? grid->Cell(x, y) : nullptr);
  if (grid) DsGrid_SetCell(grid, x, y, &a[3]);
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  if (CDS_Grid* grid = GridArg(a)) grid->Shuffle();
}

void F_Sort(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), column = KXGIndex32(a, 1);
  int direction = KXGB(a, 2) ? 1 : -1;
  if (CDS_Grid* grid = g_DsGrids.GetChecked(id)) grid->SortByColumn(column, direction);
}

bool s_Validate = true;  // the validation flag: the accessors bound and the aggregates' warnings

// The ds_grids of the planning grids' copy.
void* MotionGridGet(int32_t index, int32_t* width, int32_t* height) {
  CDS_Grid* grid = g_DsGrids.Get(index);
  if (!grid) return nullptr;
  *width = grid->Width();
  *height = grid->Height();
  return grid;
}

void MotionGridSetCell(void* grid, int32_t x, int32_t y, double value) {
  RValue v;
  RValue_SetReal(&v, value);
  CDS_Grid* g = static_cast<CDS_Grid*>(grid);
  if (g->Contains(x, y)) DsGrid_SetCell(g, x, y, &v);
}

}  // namespace

bool DsGrid_Validating() { return s_Validate; }

void DsGrid_SelectAccessors(bool validate) {
  s_Validate = validate;
  BuiltinTable_Replace("ds_grid_set", validate ? F_Set : F_SetFast);
  BuiltinTable_Replace("ds_grid_get", validate ? F_Get : F_GetFast);
}

void DsGrid_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_grid_create", F_Create, 2},
      {"ds_grid_destroy", Family::Destroy, 1},
      {"ds_grid_copy", Family::Copy, 2},
      {"ds_grid_resize", F_Resize, 3},
      {"ds_grid_width", F_Width, 1},
      {"ds_grid_height", F_Height, 1},
      {"ds_grid_clear", F_Clear, 2},
      {"ds_grid_set", F_Set, 4},
      {"ds_grid_get", F_Get, 3},
      {"ds_grid_set_pre", F_SetPre, 4},
      {"ds_grid_set_post", F_SetPost, 4},
      {"ds_grid_shuffle", F_Shuffle, 1},
      {"ds_grid_sort", F_Sort, 3},
      {"ds_grid_write", Family::Write, 1},
      {"ds_grid_read", Family::Read<DsLegacyFlag::INTEGER_ABOVE_ZERO>, 2},
  };
  BuiltinTable_AddRows(kRows);
  VM_AddDirectBuiltin(F_Get, D_Get);
  VM_AddDirectBuiltin(F_Set, D_Set);
  DsGridRegion_RegisterBuiltins();
  s_Validate = true;
  MotionGridHooks hooks = MPGrid_Hooks();
  hooks.dsGridGet = MotionGridGet;
  hooks.dsGridSetCell = MotionGridSetCell;
  MPGrid_SetHooks(hooks);
}
