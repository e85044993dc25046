// The HTTP built-ins (http_post_string, http_get, http_get_file, http_request and the two
// cross-origin settings), as rows of the file family in their registration order.
#pragma once

#include "value/builtin_table.h"

constexpr int kHttpBuiltinRowCount = 6;
extern const BuiltinRow kHttpBuiltinRows[kHttpBuiltinRowCount];
