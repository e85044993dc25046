// The JSON object of the script language's standard objects: parse and stringify over the
// JSON component. The object layer sits below this one, so start-up installs the builder
// (JS_SetJsonObjectBuilder) and the standard objects' build calls it.
#pragma once

#include "platform/json_value.h"
#include "value/rvalue.h"

class KXObjectBase;

// out (fresh) becomes the script value of a JSON value: objects as plain objects with
// enumerable members in the parser's order, arrays as Array objects, scalars as the JSON
// built-ins make them.
void JS_FromJsonValue(const JsonValue* value, RValue* out);
// Adds JSON to the global object.
void JsonObject_Build(KXObjectBase* global);
