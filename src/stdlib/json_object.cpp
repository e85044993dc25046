// JSON.parse and JSON.stringify, and the conversion of parsed values into standard objects.
#include "stdlib/json_object.h"

#include <cstring>
#include <string>

#include "ds/json_convert.h"
#include "lang/js_array.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_string.h"
#include "platform/json_tokener.h"
#include "value/object.h"
#include "value/variables.h"

namespace {

// The tokener as one value: it stops at the first character after a complete value that is
// neither white space nor a comment, so a stop before the terminator means trailing text.
void Parse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The steps run in a fixed order: convert the argument, parse, throw on a parse error, then
  // check for trailing text. A missing argument is treated as undefined. Result is left alone
  // until the whole tree has been converted.
  CHeldValue text;
  if (!JS_TextOf(JS_ArgOrUndefined(argc, args, 0), &text.v, "Could not convert JSON.parse argument to string before parsing"))
    return;
  const char* input = text.Text();
  JsonTokener* tok = JsonTokener_New();
  JsonHold parsed(JsonTokener_Parse(tok, input, -1));
  // Both fields are copied out because the tokener is freed before they are examined.
  JsonError error = tok->err;
  int32_t stoppedAfter = tok->charOffset;
  JsonTokener_Free(tok);
  if (error != JSON_SUCCESS) return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
  // The count includes the character the tokener stopped at, the terminator too. For "{} x" it
  // stops on the x with a count of 4, which is not above the length 4, so the text is refused at
  // byte 3. A clean "{}" gives 3 against a length of 2 and passes.
  if (stoppedAfter <= (int32_t)strlen(input)) {
    // the offset of the character it stopped at: back over its continuation bytes
    int32_t at = stoppedAfter > 0 ? stoppedAfter - 1 : 0;
    while (at > 0 && ((uint8_t)input[at] & 0xC0) == 0x80) --at;
    // The position reported is a byte offset from 0, not a count of characters.
    std::string message = "JSON.parse - unexpected non-whitespace character at pos " + std::to_string(at) + " of input";
    return JS_ThrowSyntaxError(message.c_str());
  }
  RValue out;
  JS_FromJsonValue(parsed.Get(), &out);
  RValue_Release(&result);
  // A plain copy hands the reference in out over to result, so out is not released afterwards.
  result = out;
}

void Stringify(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JsonPrintBuf* buf = JsonPrintBuf_New();
  // On this path nothing takes the buffer's text, so the buffer is freed before the throw.
  if (Json_WriteValue(JS_ArgOrUndefined(argc, args, 0), buf) == JSON_TOO_DEEP) {
    JsonPrintBuf_Free(buf);
    return JS_ThrowRangeError("JSON.stringify - containers nested too deep");
  }
  RValue_SetStringTaking(&result, JsonPrintBuf_Take(buf));
}

}  // namespace

// Containers recurse once per nesting level, and each child is built in a local value before it is
// stored in its parent.
void JS_FromJsonValue(const JsonValue* value, RValue* out) {
  switch (JsonValue_GetType(value)) {
    case JSON_TYPE_OBJECT: {
      KXObjectBase* object = JS_NewPlainObject();
      *out = JS_ObjectValue(object);
      OwnerStackScope owner(object);
      // Following the entry list rather than the hash slots is what keeps the members in the
      // parser's order.
      for (LinkHashEntry* e = value->object->head; e; e = e->next) {
        RValue member;
        JS_FromJsonValue((const JsonValue*)e->value, &member);
        KXObjectBase_AddRValue(object, (const char*)e->key, &member, JS_FLAGS_ALL);
        RValue_Release(&member);
      }
      return;
    }
    case JSON_TYPE_ARRAY: {
      int32_t n = JsonValue_ArrayLength(value);
      // out is given a defined state before the array constructor receives it.
      RValue_SetUnset(out);
      KXObjectBase* array = JS_NewArrayObject(out, (uint32_t)n);
      KXObjectBase* store = JS_ArrayStoreOf(array);
      OwnerStackScope owner(array);
      // Items go to the same index they had in the source. An empty array skips the loop and stays
      // at length 0.
      for (int32_t i = 0; i < n; ++i) {
        RValue item;
        JS_FromJsonValue(JsonValue_ArrayGet(value, i), &item);
        ArrayStore_Set(store, (uint32_t)i, &item);
        RValue_Release(&item);
      }
      return;
    }
    // Everything that is neither an object nor an array ends the recursion here.
    default:
      RValue_SetUnset(out);
      Json_ScalarToValue(value, out);
      return;
  }
}

void JsonObject_Build(KXObjectBase* global) {
  KXObjectBase* json = JS_NewPrototypeObject(JS_ObjectPrototype, "JSON");
  JS_AddMethod(json, "parse", Parse, 0, JS_FLAGS_HIDDEN);
  JS_AddMethod(json, "stringify", Stringify, 0, JS_FLAGS_HIDDEN);
  KXObjectBase_AddObject(global, "JSON", json, 0);
}
