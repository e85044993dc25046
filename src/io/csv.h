// Comma-separated files read into a new ds_grid of strings (load_csv): the text is cut into
// lines in place, each line into fields by a quote-aware walk. Every cell that a field
// reaches holds a string, numbers are not converted; the grid is as wide as the first line
// has fields and as high as the text counts lines. Lines and fields follow these rules:
//  - a blank line between two LF line ends is counted but starts no line, so the rows at the
//    grid's end that no line reaches keep the new grid's cells; a trailing LF opens an empty
//    last line, a trailing CR LF does not; a bare CR ends its line and nothing after it starts
//    another;
//  - line ends inside quotes end the line all the same;
//  - a quote opens a field at the line's start or after a separating comma; inside quotes a
//    quote followed by a comma or the line's end closes it; any other quote is held back and
//    the next such quote on the line is copied, so a doubled quote gives one;
//  - fields beyond the grid's width are dropped; shorter rows keep the new grid's cells.
// Main thread only.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"

class CDS_Grid;

// The id of a new grid read from the save area's copy of the file, else the bundle's;
// -1 when it is missing, unreadable or empty.
int32_t LoadCsv(const char* name);
// The same for a text in memory, which is cut in place: -1 when it holds no line.
int32_t Csv_GridFromText(char* text);

int32_t Csv_CountLines(const char* text);  // 0 for a null or empty text
// A new zeroed table (memory manager) of n line starts into the text, whose line ends become
// zero bytes; a row no line starts stays null.
char** Csv_SplitLines(char* text, int32_t n);
int32_t Csv_CountFields(const char* line);  // at least 1; a null line has 1
// False when the table is missing or the id names no grid, else fills the rows.
bool Csv_FillGrid(char* const* lines, int32_t n, int32_t gridId);
// The text as a string in cell (column, row); outside the grid or for a null text, nothing.
void Csv_SetCell(CDS_Grid* grid, int32_t column, int32_t row, const char* text);

// load_csv (a real: the grid's id, or -1).
void F_LoadCsv(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
