// load_csv and its line and field walks.
#include "io/csv.h"

#include <string>

#include "ds/ds_grid.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "vm/error.h"

namespace {

const char kTag[] = "Files/Support/Support_Various";
constexpr char kQuote = '"';
constexpr char kSeparator = ',';

// Inside quotes, a quote before a separator or the line's end closes them.
bool ClosesQuotes(const char* p) { return p[1] == kSeparator || p[1] == 0; }

void FillRow(CDS_Grid* grid, const char* line, int32_t row, std::string& field) {
  int32_t column = 0;
  bool inQuotes = false;
  bool startsField = true;
  bool quoteHeld = false;  // a quote within a field waits for the next one on the line
  field.clear();
  for (const char* p = line; *p; ++p) {
    const bool atFieldStart = startsField;
    startsField = false;
    if (*p == kQuote) {
      if (inQuotes && ClosesQuotes(p)) {
        inQuotes = false;
      } else if (atFieldStart) {
        inQuotes = true;
      } else {
        quoteHeld = !quoteHeld;
        if (!quoteHeld) field += kQuote;
      }
    } else if (*p == kSeparator && !inQuotes) {
      Csv_SetCell(grid, column++, row, field.c_str());
      field.clear();
      startsField = true;
    } else {
      field += *p;
    }
  }
  Csv_SetCell(grid, column, row, field.c_str());
}

}  // namespace

int32_t Csv_CountLines(const char* text) {
  if (!text || !*text) return 0;
  int32_t count = 0;
  bool afterCR = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      if (!afterCR) ++count;
      afterCR = true;
    } else if (*p == '\n') {
      if (!afterCR) ++count;  // the flag stays: CR LF LF ... is one line end
    } else {
      afterCR = false;
    }
  }
  if (!afterCR) ++count;
  return count;
}

char** Csv_SplitLines(char* text, int32_t n) {
  if (!text || n < 1) return nullptr;
  char** lines = (char**)MemoryManager::Alloc(sizeof(char*) * (uint64_t)n, kTag, __LINE__, true);
  bool startPending = true;
  bool afterCR = false;
  int32_t i = 0;
  char* p = text;
  for (; *p && i < n; ++p) {
    if (*p == '\r') {
      *p = 0;
      if (!startPending && !afterCR) ++i;
      startPending = false;
      afterCR = true;
    } else if (*p == '\n') {
      *p = 0;
      if (!startPending && !afterCR) ++i;
      startPending = true;
      afterCR = false;
    } else {
      if (startPending) lines[i] = p;
      startPending = false;
      afterCR = false;
    }
  }
  if (i < n && (startPending || afterCR)) lines[i] = p;  // the empty text at the end
  return lines;
}

int32_t Csv_CountFields(const char* line) {
  if (!line) return 1;
  int32_t count = 1;
  bool inQuotes = false;
  bool afterSeparator = false;
  for (const char* p = line; *p; ++p) {
    if (*p == kQuote) {
      if (inQuotes) {
        if (ClosesQuotes(p)) inQuotes = false;
      } else if (p == line || afterSeparator) {
        inQuotes = true;
      }
      afterSeparator = false;
    } else if (*p == kSeparator && !inQuotes) {
      ++count;
      afterSeparator = true;
    } else {
      afterSeparator = false;
    }
  }
  return count;
}

bool Csv_FillGrid(char* const* lines, int32_t n, int32_t gridId) {
  CDS_Grid* grid = g_DsGrids.Get(gridId);
  if (!lines || !grid) return false;
  std::string field;
  for (int32_t row = 0; row < n; ++row)
    if (lines[row]) FillRow(grid, lines[row], row, field);
  return true;
}

void Csv_SetCell(CDS_Grid* grid, int32_t column, int32_t row, const char* text) {
  if (!grid || !text || !grid->Contains(column, row)) return;
  RValue value;
  RValue_InitString(&value, text);
  DsGrid_SetCell(grid, column, row, &value);
  RValue_Release(&value);
}

int32_t Csv_GridFromText(char* text) {
  const int32_t n = Csv_CountLines(text);
  if (n < 1) return -1;
  char** lines = Csv_SplitLines(text, n);
  // A text that opens with a bare CR starts no first line: it counts as one empty field.
  int32_t id;
  {
    // A few short lines can name more fields by lines than any grid may hold: the load then
    // fails, quietly, with the lines freed.
    VMErrorQuietScope quiet;
    id = DsGrid_Create(Csv_CountFields(lines[0]), n);
  }
  const bool filled = Csv_FillGrid(lines, n, id);
  MemoryManager::Free(lines);
  if (filled) return id;
  g_DsGrids.Destroy(id);
  return -1;
}

int32_t LoadCsv(const char* name) {
  char path[kLoadSavePathSize];
  if (!LoadSave_ReadPath(name, path, sizeof path)) return -1;
  int size = 0;
  char* text = (char*)LoadSave_ReadFile(path, &size);
  if (!text) return -1;
  const int32_t id = size > 0 ? Csv_GridFromText(text) : -1;
  MemoryManager::Free(text);
  return id;
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) return VM_Error("load_csv - parameter should be a filename");
  RValue_SetReal(&result, LoadCsv(RValue_Text(&args[0])));
}
