// The JSON built-ins: json_encode and json_decode between ds_maps and texts, json_stringify
// and json_parse between script values and texts.
#include "stdlib/json_builtins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ds/json_convert.h"
#include "platform/json_tokener.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "vm/error.h"

namespace {

// A text being written: it becomes the result, which takes the buffer's block; an error raised
// while writing (a conversion, a struct's toString) frees the buffer on its way out.
class CWrittenText {
 public:
  CWrittenText() : m_buf(JsonPrintBuf_New()) {}
  ~CWrittenText() {
    if (m_buf) JsonPrintBuf_Free(m_buf);
  }
  // A copy would own the same buffer and free it a second time.
  CWrittenText(const CWrittenText&) = delete;
  CWrittenText& operator=(const CWrittenText&) = delete;
  // Lends the buffer to a writer; ownership stays here.
  JsonPrintBuf* Buffer() { return m_buf; }
  // Call it once at most: afterwards m_buf is null, which keeps the destructor from freeing what
  // was taken.
  void Return(RValue& result) {
    RValue_SetStringTaking(&result, JsonPrintBuf_Take(m_buf));
    m_buf = nullptr;
  }

 private:
  JsonPrintBuf* m_buf;
};

// Text the parser would refuse is not written.
bool RefuseTooDeep(JsonWritten written, const char* name) {
  // True tells the caller to leave without touching the result; the partly written text is then
  // freed by its destructor.
  if (written != JSON_TOO_DEEP) return false;
  VM_Error("%s :: containers nested more than %d deep", name, JSON_ENCODE_MAX_DEPTH);
  return true;
}

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  CWrittenText text;
  // no map: the empty text
  if (RefuseTooDeep(Json_WriteMapId(KXGId(args, 0), text.Buffer()), "json_encode")) return;
  text.Return(result);
}

void F_JsonStringify(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) {
    VM_Error("json_stringify expects a parameter");
    return;
  }
  CWrittenText text;
  if (RefuseTooDeep(Json_WriteValue(&args[0], text.Buffer()), "json_stringify")) return;
  text.Return(result);
}

void F_JsonParse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
    VM_Error("json_parse : expects a string argument");
    return;
  }
  RValue_Release(&result);
  const char* text = RValue_Text(&args[0]);
  // A string value may have a null text, which is parsed as an empty one.
  if (!Json_ParseToScriptValue(text ? text : "", &result)) VM_Error("JSON parse error");
}

// The map of a parsed text's top object, -1 when it does not parse as one.
int32_t MapOfText(const char* text) {
  JsonParsed parsed = Json_Parse(text);
  JsonHold tree(parsed.value);
  // Only an object can become a map, so an array or a bare value gives -1 even when it parses
  // well; F_JsonDecode wraps those first.
  if (parsed.Failed() || JsonValue_GetType(parsed.value) != JSON_TYPE_OBJECT) return -1;
  return Json_NewMapFromObject(parsed.value);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass only measures. It uses up the argument list, which is why va_start runs again
  // before the second.
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  va_start(args, format);
  // The extra one is for the terminating null, which falls on the string's own terminator.
  vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  static constexpr char kWrapString[] = "{ \"default\" : \"%s\" }";
  // Set first, so that the early return below already reports failure.
  Return_Real(result, -1);
  // Declared out here because text points into it until the end.
  std::string number;
  const char* text;
  if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_STRING) {
    text = RValue_Text(&args[0]);
    if (!text) return;
  } else {
    // The number 3 becomes { "default" : "3.00" }, an object that needs no further wrapping.
    number = Format("{ \"default\" : \"%.2f\" }", KXGR(args, 0));
    text = number.c_str();
  }
  size_t length = strlen(text);
  // Skips a UTF-8 byte order mark; the length test keeps memcmp within the text.
  if (length > 2 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  // These bounds serve only to find the first and last visible characters; the text is passed on
  // untrimmed.
  size_t first = 0, last = length;
  while (first < length && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  char head = first < length ? text[first] : 0;
  char tail = last > first ? text[last - 1] : 0;
  std::string wrapped;
  // A map needs an object at the top, so [1,2] becomes { "default" : [1,2] }, and a plain word
  // becomes a string under the same key.
  if (head == '[' && tail == ']')
    wrapped = Format("{ \"default\" : %s }", text);
  else if (head == '{' && tail == '}')
    wrapped = text;
  else
    wrapped = Format(kWrapString, text);
  int32_t id = MapOfText(wrapped.c_str());
  // Second try: braces around something that is not JSON, such as {abc}, end up as a string under
  // "default".
  if (id < 0) id = MapOfText(Format(kWrapString, wrapped.c_str()).c_str());
  Return_Real(result, id);
}

}  // namespace

// The size is fixed at 4: a further row needs a larger number, and a missing one would leave an
// empty row.
const BuiltinRow kJsonBuiltinRows[4] = {
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"json_stringify", F_JsonStringify, 1},
    {"json_parse", F_JsonParse, 1},
};
