// HTTP transfers over libcurl's multi interface, on the main thread: exactly one transfer is
// in flight; requests made meanwhile wait on the request list and start oldest first, each
// in the frame its predecessor ended. A finished transfer only sets its request's state and
// status; the asynchronous stage then completes the request.
//
// Every transfer is limited to http and https, keeps libcurl's certificate checks, and ends
// with status 0 when the connection cannot be made in the connect time-out or no byte
// arrives for the low-speed time, so no server can stall the queue for good.
//
// A transfer that ends in an error (cut short, timed out, past the largest body, never
// started) is marked failed and its received bytes are dropped at once: a body that does not
// match what the server announced is no answer, and no completion copies it. The status
// stays the response code received.
#pragma once

#include <cstdint>

#include "io/async_request.h"

struct curl_slist;

constexpr int32_t kHttpBufferSize = 0x20000;  // a request's first data buffer, and the growth step
// The most a body's stated length reserves before its bytes arrive.
constexpr int64_t kHttpReserveLimit = int64_t{512} << 20;
constexpr long kHttpConnectTimeoutSeconds = 30;
constexpr long kHttpLowSpeedSeconds = 60;  // no byte for this long ends a transfer
constexpr int kHttpErrorSize = 256;        // libcurl's error buffer

class HTTP_REQ_CONTEXT_LINUX : public HTTP_REQ_CONTEXT {
 public:
  HTTP_REQ_CONTEXT_LINUX(const char* url, int32_t bufferSize, const char* method, AsyncCompletion completion,
                         AsyncCleanup cleanup, void* userData);
  ~HTTP_REQ_CONTEXT_LINUX() override;  // ends its own transfer if one is running

  char* m_method = nullptr;
  char* m_headerText = nullptr;  // the response header bytes so far, zero-ended
  int64_t m_headerLength = 0;
  curl_slist* m_headerList = nullptr;  // the request header lines
  int32_t m_bodyLength = 0;            // body bytes at the head of the data buffer
  void* m_transfer = nullptr;          // the libcurl easy handle while in flight
  char m_errorText[kHttpErrorSize] = {};
};

// The request makers answer the new request's id. A body of negative length is text (its
// length measured); header lines are separated by CR/LF.
int32_t HttpGet(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);
int32_t HttpPost(const char* url, const char* text, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);
int32_t HttpRequest(const char* url, const char* method, const char* headerLines, const void* body,
                    int32_t bodyLength, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);

void HttpProcess();   // the per-frame pump
void HttpShutdown();  // ends the transfer in flight and libcurl
// Marks every listed request with that id finished with that status; a text given becomes
// the received data, cut to the data buffer.
void HttpForceComplete(const char* text, int32_t status, int32_t id);

// Set by the HTTP built-ins: enables "Growing http buffer" and "Error starting http request".
void Http_EnableLog();
// Shorter time-outs for tests; values below 1 restore the defaults.
void Http_SetTimeouts(long connectSeconds, long lowSpeedSeconds);
// What the transport holds: whether a multi handle exists, and libcurl global initialisations.
bool Http_HasMultiHandle();
int32_t Http_GlobalInitCount();
