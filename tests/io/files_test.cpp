// The file family's registrar: its 64 rows in order with their argument counts, and the file
// tables forgotten at each registration.
#include "io/files.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <utility>

#include "file_builtins_fixture.h"
#include "value/builtin_rows_support.h"
#include "value/builtin_table.h"

using TestSupport::WriteTextFile;

namespace {

// Pins down what File_RegisterBuiltins appends to the built-in table, and that calling it again
// empties the tables of open files. This list is the expected result, name and argument count in
// registration order; the first test compares it with the table from the position where the family
// starts. A row added to the registrar, removed or moved needs the same change here, and a new
// total needs both 64s changed. The second test opens files, registers again and looks at the
// handles.
const std::pair<const char*, int32_t> kFamily[] = {
    {"file_bin_open", 2},
    {"file_bin_rewrite", 1},
    {"file_bin_close", 1},
    {"file_bin_position", 1},
    {"file_bin_size", 1},
    {"file_bin_seek", 2},
    {"file_bin_read_byte", 1},
    {"file_bin_write_byte", 2},
    {"file_text_open_from_string", 1},
    {"file_text_open_read", 1},
    {"file_text_open_write", 1},
    {"file_text_open_append", 1},
    {"file_text_close", 1},
    {"file_text_read_string", 1},
    {"file_text_read_real", 1},
    {"file_text_readln", 1},
    {"file_text_eof", 1},
    {"file_text_eoln", 1},
    {"file_text_write_string", 2},
    {"file_text_write_real", 2},
    {"file_text_writeln", 1},
    {"file_exists", 1},
    {"file_delete", 1},
    {"file_rename", 2},
    {"file_copy", 2},
    {"directory_exists", 1},
    {"directory_create", 1},
    {"directory_destroy", 1},
    {"file_find_first", 2},
    {"file_find_next", 0},
    {"file_find_close", 0},
    {"file_attributes", 2},
    {"filename_name", 1},
    {"filename_path", 1},
    {"filename_dir", 1},
    {"filename_drive", 1},
    {"filename_ext", 1},
    {"filename_change_ext", 2},
    {"parameter_count", 0},
    {"parameter_string", 1},
    {"environment_get_variable", 1},
    {"ini_open_from_string", 1},
    {"ini_open", 1},
    {"ini_close", 0},
    {"ini_read_string", 3},
    {"ini_read_real", 3},
    {"ini_write_string", 3},
    {"ini_write_real", 3},
    {"ini_key_exists", 2},
    {"ini_section_exists", 1},
    {"ini_key_delete", 2},
    {"ini_section_delete", 1},
    {"http_post_string", 2},
    {"http_get", 1},
    {"http_get_file", 2},
    {"http_request", 4},
    {"http_get_request_crossorigin", 0},
    {"http_set_request_crossorigin", 1},
    {"json_encode", 1},
    {"json_decode", 1},
    {"json_stringify", 1},
    {"json_parse", 1},
    {"zip_unzip", 2},
    {"load_csv", 1},
};

TEST(FileFamily, RegistersItsRowsInOrderWithTheirArgumentCounts) {
  ASSERT_EQ(sizeof kFamily / sizeof kFamily[0], 64u);
  // Positions are relative to what the table already holds: with 10 rows before, the count must
  // become 74 and the first name here is compared with row 10.
  const int32_t first = BuiltinTable_Count();
  Action_RegisterBuiltins();  // the family before it registers nothing
  EXPECT_EQ(BuiltinTable_Count(), first);
  File_RegisterBuiltins();
  // A fatal check, so that rows are not compared beyond the end of a table that came out too
  // short.
  ASSERT_EQ(BuiltinTable_Count(), first + 64);
  ExpectRowsFrom(first, kFamily);
}

// A run starts from empty file tables: what an earlier run left open is not reachable.
TEST_F(FileBuiltins, RegistrationForgetsTheOpenFiles) {
  WriteTextFile(Save("in.txt"), "x");
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler forgottenOnPurpose;  // the two handles below are never closed
#endif
    // Text and binary files are numbered separately, each from 1, so both opens return 1.
    ASSERT_EQ(Num("file_text_open_read", {Str("in.txt")}), 1);
    ASSERT_EQ(Num("file_bin_open", {Str("in.txt"), Real(0)}), 1);
  }
  File_RegisterBuiltins();
  // Handle 1 was open for reading a moment ago; only the registration in between makes it an
  // error.
  EXPECT_EQ(Run("file_text_read_string", {Real(1)}).error, "File is not opened for reading.");
  // Getting 1 again, here and for the binary file, shows that the slots themselves are free.
  EXPECT_EQ(Num("file_text_open_read", {Str("in.txt")}), 1);
  EXPECT_EQ(Num("file_bin_open", {Str("in.txt"), Real(0)}), 1);
}

}  // namespace
