// The conversions between script values, ds_maps and ds_lists and JSON: script values are
// written straight to text, and text parsed into JSON values (platform/json_value.h) becomes
// maps and lists; the JSON built-ins and the maps' text forms use them.
//
// Encoding reads container ids by their nesting marks (ds/ds.h) and holds DsMutex throughout,
// but for the naming of map keys that are structs or arrays: their text form may run script
// code, which runs between encodings with the lock released (a caller holding the lock gets
// such keys named empty instead).
// A map, list, array or struct already on the path being encoded is written as null, so every
// cycle ends, however many containers it passes; one reached twice by separate paths is
// written twice. A value holding containers nested deeper than JSON_ENCODE_MAX_DEPTH (the top
// one counted) is not written at all: the parser would refuse the text, and the encoder
// recurses.
#pragma once

#include <cstdint>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "platform/json_tokener.h"
#include "platform/json_value.h"
#include "value/object.h"
#include "value/rvalue.h"

constexpr int32_t JSON_ENCODE_MAX_DEPTH = JSON_MAX_NESTING;

enum JsonWritten : int32_t {
  JSON_WRITTEN,   // or the text would pass the buffer's limit: out then keeps what it held
  JSON_NO_MAP,    // nothing written
  JSON_TOO_DEEP,  // nothing written
};

// The JSON text of a value, appended to out in the writer's layout (platform/json_value.h);
// the text of a missing value is null.
JsonWritten Json_WriteValue(const RValue* value, JsonPrintBuf* out);
// The text of the map's entries (the map not marked).
JsonWritten Json_WriteMapId(int32_t id, JsonPrintBuf* out);

// A new ds_map of the object's members, its nested objects and arrays as new marked maps and
// lists (their ids taken first); its id.
int32_t Json_NewMapFromObject(const JsonValue* object);
// Adds each member in order; a key the map holds keeps its value.
void Json_FillMapFromObject(const JsonValue* object, CDS_Map* map);
void Json_FillListFromArray(const JsonValue* array, CDS_List* list);
// null, boolean, double, int or string into a fresh cell: null a pointer 0, booleans and
// numbers reals, a string of the "@i64@...$i64$" form an int64, other strings strings.
void Json_ScalarToValue(const JsonValue* value, RValue* out);
// A whole text for json_parse: objects as new structs, arrays as new arrays, scalars as
// Json_ScalarToValue makes them; false (out untouched) when it does not parse or is the
// literal null.
bool Json_ParseToScriptValue(const char* text, RValue* out);
