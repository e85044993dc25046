// The JSON built-ins (json_encode, json_decode, json_stringify, json_parse) over the
// conversions of ds/json_convert.h.
#pragma once

#include "value/builtin_table.h"

// Their rows in the file family's table: json_encode, json_decode, json_stringify, json_parse.
extern const BuiltinRow kJsonBuiltinRows[4];
