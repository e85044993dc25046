// The HTTP transport: request makers, the per-frame pump and libcurl's callbacks.
#include "io/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr const char* kHttpTag = "Files/IO/Linux/LoadSave";
constexpr const char* kUserAgent = "libcurl-agent/1.0";
constexpr const char* kAllowedProtocols = "http,https";
constexpr long kLowSpeedBytesPerSecond = 1;

struct Transport {
  bool globalInit = false;
  int32_t globalInitCount = 0;
  CURLM* multi = nullptr;
  HTTP_REQ_CONTEXT_LINUX* inFlight = nullptr;
  bool log = false;
  long connectSeconds = kHttpConnectTimeoutSeconds;
  long lowSpeedSeconds = kHttpLowSpeedSeconds;
};
Transport s_Http;

void ReleaseMulti() {
  if (s_Http.multi) curl_multi_cleanup(s_Http.multi);
  s_Http.multi = nullptr;
  s_Http.inFlight = nullptr;
}

// Detaches and frees the request's transfer; the record stays as it is.
void EndTransfer(HTTP_REQ_CONTEXT_LINUX* request) {
  if (!request->m_transfer) return;
  CURL* easy = static_cast<CURL*>(request->m_transfer);
  if (s_Http.multi) curl_multi_remove_handle(s_Http.multi, easy);
  curl_easy_cleanup(easy);
  request->m_transfer = nullptr;
}

// Grows the data buffer to the capacity, keeping what was received. Not cleared: bytes past
// the length are never read, and clearing would touch every page of the new capacity at once.
// A large buffer grows by moving its pages, not by copying the body received so far.
void GrowBuffer(HTTP_REQ_CONTEXT_LINUX* request, int64_t capacity) {
  if (s_Http.log) g_pReleaseConsole->Output("Growing http buffer to %d bytes\n", (int)capacity);
  request->m_data = static_cast<uint8_t*>(MemoryManager::Grow(request->m_data, (uint64_t)capacity, kHttpTag, __LINE__));
  request->m_capacity = (int32_t)capacity;
}

// Before the first body bytes: room for the whole body and the zero that closes it when the
// server states its length, so that no growth copies the body. A stated length is believed
// up to kHttpReserveLimit only; the block is not cleared, so what a false length reserves
// costs address space, not memory, and a longer body grows on as usual.
void ReserveStatedLength(HTTP_REQ_CONTEXT_LINUX* request, int64_t end) {
  curl_off_t stated = -1;
  if (!request->m_transfer ||
      curl_easy_getinfo(static_cast<CURL*>(request->m_transfer), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) !=
          CURLE_OK)
    return;
  if (stated < 0) return;  // not stated
  const int64_t capacity = std::min<int64_t>(std::max<int64_t>(stated, end) + 1, kHttpReserveLimit);
  if (capacity > request->m_capacity) GrowBuffer(request, capacity);
}

size_t WriteCallback(char* bytes, size_t size, size_t count, void* user) {
  auto* request = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  size_t n = size * count;
  int64_t end = (int64_t)request->m_length + (int64_t)n;
  if (request->m_length == 0) ReserveStatedLength(request, end);
  // A game sees the body as text, which ends at its first zero byte: looked for in each piece
  // as it arrives, so that the finished body is not measured whole in one frame.
  if (request->m_textLength == request->m_length) {
    const char* zero = static_cast<const char*>(memchr(bytes, 0, n));
    request->m_textLength = zero ? request->m_length + (int32_t)(zero - bytes) : (int32_t)end;
  }
  if (end >= request->m_capacity) {
    // Doubling: each byte of a body is copied about once in all, not once per step.
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    if (end + kHttpBufferSize > kLargest) return 0;  // a short count ends the transfer
    GrowBuffer(request, std::min(std::max(end + kHttpBufferSize, 2 * (int64_t)request->m_capacity), kLargest));
  }
  memcpy(request->m_data + request->m_length, bytes, n);
  request->m_length = (int32_t)end;
  return n;
}

size_t HeaderCallback(char* bytes, size_t size, size_t count, void* user) {
  auto* request = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
  size_t n = size * count;
  request->m_headerText = static_cast<char*>(
      MemoryManager::Realloc(request->m_headerText, (uint64_t)request->m_headerLength + n + 1, kHttpTag, __LINE__));
  memcpy(request->m_headerText + request->m_headerLength, bytes, n);
  request->m_headerLength += (int64_t)n;
  request->m_headerText[request->m_headerLength] = '\0';
  return n;
}

// Marks the request failed and drops what it received.
void DropReceived(HTTP_REQ_CONTEXT_LINUX* request) {
  request->m_failed = true;
  MemoryManager::Free(request->m_data);
  request->m_data = nullptr;
  request->m_capacity = request->m_length = request->m_textLength = 0;
}

// libcurl's result for the transfer that ended; CURLE_OK when it reports none.
CURLcode TransferResult(CURL* easy) {
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(s_Http.multi, &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  return result;
}

// The request ends at once with status 0 and no data.
void FailStart(HTTP_REQ_CONTEXT_LINUX* request) {
  if (s_Http.log) g_pReleaseConsole->Output("Error starting http request\n");
  request->m_state = ASYNC_STATE_DONE;
  request->m_status = 0;
  DropReceived(request);
  g_pReleaseConsole->Output("done 1\n");
  ReleaseMulti();
}

void HttpStart(HTTP_REQ_CONTEXT_LINUX* request) {
  if (!s_Http.globalInit) {
    curl_global_init(CURL_GLOBAL_ALL);
    s_Http.globalInit = true;
    ++s_Http.globalInitCount;
  }
  if (!s_Http.multi) s_Http.multi = curl_multi_init();
  CURL* easy = s_Http.multi ? curl_easy_init() : nullptr;
  if (!easy) return FailStart(request);
  request->m_transfer = easy;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->m_errorText);
  curl_easy_setopt(easy, CURLOPT_URL, request->m_url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, s_Http.connectSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, s_Http.lowSpeedSeconds);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  if (request->m_bodyLength > 0) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, (long)request->m_bodyLength);
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request->m_data);
  }
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->m_method ? request->m_method : "GET");
  if (request->m_headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->m_headerList);
  curl_multi_add_handle(s_Http.multi, easy);
  request->m_state = ASYNC_STATE_NEW;
  s_Http.inFlight = request;
}

// Starts the request now when nothing is in flight, else leaves it waiting its turn.
int32_t Launch(HTTP_REQ_CONTEXT_LINUX* request, bool withBody) {
  int32_t id = request->m_id;
  if (!s_Http.inFlight)
    HttpStart(request);
  else
    request->m_state = withBody ? ASYNC_STATE_WAIT_BODY : ASYNC_STATE_WAIT_NO_BODY;
  return id;
}

// The oldest waiting request: new requests enter at the head, so the last one found.
HTTP_REQ_CONTEXT_LINUX* OldestWaiting() {
  HttpMutexHold hold;
  HTTP_REQ_CONTEXT_LINUX* oldest = nullptr;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next)
    if (r->m_active && (r->m_state == ASYNC_STATE_WAIT_BODY || r->m_state == ASYNC_STATE_WAIT_NO_BODY))
      if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(r)) oldest = http;
  return oldest;
}

void StartNextOrRelease() {
  if (HTTP_REQ_CONTEXT_LINUX* next = OldestWaiting()) return HttpStart(next);
  g_pReleaseConsole->Output("done 1\n");
  ReleaseMulti();
}

// Copies a text body, growing the data buffer to hold all of it.
void SetTextBody(HTTP_REQ_CONTEXT_LINUX* request, const char* text, int32_t length) {
  if (length > request->m_capacity) {
    MemoryManager::Free(request->m_data);
    request->m_data = static_cast<uint8_t*>(MemoryManager::Alloc((uint64_t)length, kHttpTag, __LINE__, true));
    request->m_capacity = length;
  }
  memcpy(request->m_data, text, (size_t)length);
  request->m_bodyLength = length;
}

}  // namespace

HTTP_REQ_CONTEXT_LINUX::HTTP_REQ_CONTEXT_LINUX(const char* url, int32_t bufferSize, const char* method,
                                               AsyncCompletion completion, AsyncCleanup cleanup, void* userData)
    : HTTP_REQ_CONTEXT(url, bufferSize, completion, cleanup, userData, false),
      m_method(String_Duplicate(method ? method : "GET")) {}

HTTP_REQ_CONTEXT_LINUX::~HTTP_REQ_CONTEXT_LINUX() {
  if (s_Http.inFlight == this) {
    EndTransfer(this);
    s_Http.inFlight = nullptr;
  }
  MemoryManager::Free(m_method);
  MemoryManager::Free(m_headerText);
  if (m_headerList) curl_slist_free_all(m_headerList);
}

int32_t HttpGet(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData) {
  auto* request = new HTTP_REQ_CONTEXT_LINUX(url, kHttpBufferSize, "GET", completion, cleanup, userData);
  return Launch(request, false);
}

int32_t HttpPost(const char* url, const char* text, AsyncCompletion completion, AsyncCleanup cleanup, void* userData) {
  return HttpRequest(url, "POST", nullptr, text, -1, completion, cleanup, userData);
}

int32_t HttpRequest(const char* url, const char* method, const char* headerLines, const void* body,
                    int32_t bodyLength, AsyncCompletion completion, AsyncCleanup cleanup, void* userData) {
  auto* request = new HTTP_REQ_CONTEXT_LINUX(url, kHttpBufferSize, method, completion, cleanup, userData);
  if (headerLines) {
    char* lines = String_Duplicate(headerLines);
    char* save = nullptr;
    for (char* line = strtok_r(lines, "\r\n", &save); line; line = strtok_r(nullptr, "\r\n", &save))
      request->m_headerList = curl_slist_append(request->m_headerList, line);
    MemoryManager::Free(lines);
  }
  if (body && bodyLength < 0) {
    size_t length = strlen(static_cast<const char*>(body));
    SetTextBody(request, static_cast<const char*>(body),
                (int32_t)std::min<size_t>(length, std::numeric_limits<int32_t>::max()));
  } else if (body && bodyLength > 0) {
    SetTextBody(request, static_cast<const char*>(body), bodyLength);
  }
  return Launch(request, request->m_bodyLength > 0);
}

void HttpProcess() {
  HTTP_REQ_CONTEXT_LINUX* request = s_Http.inFlight;
  if (!request || !s_Http.multi) return;
  int running = 0;
  curl_multi_perform(s_Http.multi, &running);
  if (running > 0) return;
  CURL* easy = static_cast<CURL*>(request->m_transfer);
  long code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
  if (request->m_errorText[0]) g_pReleaseConsole->Output("Http Error: %s\n", request->m_errorText);
  request->m_status = (int32_t)code;
  if (TransferResult(easy) != CURLE_OK) DropReceived(request);
  request->ParseHeaders(request->m_headerText);
  EndTransfer(request);
  s_Http.inFlight = nullptr;
  request->m_state = ASYNC_STATE_DONE;
  StartNextOrRelease();
}

void HttpShutdown() {
  if (!s_Http.globalInit) return;
  g_pReleaseConsole->Output("done 1\n");
  if (s_Http.inFlight) EndTransfer(s_Http.inFlight);
  ReleaseMulti();
  curl_global_cleanup();
  s_Http.globalInit = false;
}

void HttpForceComplete(const char* text, int32_t status, int32_t id) {
  HttpMutexHold hold;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) {
    if (r->m_id != id) continue;
    if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_LINUX*>(r); http && http == s_Http.inFlight) {
      EndTransfer(http);
      s_Http.inFlight = nullptr;
      StartNextOrRelease();
    }
    r->m_state = ASYNC_STATE_DONE;
    r->m_status = status;
    if (!text || r->m_capacity <= 0) continue;
    int32_t n = (int32_t)std::min<size_t>(strlen(text), (size_t)r->m_capacity - 1);
    memcpy(r->m_data, text, (size_t)n);
    r->m_data[n] = '\0';
    r->m_length = n + 1;  // the closing zero counts
    r->m_textLength = n;
  }
}

void Http_EnableLog() { s_Http.log = true; }

void Http_SetTimeouts(long connectSeconds, long lowSpeedSeconds) {
  s_Http.connectSeconds = connectSeconds > 0 ? connectSeconds : kHttpConnectTimeoutSeconds;
  s_Http.lowSpeedSeconds = lowSpeedSeconds > 0 ? lowSpeedSeconds : kHttpLowSpeedSeconds;
}

bool Http_HasMultiHandle() { return s_Http.multi != nullptr; }
int32_t Http_GlobalInitCount() { return s_Http.globalInitCount; }
