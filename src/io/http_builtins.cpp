// The HTTP built-ins and the completions that build their event maps. A request answers its
// id at once; its answer arrives as asynchronous event 62.
#include "io/http_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/http.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/conversions.h"

namespace {

using Args = RValue*;

constexpr size_t kLocalPathSize = 1024;
constexpr const char* kContentLength = "Content-Length";


// The map of an HTTP event; its result is the text, or the block taken with its text length.
int32_t ResultMap(HTTP_REQ_CONTEXT* request, const char* result, char* taken, int32_t takenLength, int32_t status) {
  const DsMapPair pairs[] = {{"id", (double)request->m_id, nullptr},
                             {"url", 0, request->m_url ? request->m_url : ""},
                             {"result", 0, result, taken, takenLength},
                             {"http_status", (double)request->m_status, nullptr},
                             {"response_headers", (double)request->m_headerMap, nullptr},
                             {"status", (double)status, nullptr}};
  return DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs);
}

int CompleteString(HTTP_REQ_CONTEXT* request, void*, int* outMap) {
  const int32_t length = std::max(request->m_length, 0);
  const int32_t status = length > 0 ? 0 : -1;
  // The text ends at the first zero byte. A body that outgrew the first buffer lies in a block
  // sized for it, with room behind it for the closing zero: it becomes the result as it lies,
  // not copied once more nor measured (the transport found its text length as it arrived). A
  // short one is copied, so that the result does not keep the whole first buffer.
  if (request->m_data && length > kHttpBufferSize && length < request->m_capacity) {
    request->m_data[length] = 0;
    char* body = reinterpret_cast<char*>(request->m_data);
    const int32_t textLength = request->m_textLength;
    RUNNER_ASSERT(textLength >= 0 && textLength <= length);
    request->m_data = nullptr;
    request->m_capacity = request->m_length = request->m_textLength = 0;
    *outMap = ResultMap(request, nullptr, body, textLength, status);
  } else {
    std::string copy(reinterpret_cast<const char*>(request->m_data), request->m_data ? (size_t)length : 0);
    *outMap = ResultMap(request, copy.c_str(), nullptr, 0, status);
  }
  return EVENT_OTHER_ASYNC_HTTP;
}

// A failed transfer writes nothing: a file cut short must not stand for the download.
int CompleteFile(HTTP_REQ_CONTEXT* request, void* userData, int* outMap) {
  const char* path = static_cast<const char*>(userData);
  bool written = !request->m_failed && _WriteFile(path, request->m_data, std::max(request->m_length, 0));
  *outMap = ResultMap(request, path, nullptr, 0, written ? 0 : -1);
  return EVENT_OTHER_ASYNC_HTTP;
}

// The answer lands in the buffer that was empty when the request was made, at its position.
int CompleteBuffer(HTTP_REQ_CONTEXT* request, void* userData, int* outMap) {
  const int32_t id = (int32_t)(intptr_t)userData;
  const int32_t length = std::max(request->m_length, 0);
  IBuffer* buffer = Buffer_GetByIndex(id);
  int32_t position = 0;
  if (buffer) {
    if (!request->m_failed) {
      int32_t end = IBuffer_CopyFromMemory(buffer, request->m_data, length, 0, length, buffer->m_position,
                                           buffer->m_kind == BUFFER_GROW || buffer->m_size == 0,
                                           buffer->m_kind == BUFFER_WRAP, false);
      if (end >= 0) buffer->m_position = end;
    }
    position = buffer->m_position;
    Buffer_DropUse(buffer);
  }
  const DsMapPair pairs[] = {{"id", (double)request->m_id, nullptr},
                             {"url", 0, request->m_url ? request->m_url : ""},
                             {"result", (double)position, nullptr},
                             {"http_status", (double)request->m_status, nullptr},
                             {"response_headers", (double)request->m_headerMap, nullptr},
                             {"contentLength", (double)length, nullptr},
                             {"sizeDownloaded", (double)length, nullptr},
                             {"status", length > 0 ? 0.0 : -1.0, nullptr}};
  *outMap = DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs);
  return EVENT_OTHER_ASYNC_HTTP;
}

void FreeUserData(HTTP_REQ_CONTEXT* request) {
  MemoryManager::Free(request->m_userData);
  request->m_userData = nullptr;
}

std::string TextOf(const RValue* value) {
  char *base = nullptr, *cursor = nullptr;
  int32_t capacity = 0;
  RValueToString(&cursor, &base, &capacity, value);
  std::string text = base ? base : "";
  MemoryManager::Free(base);
  return text;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The header lines of a header map, and the content length they settle: the body's length,
// or a smaller "Content-Length" the script gave. An entry holding CR or LF is left out, so a
// script value cannot add header lines of its own.
std::string HeaderText(int32_t mapId, int32_t* contentLength) {
  std::string lines;
  // Texts are made from copies, without the lock: a struct's toString may run.
  const DsMapSnapshot map(mapId);
  if (!map.Found()) return lines;
  bool hasLength = false;
  for (const DsMapEntry& entry : map.Entries()) {
    std::string key = TextOf(&entry.key), value = TextOf(&entry.value);
    if (key != kContentLength) continue;
    long asked = strtol(value.c_str(), nullptr, 10);
    if (asked < 0 || asked > INT32_MAX) continue;
    hasLength = true;
    *contentLength = *contentLength < 0 ? (int32_t)asked : std::min(*contentLength, (int32_t)asked);
  }
  for (const DsMapEntry& entry : map.Entries()) {
    std::string key = TextOf(&entry.key), value = TextOf(&entry.value);
    if (HasLineBreak(key) || HasLineBreak(value)) {
      g_pReleaseConsole->Output("http_request: header \"%s\" not sent: it holds a line break\n", key.c_str());
      continue;
    }
    if (key == kContentLength) {
      if (hasLength) lines += key + ": " + std::to_string(*contentLength) + "\r\n";
      continue;
    }
    lines += key + ": " + value + "\r\n";
  }
  return lines;
}

void HttpGetBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Http_EnableLog();
  RValue_SetReal(&result, -1);
  const char* url = KXGS(args, 0);
  if (!String_IsUrl(url)) return;
  RValue_SetReal(&result, HttpGet(url, CompleteString, nullptr, nullptr));
}

void HttpGetFileBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Http_EnableLog();
  RValue_SetReal(&result, -1);
  const char* url = KXGS(args, 0);
  const char* name = KXGS(args, 1);
  if (!String_IsUrl(url)) return;
  char path[kLocalPathSize];
  if (LoadSave_SavePath(path, sizeof path, name) != 0) return;
  CreateDirectoryForFile(path);
  RValue_SetReal(&result, HttpGet(url, CompleteFile, FreeUserData, String_Duplicate(path)));
}

void HttpPostStringBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Http_EnableLog();
  RValue_SetReal(&result, -1);
  const char* url = KXGS(args, 0);
  const char* text = KXGS(args, 1);
  if (!String_IsUrl(url)) return;
  RValue_SetReal(&result, HttpPost(url, text, CompleteString, nullptr, nullptr));
}

// The body is a text, or a buffer: one with contents is sent, an empty one takes the answer.
void HttpRequestBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Http_EnableLog();
  RValue_SetReal(&result, -1);
  const char* url = KXGS(args, 0);
  if (!String_IsUrl(url)) return;
  const char* method = KXGS(args, 1);
  int32_t headerMap = KXGId(args, 2);
  const char* body = argc > 3 ? RValue_Text(&args[3]) : nullptr;
  if (body && !*body) body = nullptr;
  int32_t bufferId = -1;
  IBuffer* buffer = nullptr;
  const uint32_t kind = argc > 3 ? RValue_Kind(&args[3]) : VALUE_UNDEFINED;
  if (!body && (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL)) {
    bufferId = KXGId(args, 3);
    buffer = Buffer_GetByIndex(bufferId);
  }
  int32_t contentLength = body ? (int32_t)std::min<size_t>(strlen(body), INT32_MAX) : -1;
  if (buffer && buffer->m_usedSize > 0) contentLength = buffer->m_usedSize;
  std::string headers = HeaderText(headerMap, &contentLength);
  if (buffer) buffer = Buffer_GetByIndex(bufferId);  // a header's toString may have deleted it
  if (buffer && buffer->m_usedSize == 0) {
    Buffer_AddUse(buffer);
    RValue_SetReal(&result, HttpRequest(url, method, headers.c_str(), nullptr, 0, CompleteBuffer, nullptr,
                                        (void*)(intptr_t)bufferId));
    return;
  }
  const void* bytes = body;
  int32_t bodyLength = body ? contentLength : 0;
  if (buffer) {
    // A Content-Length header larger than the buffer's contents sends no byte past them.
    bytes = buffer->m_data;
    bodyLength = std::min(std::max(contentLength, 0), buffer->m_usedSize);
  }
  RValue_SetReal(&result, HttpRequest(url, method, headers.c_str(), (const char*)bytes, bodyLength, CompleteString,
                                      nullptr, nullptr));
}

void CrossOriginBuiltin(RValue& result, CInstance*, CInstance*, int32_t, Args) { RValue_SetString(&result, ""); }

}  // namespace

const BuiltinRow kHttpBuiltinRows[kHttpBuiltinRowCount] = {
    {"http_post_string", HttpPostStringBuiltin, 2},
    {"http_get", HttpGetBuiltin, 1},
    {"http_get_file", HttpGetFileBuiltin, 2},
    {"http_request", HttpRequestBuiltin, 4},
    {"http_get_request_crossorigin", CrossOriginBuiltin, 0},
    {"http_set_request_crossorigin", Builtin_DoNothing, 1},
};
