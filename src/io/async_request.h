// The asynchronous request list: everything that finishes outside the flow of a frame (an
// HTTP transfer, a dialog answer, an event posted by a worker thread) is one record on one
// global list, which the frame's asynchronous stage walks once per frame.
//
// Invariants:
// - the list, the id counter and every record's link and state are guarded by HttpMutex;
//   a header map and every ds_map touched here also by DsMutex, always taken second;
// - HttpMutex exists before any code runs (constant-initialised), so any thread may post;
// - a record in state ASYNC_STATE_DONE is completed, its map destroyed, its clean-up run and
//   the record deleted by the next pass, exactly once; fields other than the link and the
//   state are written only by the record's producer before the state becomes DONE;
// - ids come from one counter: 0 for the first record of a run, one more per record.
#pragma once

#include <cstdint>

class HTTP_REQ_CONTEXT;

// Builds the event's map (its id in *outMap, or left at -1) and answers the event number.
using AsyncCompletion = int (*)(HTTP_REQ_CONTEXT* request, void* userData, int* outMap);
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* request);
using AsyncPerFrame = void (*)(HTTP_REQ_CONTEXT* request);

constexpr int32_t ASYNC_STATE_NEW = 1;            // made, or its transfer is running
constexpr int32_t ASYNC_STATE_PROGRESS = 3;       // running; a progress event every pass
constexpr int32_t ASYNC_STATE_DONE = 7;           // ready for its completion
constexpr int32_t ASYNC_STATE_WAIT_BODY = 8;      // an HTTP request waiting its turn, with a body
constexpr int32_t ASYNC_STATE_WAIT_NO_BODY = 9;   // ... without one

constexpr int32_t kAsyncDataFill = 0xFF;          // what a new data buffer holds
extern const char* const kAsyncRequestTag;

class HTTP_REQ_CONTEXT {
 public:
  // Linked at the tail when append is set and the list is not empty, else at the head.
  HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncCompletion completion, AsyncCleanup cleanup,
                   void* userData, bool append);
  virtual ~HTTP_REQ_CONTEXT();  // does not unlink: the stage unlinks before it deletes
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

  // Fills the header map from raw header text ("Key: value" lines); a repeated key keeps
  // its first value, lines without ": " (the status line) add nothing. The text is cut up.
  void ParseHeaders(char* headerText);

  HTTP_REQ_CONTEXT* m_next = nullptr;
  uint8_t* m_data = nullptr;  // memory manager; capacity bytes
  void* m_userData = nullptr;
  char* m_url = nullptr;
  AsyncCompletion m_completion = nullptr;
  AsyncCleanup m_cleanup = nullptr;
  AsyncPerFrame m_perFrame = nullptr;
  bool m_active = true;
  int32_t m_state = ASYNC_STATE_NEW;
  int32_t m_id = 0;
  int32_t m_status = 200;
  bool m_failed = false;  // the transfer ended in an error: its data holds nothing it received
  int32_t m_headerMap = -1;
  int32_t m_subclass = 0;
  int32_t m_capacity = 0;
  int32_t m_length = 0;
  int32_t m_textLength = 0;  // data bytes before the first zero byte; m_length while there is none
  int32_t m_contentLength = -1;
  int32_t m_splitOffset = 0;  // a cloud reply: the description's bytes, the data after them
  uint64_t m_stagePass = 0;   // the last pass of the stage that visited it
};

// HttpMutex, recursive; the stage holds it while scripts run.
void HttpMutex_Lock();
void HttpMutex_Unlock();
class HttpMutexHold {
 public:
  HttpMutexHold() { HttpMutex_Lock(); }
  ~HttpMutexHold() { HttpMutex_Unlock(); }
  HttpMutexHold(const HttpMutexHold&) = delete;
  HttpMutexHold& operator=(const HttpMutexHold&) = delete;
};

// Queues event eventNumber carrying the filled map mapId, behind every record already
// waiting; any thread. The map is destroyed after the event.
void PostAsyncEvent(int32_t mapId, int32_t eventNumber);
// The same, and the buffer bufferId is freed with the map after the event.
void PostAsyncEventWithBuffer(int32_t mapId, int32_t bufferId, int32_t eventNumber);

// The id the next record will get.
int32_t AsyncRequest_NextId();
// That id, taken from the counter for a request that makes no record.
int32_t AsyncRequest_TakeId();
HTTP_REQ_CONTEXT* AsyncRequest_Head();  // the newest record; hold HttpMutex

// One pass of the asynchronous stage over the list: per-frame calls, then every finished
// record completed, its event raised with its map as async_load, the map destroyed, the
// clean-up run and the record deleted; a record in progress raises a progress event. A pass
// visits each record at most once, and records made by its events wait for the next pass
// unless they join the list behind the record being visited.
void AsyncRequest_ProcessList();
// Every record deleted (clean-ups run, no event): the end of a run.
void AsyncRequest_FreeAll();
